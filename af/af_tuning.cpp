// AF's tuning values from record 259 (or the built-in values), the
// search-start rows and the scene-change divisors.
#include "af/af_tuning.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "af/af_defaults.h"
#include "af/af_numeric.h"

namespace zo {

namespace {

namespace d = af_defaults;

// A multiplier of 256 means times one, since K x 256 / 256 gives K back. It also stands in for a
// multiplier of 0, which could not be divided by.
constexpr uint16_t unit_multiplier = 256;
// Floor for the face exit delay: a source that gives a shorter delay, or none, still ends up with
// 167 ms.
constexpr uint32_t min_face_exit_delay_us = 167000;

constexpr af_tuning_face_set default_face_set{15, 30, 10, 2048, 0};

// K x 256 / factor as the step divisors keep it; 0 when it does not fit a byte.
uint8_t step_divisor(uint32_t k, uint16_t factor) {
    // The factor must not be 0; the caller tests for that first. With k = 10, a factor of 128
    // gives 1310720 / 128 = 5120, and 5120 >> 8 = 20. A factor above 256 x k also comes out as 0,
    // so the caller sees one failure value for both too large and too small.
    const uint32_t q = (k * 65536u / factor) >> 8;
    return q <= 0xFF ? static_cast<uint8_t>(q) : 0;
}

af_face_tracking face_tracking(const af_tuning_face_set &in, uint32_t exit_delay_us) {
    return {in.size_change_pct, in.size_change_pct_rotated, in.rotation_limit, in.face_multiplier,
            std::max(exit_delay_us, min_face_exit_delay_us)};
}

// Only the first seven parameters must be positive. The eighth is signed, so 0 or a negative value
// there is no failure.
bool search_start_rows_usable(const int32_t (&rows)[2][8]) {
    for (const auto &row : rows)
        for (int k = 0; k < 7; ++k)
            if (row[k] <= 0) return false;
    return true;
}

void set_defaults(af_tuning_values &v, af_region_grid_tuning &grid) {
    // Reset first, so that members not assigned below do not keep what the caller's object held.
    v = af_tuning_values{};
    v.min_lux_caf_suspend_video = d::min_lux_level_caf_suspend_video;
    v.reference_min_contrast_magnitude = d::reference_min_contrast_magnitude;
    v.af_level = d::default_af_level;
    v.assist_lux_flash_auto = d::default_lux_level_af_assist_flash_auto;
    v.assist_lux_flash_on = d::default_lux_level_af_assist_flash_on;
    v.max_af_iter_still_request = d::max_af_iter_still_af_request;
    v.step_divisor_caf_still = d::caf_step_divisor_still;
    v.step_divisor_caf_video = d::caf_step_divisor_video;
    v.step_divisor_af = d::af_step_divisor_auto;
    v.max_failed_search_iterations = d::max_failed_search_iterations;
    v.scene_change_multiplier = d::scene_change_multiplier;
    v.face_video = v.face_still = face_tracking(default_face_set, 0);
    v.depth_parameters[0] = 1.0f;
    v.depth_parameters[1] = 1.0f;
    v.depth_parameters[2] = 0.23f;
    v.depth_flags[0] = 0;
    v.depth_flags[1] = 1;
    grid = {5, 3, 70, 67};
}

}  // namespace

void set_fv_thresholds(std::array<int32_t, 11> &thresholds, uint32_t base) {
    constexpr int64_t multiples[10] = {1, 2, 3, 4, 6, 8, 12, 16, 24, 32};
    const int64_t c = base ? base : static_cast<uint32_t>(d::reference_min_contrast_magnitude);
    // The two shifts each round down: a base of 100 gives 12 + 25 = 37, a base of 7 gives 0 + 1 =
    // 1. The 64-bit type lets 32 times the largest base be formed before it is saturated.
    thresholds[0] = saturate_i32((c >> 3) + (c >> 2));
    for (int k = 0; k < 10; ++k) thresholds[k + 1] = saturate_i32(c * multiples[k]);
}

result_code af_tuning_from_source(const af_tuning_source &s, af_tuning_values &values,
                                  af_region_grid_tuning &grid_out) {
    // Everything is built in locals and copied out at the end, so that an early return leaves the
    // caller's values as they were.
    af_tuning_values v;
    af_region_grid_tuning grid;
    set_defaults(v, grid);
    // A record counts only if its flag bit is set as well. Without it the built-in values stand,
    // but they still pass through the scaling and checks at the end.
    const bool used = s.record_present && (s.flag_word & af_level_record_used);
    uint16_t still_multiplier = d::search_start_still_multiplier;
    uint16_t video_multiplier = d::search_start_video_multiplier;
    if (used) {
        still_multiplier = s.search_start_still_multiplier;
        video_multiplier = s.search_start_video_multiplier;
        v.scene_change_multiplier =
            s.scene_change_multiplier ? s.scene_change_multiplier : unit_multiplier;
        v.reference_min_contrast_magnitude = s.reference_min_contrast_magnitude;
        // The three scalings apply together or not at all: a single 0 among them keeps all three
        // built-in divisors, and no division by 0 can happen.
        if (s.step_scaling_still && s.step_scaling_video && s.step_scaling_auto) {
            v.step_divisor_caf_still =
                step_divisor(d::caf_step_divisor_still, s.step_scaling_still);
            v.step_divisor_caf_video =
                step_divisor(d::caf_step_divisor_video, s.step_scaling_video);
            v.step_divisor_af = step_divisor(d::af_step_divisor_auto, s.step_scaling_auto);
            if (!v.step_divisor_caf_still || !v.step_divisor_caf_video || !v.step_divisor_af)
                return result_bad_data;
        }
        v.min_lux_caf_suspend_video = s.min_lux_caf_suspend_video;
        v.max_af_iter_still_request = s.max_af_iter_still_request;
        v.af_level = s.flag_word;
        v.assist_lux_flash_auto = s.assist_lux_flash_auto;
        v.assist_lux_flash_on = s.assist_lux_flash_on;
        if (s.has_region_grid) {
            grid = {s.columns, s.rows, s.window_width_pct, s.window_height_pct};
            // The product of two 16-bit counts fits 32 bits, so a huge grid cannot wrap round to a
            // small region count and pass the limit.
            const uint32_t regions = uint32_t{grid.columns} * grid.rows;
            if (regions == 0 || regions > af_max_regions || grid.width_pct > 100 ||
                grid.height_pct > 100)
                return result_bad_data;
        }
        if (s.has_face_sets) {
            v.face_video = face_tracking(s.face_video, s.face_video.face_exit_delay_us);
            v.face_still = face_tracking(s.face_still, s.face_still.face_exit_delay_us);
        } else {
            // Without face sets of its own the source can still give an exit delay, which then
            // serves video and still alike.
            const uint32_t delay = s.has_exit_delay ? s.exit_delay_us : 0;
            v.face_video = v.face_still = face_tracking(default_face_set, delay);
        }
        if (s.has_default_position) v.default_position_index = s.default_position_index;
        if (s.has_depth) {
            for (int k = 0; k < 3; ++k) v.depth_parameters[k] = s.depth_values[k];
            v.depth_flags[0] = s.depth_flags[0] ? 1 : 0;
            v.depth_flags[1] = s.depth_flags[1] ? 1 : 0;
        }
    }
    af_scale_search_start_parameters(v.af_search_start_rows, 0, still_multiplier);
    af_scale_search_start_parameters(v.af_search_start_rows, 1, video_multiplier);
    // Checked after scaling, because a large multiplier can bring a positive parameter down to 0.
    if (!search_start_rows_usable(v.af_search_start_rows)) return result_bad_data;
    // The divisors and thresholds are derived last, from the values finally chosen, whether
    // built-in or from the record.
    set_scene_change_parameters(v.scene_change_divisors, v.scene_change_multiplier);
    set_fv_thresholds(v.fv_thresholds, v.reference_min_contrast_magnitude);
    values = v;
    grid_out = grid;
    return result_ok;
}

}  // namespace zo

