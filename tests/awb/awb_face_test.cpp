// The face-assisted white point: the skin statistics of a face by the
// halves its roll gives, held to the grid actually read; the face skin
// point, the correction toward the skin polygon, hostile faces, and the
// face paths running without allocating.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "analysis/atbx_faces.h"
#include "awb/awb_state.h"
#include "core/config/makernote_record_ids.h"
#include "tests/support/alloc_fail.h"
#include "tests/support/awb_builder.h"
#include "tests/support/makernote_reader.h"

namespace {

using zo::debug_records;
using zo_test::awb_frame;
using zo_test::awb_grey_at;
using zo_test::awb_instance;
using zo_test::awb_tuning;

// Skin as the picture shows it once balanced (the fixture's colour matrices
// are the identity), and the light of the scenes.
constexpr float skin_r = 1.4f, skin_b = 0.7f;
constexpr float scene_cct = 4000.0f;

uint16_t q10(float v) {
    return static_cast<uint16_t>(std::lround(v * 1024.0f));
}

// The faces a frame brings: the caller's face list and the toolbox's face
// analysis of it, one entry per face.
struct face_set {
    std::vector<face_record> records = std::vector<face_record>(ATBX_FACES_MAX);
    std::vector<face_entry> entries = std::vector<face_entry>(ATBX_FACES_MAX);
    face_state list{};
    face_analysis analysis{};

    void add(fill_rect rect, int32_t roll = 0, float confidence = 0.9f) {
        const uint32_t i = analysis.face_count++;
        entries[i] = face_entry{};
        entries[i].id = static_cast<int32_t>(i) + 1;
        entries[i].face_rect = rect;
        entries[i].confidence = confidence;
        records[i] = face_record{};
        records[i].id = entries[i].id;
        records[i].angle_1 = roll;
        records[i].confidence = 90;
        list.num_faces = static_cast<int32_t>(analysis.face_count);
        list.faces = records.data();
        list.status = 0x0101;
        analysis.entries = entries.data();
    }
    void attach(awb_frame_inputs &in) {
        in.faces = &list;
        in.faces_analysed = &analysis;
        in.analysed_faces = analysis.face_count;
    }
};

struct face_fixture {
    awb_tuning tuning;
    std::unique_ptr<awb_instance> awb;
    awb_frame frame{24, 18};
    face_set faces;
    std::array<float, 2> light = awb_grey_at(scene_cct);

