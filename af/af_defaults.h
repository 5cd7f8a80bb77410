// The auto-focus module's built-in values, exported read-only under their own
// names so that tools and callers can read them. The module reads the same
// values from zo::af_defaults, which the exported objects are made from.
#pragma once

#include <cstdint>

#include "zo_kvo.h"

// type, name, value; in the order the library lays them out.
#define ZO_KVO_AF_DEFAULT_SCALARS(X)                               \
    X(uint16_t, default_lux_level_af_assist_flash_on, 75)          \
    X(uint16_t, default_lux_level_af_assist_flash_auto, 50)        \
    X(uint16_t, pixel_height, 140)                                 \
    X(uint16_t, pixel_width, 140)                                  \
    X(uint16_t, min_focusing_distance, 100)                        \
    X(uint16_t, lens_offset_up_to_horz, 80)                        \
    X(uint16_t, lens_offset_horz_to_down, 80)                      \
    X(float, max_exposure_time_diff_multiplier_high, 0.1f)         \
    X(float, max_exposure_time_diff_multiplier_low, 0.08f)         \
    X(float, min_exposure_time_diff_multiplier, 0.01f)             \
    X(int32_t, default_lens_range_upper_limit, 1023)               \
    X(int64_t, default_lens_movement_time, 24000)                  \
    X(uint16_t, default_af_level, 14)                              \
    X(int32_t, position_eoc, 430)                                  \
    X(int32_t, position_85, 400)                                   \
    X(int32_t, position_100, 380)                                  \
    X(int32_t, position_300, 230)                                  \
    X(int32_t, position_500, 207)                                  \
    X(int32_t, position_950, 197)                                  \
    X(int32_t, position_1200, 190)                                 \
    X(int32_t, position_hyperfocal, 181)                           \
    X(int32_t, position_inf, 175)                                  \
    X(int32_t, position_soc, 100)                                  \
    X(uint16_t, range_inf_to_85mm, 246)                            \
    X(uint16_t, range_inf_to_100mm, 202)                           \
    X(uint16_t, range_inf_to_300mm, 65)                            \
    X(uint16_t, range_inf_to_500mm, 38)                            \
    X(uint16_t, range_inf_to_950mm, 23)                            \
    X(uint16_t, range_inf_to_1200mm, 16)                           \
    X(uint16_t, range_inf_to_hyperfocal, 6)                        \
    X(int32_t, new_focus_search_interval, 20)                      \
    X(int32_t, min_diff_lux_level_out_of_focus, 6)                 \
    X(int32_t, min_diff_lux_level_search_start_video, 76)          \
    X(int32_t, min_diff_lux_level_search_start_still, 72)          \
    X(int64_t, min_lux_level_diff, 5)                              \
    X(int64_t, min_lux_level_self_calibration, 50)                 \
    X(int64_t, min_lux_level_very_low_light, 80)                   \
    X(int64_t, min_lux_level_low_light_reduce_af_video_range, 120) \
    X(int64_t, min_lux_level_low_light, 300)                       \
    X(int64_t, min_lux_level_bright_light, 1800)                   \
    X(uint16_t, default_focal_length, 439)                         \
    X(int32_t, max_adjustment_steps_num, 6)                        \
    X(float, slow_increase_multiplier_low, 0.8f)                   \
    X(float, slow_decrease_multiplier, 0.8f)                       \
    X(int32_t, hpf1_hpf2_peaks_diff, 18)                           \
    X(int32_t, standalone_next_peak_diff, 36)                      \
    X(int32_t, standalone_max_peak_diff, 64)                       \
    X(int32_t, min_max_peak_diff, 24)                              \
    X(int32_t, corner_center_peak_diff, 42)                        \
    X(int32_t, near_limit_far_limit_diff, 18)                      \
    X(int32_t, current_prev_peak_diff_possibly_unstable, 32)       \
    X(int32_t, current_prev_peak_diff_unclear_peak, 30)            \
    X(int32_t, current_prev_peak_diff_saturated, 28)               \
    X(int32_t, current_prev_peak_diff_default, 22)                 \
    X(int32_t, moving_average_depth, 4)                            \
    X(float, deep_macro_threshold_far, 0.65f)                      \
    X(float, far_near_threshold_far, 0.35f)                        \
    X(float, far_near_threshold_near, 0.42f)                       \
    X(int32_t, aec_dist_convergence_low_const, 10)                 \
    X(uint8_t, max_failed_search_iterations, 2)                    \
    X(int32_t, min_lux_level_caf_suspend_video, 18)                \
    X(uint8_t, max_af_iter_still_af_request, 30)                   \
    X(uint8_t, af_step_divisor_auto, 16)                           \
    X(uint8_t, caf_step_divisor_video, 20)                         \
    X(uint8_t, caf_step_divisor_still, 14)                         \
    X(uint16_t, af_step_scaling_factor, 256)                       \
    X(uint16_t, caf_step_scaling_factor_video, 256)                \
    X(uint16_t, caf_step_scaling_factor_still, 256)                \
    X(uint16_t, scene_change_multiplier, 256)                      \
    X(uint16_t, search_start_video_multiplier, 256)                \
    X(uint16_t, search_start_still_multiplier, 256)                \
    X(int32_t, reference_min_contrast_magnitude, 131072)           \
    X(float, min_lens_offset_ratio, 0.2f)                          \
    X(uint16_t, default_lens_offset_up_to_horz, 80)                \
    X(uint16_t, default_lens_offset_horz_to_down, 80)              \
    X(int32_t, default_lens_range_limit, 1024)                     \
    X(int32_t, default_near_10bits, 392)                           \
    X(int32_t, default_near_8bits, 126)                            \
    X(int32_t, default_far_10bits, 200)                            \
    X(int32_t, default_far_8bits, 58)                              \
    X(uint16_t, default_range_inf_to_85mm, 180)                    \
    X(uint16_t, default_range_inf_to_100mm, 141)                   \
    X(uint16_t, default_range_inf_to_300mm, 46)                    \
    X(uint16_t, default_range_inf_to_500mm, 27)                    \
    X(uint16_t, default_range_inf_to_950mm, 15)                    \
    X(uint16_t, default_range_inf_to_1200mm, 11)                   \
    X(uint16_t, default_range_inf_to_hyperfocal, 6)

