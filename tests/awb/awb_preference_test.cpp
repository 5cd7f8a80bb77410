// The preference shift: the final white point moves toward the tuned look of
// white by the tuned strength while faces are seen, and not at all without
// them; tables in any order or with large light levels are read soundly.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "awb/awb_state.h"
#include "core/config/makernote_record_ids.h"
#include "tests/support/awb_builder.h"
#include "tests/support/makernote_reader.h"

namespace {

using zo::awb_preference_row;
using zo::debug_records;
using zo_test::awb_frame;
using zo_test::awb_instance;
using zo_test::awb_tuning;

awb_preference_row row(uint16_t cct, float target_r, float target_b, uint16_t strength_low,
                       uint16_t strength_high, uint32_t lux_low = 100, uint32_t lux_high = 1000) {
    return {lux_low,
            lux_high,
            cct,
            static_cast<uint16_t>(std::lround(target_r * 1024.0f)),
            static_cast<uint16_t>(std::lround(target_b * 1024.0f)),
            strength_low,
            strength_high,
            0};
}

// Without a toolbox frame the colour matrix is the identity, so white
// renders as the sensor sees it and the target is the sensor ratio itself.
struct preference_fixture {
    awb_tuning tuning;
    std::unique_ptr<awb_instance> awb;
    awb_frame frame{16, 12};
    explicit preference_fixture(std::vector<awb_preference_row> rows) {
        tuning.set_preference_rows(std::move(rows));
        tuning.rebuild();
        awb = std::make_unique<awb_instance>(tuning.config());
    }
    awb_state &state() { return *awb->state; }
    // Shifts a white point at a CCT and light level over `frames` frames
    // with the given face confidence; the last frame's results.
    awb_results shift(float r, float b, uint32_t cct, float lux, float faces, int frames = 12) {
        awb_results results{};
        for (int i = 0; i < frames; ++i) {
            awb_frame_inputs &in = frame.next();
            in.lux = lux;
            in.analysed_faces = faces > 0.0f ? 1 : 0;
            in.face_confidence_sum = faces;
            results = {r, b, r, b, cct, 0.5f};
            zo::awb_shift_preference(in, state(), results);
        }
        return results;
    }
    std::vector<float> matrix_record() {
        return zo_test::makernote_reader(awb->mkn).values<float>(
            debug_records.awb_white_point_colour_matrix.type,
            debug_records.awb_white_point_colour_matrix.id);
    }
};

// The expected shift with an identity matrix: wp k + wp / t (1 - k).
float shifted(float wp, float target, float k) {
    return wp * k + wp / target * (1.0f - k);
}

struct shift_case {
    const char *name;
    uint32_t cct;
    float lux;
    float faces;
    float k;         // share of the unshifted point kept
    float target_r;  // the row values the CCT selects
    float target_b;
};

class PreferenceShift : public testing::TestWithParam<shift_case> {};

TEST_P(PreferenceShift, MovesTheFinalPointByTheTunedStrength) {
    const shift_case c = GetParam();
    preference_fixture f({row(3000, 0.5f, 1.5f, 60, 20), row(5000, 1.0f, 0.5f, 60, 20)});
    ASSERT_NE(f.awb->state, nullptr);
    const awb_results r = f.shift(0.8f, 0.4f, c.cct, c.lux, c.faces);
    EXPECT_NEAR(r.final_r_per_g, shifted(0.8f, c.target_r, c.k), 2e-5f) << c.name;
    EXPECT_NEAR(r.final_b_per_g, shifted(0.4f, c.target_b, c.k), 2e-5f) << c.name;
    // The accurate white point is not the shift's to move.
    EXPECT_EQ(r.accurate_r_per_g, 0.8f);
    EXPECT_EQ(r.accurate_b_per_g, 0.4f);
    EXPECT_EQ(f.matrix_record().size(), 9u);
}

INSTANTIATE_TEST_SUITE_P(Table, PreferenceShift,
                         testing::Values(
                             // No faces: nothing moves.
                             shift_case{"no_faces", 3000, 50.0f, 0.0f, 1.0f, 0.5f, 1.5f},
                             // Dark, full face weight: strength 60 %.
                             shift_case{"dark", 3000, 50.0f, 1.0f, 0.6f, 0.5f, 1.5f},
                             shift_case{"below_the_table", 2000, 50.0f, 1.0f, 0.6f, 0.5f, 1.5f},
                             shift_case{"above_the_table", 9000, 50.0f, 1.0f, 0.6f, 1.0f, 0.5f},
                             // Bright: strength 20 %.
                             shift_case{"bright", 5000, 5000.0f, 1.0f, 0.2f, 1.0f, 0.5f},
                             // Halfway in light: (60 x 256 + (20 - 60) x 128) >> 8 = 40 %.
                             shift_case{"half_light", 3000, 550.0f, 1.0f, 0.4f, 0.5f, 1.5f},
                             // A quarter face weight halves the shift: 1 + (0.6 - 1) x 0.5.
                             shift_case{"quarter_face", 3000, 50.0f, 0.25f, 0.8f, 0.5f, 1.5f},
                             // Halfway in CCT: d = 128, the targets blended in 16.16.
                             shift_case{"between_rows", 4000, 50.0f, 1.0f, 0.6f, 0.75f, 1.0f}),
                         [](const testing::TestParamInfo<shift_case> &info) {
                             return info.param.name;
                         });

TEST(Preference, ATableThatKeepsThePointNeverShiftsButRecordsTheMatrix) {
    preference_fixture f({row(3000, 0.5f, 1.5f, 100, 100), row(5000, 1.0f, 0.5f, 100, 100)});
    ASSERT_NE(f.awb->state, nullptr);
    const awb_results r = f.shift(0.8f, 0.4f, 4000, 50.0f, 1.0f);
    EXPECT_EQ(r.final_r_per_g, 0.8f);
    EXPECT_EQ(r.final_b_per_g, 0.4f);
    EXPECT_EQ(f.matrix_record().size(), 9u);
}

TEST(Preference, ATargetWithoutSensorLightIsHeldAtTheFloor) {
    preference_fixture f({row(3000, 0.0f, 1.0f, 0, 0), row(5000, 0.0f, 1.0f, 0, 0)});
    ASSERT_NE(f.awb->state, nullptr);
    const awb_results r = f.shift(0.8f, 0.4f, 3000, 50.0f, 1.0f);
    EXPECT_NEAR(r.final_r_per_g, 0.8f / 0.05f, 1e-3f);
    EXPECT_NEAR(r.final_b_per_g, 0.4f, 1e-6f);
}

TEST(Preference, AnUnsortedTableIsReadByRisingCct) {
    // Listed 5000 K first: searched as given this never finds its segment.
    preference_fixture unsorted({row(5000, 1.0f, 0.5f, 60, 20), row(3000, 0.5f, 1.5f, 60, 20),
                                 row(7000, 1.2f, 0.4f, 60, 20)});
    preference_fixture sorted({row(3000, 0.5f, 1.5f, 60, 20), row(5000, 1.0f, 0.5f, 60, 20),
                               row(7000, 1.2f, 0.4f, 60, 20)});
    ASSERT_NE(unsorted.awb->state, nullptr);
    for (uint32_t cct : {2500u, 3000u, 4000u, 5000u, 6000u, 8000u}) {
        const awb_results a = unsorted.shift(0.8f, 0.4f, cct, 50.0f, 1.0f, 1);
        const awb_results b = sorted.shift(0.8f, 0.4f, cct, 50.0f, 1.0f, 1);
        EXPECT_EQ(a.final_r_per_g, b.final_r_per_g) << cct;
        EXPECT_EQ(a.final_b_per_g, b.final_b_per_g) << cct;
    }
}

TEST(Preference, LightLevelsNearTheTopOf32BitsBlendWithoutOverflow) {
    // lux_high x 256 passes 32 bits; blended in 64 it stays 4e9, and at 2e9
    // lux the strength is halfway: 50 %.
    const uint32_t high = 4000000000u;
    preference_fixture f(
        {row(3000, 0.5f, 1.5f, 0, 100, 0, high), row(5000, 0.5f, 1.5f, 0, 100, 0, high)});
    ASSERT_NE(f.awb->state, nullptr);
    const awb_results r = f.shift(0.8f, 0.4f, 4000, 2e9f, 1.0f);
    EXPECT_NEAR(r.final_r_per_g, shifted(0.8f, 0.5f, 0.5f), 1e-4f);
    // A light level the toolbox could not estimate counts as dark.
    const awb_results dark = f.shift(0.8f, 0.4f, 4000, std::nanf(""), 1.0f);
    EXPECT_NEAR(dark.final_r_per_g, shifted(0.8f, 0.5f, 0.0f), 1e-4f);
}

TEST(Preference, TheRunShiftsOnlyTheFinalPointAndOnlyWithoutARange) {
    preference_fixture f({row(2000, 0.5f, 1.5f, 0, 0), row(10000, 0.5f, 1.5f, 0, 0)});
    ASSERT_NE(f.awb->state, nullptr);
    const auto grey = zo_test::awb_grey_at(4000.0f);
    f.frame.render_grey(grey[0], grey[1]);
    for (int i = 0; i < 12; ++i) {
        awb_frame_inputs &in = f.frame.next();
        in.analysed_faces = 1;
        in.face_confidence_sum = 1.0f;
        ASSERT_EQ(zo::awb_run_plain(in, f.state(), 0, nullptr, nullptr, 1.0f), result_ok);
    }
    const awb_results &r = f.state().results;
    EXPECT_NEAR(r.final_r_per_g, r.accurate_r_per_g / 0.5f, 1e-4f);
    EXPECT_NEAR(r.final_b_per_g, r.accurate_b_per_g / 1.5f, 1e-4f);
    const awb_cct_range range{3000, 6000};
    awb_frame_inputs &in = f.frame.next(100000);
    ASSERT_EQ(zo::awb_run_plain(in, f.state(), 8, &range, nullptr, 1.0f), result_ok);
    EXPECT_EQ(r.final_r_per_g, r.accurate_r_per_g);
}

}  // namespace