    explicit face_fixture(uint16_t skin_mode) {
        const float d = 0.05f;
        tuning.set_skin_points({{q10(skin_r - d), q10(skin_b)},
                                {q10(skin_r), q10(skin_b + d)},
                                {q10(skin_r + d), q10(skin_b)},
                                {q10(skin_r), q10(skin_b - d)}});
        zo::awb_mode_settings m{.skin_mode = skin_mode,
                                .flash_mixing_limit_a_q8 = 333,
                                .flash_mixing_limit_b_q8 = 819,
                                .reserved_6 = 0,
                                .min_filter_count = 8,
                                .convergence_distance_low_q8 = 5,
                                .convergence_distance_high_q8 = 115,
                                .presets = {}};
        for (auto &p : m.presets) p = {2700, 6500};
        tuning.set_mode_settings(m);
        tuning.rebuild();
        awb = std::make_unique<awb_instance>(tuning.config());
    }
    awb_state &state() { return *awb->state; }
    // The skin polygon mapped for the scene's light.
    void map_skin() {
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        zo::awb_map_skin_points(state(), identity, light[0], light[1]);
    }
    // The sensor's reading of the skin under the scene's light.
    rgbs_cell skin_cell() const {
        return zo_test::grey_cell(light[0] * skin_r, light[1] * skin_b, 90);
    }
    template <typename T>
    std::vector<T> record(zo::makernote_record r) {
        return zo_test::makernote_reader(awb->mkn).values<T>(r.type, r.id);
    }
};

// Skin cells per half of one face on a 24 x 18 grid of skin: the rectangle is
// widened toward the top of the head and held to the grid.
struct region_case {
    const char *name;
    fill_rect rect;
    int32_t roll;
    int32_t half0, half1;
};

const region_case region_cases[] = {
    // Rows 2..11 (widened by 2 above), split at row 8.
    {"upright", {4, 4, 12, 12}, 0, 48, 32},
    // Upside down: widened by 2 below.
    {"upside_down", {4, 4, 12, 12}, 180, 32, 48},
    // Rolled right: columns 4..13 split at column 8; rolled left: columns 2..11.
    {"rolled_right", {4, 4, 12, 12}, 90, 32, 48},
    {"rolled_left", {4, 4, 12, 12}, -90, 48, 32},
    // Mapped onto a larger grid than the one read: columns 16..23, rows 5..17.
    {"past_the_grid", {16, 10, 40, 30}, 0, 104, 0},
    // Before the grid: columns 0..5, rows 0..5, all below the split at 0.
    {"before_the_grid", {-10, -5, 6, 6}, 0, 0, 36},
    {"inverted", {12, 12, 4, 4}, 0, 0, 0},
    {"far_outside", {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, INT32_MIN, 0, 24 * 18},
};

class FaceRegion : public testing::TestWithParam<region_case> {};

TEST_P(FaceRegion, CountsTheSkinCellsOfEachHalfWithinTheGrid) {
    const region_case &c = GetParam();
    face_fixture f(2);
    f.map_skin();
    f.frame.paint(0, 0, 24, 18, f.skin_cell());
    f.faces.add(c.rect, c.roll);
    awb_frame_inputs &in = f.frame.inputs();
    f.faces.attach(in);
    const float ref[2] = {f.light[0] * skin_r, f.light[1] * skin_b};
    zo::awb_face_sums sums{};
    zo::awb_face_region(0.5f, in, f.faces.analysis, ref, f.state(), sums, 0, true);
    EXPECT_EQ(sums.counts[0], c.half0);
    EXPECT_EQ(sums.counts[1], c.half1);
    // Every counted cell is skin itself: no remainder.
    EXPECT_NEAR(sums.weight_sums[0], float(c.half0), 1e-3f * float(c.half0 + 1));
    EXPECT_NEAR(sums.sums[2][1] + sums.sums[3][1], 0.0f, 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Rectangles, FaceRegion, testing::ValuesIn(region_cases),
                         [](const testing::TestParamInfo<region_case> &i) {
                             return std::string(i.param.name);
                         });

TEST(FaceRegion, AFaceIndexPastTheAnalysisAddsNothing) {
    face_fixture f(2);
    f.map_skin();
    f.frame.paint(0, 0, 24, 18, f.skin_cell());
    f.faces.add({4, 4, 12, 12});
    awb_frame_inputs &in = f.frame.inputs();
    const float ref[2] = {1.0f, 1.0f};
    zo::awb_face_sums sums{};
    for (uint32_t index : {1u, uint32_t{ATBX_FACES_MAX}, UINT32_MAX})
        zo::awb_face_region(0.5f, in, f.faces.analysis, ref, f.state(), sums, index, true);
    EXPECT_EQ(sums.counts[0] + sums.counts[1], 0);
}

// In AE's two-exposure mode the faces are measured on exposure 0, where the
// face analysis found them.
TEST(FaceRegion, TwoExposureModeMeasuresExposure0) {
    for (uint8_t two : {uint8_t{0}, uint8_t{1}}) {
        face_fixture f(2);
        f.map_skin();
        awb_frame frame(24, 18, 3);
        frame.render_grey(f.light[0], f.light[1]);
        frame.paint(0, 0, 24, 18, f.skin_cell(), 0);
        f.faces.add({4, 4, 12, 12});
        awb_frame_inputs &in = frame.inputs();
        f.faces.attach(in);
        in.two_exposure_index = two;
        const float ref[2] = {f.light[0] * skin_r, f.light[1] * skin_b};
        zo::awb_face_sums sums{};
        zo::awb_face_region(0.01f, in, f.faces.analysis, ref, f.state(), sums, 0, false);
        EXPECT_EQ(sums.counts[0] + sums.counts[1], two ? 80 : 0) << int(two);
    }
}

// A face of skin on a grey wall: the skin point is the skin's reading, and
// the correction moves a wrong white point so that the skin lands on the
// polygon's centre.
TEST(FaceWhitePoint, CorrectsAWhitePointTowardWhereTheSkinBelongs) {
    face_fixture f(2);
    f.frame.render_grey(f.light[0], f.light[1]);
    f.frame.paint(8, 5, 16, 13, f.skin_cell());
    f.faces.add({8, 5, 16, 13});
    awb_frame_inputs &in = f.frame.next();
    f.faces.attach(in);
    // A white point 10 % too red and too blue.
    float wp[2] = {f.light[0] * 1.1f, f.light[1] * 1.1f};
    f.state().results.cct = 4000;
    zo::awb_face_correct(in, f.state(), {0, 0}, wp);
    EXPECT_NEAR(wp[0], f.light[0], 0.03f * f.light[0]);
    EXPECT_NEAR(wp[1], f.light[1], 0.03f * f.light[1]);
    const auto skin = f.record<float>(debug_records.awb_face_skin_point);
    ASSERT_EQ(skin.size(), 2u);
    EXPECT_NEAR(skin[0], f.light[0] * skin_r, 0.02f);
    EXPECT_NEAR(skin[1], f.light[1] * skin_b, 0.02f);
    EXPECT_EQ(f.record<int32_t>(debug_records.awb_face_rectangle),
              (std::vector<int32_t>{8, 5, 16, 13}));
}

TEST(FaceWhitePoint, WithoutASkinTableOrFacesNothingIsCorrected) {
    for (bool faces : {false, true}) {
        face_fixture f(2);
        if (faces) {
            // Two skin points make no polygon.
            f.tuning.set_skin_points({{q10(1.0f), q10(1.0f)}, {q10(1.2f), q10(0.8f)}});
            f.tuning.rebuild();
            f.awb = std::make_unique<awb_instance>(f.tuning.config());
        }
        f.frame.render_grey(f.light[0], f.light[1]);
        awb_frame_inputs &in = f.frame.next();
        if (faces) {
            f.faces.add({8, 5, 16, 13});
            f.faces.attach(in);
        }
        float wp[2] = {0.8f, 0.6f};
        zo::awb_face_correct(in, f.state(), {0, 0}, wp);
        EXPECT_EQ(wp[0], 0.8f);
        EXPECT_EQ(wp[1], 0.6f);
        EXPECT_EQ(f.record<float>(debug_records.awb_face_skin_point),
                  (std::vector<float>{-1000.0f, -1000.0f}));
    }
}

// Faces no detector would report: counts past the entries, rectangles at
// the ends of the coordinate range, rolls at the ends of i32, confidences
// that are not numbers. The runs stay within the buffers and the white
// point stays a number.
TEST(FaceWhitePoint, HostileFacesAreRefused) {
    for (uint16_t mode : {uint16_t{1}, uint16_t{2}}) {
        face_fixture f(mode);
        f.frame.render_grey(f.light[0], f.light[1]);
        f.frame.paint(8, 5, 16, 13, f.skin_cell());
        const float nan = std::numeric_limits<float>::quiet_NaN();
        f.faces.add({INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, INT32_MIN);
        f.faces.add({INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN}, INT32_MAX);
        f.faces.add({8, 5, 16, 13}, 0, nan);
        f.faces.add({8, 5, 16, 13}, 0, std::numeric_limits<float>::infinity());
        f.faces.add({0, 0, 2000, 2000}, 91, 1e30f);
        for (int i = 0; i < 20; ++i) {
            awb_frame_inputs &in = f.frame.next();
            f.faces.attach(in);
            f.faces.analysis.face_count = i % 2 ? 5 : UINT32_MAX;
            f.faces.list.num_faces = i % 2 ? 5 : INT32_MAX;
            zo::awb_run_plain(in, f.state(), 0, nullptr, nullptr, 1.0f);
            const awb_results &r = f.state().results;
            EXPECT_TRUE(std::isfinite(r.final_r_per_g) && std::isfinite(r.final_b_per_g))
                << mode << " " << i;
        }
    }
}

// The face paths of the combination and of the run, with the face seen and
// then lost, allocate nothing once running.
TEST(FaceWhitePoint, TheFacePathsRunWithoutAllocating) {
    for (uint16_t mode : {uint16_t{1}, uint16_t{2}}) {
        face_fixture f(mode);
        ASSERT_NE(f.awb->state, nullptr);
        ASSERT_NE(f.state().face_filter, nullptr);
        f.frame.render_grey(f.light[0], f.light[1]);
        f.frame.paint(8, 5, 16, 13, f.skin_cell());
        f.faces.add({8, 5, 16, 13});
        const auto step = [&](int i) {
            awb_frame_inputs &in = f.frame.next();
            if (i % 20 < 15) f.faces.attach(in);
            zo::awb_run_plain(in, f.state(), 0, nullptr, nullptr, 1.0f);
        };
        for (int i = 0; i < 10; ++i) step(i);
        EXPECT_EQ(zo_test::count_allocations([&] {
                      for (int i = 10; i < 70; ++i) step(i);
                  }),
                  0)
            << mode;
        EXPECT_FALSE(f.record<float>(debug_records.awb_face_corrected_white_point).empty()) << mode;
    }
}

// The face status: faces that come break the judgement once, faces that
// stay do not; without a skin table faces never break it.
TEST(FaceStatus, FacesThatComeBreakTheJudgementOnce) {
    for (bool skin : {true, false}) {
        face_fixture f(2);
        if (!skin) {
            f.tuning.set_skin_points({});
            f.tuning.rebuild();
            f.awb = std::make_unique<awb_instance>(f.tuning.config());
        }
        f.frame.render_grey(f.light[0], f.light[1]);
        f.faces.add({8, 5, 16, 13});
        std::vector<int> ok;
        for (int i = 0; i < 4; ++i) {
            awb_frame_inputs &in = f.frame.next();
            if (i >= 1) f.faces.attach(in);
            uint8_t face_ok = 7;
            zo::awb_face_state(in, f.state(), face_ok);
            ok.push_back(face_ok);
        }
        EXPECT_EQ(ok, skin ? (std::vector<int>{1, 0, 1, 1}) : (std::vector<int>{1, 1, 1, 1}))
            << skin;
    }
}

}  // namespace
