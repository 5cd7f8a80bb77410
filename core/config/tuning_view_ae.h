// Typed view of the decoded auto-exposure tuning (record 261): the main block,
// the exposure-limit table with its per-set entries and the small optional
// blocks. Modules read these names; the stored blocks are byte images at the
// offsets the record describes, and the tables the decoder builds for them
// sit beside them, never inside.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zo {

// One metering weight map of the main block's entry table.
struct ae_weight_grid {
    int16_t metering_mode;  // entry index
    uint16_t width;         // element size in bytes: weights per row
    uint16_t height;        // element count: rows
    uint16_t reserved_6;
    const uint8_t *weights;  // width x height bytes, row by row
};
static_assert(sizeof(ae_weight_grid) == 16);
static_assert(offsetof(ae_weight_grid, weights) == 8);

// The 168-byte main AE block. Bytes 0..7 are the record header. Q16 values
// are u32 / 65536, Q15 values u16 x 3.0518e-05, _mev thousandths of an EV.
struct ae_main_block {
    uint32_t record_size;
    uint8_t record_version;
    uint8_t reserved_5;
    uint16_t record_id;
    uint32_t ae_enabled;                   // 0x08; 0 makes AE creation fail
    uint32_t default_feature_mask;         // 0x0c
    uint32_t cold_start_exposure_time_us;  // 0x10
    uint32_t cold_start_gain_q16[2];       // 0x14
    uint32_t highlight_fraction_q16;       // 0x1c, the highlight percentile
    uint32_t highlight_level_q16;          // 0x20, also the flash factor
    uint32_t reserved_24;
    uint32_t saturation_weight_q16;      // 0x28
    uint16_t low_light_lux_upper;        // 0x2c
    uint16_t low_light_lux_lower;        // 0x2e
    uint16_t low_light_factor_q15;       // 0x30
    uint16_t base_target_q15;            // 0x32
    uint16_t max_target_q15;             // 0x34
    uint16_t convergence_threshold_mev;  // 0x36
    uint16_t reserved_38[4];
    uint16_t convergence_time_q8;      // 0x40, seconds; shared by AE, AWB, GBCE and GTM
    uint16_t max_preflash_frames;      // 0x42
    uint8_t still_frame_count;         // 0x44
    uint8_t cadence;                   // 0x45: bit 7 off enables it, period = low bits + 1
    uint8_t limit_sets_per_row;        // 0x46, L
    uint8_t selection_entry_count;     // 0x47, H
    int32_t ev_bias_q16;               // 0x48
    uint16_t median_target_q15;        // 0x4c
    uint16_t frozen_frame_multiplier;  // 0x4e
    uint16_t reserved_50;
    uint16_t face_lower_target_q15;       // 0x52
    uint16_t face_upper_confident_q15;    // 0x54
    uint16_t face_lower_unconfident_q15;  // 0x56
    uint16_t face_upper_target_q15;       // 0x58
    uint16_t backlit_subject_level_q15;   // 0x5a
    uint32_t face_exit_delay_us;          // 0x5c
    uint16_t face_coverage_q15;           // 0x60
    uint16_t reserved_62;
    uint16_t default_flicker_mode;           // 0x64: 1, 2 or 3
    uint16_t converged_threshold_mev;        // 0x66
    uint16_t converged_threshold_faces_mev;  // 0x68
    uint16_t region_dark_target_q15;         // 0x6a
    uint16_t region_bright_target_q15;       // 0x6c
    uint16_t max_raised_target_q15;          // 0x6e
    uint16_t high_light_lux_upper;           // 0x70
    uint16_t high_light_lux_lower;           // 0x72
    uint16_t high_light_factor_q15;          // 0x74
    uint16_t reserved_76[5];
    uint32_t cold_start_total_min;    // 0x80
    uint32_t cold_start_total_max;    // 0x84
    uint16_t median_raise_lux_lower;  // 0x88
    uint16_t median_raise_lux_upper;  // 0x8a
    uint16_t reserved_8c[2];
    uint16_t weight_grid_count;  // 0x90: entries of ae_main_record::weight_grids
    uint16_t reserved_92[3];
    uint8_t reserved_98[8];
    uint16_t spot_region_share_q15;  // 0xa0
    uint16_t reserved_a2[3];
};
static_assert(sizeof(ae_main_block) == 168);
static_assert(offsetof(ae_main_block, ae_enabled) == 0x08);
static_assert(offsetof(ae_main_block, highlight_fraction_q16) == 0x1c);
static_assert(offsetof(ae_main_block, saturation_weight_q16) == 0x28);
static_assert(offsetof(ae_main_block, convergence_threshold_mev) == 0x36);
static_assert(offsetof(ae_main_block, convergence_time_q8) == 0x40);
static_assert(offsetof(ae_main_block, max_preflash_frames) == 0x42);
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
static_assert(offsetof(ae_main_block, reserved_98) == 0x98);
static_assert(offsetof(ae_main_block, spot_region_share_q15) == 0xa0);

