// Typed view of the decoded auto-exposure tuning (record 261): the main block,
// the exposure-limit table with its per-set entries and the small optional
// blocks. Modules read these names; the offsets are the stored layout that the
// decoder and the built-in defaults fill.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zo {

// One metering weight map of the main block's entry table.
struct ae_weight_grid {
    int16_t metering_mode;  // entry index
    uint16_t width;         // element size in bytes
    uint16_t height;        // element count
    uint16_t spare;
    const uint8_t *weights;  // width x height bytes
};
static_assert(sizeof(ae_weight_grid) == 16);
static_assert(offsetof(ae_weight_grid, weights) == 8);

// The 168-byte main AE block. Bytes 0..7 are the record header.
struct ae_main_block {
    uint32_t record_size;
    uint8_t record_version;
    uint8_t record_spare;
    uint16_t record_id;
    uint32_t ae_enabled;                   // 0x08
    uint32_t default_feature_mask;         // 0x0c
    uint32_t cold_start_exposure_time_us;  // 0x10
    uint32_t cold_start_gain_q16[2];       // 0x14
    uint32_t highlight_fraction_q16;       // 0x1c
    uint32_t highlight_level_q16;          // 0x20, also the flash factor
    uint32_t field_24;
    uint32_t saturation_weight_q16;      // 0x28
    uint16_t low_light_lux_upper;        // 0x2c
    uint16_t low_light_lux_lower;        // 0x2e
    uint16_t low_light_factor_q15;       // 0x30
    uint16_t base_target_q15;            // 0x32
    uint16_t max_target_q15;             // 0x34
    uint16_t convergence_threshold_mev;  // 0x36
    uint8_t field_38[8];
    uint16_t convergence_time_q8;  // 0x40
    uint16_t field_42;
    uint8_t still_frame_count;         // 0x44
    uint8_t cadence;                   // 0x45
    uint8_t limit_sets_per_row;        // 0x46, L
    uint8_t selection_entry_count;     // 0x47, H
    int32_t ev_bias_q16;               // 0x48
    uint16_t median_target_q15;        // 0x4c
    uint16_t frozen_frame_multiplier;  // 0x4e
    uint16_t field_50;
    uint16_t face_lower_target_q15;       // 0x52
    uint16_t face_upper_confident_q15;    // 0x54
    uint16_t face_lower_unconfident_q15;  // 0x56
    uint16_t face_upper_target_q15;       // 0x58
    uint16_t backlit_subject_level_q15;   // 0x5a
    uint32_t face_exit_delay_us;          // 0x5c
    uint16_t face_coverage_q15;           // 0x60
    uint16_t field_62;
    uint16_t default_flicker_mode;           // 0x64
    uint16_t converged_threshold_mev;        // 0x66
    uint16_t converged_threshold_faces_mev;  // 0x68
    uint16_t region_dark_target_q15;         // 0x6a
    uint16_t region_bright_target_q15;       // 0x6c
    uint16_t max_raised_target_q15;          // 0x6e
    uint16_t high_light_lux_upper;           // 0x70
    uint16_t high_light_lux_lower;           // 0x72
    uint16_t high_light_factor_q15;          // 0x74
    uint16_t field_76[5];
    uint32_t cold_start_total_min;    // 0x80
    uint32_t cold_start_total_max;    // 0x84
    uint16_t median_raise_lux_lower;  // 0x88
    uint16_t median_raise_lux_upper;  // 0x8a
    uint16_t field_8c[2];
    uint16_t weight_grid_count;  // 0x90
    uint16_t field_92[3];
    ae_weight_grid *weight_grids;    // 0x98
    uint16_t spot_region_share_q15;  // 0xa0
    uint16_t field_a2[3];
};
static_assert(sizeof(ae_main_block) == 168);
static_assert(offsetof(ae_main_block, ae_enabled) == 0x08);
static_assert(offsetof(ae_main_block, highlight_fraction_q16) == 0x1c);
static_assert(offsetof(ae_main_block, saturation_weight_q16) == 0x28);
static_assert(offsetof(ae_main_block, convergence_threshold_mev) == 0x36);
static_assert(offsetof(ae_main_block, convergence_time_q8) == 0x40);
static_assert(offsetof(ae_main_block, limit_sets_per_row) == 0x46);
static_assert(offsetof(ae_main_block, ev_bias_q16) == 0x48);
static_assert(offsetof(ae_main_block, face_lower_target_q15) == 0x52);
static_assert(offsetof(ae_main_block, face_exit_delay_us) == 0x5c);
static_assert(offsetof(ae_main_block, default_flicker_mode) == 0x64);
static_assert(offsetof(ae_main_block, max_raised_target_q15) == 0x6e);
static_assert(offsetof(ae_main_block, high_light_factor_q15) == 0x74);
static_assert(offsetof(ae_main_block, cold_start_total_min) == 0x80);
static_assert(offsetof(ae_main_block, median_raise_lux_lower) == 0x88);
static_assert(offsetof(ae_main_block, weight_grid_count) == 0x90);
static_assert(offsetof(ae_main_block, weight_grids) == 0x98);
static_assert(offsetof(ae_main_block, spot_region_share_q15) == 0xa0);