extern "C" void af_scale_search_start_parameters(int32_t (*rows)[8], uint32_t row,
                                                 uint16_t multiplier) {
    if (!rows || row > 1) return;
    const int64_t m = multiplier ? multiplier : zo::unit_multiplier;
    const int32_t *p = zo::af_defaults::search_start_parameters[row];
    // A larger multiplier gives smaller parameters: 1000 with 512 becomes 128000 >> 8 = 500.
    for (int k = 0; k < 7; ++k) rows[row][k] = static_cast<int32_t>((p[k] * 65536 / m) >> 8);
    // The eighth parameter is a signed 24-bit value.
    const uint32_t low = static_cast<uint32_t>(p[7]) & 0xFFFFFFu;
    // Flipping bit 23 and subtracting its weight extends the sign: 0xFFFFFF becomes 0x7FFFFF -
    // 0x800000 = -1, while 5 stays 5. The multiplier does not touch this parameter.
    rows[row][7] = static_cast<int32_t>(low ^ 0x800000u) - 0x800000;
}

extern "C" void set_scene_change_parameters(int32_t *divisors, uint16_t multiplier) {
    if (!divisors) return;
    constexpr uint32_t k[5] = {7, 5, 4, 3, 2};
    const uint32_t m = multiplier ? multiplier : zo::unit_multiplier;
    for (int i = 0; i < 5; ++i) {
        // A multiplier of 256 gives 7, 5, 4, 3, 2; 512 gives 3.5, 2.5, 2, 1.5, 1, rounded to 4, 3,
        // 2, 2, 1.
        const int32_t v = round_to_integer(static_cast<float>((k[i] * 65536u / m) / 256.0));
        // A large multiplier can round to 0, as 3 does with 2048 (0.375); 1 is the least, so the
        // result can be divided by.
        divisors[i] = v ? v : 1;
    }
}