// Slot 0: the main block with the metering weight maps of its entry table.
struct ae_main_record : ae_main_block {
    ae_weight_grid *weight_grids;  // weight_grid_count entries
};

// Range of one gain stage, as linear factors.
struct ae_gain_range {
    float gain_min;
    float gain_max;
};

// One exposure-limit set as AE uses it (an exposure_limits record, times in
// us, gains as factors; a stage the sensor lacks holds 1.0 and 1.0).
struct ae_limit_set {
    uint32_t min_exposure_time;
    uint32_t program_time_1;
    uint32_t program_time_2;
    uint32_t max_exposure_time;
    uint32_t frame_budget;
    uint32_t frame_budget_max;
    float program_gain_1;
    float program_gain_2;
    ae_gain_range stages[4];
    uint32_t reserved_64[4];
};
static_assert(sizeof(ae_limit_set) == 80);
static_assert(offsetof(ae_limit_set, program_gain_1) == 24);
static_assert(offsetof(ae_limit_set, program_gain_2) == 28);
static_assert(offsetof(ae_limit_set, stages) == 32);

// Per-set 12-byte entry (slot 2).
struct ae_limit_entry {
    uint32_t flash_threshold;
    uint32_t long_exposure_threshold;
    uint32_t hold_time_us;
};
static_assert(sizeof(ae_limit_entry) == 12);

// The 28 bytes of the exposure-limit table head that the record carries.
struct ae_limit_table_head {
    float multi_exposure_factor[2];
    float first_pair_ratio_bounds[2];
    float middle_pair_ratio_bounds[2];
    uint32_t row_count;  // N: exposure indexes with sets of their own
};
static_assert(sizeof(ae_limit_table_head) == 28);
static_assert(offsetof(ae_limit_table_head, row_count) == 0x18);

// Slot 1: the head with its sets.
struct ae_limit_table : ae_limit_table_head {
    ae_limit_set *sets;  // row_count x limit_sets_per_row records, row by row
};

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
    uint16_t clipping_threshold;  // thousandths
    uint16_t reserved_6;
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

// Slot 7: targets and totals on flash frames.
struct ae_flash_limits {
    uint16_t base_target_q15;
    uint16_t max_target_q15;
    uint16_t face_switch;  // non-zero: faces are metered on flash frames too
    uint16_t reserved_6;
    uint32_t highlight_level_q16;
    uint32_t flash_total_min;
    uint32_t flash_total_max;
};
static_assert(sizeof(ae_flash_limits) == 20);
static_assert(offsetof(ae_flash_limits, highlight_level_q16) == 8);
static_assert(offsetof(ae_flash_limits, flash_total_max) == 16);

// Slot 8: two-exposure flags.
struct ae_two_exposure_flags {
    uint8_t two_exposure;
    uint8_t reserved_1;
    uint8_t alternating;
};
static_assert(sizeof(ae_two_exposure_flags) == 3);

// What the exposure-limit selection publishes: auto exposure's own record
// (ae/ae_config.h), run state and not tuning.
struct ae_limit_choice;

}  // namespace zo

// The nine slots AE is handed, and where a limit selection on them publishes.
// A global name: AE's exported functions take it.
struct ae_tuning_block {
    zo::ae_main_record *main;
    zo::ae_limit_table *limits;
    zo::ae_limit_entry *entries;
    zo::ae_limit_selection *selections;
    zo::ae_range_entry *ranges;
    zo::ae_region_bounds *region_bounds;
    zo::ae_mode_ramp *mode_ramp;
    zo::ae_flash_limits *flash_limits;
    zo::ae_two_exposure_flags *two_exposure;
    // Where ae_calculate_exposure_limits publishes the chosen set's entries:
    // the AE state's own choice in the copy of the block AE binds and hands
    // out (ae_get_tuning_block); NULL in a decoded configuration, which no
    // selection writes.
    zo::ae_limit_choice *limit_choice;
};

namespace zo {
using ::ae_tuning_block;
}  // namespace zo