// One exposure-limit set as AE uses it (times in us, gains as factors).
struct ae_limit_set {
    uint32_t min_exposure_time;
    uint32_t program_time_1;
    uint32_t program_time_2;
    uint32_t max_exposure_time;
    uint32_t frame_budget;
    uint32_t frame_budget_max;
    float program_gain_1;
    float program_gain_2;
    float gain_min_max[4][2];
    uint32_t spare[4];
};
static_assert(sizeof(ae_limit_set) == 80);
static_assert(offsetof(ae_limit_set, program_gain_1) == 24);
static_assert(offsetof(ae_limit_set, program_gain_2) == 28);
static_assert(offsetof(ae_limit_set, gain_min_max) == 32);

// Per-set 12-byte entry (slot 2).
struct ae_limit_entry {
    uint32_t flash_threshold;
    uint32_t long_exposure_threshold;
    uint32_t hold_time_us;
};
static_assert(sizeof(ae_limit_entry) == 12);

// Head of the exposure-limit table (slot 1).
struct ae_limit_table {
    float multi_exposure_factor[2];
    float first_pair_ratio_bounds[2];
    float middle_pair_ratio_bounds[2];
    uint32_t row_count;           // N
    ae_limit_entry chosen_entry;  // published by the limit selection
    ae_limit_set *sets;           // row_count x sets-per-row records
    uint32_t chosen_range_limit;
    uint16_t chosen_clipping_threshold;
    uint16_t spare;
};
static_assert(sizeof(ae_limit_table) == 56);
static_assert(offsetof(ae_limit_table, row_count) == 0x18);
static_assert(offsetof(ae_limit_table, chosen_entry) == 0x1c);
static_assert(offsetof(ae_limit_table, sets) == 0x28);
static_assert(offsetof(ae_limit_table, chosen_range_limit) == 0x30);
static_assert(offsetof(ae_limit_table, chosen_clipping_threshold) == 0x34);

// Selection entry (slot 3): which set serves a capture use and mode.
struct ae_limit_selection {
    uint8_t frame_use;
    uint8_t operation_mode;
    uint16_t set_number;  // 1-based
};
static_assert(sizeof(ae_limit_selection) == 4);

// Per-set 8-byte entry (slot 4).
struct ae_range_entry {
    uint32_t range_limit;
    uint16_t clipping_threshold;
    uint16_t spare;
};
static_assert(sizeof(ae_range_entry) == 8);

// Slot 5: region-metering bounds.
struct ae_region_bounds {
    uint16_t min_target_q15;
    uint16_t max_target_q15;
};
static_assert(sizeof(ae_region_bounds) == 4);

// Slot 6: lux ramp of the descriptor-mode cap.
struct ae_mode_ramp {
    uint16_t lux_lower;
    uint16_t lux_upper;
};
static_assert(sizeof(ae_mode_ramp) == 4);

// Slot 7: flash limits.
struct ae_flash_limits {
    uint16_t base_target_q15;
    uint16_t max_target_q15;
    uint16_t face_switch;
    uint16_t spare;
    uint32_t highlight_level_q16;
    uint32_t value_12;
    uint32_t value_16;
};
static_assert(sizeof(ae_flash_limits) == 20);
static_assert(offsetof(ae_flash_limits, highlight_level_q16) == 8);

// Slot 8: two-exposure flags.
struct ae_two_exposure_flags {
    uint8_t flag_0;
    uint8_t flag_1;
    uint8_t alternating;
};
static_assert(sizeof(ae_two_exposure_flags) == 3);

}  // namespace zo

// The nine slots AE is handed. A global name: AE's exported functions take it.
struct ae_tuning_block {
    zo::ae_main_block *main;
    zo::ae_limit_table *limits;
    zo::ae_limit_entry *entries;
    zo::ae_limit_selection *selections;
    zo::ae_range_entry *ranges;
    zo::ae_region_bounds *region_bounds;
    zo::ae_mode_ramp *mode_ramp;
    zo::ae_flash_limits *flash_limits;
    zo::ae_two_exposure_flags *two_exposure;
};
static_assert(sizeof(ae_tuning_block) == 9 * sizeof(void *));

namespace zo {
using ::ae_tuning_block;
}  // namespace zo