extern "C" int32_t round_to_integer(float value) {
    const double v = value;
    // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. The sum is made in double because
    // in float 0.49999997 + 0.5 would already round up to 1.
    return zo::saturate_i32(v < 0 ? v - 0.5 : v + 0.5);
}

extern "C" result_code update_tuning_parameters(af_tuning_values *values, af_window *window,
                                                const tuning_configuration *tuning) {
    if (!values || !window) return result_bad_argument;
    zo::af_region_grid_tuning grid{};
    // The window is written only after this succeeds, so a rejected source changes neither the
    // values nor the grid.
    const result_code rc = zo::af_tuning_from_source(zo::af_read_tuning(tuning), *values, grid);
    if (rc != result_ok) return rc;
    window->columns = window->default_columns = grid.columns;
    window->rows = window->default_rows = grid.rows;
    window->width_pct = grid.width_pct;
    window->height_pct = grid.height_pct;
    return result_ok;
}

extern "C" void update_scene_change_multiplier(af_state *af) {
    if (!af) return;
    const af_face_tracking &set =
        af->frame_use == af_use_video ? af->tuning.face_video : af->tuning.face_still;
    // Starts from the tuned multiplier, which is never overwritten here, so the face multiplier
    // lapses on the next call that finds no face window.
    uint32_t m = af->tuning.scene_change_multiplier;
    const bool face_use = af->frame_use == af_use_continuous_still || af->frame_use == af_use_video;
    if (af->window.face_window && face_use) {
        const af_window_rect &now = af->applied_window;
        const af_window_rect &saved = af->face_window_saved;
        if (!check_focus_roi_size_change(&now, &saved, set.size_change_pct)) {
            m = set.face_multiplier;
        } else if (std::llabs(int64_t{af->window.face_extra[1]}) > set.rotation_limit &&
                   !check_focus_roi_size_change(&now, &saved, set.size_change_pct_rotated)) {
            // Half as much again, so 2048 becomes 3072; the cap keeps the result within the 16
            // bits it is stored in.
            m = std::min<uint32_t>(static_cast<uint32_t>(set.face_multiplier * 1.5), 0xFFFF);
        }
    }
    // The multiplier in use and the divisors are updated together and must stay a pair.
    af->scene_change_multiplier_in_use = static_cast<uint16_t>(m ? m : zo::unit_multiplier);
    set_scene_change_parameters(af->tuning.scene_change_divisors,
                                af->scene_change_multiplier_in_use);
}
