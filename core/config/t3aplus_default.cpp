// The built-in tuning: what the library runs with where the tuning file has
// no record of its own.
#include <algorithm>
#include <array>

#include "core/config/t3aplus_decode.h"
#include "core/config/t3aplus_default_tables.h"

namespace zo {

namespace {

// The defaults name the fields that are not zero; every other one is.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

// The main AE block; its record header stays zero.
constexpr ae_main_block default_ae_main = {
    .ae_enabled = 1,
    .cold_start_exposure_time_us = 15000,
    .cold_start_gain_q16 = {65536, 65536},
    .highlight_fraction_q16 = 65077,
    .highlight_level_q16 = 52428,
    .reserved_24 = 45875,
    .saturation_weight_q16 = 131072,
    .low_light_lux_upper = 100,
    .low_light_lux_lower = 10,
    .low_light_factor_q15 = 24576,
    .base_target_q15 = 5242,
    .max_target_q15 = 16384,
    .convergence_threshold_mev = 32,
    .reserved_38 = {500, 384, 384, 32768},
    .convergence_time_q8 = 256,
    .max_preflash_frames = 1,
    .still_frame_count = 1,
    .cadence = 2,
    .limit_sets_per_row = 1,
    .selection_entry_count = 1,
    .median_target_q15 = 2621,
    .frozen_frame_multiplier = 3,
    .reserved_50 = 256,
    .face_lower_target_q15 = 6553,
    .face_upper_confident_q15 = 13107,
    .face_lower_unconfident_q15 = 9830,
    .face_upper_target_q15 = 21299,
    .face_exit_delay_us = 100000,
    .face_coverage_q15 = 3276,
    .default_flicker_mode = 3,
    .converged_threshold_mev = 32,
    .converged_threshold_faces_mev = 32,
    .region_dark_target_q15 = 655,
    .region_bright_target_q15 = 29491,
    .max_raised_target_q15 = 16384,
    .high_light_lux_upper = 30000,
    .high_light_lux_lower = 15000,
    .high_light_factor_q15 = 32768,
    .reserved_76 = {7536, 7536, 13107, 13107, 13107},
    .cold_start_total_min = 500,
    .cold_start_total_max = 150000,
    .median_raise_lux_lower = 20,
    .median_raise_lux_upper = 200,
    .weight_grid_count = 2,
    .spot_region_share_q15 = 8192,
};

// Fields ending in _q16 hold the value times 65536 and those ending in _q20 the value times
// 1048576, so knee_gain_q16 = 8192 is 0.125 and white_cap_q20 = 996147 is 0.95. The two table
// lengths come from the constants that also size the arrays copied in default_gtm, so lengths and
// tables change together.
constexpr gtm_tuning_record default_gtm_block = {
    .flags = 0x14,
    .dark_fraction_q16 = 65,
    .bright_fraction_q16 = 65470,
    .knee_gain_q16 = 8192,
    .knee_max_q16 = 6553,
    .reserved_24 = {3276, 9830, 42264, 53608},
    .lux_low_q16 = 16384,
    .lux_high_q16 = 6553600,
    .cap_lux_q16 = 3276800,
    .white_cap_q20 = 996147,
    .black_cap_q20 = 7864,
    .cap_lux_a_q16 = 1310720,
    .cap_lux_b_q16 = 458752,
    .cap_lux_c_q16 = 851968,
    .cap_weight_a_q16 = 524288,
    .cap_weight_b_q16 = 6553,
    .gamma_max_q16 = 98304,
    .table_length = gtm_default_table_length,
    .lux_table_length = gtm_default_lux_table_length,
    .local_contrast_strength_q16 = 16384,
    .boundary_gain_max_q16 = 6553600,
    .boundary_gain_scale_q16 = 16384,
    .local_contrast_min_mean_q16 = 1310,
    .shadow_log_slope_q16 = 524288,
    .target_bias_q16 = 19660,
    .face_weight_q16 = 52428,
    .face_low_bright_q16 = 9830,
    .face_high_bright_q16 = 16384,
    .table_lux = {20, 1500, 80, 500},
    .flat_span_q16 = 19660,
    .min_gamma_offset_q16 = 3276,
    .face_low_dark_q16 = 7372,
    .face_high_dark_q16 = 12288,
    .face_ratio_low_q16 = 78643,
    .face_ratio_high_q16 = 131072,
    .face_weight_scale_q16 = 32768,
    .face_lux_high_q16 = 131072000,
    .face_lux_low_q16 = 655360000,
    .wdr_mode1_off = 1,
    .wdr_noise_level_a = 0.03f,
    .wdr_noise_level_b = 0.03f,
    .wdr_step_down = 0.95f,
    .reserved_188 = 1.05f,
    .wdr_restore_scale = 0.5f,
    .wdr_sat_weight = 1.0f,
    .reserved_200 = {0.05f, 0.1f, 4.0f, 8.0f},
    .wdr_gamma_floor = 0.8f,
    .highlight_extension_off = 1,
    .extension_white_fraction = 0.98f,
    .extension_shoulder = 0.75f,
    .extension_lux_low = 50.0f,
    .extension_lux_high = 100.0f,
    .wdr_mode2_off = 1,
    .wdr_sat_low = 0.01f,
    .wdr_sat_high = 5.0f,
    .wdr_gain_low = 2.0f,
    .wdr_gain_high = 4.0f,
    .wdr_dark_ratio = 0.001f,
    .wdr_face_ratio = 0.015f,
    .wdr_floor = 0.3f,
};

// Both lengths and curve_count describe what default_gbce builds: one curve and one x-table of
// gbce_default_length samples. The fractions are Q16, so 65470 is 0.999 and 327 is 0.005.
constexpr gbce_head default_gbce_head = {
    .default_level = 2,
    .white_fraction_spread_q16 = 65470,
    .white_fraction_compact_q16 = 65077,
    .white_margin_high = 12451,
    .white_margin_low = 9175,
    .min_white_point = 24576,
    .black_fraction_q16 = 327,
    .black_allowance = 786,
    .max_black_point = 2228,
    .white_lux_low = 10,
    .white_lux_high = 100,
    .curve_length = gbce_default_length,
    .base_gamma_length = gbce_default_length,
    .curve_count = 1,
    .contrast_low = 1280,
    .contrast_high = 3840,
    .bright_lux_low = 1500,
    .bright_lux_high = 5000,
    .dark_lux_low = 10,
    .dark_lux_high = 200,
    .reserved_40 = 128,
};

// One row, to agree with the single limit set that default_ae allocates.
constexpr ae_limit_table_head default_limit_table_head = {
    .multi_exposure_factor = {0.01f, 0.8f},
    .first_pair_ratio_bounds = {1.0f, -1.0f},
    .middle_pair_ratio_bounds = {1.0f, -1.0f},
    .row_count = 1,
};

// Gains are plain floats here, whereas a set read from a record arrives in Q16 and is divided by
// 65536. The last two stages are pinned to a gain of 1, just as read_file_set leaves them.
constexpr ae_limit_set default_limit_set = {
    .min_exposure_time = 66,
    .program_time_1 = 10000,
    .program_time_2 = 25000,
    .max_exposure_time = 66666,
    .frame_budget = 33333,
    .frame_budget_max = 66666,
    .program_gain_1 = 2.0f,
    .program_gain_2 = 4.0f,
    .stages = {{1.0f, 16.0f}, {1.0f, 4.0f}, {1.0f, 1.0f}, {1.0f, 1.0f}},
};

// Targets are Q15 and the highlight level is Q16: 3932 is 0.12, 8192 is 0.25 and 52428 is 0.8.
constexpr ae_flash_limits default_flash_limits = {
    .base_target_q15 = 3932,
    .max_target_q15 = 8192,
    .highlight_level_q16 = 52428,
    .flash_total_min = 500,
    .flash_total_max = 1056000,
};

// The slot's former pointer is overwritten without being released, so this suits only a slot that
// owns nothing yet.
template <typename T>
bool make_block(T *&slot, const T &value) {
    // The block is stored in the set before it is filled, so whatever has been allocated when a
    // later step fails can be reached from the set.
    if (!(slot = allocate_array<T>(1))) return false;
    *slot = value;
    return true;
}

// On failure this returns at once and leaves the blocks made so far in the group; t3aplus_default
// releases them with the rest of the set.
bool default_ae(t3aplus_tuning *set) {
    ae_tuning_block &ae = set->ae;
    ae.main = allocate_array<ae_main_record>(1);
    ae.limits = allocate_array<ae_limit_table>(1);
    ae.entries = allocate_array<ae_limit_entry>(1);
    ae.ranges = allocate_array<ae_range_entry>(1);
    ae.selections = allocate_array<ae_limit_selection>(1);
    ae.region_bounds = allocate_array<ae_region_bounds>(1);
    ae.mode_ramp = allocate_array<ae_mode_ramp>(1);
    ae.flash_limits = allocate_array<ae_flash_limits>(1);
    ae.two_exposure = allocate_array<ae_two_exposure_flags>(1);
    if (!ae.main || !ae.limits || !ae.entries || !ae.ranges || !ae.selections ||
        !ae.region_bounds || !ae.mode_ramp || !ae.flash_limits || !ae.two_exposure)
        return false;
    // The set array hangs off the limit table, so this has to wait until ae.limits is known to
    // exist.
    if (!make_block(ae.limits->sets, default_limit_set)) return false;
    // The grids stay in a local pointer until they are stored in the main block. No step in
    // between can fail, so they cannot be lost; keep it so when adding allocations here.
    auto *grids = allocate_array<ae_weight_grid>(2);
    if (!grids) return false;

    // This also sets weight_grid_count to 2, which must equal the length of grids, as
    // free_weight_grids walks that many entries.
    static_cast<ae_main_block &>(*ae.main) = default_ae_main;
    // The weights point at shared constants, not at blocks of the set. release_map knows these two
    // maps by address and leaves them alone; another constant map used here must be added to
    // is_builtin_map too.
    grids[0] = {0, weight_map_columns, weight_map_rows, 0, ae_broad_weight_map.data()};
    grids[1] = {1, weight_map_columns, weight_map_rows, 0, ae_centred_weight_map.data()};
    ae.main->weight_grids = grids;
    // Only the head part is assigned, which leaves the sets pointer made above in place.
    static_cast<ae_limit_table_head &>(*ae.limits) = default_limit_table_head;
    *ae.entries = {.flash_threshold = 100000};
    *ae.selections = {.set_number = 1};
    *ae.region_bounds = {.min_target_q15 = 5242, .max_target_q15 = 16384};
    *ae.mode_ramp = {.lux_lower = 200, .lux_upper = 1000};
    *ae.flash_limits = default_flash_limits;
    // The capacities state what the tables above really hold. finish_group bounds its walk over
    // sets and entries by the limit-set capacity, so a number larger than the allocation would
    // send it past the end.
    set->ae_limit_set_capacity = 1;
    set->ae_selection_capacity = 1;
    set->ae_range_capacity = 1;
    return true;
}

// The curve is a copy that belongs to the set, while the x-table is the shared constant itself.
bool default_gbce(t3aplus_tuning *set) {
    if (!make_block(set->gbce, default_gbce_head)) return false;
    if (!(set->gbce_tables = allocate_array<uint16_t *>(1))) return false;
    set->gbce_table_count = 1;
    // Not owned by the set, so it must not be released or written through.
    set->gbce_x_table = gbce_default_x_table.data();
    if (!(set->gbce_tables[0] = allocate_array<uint16_t>(gbce_default_length))) return false;
    std::copy(gbce_default_curve.begin(), gbce_default_curve.end(), set->gbce_tables[0]);
    return true;
}

// N is deduced from the source array, so the allocation and the copy cannot disagree in length.
template <size_t N>
bool make_table(float *&slot, const std::array<float, N> &values) {
    if (!(slot = allocate_array<float>(N))) return false;
    std::copy(values.begin(), values.end(), slot);
    return true;
}

// The chain stops at the first block that cannot be had. The mid, low and high tables start out
// equal but are three separate copies, so that no two slots share one block.
bool default_gtm(t3aplus_tuning *set) {
    return make_block(set->gtm, default_gtm_block) &&
           make_table(set->gtm_mid_table, gtm_default_gain_table) &&
           make_table(set->gtm_low_table, gtm_default_gain_table) &&
           make_table(set->gtm_high_table, gtm_default_gain_table) &&
           make_table(set->gtm_lux_table, gtm_default_lux_table);
}

bool default_sa(t3aplus_tuning *set) {
    if (!(set->sa = allocate_array<sa_tuning_record>(1))) return false;
    // The typed literal is needed: a bare -1 would make T an int and clash with the type taken
    // from the slot.
    if (!make_block(set->sa_value, int16_t{-1})) return false;
    // A single entry at lux 0 with a strength of 100 percent; the count below must match the
    // length of this list.
    if (!make_block(set->sa_list, sa_luma_entry{.lux = 0, .strength_pct = 100})) return false;
    set->sa_list_count = 1;
    return true;
}

bool default_scd(t3aplus_tuning *set) {
    if (!(set->scd = allocate_array<scd_tuning_record>(1))) return false;
    scd_tuning_record &scd = *set->scd;
    scd.grid_cols = 8;
    scd.grid_rows = 6;
    scd.smoothing_length[0] = 16;
    // The four weights of 0.25 add up to 1. SAD is a difference, 0 for equal pictures, and SSIM a
    // likeness, 1 for equal pictures, which is why the first two bands lie near 0 and the other
    // two near 1.
    scd.ramps[scd_global_sad][0] = {.weight = 0.25f, .low = 0.0f, .high = 0.15f};
    scd.ramps[scd_block_sad][0] = {.weight = 0.25f, .low = 0.0f, .high = 0.15f};
    scd.ramps[scd_global_ssim][0] = {.weight = 0.25f, .low = 0.92f, .high = 0.97f};
    scd.ramps[scd_block_ssim][0] = {.weight = 0.25f, .low = 0.92f, .high = 0.97f};
    return true;
}

}  // namespace

}  // namespace zo

// Returns a set that the caller owns and gives back through t3aplus_parse_deinit, or null when
// memory runs out. It is also a base to parse a file onto: an AE record is refused by a set
// without a main block, and its limit tables need ae.limits, both of which exist here.
extern "C" t3aplus_tuning *t3aplus_default(void) {
    using namespace zo;
    auto *set = allocate_array<t3aplus_tuning>(1);
    if (!set) return nullptr;
    // The feature flags and base ISO records are only allocated, with no field named here.
    const bool ok = default_ae(set) && default_gbce(set) && default_gtm(set) && default_sa(set) &&
                    default_scd(set) &&
                    (set->feature_flags = allocate_array<feature_flags_tuning_record>(1)) &&
                    (set->base_iso = allocate_array<base_iso_tuning_record>(1));
    if (!ok) {
        // Releases the partly built set, the set block included, so the helpers above need no
        // clean-up of their own.
        t3aplus_parse_deinit(set);
        return nullptr;
    }
    return set;
}