namespace zo::af_defaults {

// Turns one list entry into a compile-time constant inside the namespace: X(int32_t, position_eoc,
// 430) becomes inline constexpr int32_t position_eoc = 430. Being inline, each constant is one
// object however many source files include the header, so no separate definition is needed for it.
#define ZO_KVO_AF_DEFAULT_CONSTANT(type, name, value) inline constexpr type name = value;
// The expansion has to come before focus_range_positions and lens_extensions below, which are
// built from these names. A name entered twice in the list stops the build here as a redefinition.
// An entry added to the list also gets its exported declaration below and its definition in
// af_defaults.cpp, with no further edit.
ZO_KVO_AF_DEFAULT_SCALARS(ZO_KVO_AF_DEFAULT_CONSTANT)
#undef ZO_KVO_AF_DEFAULT_CONSTANT

// Row 0 still, row 1 video: the idle in-focus and search-start thresholds.
#define ZO_KVO_AF_SEARCH_START_PARAMETERS    \
    {                                        \
        {28, 20, 26, 22, 20, 18, 12, 100}, { \
            42, 32, 26, 22, 20, 18, 16, 100  \
        }                                    \
    }
#define ZO_KVO_AF_IN_FOCUS_RATIO \
    { 0.0f, 0.001f, 0.05f, 0.1f, 0.2f, 0.25f, 0.35f, 0.4f, 0.5f, 0.8f, 1.0f }
#define ZO_KVO_AF_RELATIVE_FV_CHANGE \
    { 10, 12, 16, 20, 24, 28, 32, 36, 48, 68, 96 }
#define ZO_KVO_AF_FV_DIVISOR \
    { 2, 3, 4, 5, 7, 8, 12, 18, 24, 32, 36, 42, 48, 54, 68, 82, 96, 112, 128, 256 }

inline constexpr int32_t search_start_parameters[2][8] = ZO_KVO_AF_SEARCH_START_PARAMETERS;
// The tables stand outside the scalar list because braces don't shield commas from the
// preprocessor: an initialiser such as { 10, 12 } would reach X as two arguments. The ratios rise
// strictly from 0.0 at index 0 to 1.0 at index 10. With a value missing, the bound of 11 would
// still compile and leave 0.0 at the end, which breaks that order; one value too many is a compile
// error.
inline constexpr float in_focus_ratio[11] = ZO_KVO_AF_IN_FOCUS_RATIO;
// Strictly ascending too, from 10 to 96. The bound is written out here, in the extern declaration
// and in the definition, so a change of length has to be made in all three as well as in the value
// macro.
inline constexpr int32_t relative_fv_change[11] = ZO_KVO_AF_RELATIVE_FV_CHANGE;
// Strictly ascending from 2 to 256, with no zero among the entries. A list shorter than 20 would
// be filled up with zeros without an error, and a zero is no usable divisor.
inline constexpr int32_t fv_divisor[20] = ZO_KVO_AF_FV_DIVISOR;

// The built-in focus range from the start to the end of lens travel.
inline constexpr int32_t focus_range_positions[10] = {
    position_soc, position_inf, position_hyperfocal, position_1200, position_950,
    position_500, position_300, position_100,        position_85,   position_eoc};

// Lens extension in micrometres from infinity to 85, 100, 300, 500, 950 and
// 1200 mm and the hyperfocal distance.
inline constexpr uint16_t lens_extensions[7] = {
    range_inf_to_85mm,  range_inf_to_100mm,  range_inf_to_300mm,     range_inf_to_500mm,
    range_inf_to_950mm, range_inf_to_1200mm, range_inf_to_hyperfocal};

}  // namespace zo::af_defaults

extern "C" {

// A const at namespace scope has internal linkage in C++ unless it was declared extern first, and
// the braces of extern "C" don't change that. The definitions in af_defaults.cpp carry neither
// extern nor ZO_KVO_API, so that file must see these declarations before it defines the objects.
#define ZO_KVO_AF_DEFAULT_DECLARATION(type, name, value) ZO_KVO_API extern const type name;
// These objects share their names with the constants in zo::af_defaults. At global scope, a
// using-directive for that namespace makes a plain position_inf ambiguous, so qualify it. No value
// is visible in the declaration, so array bounds and other constant expressions need the
// namespaced constant. Changing a type in the list changes the size of the exported object, which
// breaks readers built against the former type.
ZO_KVO_AF_DEFAULT_SCALARS(ZO_KVO_AF_DEFAULT_DECLARATION)
#undef ZO_KVO_AF_DEFAULT_DECLARATION

ZO_KVO_API extern const int32_t search_start_parameters[2][8];
// A separate object from the constant of the same name: both take their values from one macro, so
// the contents agree but the addresses differ.
ZO_KVO_API extern const float in_focus_ratio[11];
// Valid indices are 0 to 10. The length is known only through this declared type; no count is
// exported beside the table, so a reader that looks the symbol up by name must bring the 11
// itself.
ZO_KVO_API extern const int32_t relative_fv_change[11];
// Valid indices are 0 to 19, and sizeof gives 80 bytes, 20 entries of 4.
ZO_KVO_API extern const int32_t fv_divisor[20];

}  // extern "C"
