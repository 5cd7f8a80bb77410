/*
 * Checks how an autofocus state takes its tuning: which built-in values it starts with, how one
 * changed record field alters them, and which records make creation fail. Most tests edit a
 * default record layout, build a fixture from it and read the resulting state, so the edit has to
 * come before the fixture. The two parameterized suites hold accepted and refused edits as tables.
 * The remaining tests call the scaling, rounding and multiplier functions directly, with inputs at
 * the edges of their ranges. Many factors are fixed point with 256 meaning 1.0, and a larger
 * factor gives a smaller value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "af/af_module.h"
#include "af/af_state.h"
#include "af/af_tuning.h"
#include "tests/support/af_builder.h"

namespace {

using zo_test::af_fixture;
using zo_test::af_tuning_layout;
using zo_test::af_tuning_record;

// A failed creation is reported but does not stop here, because the fatal assertions of GoogleTest
// cannot be used in a function that returns a value. Zeroed values are returned instead, so the
// caller's checks run without a null dereference. The result is a copy, since the fixture ends
// with this function.
af_tuning_values tuned(const af_tuning_layout &layout) {
    af_fixture f({af_tuning_record(layout)});
    EXPECT_NE(f.af(), nullptr);
    return f.af() ? f.af()->tuning : af_tuning_values{};
}

// Row 0 holds the still values and row 1 the video values. Taking the array by reference keeps
// both dimensions in the type, so a table of another shape does not compile.
void expect_rows(const int32_t (&rows)[2][8], std::vector<int32_t> still,
                 std::vector<int32_t> video) {
    EXPECT_EQ(std::vector<int32_t>(rows[0], rows[0] + 8), still);
    EXPECT_EQ(std::vector<int32_t>(rows[1], rows[1] + 8), video);
}

TEST(AfTuning, BuiltInValues) {
    af_fixture f;
    const af_tuning_values &v = f.af()->tuning;
    expect_rows(v.af_search_start_rows, {28, 20, 26, 22, 20, 18, 12, 100},
                {42, 32, 26, 22, 20, 18, 16, 100});
    // The parentheses around the braced list keep its commas from being read as separate macro
    // arguments.
    EXPECT_EQ(std::vector<int32_t>(v.scene_change_divisors, v.scene_change_divisors + 5),
              (std::vector<int32_t>{7, 5, 4, 3, 2}));
    // The expected thresholds are multiples of this base, from 3/8 of it (16384 + 32768 = 49152)
    // up to 32 times it (4194304).
    const int32_t c = 131072;
    EXPECT_EQ(v.fv_thresholds,
              (std::array<int32_t, 11>{c / 8 + c / 4, c, 2 * c, 3 * c, 4 * c, 6 * c, 8 * c, 12 * c,
                                       16 * c, 24 * c, 32 * c}));
    EXPECT_EQ(v.step_divisor_caf_still, 14);
    EXPECT_EQ(v.step_divisor_caf_video, 20);
    EXPECT_EQ(v.step_divisor_af, 16);
    EXPECT_EQ(v.af_level, 14);
    EXPECT_EQ(v.min_lux_caf_suspend_video, 18u);
    EXPECT_EQ(v.max_af_iter_still_request, 30);
    EXPECT_EQ(v.max_failed_search_iterations, 2);
    EXPECT_EQ(v.assist_lux_flash_auto, 50);
    EXPECT_EQ(v.assist_lux_flash_on, 75);
    EXPECT_EQ(v.face_still.face_exit_delay_us, 167000u);
    EXPECT_EQ(v.face_video.face_multiplier, 2048);
    EXPECT_EQ(v.depth_flags[1], 1);
    // The window shares live in the state's window, not among the tuning values, so they are read
    // from the state itself.
    EXPECT_EQ(f.af()->window.width_pct, 70);
    EXPECT_EQ(f.af()->window.height_pct, 67);
}

// One changed field of an otherwise built-in record, and what the state keeps.
struct tuning_case {
    // Becomes the suffix of the test name, so it must be unique within the suite and use only
    // letters, digits and underscores.
    const char *name;
    // Runs on a fresh default layout, so a case states only what differs from the built-in record.
    std::function<void(af_tuning_layout &)> edit;
    std::function<void(const af_tuning_values &)> check;
};

// Has no members of its own; it only ties the parameter type to the suite.
class AfTuningValuesFromRecord : public testing::TestWithParam<tuning_case> {};

TEST_P(AfTuningValuesFromRecord, AreTaken) {
    af_tuning_layout layout;
    GetParam().edit(layout);
    GetParam().check(tuned(layout));
}

INSTANTIATE_TEST_SUITE_P(
    Af, AfTuningValuesFromRecord,
    testing::Values(
        tuning_case{"without_the_record_used_bit_every_value_is_built_in",
                    [](af_tuning_layout &l) {
                        l.flag_word = 0x0a;
                        // This limit and the multiplier below would both change the result if the
                        // record were used; the checks expect 30 and 28 instead.
                        l.max_af_iter_still_request = 7;
                        l.search_start_still_multiplier = 512;
                    },
                    [](const af_tuning_values &v) {
                        EXPECT_EQ(v.max_af_iter_still_request, 30);
                        EXPECT_EQ(v.af_search_start_rows[0][0], 28);
                        EXPECT_EQ(v.af_level, 14);
                    }},
        tuning_case{"multiplier_512_halves_the_first_seven_thresholds",
                    [](af_tuning_layout &l) { l.search_start_still_multiplier = 512; },
                    [](const af_tuning_values &v) {
                        // Each of the first seven still values is multiplied by 256 / 512, as in
                        // 26 to 13. The eighth stays 100, and the video row keeps its values
                        // because it has its own multiplier.
                        expect_rows(v.af_search_start_rows, {14, 10, 13, 11, 10, 9, 6, 100},
                                    {42, 32, 26, 22, 20, 18, 16, 100});
                    }},
        tuning_case{"multiplier_0_counts_as_256",
                    [](af_tuning_layout &l) { l.search_start_video_multiplier = 0; },
                    [](const af_tuning_values &v) { EXPECT_EQ(v.af_search_start_rows[1][0], 42); }},
        tuning_case{"a_zero_step_factor_resets_all_three_divisors",
                    [](af_tuning_layout &l) {
                        // On its own this factor would give 14 * 256 / 512 = 7. The zero in the
                        // video factor discards it too, so the still divisor is expected to stay
                        // 14.
                        l.step_scaling_still = 512;
                        l.step_scaling_video = 0;
                    },
                    [](const af_tuning_values &v) {
                        EXPECT_EQ(v.step_divisor_caf_still, 14);
                        EXPECT_EQ(v.step_divisor_caf_video, 20);
                        EXPECT_EQ(v.step_divisor_af, 16);
                    }},
        tuning_case{"step_factors_scale_the_divisors",
                    [](af_tuning_layout &l) {
                        l.step_scaling_still = 512;
                        l.step_scaling_video = 128;
                        l.step_scaling_auto = 1024;
                    },
                    [](const af_tuning_values &v) {
                        // The divisors come from 14 * 256 / 512 = 7, 20 * 256 / 128 = 40 and 16 *
                        // 256 / 1024 = 4.
                        EXPECT_EQ(v.step_divisor_caf_still, 7);
                        EXPECT_EQ(v.step_divisor_caf_video, 40);
                        EXPECT_EQ(v.step_divisor_af, 4);
                    }},
        tuning_case{"scene_change_multiplier_2048_gives_divisors_of_1",
                    [](af_tuning_layout &l) { l.scene_change_multiplier = 2048; },
                    [](const af_tuning_values &v) {
                        // Even the largest base gives only 7 * 256 / 2048 = 0.875, and the
                        // smallest 0.25. All end at 1, as the result is not allowed to reach 0.
                        EXPECT_EQ(std::vector<int32_t>(v.scene_change_divisors,
                                                       v.scene_change_divisors + 5),
                                  (std::vector<int32_t>{1, 1, 1, 1, 1}));
                    }},
        tuning_case{"a_huge_contrast_magnitude_saturates_the_thresholds",
                    [](af_tuning_layout &l) { l.reference_min_contrast_magnitude = 0xFFFFFFFF; },
                    [](const af_tuning_values &v) {
                        EXPECT_EQ(v.fv_thresholds[10], std::numeric_limits<int32_t>::max());
                        // A product that wrapped around could turn negative, so the lowest
                        // threshold is checked as well as the saturated highest one.
                        EXPECT_GT(v.fv_thresholds[0], 0);
                    }},
        tuning_case{"face_exit_delays_are_at_least_167_ms",
                    [](af_tuning_layout &l) {
                        // 1000 lies under the floor of 167000 and is raised to it, while 400000
                        // lies above and is kept.
                        l.face_video.exit_delay_us = 1000;
                        l.face_still.exit_delay_us = 400000;
                    },
                    [](const af_tuning_values &v) {
                        EXPECT_EQ(v.face_video.face_exit_delay_us, 167000u);
                        EXPECT_EQ(v.face_still.face_exit_delay_us, 400000u);
                    }},
        tuning_case{"version_103_gives_one_exit_delay_to_both_sets",
                    [](af_tuning_layout &l) {
                        l.version = 103;
                        // With this version the single delay replaces the separate still and video
                        // ones; the size change share checked below is not set by the case.
                        l.exit_delay_us = 250000;
                    },
                    [](const af_tuning_values &v) {
                        EXPECT_EQ(v.face_video.face_exit_delay_us, 250000u);
                        EXPECT_EQ(v.face_still.face_exit_delay_us, 250000u);
                        EXPECT_EQ(v.face_still.size_change_pct, 15);
                    }},
        tuning_case{"depth_flags_are_0_or_1",
                    [](af_tuning_layout &l) {
                        l.depth_flags[0] = 7;
                        // The built-in flag here is 1, so expecting 0 shows that a zero from the
                        // record is taken and not treated as unset.
                        l.depth_flags[1] = 0;
                        l.depth_values[2] = 0.5f;
                    },
                    [](const af_tuning_values &v) {
                        EXPECT_EQ(v.depth_flags[0], 1);
                        EXPECT_EQ(v.depth_flags[1], 0);
                        EXPECT_EQ(v.depth_parameters[2], 0.5f);
                    }}),
    [](const auto &info) { return std::string(info.param.name); });

// Values AF cannot work with refuse the record: creation fails.
struct hostile_case {
    const char *name;
    std::function<void(af_tuning_layout &)> edit;
};

class AfHostileTuning : public testing::TestWithParam<hostile_case> {};

// Tries each bad record on two paths: creating a state from it, and updating a state that already
// works. Both have to refuse it.
TEST_P(AfHostileTuning, IsRefused) {
    af_tuning_layout layout;
    GetParam().edit(layout);
    af_fixture f({af_tuning_record(layout)});
    EXPECT_EQ(f.af(), nullptr);
    // Built without a record, so the update starts from a valid state and the error can only come
    // from the tuning passed in.
    af_fixture g;
    EXPECT_EQ(af_update_tuning(g.af(), f.tuning()), result_bad_data);
}

INSTANTIATE_TEST_SUITE_P(
    Af, AfHostileTuning,
    testing::Values(
        hostile_case{"no_region_columns", [](af_tuning_layout &l) { l.columns = 0; }},
        hostile_case{"no_region_rows", [](af_tuning_layout &l) { l.rows = 0; }},
        hostile_case{"more_regions_than_mask_bits",
                     [](af_tuning_layout &l) {
                         // 11 * 3 = 33 regions, one more than the 32 that are accepted.
                         l.columns = 11;
                         l.rows = 3;
                     }},
        hostile_case{"largest_byte_grid",
                     [](af_tuning_layout &l) {
                         // 255 * 255 = 65025 regions, the largest product two byte-sized counts
                         // can give.
                         l.columns = 255;
                         l.rows = 255;
                     }},
        hostile_case{"window_share_above_100", [](af_tuning_layout &l) { l.width_pct = 101; }},
        hostile_case{"step_factor_1_wraps_the_divisor",
                     [](af_tuning_layout &l) { l.step_scaling_still = 1; }},
        hostile_case{"step_factor_above_k_x_256",
                     [](af_tuning_layout &l) { l.step_scaling_video = 20 * 256 + 1; }},
        hostile_case{"search_start_multiplier_zeroes_a_threshold",
                     [](af_tuning_layout &l) { l.search_start_still_multiplier = 3073; }}),
    [](const auto &info) { return std::string(info.param.name); });

// The accepted side of the region limit: 16 * 2 = 32 regions still fit.
TEST(AfTuning, TheLargestGridOf32RegionsIsTaken) {
    af_tuning_layout layout;
    layout.columns = 16;
    layout.rows = 2;
    af_fixture f({af_tuning_record(layout)});
    // Fatal on purpose, because the next line dereferences the state.
    ASSERT_NE(f.af(), nullptr);
    EXPECT_EQ(f.af()->window.region_count, 32);
}

TEST(AfTuning, SearchStartScalingKeepsTheEighthAs24Bits) {
    // Starting from zeros shows that scaling works from the built-in values and not from what the
    // rows held: 42 * 256 / 128 = 84 and 16 * 256 / 128 = 32.
    int32_t rows[2][8] = {};
    af_scale_search_start_parameters(rows, 1, 128);
    EXPECT_EQ(rows[1][0], 84);
    EXPECT_EQ(rows[1][6], 32);
    EXPECT_EQ(rows[1][7], 100);
    // These two calls carry no expectation; the test needs them to return without touching memory
    // for a missing row or a null table.
    af_scale_search_start_parameters(rows, 2, 128);  // no such row
    af_scale_search_start_parameters(nullptr, 0, 128);
}

// Divisors are rounded to nearest with halves going up, then held at 1 or more. With 512, 7 gives
// 3.5 and becomes 4, and 5 gives 2.5 and becomes 3. A multiplier of 0 acts as 256, and 1 gives the
// largest results, 7 * 256 = 1792.
TEST(AfTuning, SceneChangeDivisors) {
    const struct {
        uint16_t multiplier;
        std::vector<int32_t> divisors;
    } cases[] = {{256, {7, 5, 4, 3, 2}},   {0, {7, 5, 4, 3, 2}},
                 {512, {4, 3, 2, 2, 1}},   {2048, {1, 1, 1, 1, 1}},
                 {65535, {1, 1, 1, 1, 1}}, {1, {1792, 1280, 1024, 768, 512}}};
    for (const auto &c : cases) {
        int32_t d[5] = {};
        set_scene_change_parameters(d, c.multiplier);
        EXPECT_EQ(std::vector<int32_t>(d, d + 5), c.divisors) << c.multiplier;
    }
}

// Converting a float outside the int32_t range, or a NaN, is undefined in C++, so such inputs need
// their own handling: 3e9 becomes the maximum and NaN becomes 0.
TEST(AfTuning, RoundToIntegerGoesHalfAwayFromZeroAndSaturates) {
    const struct {
        float in;
        int32_t out;
    } cases[] = {{0.5f, 1},
                 {-0.5f, -1},
                 {1.49f, 1},
                 {-2.5f, -3},
                 {3e9f, std::numeric_limits<int32_t>::max()},
                 {-3e9f, std::numeric_limits<int32_t>::min()},
                 {std::numeric_limits<float>::infinity(), std::numeric_limits<int32_t>::max()},
                 {std::nanf(""), 0}};
    for (const auto &c : cases) EXPECT_EQ(round_to_integer(c.in), c.out) << c.in;
}

// The multiplier in use follows the face window while it holds still.
TEST(AfTuning, SceneChangeMultiplierFollowsTheFaceWindow) {
    af_fixture f;
    af_state *af = f.af();
    af->frame_use = 0;
    af->window.face_window = 1;
    // The reference window is 1000 by 1000. It is set once for the whole table, so the
    // expectations depend on the update leaving that size alone.
    af->face_window_saved = {1000, 1000, 2000, 2000};
    const struct {
        const char *name;
        // The numbers are edges, not sizes: 1100 to 2100 is still 1000 wide, so the first case is
        // a move without a resize.
        af_window_rect applied;
        // A turn matters only once the size has changed. At 1400 by 1400 a turn of 20 either way
        // gives 3072, while at 1800 by 1800 the same turn gives 256. INT32_MIN is included because
        // its negation does not fit in int32_t.
        int32_t head_turn;
        uint16_t expected;
    } cases[] = {
        {"same_size", {1100, 1000, 2100, 2000}, 0, 2048},
        {"resized_and_straight", {1000, 1000, 2400, 2400}, 0, 256},
        {"resized_and_turned", {1000, 1000, 2400, 2400}, 20, 3072},
        {"resized_beyond_the_turned_share", {1000, 1000, 2800, 2800}, 20, 256},
        {"turned_the_other_way", {1000, 1000, 2400, 2400}, -20, 3072},
        {"turned_at_the_most_negative_angle", {1000, 1000, 2400, 2400}, INT32_MIN, 3072},
    };
    for (const auto &c : cases) {
        af->applied_window = c.applied;
        af->window.face_extra[1] = c.head_turn;
        update_scene_change_multiplier(af);
        EXPECT_EQ(af->scene_change_multiplier_in_use, c.expected) << c.name;
    }
    // This window has the saved size and gave 2048 in the first case; with this frame use the
    // result must be 256 whatever the face window does.
    af->frame_use = 1;
    af->applied_window = {1100, 1000, 2100, 2000};
    update_scene_change_multiplier(af);
    EXPECT_EQ(af->scene_change_multiplier_in_use, 256);
}

}  // namespace
