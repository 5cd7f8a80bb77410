// Face metering of one exposure: face limits and candidates, area weights,
// the confidence limits of flagged faces, the first-target cap, the
// stability band, the hold and the gradual release, and arguments the call
// refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "ae/ae_face_metering.h"
#include "ae/ae_metering_internal.h"
#include "ae/ae_state.h"
#include "ae/ae_tuning.h"
#include "analysis/ae_exchange.h"
#include "analysis/atbx_module.h"
#include "tests/support/ae_metering_builder.h"
#include "tests/support/exchange_records.h"
#include "tests/support/makernote_reader.h"

namespace {

using zo_test::ae_frames;

constexpr float tol = 1e-4f;

// One face whose pooled-channel percentiles all sit at `bin` of 255.
face_entry face_at(uint32_t bin, float area_ratio, float confidence = 1.0f, uint8_t flagged = 0) {
    face_entry f{};
    for (float &p : f.channel_percentiles) p = float(bin);
    f.area_ratio = area_ratio;
    f.confidence = confidence;
    f.flagged = flagged;
    return f;
}

// A state that face metering can work on: the frames' tuning, the face
// filters, the metering history. Face targets: lower 0.3, upper 0.6,
// flagged upper 0.9, flagged lower 0.1, full weight at 1 % of the frame.
struct face_metering {
    ae_frames frames;
    ae_state s{};
    face_state detector{};
    std::vector<face_entry> entries;
    face_analysis analysis{};
    atbx_frame *frame = nullptr;
    float L1 = 0.3f, upper = 0.6f, flagged_upper = 0.9f, L2 = 0.1f;
    uint8_t timed = 1;
    uint8_t descriptor_mode = 0;
    std::function<void(atbx_frame &)> edit_frame;  // before each metering

    face_metering() {
        s.tuning = &frames.tuning();
        frames.main().face_coverage_q15 = 328;  // 0.01
        zo::ae_metering_state_init(s.metering);
        EXPECT_EQ(zo::ae_convergence_size_filters(s.convergence, 8, 256), result_ok);
        zo::ae_convergence_make_face_median_filters(s.convergence);
        for (float &t : s.face_target) t = -1.0f;
        s.two_exposure_face_ratio = 1.0f;
        frames.set_luma(0, {{51, 100}});
    }
    ~face_metering() { zo::ae_convergence_destroy_filters(s.convergence); }

