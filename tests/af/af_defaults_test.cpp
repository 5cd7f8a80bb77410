/*
 * Pins the exported autofocus defaults to literal copies, so that a changed number, storage size
 * or table entry in the library fails here. The scalars go through one conversion to double and
 * are compared by value in a single loop, with the name printed on a mismatch. That conversion
 * hides how wide each constant is, so a second test checks sizes for a sample of them. The tables
 * are compared as raw bytes, and two of them also against the constants in the zo::af_defaults
 * namespace. The tests only read constants and share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>

#include "af/af_defaults.h"

namespace {

// Brings constants of different arithmetic types to one type, so that a single array can hold them
// all. Taking the argument by reference to const lets T be deduced as the constant's own type.
template <typename T>
double value(const T &v) {
    // Widening a float to double is exact, and so is converting any integer of up to 53 bits. A
    // float constant therefore keeps its single-precision rounding here: 0.1 arrives as about
    // 0.1000000015, not as the double 0.1.
    return static_cast<double>(v);
}

// Every exported scalar by name, in the library's order.
TEST(AfDefaults, ScalarsReadByName) {
    // The expected column holds double literals, so a fraction such as 0.08 differs from its
    // widened float until the loop narrows both sides. Narrowing also limits the integers that can
    // be told apart: above 16777216 neighbouring values start to merge, while the largest expected
    // here is 131072.
    const struct {
        const char *name;
        double value;
        double expected;
    } cases[] = {
        {"default_lux_level_af_assist_flash_on", value(default_lux_level_af_assist_flash_on), 75},
        {"default_lux_level_af_assist_flash_auto", value(default_lux_level_af_assist_flash_auto),
         50},
        {"pixel_height", value(pixel_height), 140},
        {"pixel_width", value(pixel_width), 140},
        {"min_focusing_distance", value(min_focusing_distance), 100},
        {"lens_offset_up_to_horz", value(lens_offset_up_to_horz), 80},
        {"lens_offset_horz_to_down", value(lens_offset_horz_to_down), 80},
        {"max_exposure_time_diff_multiplier_high", value(max_exposure_time_diff_multiplier_high),
         0.1},
        {"max_exposure_time_diff_multiplier_low", value(max_exposure_time_diff_multiplier_low),
         0.08},
        {"min_exposure_time_diff_multiplier", value(min_exposure_time_diff_multiplier), 0.01},
        {"default_lens_range_upper_limit", value(default_lens_range_upper_limit), 1023},
        {"default_lens_movement_time", value(default_lens_movement_time), 24000},
        {"default_af_level", value(default_af_level), 14},
        {"position_eoc", value(position_eoc), 430},
        {"position_85", value(position_85), 400},
        {"position_100", value(position_100), 380},
        {"position_300", value(position_300), 230},
        {"position_500", value(position_500), 207},
        {"position_950", value(position_950), 197},
        {"position_1200", value(position_1200), 190},
        {"position_hyperfocal", value(position_hyperfocal), 181},
        {"position_inf", value(position_inf), 175},
        {"position_soc", value(position_soc), 100},
        {"range_inf_to_85mm", value(range_inf_to_85mm), 246},
        {"range_inf_to_100mm", value(range_inf_to_100mm), 202},
        {"range_inf_to_300mm", value(range_inf_to_300mm), 65},
        {"range_inf_to_500mm", value(range_inf_to_500mm), 38},
        {"range_inf_to_950mm", value(range_inf_to_950mm), 23},
        {"range_inf_to_1200mm", value(range_inf_to_1200mm), 16},
        {"range_inf_to_hyperfocal", value(range_inf_to_hyperfocal), 6},
        {"new_focus_search_interval", value(new_focus_search_interval), 20},
        {"min_diff_lux_level_out_of_focus", value(min_diff_lux_level_out_of_focus), 6},
        {"min_diff_lux_level_search_start_video", value(min_diff_lux_level_search_start_video), 76},
        {"min_diff_lux_level_search_start_still", value(min_diff_lux_level_search_start_still), 72},
        {"min_lux_level_diff", value(min_lux_level_diff), 5},
        {"min_lux_level_self_calibration", value(min_lux_level_self_calibration), 50},
        {"min_lux_level_very_low_light", value(min_lux_level_very_low_light), 80},
        {"min_lux_level_low_light_reduce_af_video_range",
         value(min_lux_level_low_light_reduce_af_video_range), 120},
        {"min_lux_level_low_light", value(min_lux_level_low_light), 300},
        {"min_lux_level_bright_light", value(min_lux_level_bright_light), 1800},
        {"default_focal_length", value(default_focal_length), 439},
        {"max_adjustment_steps_num", value(max_adjustment_steps_num), 6},
        {"slow_increase_multiplier_low", value(slow_increase_multiplier_low), 0.8},
        {"slow_decrease_multiplier", value(slow_decrease_multiplier), 0.8},
        {"hpf1_hpf2_peaks_diff", value(hpf1_hpf2_peaks_diff), 18},
        {"standalone_next_peak_diff", value(standalone_next_peak_diff), 36},
        {"standalone_max_peak_diff", value(standalone_max_peak_diff), 64},
        {"min_max_peak_diff", value(min_max_peak_diff), 24},
        {"corner_center_peak_diff", value(corner_center_peak_diff), 42},
        {"near_limit_far_limit_diff", value(near_limit_far_limit_diff), 18},
        {"current_prev_peak_diff_possibly_unstable",
         value(current_prev_peak_diff_possibly_unstable), 32},
        {"current_prev_peak_diff_unclear_peak", value(current_prev_peak_diff_unclear_peak), 30},
        {"current_prev_peak_diff_saturated", value(current_prev_peak_diff_saturated), 28},
        {"current_prev_peak_diff_default", value(current_prev_peak_diff_default), 22},
        {"moving_average_depth", value(moving_average_depth), 4},
        {"deep_macro_threshold_far", value(deep_macro_threshold_far), 0.65},
        {"far_near_threshold_far", value(far_near_threshold_far), 0.35},
        {"far_near_threshold_near", value(far_near_threshold_near), 0.42},
        {"aec_dist_convergence_low_const", value(aec_dist_convergence_low_const), 10},
        {"max_failed_search_iterations", value(max_failed_search_iterations), 2},
        {"min_lux_level_caf_suspend_video", value(min_lux_level_caf_suspend_video), 18},
        {"max_af_iter_still_af_request", value(max_af_iter_still_af_request), 30},
        {"af_step_divisor_auto", value(af_step_divisor_auto), 16},
        {"caf_step_divisor_video", value(caf_step_divisor_video), 20},
        {"caf_step_divisor_still", value(caf_step_divisor_still), 14},
        {"af_step_scaling_factor", value(af_step_scaling_factor), 256},
        {"caf_step_scaling_factor_video", value(caf_step_scaling_factor_video), 256},
        {"caf_step_scaling_factor_still", value(caf_step_scaling_factor_still), 256},
        {"scene_change_multiplier", value(scene_change_multiplier), 256},
        {"search_start_video_multiplier", value(search_start_video_multiplier), 256},
        {"search_start_still_multiplier", value(search_start_still_multiplier), 256},
        {"reference_min_contrast_magnitude", value(reference_min_contrast_magnitude), 131072},
        {"min_lens_offset_ratio", value(min_lens_offset_ratio), 0.2},
        {"default_lens_offset_up_to_horz", value(default_lens_offset_up_to_horz), 80},
        {"default_lens_offset_horz_to_down", value(default_lens_offset_horz_to_down), 80},
        {"default_lens_range_limit", value(default_lens_range_limit), 1024},
        {"default_near_10bits", value(default_near_10bits), 392},
        {"default_near_8bits", value(default_near_8bits), 126},
        {"default_far_10bits", value(default_far_10bits), 200},
        {"default_far_8bits", value(default_far_8bits), 58},
        {"default_range_inf_to_85mm", value(default_range_inf_to_85mm), 180},
        {"default_range_inf_to_100mm", value(default_range_inf_to_100mm), 141},
        {"default_range_inf_to_300mm", value(default_range_inf_to_300mm), 46},
        {"default_range_inf_to_500mm", value(default_range_inf_to_500mm), 27},
        {"default_range_inf_to_950mm", value(default_range_inf_to_950mm), 15},
        {"default_range_inf_to_1200mm", value(default_range_inf_to_1200mm), 11},
        {"default_range_inf_to_hyperfocal", value(default_range_inf_to_hyperfocal), 6},
    };
    // Counts the rows plus the four tables checked in the last test: 87 + 4 = 91. Dropping a row
    // gives 90 and fails, so a scalar cannot silently leave the list; adding one means raising the
    // total as well.
    EXPECT_EQ(std::size(cases) + 4, 91u);
    // The fractions are single precision; every integer here is exact in it.
    for (const auto &c : cases) EXPECT_EQ(float(c.value), float(c.expected)) << c.name;
}

// Storage size is part of what callers see, and the value test cannot notice it change. These
// checks cover size alone, not signedness or whether the type is integral.
TEST(AfDefaults, Widths) {
    // The value 5 would fit in one byte, so the width cannot be inferred from the number.
    EXPECT_EQ(sizeof(min_lux_level_diff), 8u);
    EXPECT_EQ(sizeof(default_lens_movement_time), 8u);
    EXPECT_EQ(sizeof(max_failed_search_iterations), 1u);
    EXPECT_EQ(sizeof(af_step_divisor_auto), 1u);
    // 256 is one more than an unsigned byte can hold, so two bytes is the least that works.
    EXPECT_EQ(sizeof(scene_change_multiplier), 2u);
    EXPECT_EQ(sizeof(position_inf), 4u);
    EXPECT_EQ(sizeof(min_lens_offset_ratio), 4u);
    // 131072 is 2 to the 17th, past the 65535 limit of 16 bits.
    EXPECT_EQ(sizeof(reference_min_contrast_magnitude), 4u);
}

// Each comparison takes its length from the local array, so the exported table must have the same
// element type and at least as many elements.
TEST(AfDefaults, TablesEqualTheModuleConstants) {
    // The rows differ only at indices 0, 1 and 6. Neither is sorted, since 100 comes last, so the
    // order must be kept as written.
    const int32_t search_start[2][8] = {{28, 20, 26, 22, 20, 18, 12, 100},
                                        {42, 32, 26, 22, 20, 18, 16, 100}};
    const float ratios[11] = {0, 0.001f, 0.05f, 0.1f, 0.2f, 0.25f, 0.35f, 0.4f, 0.5f, 0.8f, 1.0f};
    const int32_t changes[11] = {10, 12, 16, 20, 24, 28, 32, 36, 48, 68, 96};
    // Twenty strictly ascending entries. Leaving one out would still compile, with a zero filling
    // the end, and the byte comparison would then fail against 256.
    const int32_t divisors[20] = {2,  3,  4,  5,  7,  8,  12, 18,  24,  32,
                                  36, 42, 48, 54, 68, 82, 96, 112, 128, 256};
    // A two-dimensional array is contiguous, so one call covers both rows: 2 x 8 x 4 = 64 bytes. A
    // failure tells that the bytes differ, not which entry.
    EXPECT_EQ(0, std::memcmp(search_start_parameters, search_start, sizeof search_start));
    // Comparing bytes is stricter than comparing floats: a leading -0.0 would equal 0 by value but
    // fail here.
    EXPECT_EQ(0, std::memcmp(in_focus_ratio, ratios, sizeof ratios));
    EXPECT_EQ(0, std::memcmp(relative_fv_change, changes, sizeof changes));
    EXPECT_EQ(0, std::memcmp(fv_divisor, divisors, sizeof divisors));
    // The unqualified table and the namespaced one must hold the same bytes, so with the check
    // against the literals above, all three copies agree.
    EXPECT_EQ(0, std::memcmp(search_start_parameters, zo::af_defaults::search_start_parameters,
                             sizeof search_start));
    EXPECT_EQ(0, std::memcmp(fv_divisor, zo::af_defaults::fv_divisor, sizeof divisors));
}

}  // namespace