    // The next frame with the faces given (none: no analysis) and the
    // detector's status value.
    float meter(const std::vector<face_entry> &faces, float t = 0.2f, float c = 0.2f,
                uint16_t status = 0, uint32_t exposure = 0) {
        // The tuning as it stands reaches face metering as a re-tuning binds it.
        s.config = zo::ae_config_of(frames.tuning(), nullptr);
        s.metering.config = zo::ae_metering_config_of(frames.tuning());
        frame = frames.next();
        EXPECT_NE(frame, nullptr);
        detector.status = status;
        frame->faces = &detector;
        if (edit_frame) edit_frame(*frame);
        entries = faces;
        analysis.face_count = uint32_t(entries.size());
        analysis.entries = entries.data();
        frame_analysis *a = atbx_analyze_frame(frame, 0);
        return modify_target_average_for_faces(
            &s, frame, timed, a ? a->weighted_histogram : nullptr,
            faces.empty() ? nullptr : &analysis, 255, t, c, L1, flagged_upper, L2, upper, exposure,
            0, 0, 0, descriptor_mode);
    }
};

TEST(AeFaceMetering, AFaceOutsideItsLimitsPullsTheTarget) {
    struct Case {
        const char *name;
        face_entry face;
        float expected;
    } cases[] = {
        // Level 0.2 below 0.3: the gain 1.5 on an unclipped frame.
        {"dark face raised", face_at(51, 0.05f), 0.3f},
        // Level 0.8 above 0.6: 0.6 x c / 0.8.
        {"bright face lowered", face_at(204, 0.05f), 0.15f},
        {"face inside its limits", face_at(102, 0.05f), 0.2f},
        // Half the full-weight area: half the candidate, half the target.
        {"small dark face half weighted", face_at(51, 0.005f), 0.25f},
        // Flagged and confident: the flagged upper target admits the face.
        {"confident flagged bright face", face_at(204, 0.05f, 0.8f, 1), 0.2f},
        // Flagged and unconfident: the flagged lower target admits the face.
        {"unconfident flagged dark face", face_at(51, 0.05f, 0.2f, 1), 0.2f},
        {"unconfident unflagged dark face", face_at(51, 0.05f, 0.2f, 0), 0.3f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        face_metering m;
        EXPECT_NEAR(m.meter({c.face}), c.expected, tol);
        EXPECT_NEAR(m.s.face_target[0], c.expected, tol);
        EXPECT_EQ(m.s.face_timestamp[0], m.frame->timestamp);
    }
    // Half-confident: upper limit 0.6 + 0.3 x 0.5 = 0.75, a level of 0.8
    // above it gives 0.75 x 0.2 / 0.8.
    face_metering m;
    EXPECT_NEAR(m.meter({face_at(204, 0.05f, 0.725f, 1)}), 0.75f * 0.2f / 0.8f, 2e-3f);
}

TEST(AeFaceMetering, TheFirstFaceTargetIsAtMostTwiceTheIncomingTarget) {
    face_metering m;
    // A very dark face (level 0.05) would ask for six times the target.
    EXPECT_NEAR(m.meter({face_at(13, 0.05f)}, 0.1f, 0.1f), 0.2f, tol);
}

TEST(AeFaceMetering, DegenerateAreasAndWeightsStayFinite) {
    struct Case {
        const char *name;
        uint16_t full_area_q15;
        float area_ratio;
        uint8_t two_exposure;
        float expected, ratio;
    } cases[] = {
        // No full-weight area: every face has full weight.
        {"full-weight area of 0", 0, 0.0001f, 0, 0.3f, 1.0f},
        // A face of no area weighs nothing: W = WP = 0, the second exposure
        // is not lifted, the incoming target stays.
        {"face of no area in the two-exposure mode", 328, 0.0f, 1, 0.2f, 1.0f},
        // A full-weight face: L1 x W / WP = 0.3 / 0.2.
        {"full face in the two-exposure mode", 328, 0.05f, 1, 0.3f, 1.5f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        face_metering m;
        m.frames.main().face_coverage_q15 = c.full_area_q15;
        m.edit_frame = [&](atbx_frame &f) {
            zo_test::set_exchange(&f, &ae_frame_exchange::two_exposure_mode, c.two_exposure);
            zo_test::set_exchange(&f, &ae_frame_exchange::two_exposure_index, 1);
        };
        const float t0 = m.meter({face_at(51, c.area_ratio)}, 0.2f, 0.2f, 0, 1);
        EXPECT_TRUE(std::isfinite(t0));
        EXPECT_NEAR(t0, c.expected, tol);
        EXPECT_TRUE(std::isfinite(m.s.two_exposure_face_ratio));
        EXPECT_NEAR(m.s.two_exposure_face_ratio, c.ratio, 2e-3f);
    }
}

TEST(AeFaceMetering, ArgumentsItCannotMeterLeaveTheTarget) {
    face_metering m;
    EXPECT_EQ(m.meter({face_at(51, 0.05f)}, 0.2f, 0.2f, 0, 10), 0.2f);  // exposure beyond ten
    for (float t : m.s.face_target) EXPECT_EQ(t, -1.0f);
    m.frame = m.frames.next();
    EXPECT_EQ(modify_target_average_for_faces(nullptr, m.frame, 1, nullptr, nullptr, 255, 0.2f,
                                              0.2f, 0.3f, 0.9f, 0.1f, 0.6f, 0, 0, 0, 0, 0),
              0.2f);
    EXPECT_EQ(modify_target_average_for_faces(&m.s, nullptr, 1, nullptr, nullptr, 255, 0.2f, 0.2f,
                                              0.3f, 0.9f, 0.1f, 0.6f, 0, 0, 0, 0, 0),
              0.2f);
    EXPECT_EQ(modify_target_average_for_faces(&m.s, m.frame, 1, nullptr, &m.analysis, 0, 0.2f, 0.2f,
                                              0.3f, 0.9f, 0.1f, 0.6f, 0, 0, 0, 0, 0),
              0.2f);
}

TEST(AeFaceMetering, AFaceLevelJumpingBeyondTheBandKeepsTheFaceTarget) {
    struct Case {
        const char *name;
        uint16_t status;
        bool kept;
    } cases[] = {
        {"stability tested (both status bytes)", 0x0101, true},
        {"no stability test", 0x0000, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        face_metering m;
        // Unsmoothed, so that the stored face target is the result.
        m.descriptor_mode = 1;
        EXPECT_NEAR(m.meter({face_at(51, 0.05f)}, 0.2f, 0.2f, c.status), 0.3f, tol);
        EXPECT_NEAR(m.meter({face_at(51, 0.05f)}, 0.2f, 0.2f, c.status), 0.3f, tol);
        // A bright face: 0.15 unless the jump is refused.
        EXPECT_NEAR(m.meter({face_at(204, 0.05f)}, 0.2f, 0.2f, c.status), c.kept ? 0.3f : 0.15f,
                    tol);
    }
}

TEST(AeFaceMetering, TheStabilityBandWidensWithLux) {
    const struct {
        float lux, band;
    } cases[] = {{0.0f, 0.02f},    {20.0f, 0.02f},   {60.0f, 0.05f}, {100.0f, 0.08f},
                 {550.0f, 0.115f}, {1000.0f, 0.15f}, {1e6f, 0.15f}};
    for (const auto &c : cases) EXPECT_NEAR(zo::ae_face_stability_band(c.lux), c.band, 1e-6f);
}

TEST(AeFaceMetering, TheSmoothingShareFollowsTheFaceLevel) {
    const struct {
        float v, lo, hi, k;
    } cases[] = {{0.3f, 0.2f, 0.4f, 1.0f},  {0.1f, 0.2f, 0.4f, 0.55f}, {0.0f, 0.2f, 0.4f, 0.1f},
                 {0.5f, 0.2f, 0.4f, 0.55f}, {0.7f, 0.2f, 0.4f, 0.1f},  {0.9f, 0.4f, 0.4f, 1.0f},
                 {0.9f, 0.5f, 0.4f, 1.0f}};
    for (const auto &c : cases)
        EXPECT_NEAR(zo::ae_face_smoothing_share(c.v, c.lo, c.hi), c.k, 1e-5f);
}

TEST(AeFaceMetering, WhenFacesGoTheTargetGlidesBackAndTheFiltersEmpty) {
    face_metering m;
    m.timed = 0;
    for (int k = 0; k < 5; ++k) m.meter({face_at(51, 0.05f)});
    EXPECT_NEAR(m.s.face_target[0], 0.3f, tol);
    // Without faces the plain target comes back through the smoothing
    // filter: no jump, and the distance shrinks.
    float previous = 0.3f;
    int frames = 0;
    while (!m.s.face_release_done && frames < 100) {
        const float t = m.meter({});
        EXPECT_LE(t, previous + tol);
        EXPECT_LT(previous - t, 0.06f);
        previous = t;
        ++frames;
    }
    EXPECT_TRUE(m.s.face_release_done);
    EXPECT_GT(frames, 1);
    // The next frame without faces empties every face filter.
    EXPECT_EQ(m.meter({}), 0.2f);
    EXPECT_EQ(filter_get_count(m.s.convergence.face_target_filter[0]), 0u);
    EXPECT_EQ(filter_get_count(m.s.convergence.face_median_filter[0]), 0u);
}

TEST(AeFaceMetering, TheFaceHoldKeepsTheFaceTargetWithATimedRun) {
    for (uint8_t timed : {uint8_t{0}, uint8_t{1}}) {
        SCOPED_TRACE(int(timed));
        face_metering m;
        m.timed = timed;
        m.meter({face_at(51, 0.05f)});
        m.s.face_hold = 1;
        const float t = m.meter({});
        if (timed)
            EXPECT_NEAR(t, 0.3f, tol);
        else
            EXPECT_LT(t, 0.3f);
    }
}

TEST(AeFaceMetering, RecordsTheFirstFaceAndTheFaceTargetRing) {
    face_metering m;
    m.s.mkn = m.frames.mkn();
    m.meter({face_at(51, 0.05f), face_at(204, 0.05f)});
    const zo_test::makernote_reader records(m.frames.mkn());
    const auto &ids = zo::debug_records;
    const std::vector<float> weight = records.values<float>(mkn_data_float, ids.ae_face_weight.id);
    ASSERT_EQ(weight.size(), 1u);
    EXPECT_EQ(weight[0], 1.0f);
    const std::vector<float> candidate =
        records.values<float>(mkn_data_float, ids.ae_face_candidate.id);
    ASSERT_EQ(candidate.size(), 1u);
    EXPECT_NEAR(candidate[0], 0.3f, tol);
    const std::vector<int32_t> ring = records.values<int32_t>(mkn_data_s32, ids.ae_face_target.id);
    ASSERT_EQ(ring.size(), 5u);
    // (0.3 + 0.15) / 2 of 255.
    EXPECT_EQ(ring[0], int32_t(255.0f * m.s.face_target[0]));
    EXPECT_NEAR(m.s.face_target[0], 0.225f, tol);
}

}  // namespace
