// Auto exposure's configuration: what it reads of its tuning block (record
// 261), named, converted and with the defaults of absent blocks applied. The
// builder (ae_config.cpp) reads the stored layout (as does only the exported
// limit selection besides it, which copies the stored sets); it builds the
// configuration at creation and at every re-tuning, and answers the few
// exported functions that are handed a tuning block of the caller's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ae/ae_metering.h"
#include "ae/ae_persistent_record.h"
#include "zo_kvo.h"

typedef struct ae_tuning_block ae_tuning_block;
typedef struct alloc_arena alloc_arena;

namespace zo {

// Clipping threshold, per mille, published when the tuning has no per-set
// range entries.
inline constexpr uint16_t ae_default_clipping_threshold = 50;

// The chosen set's per-set entry (slot 2), as the limit selection copies it.
struct ae_limit_choice_entry {
    uint32_t flash_threshold;
    uint32_t long_exposure_threshold;
    uint32_t hold_time_us;
};

// What the exposure-limit selection made before each run publishes for the
// run that follows it: the chosen set's slot-2 entry and slot-4 range. Run
// state, not tuning: it starts zero, and the decoded tuning is never written.
struct ae_limit_choice {
    ae_limit_choice_entry entry;
    uint32_t range_limit;
    uint16_t clipping_threshold;  // per mille
    uint16_t reserved_14;
};
static_assert(sizeof(ae_limit_choice) == 20);

// A total-exposure ratio range (<= 0: no bound on that side).
struct ae_ratio_range {
    float min;
    float max;
};

// The limit table's total-ratio bounds of the first exposure pair and of the
// middle pairs ({1, -1} without a table), and slot 8's two-exposure byte.
struct ae_ratio_tuning {
    ae_ratio_range first_pair;
    ae_ratio_range middle_pairs;
    uint8_t two_exposure;
};

// One metering weight map of the main block's table.
struct ae_weight_map {
    uint32_t metering_mode;
    uint16_t width;
    uint16_t height;
    const uint8_t *weights;  // width x height, in the configuration
};

// The decoder's own bound on the main block's weight maps.
inline constexpr uint32_t ae_max_weight_maps = 256;

// Auto exposure's named, read-only view of its tuning, built from the block at
// creation and at every re-tuning (ae_config_of) and copied by value. A run
// reads these values and converts nothing; the decoded tuning itself is never
// written, so a value the module overrides (the flicker mode it learned) is
// kept here. The main block's fields it takes:
//
//  0x0c  u32 default feature mask
//  0x10  u32 cold-start exposure time, us
//  0x14  2 x u32 cold-start gains, Q16
//  0x28  u32 saturation weight, Q16
//  0x36  u16 convergence threshold, thousandths of an EV
//  0x40  u16 convergence time, seconds in 8.8
//  0x42  u16 pre-flash frames at most
//  0x44  u8  still frames, 0x45 u8 cadence
//  0x48  s32 EV bias, Q16 EV
//  0x4e  u16 frozen-frame multiplier
//  0x5c  u32 face exit delay, us
//  0x64  u16 default flicker mode
//  0x66  2 x u16 converged thresholds without and with faces, thousandths of an EV
//  0x80  2 x u32 cold-start total bounds
//  0x90  the weight maps
//
// the limit table's head (slot 1), slot 7's flash totals and slot 8's flags.
// Metering's share (targets, face and region levels, lux ramps) is
// ae_metering_config, bound at the same moments.
struct ae_config {
    uint16_t default_flicker_mode;  // the tuning's, or the learned 50/60 Hz mode
    float convergence_threshold;    // EV
    uint32_t convergence_time_q8;   // seconds, 8.8
    float convergence_time;         // the same in seconds
    uint32_t flash_total_min;       // slot 7, or 500
    uint32_t flash_total_max;       // slot 7, or 1056000
    float two_exposure_factor;
    float cold_start_gain[2];  // the two factors of the start exposure's gain
    float saturation_weight;   // the multi-exposure plan's highlight saturation term
    float ev_bias;             // EV

    uint32_t default_feature_mask;
    uint32_t cold_start_exposure_time_us;
    uint32_t cold_start_total_min;
    uint32_t cold_start_total_max;
    float converged_threshold;        // EV
    float converged_threshold_faces;  // EV
    uint16_t max_preflash_frames;
    uint8_t still_frame_count;
    bool cadence_enabled;    // bit 7 of the cadence byte clear
    uint32_t cadence_steps;  // the cadence byte's low seven bits: the period less one
    uint16_t frozen_frame_multiplier;
    uint32_t face_exit_delay_us;

    // Slot 1's head: with a table, its multi-exposure factors (also the
    // multi-exposure plan's dark and highlight targets, 0.01 and 0.8 without).
    bool has_limit_table;
    float multi_exposure_factor[2];
    float hdr_dark_target;
    float hdr_highlight_target;
    ae_ratio_tuning ratios;
    uint8_t alternating;  // slot 8

    // The main block's weight maps: its first entry (the start grid), and per
    // metering mode the last entry with weights for it, which the run picks.
    bool has_first_weight_map;
    ae_weight_map first_weight_map;
    uint32_t weight_map_count;
    ae_weight_map weight_maps[ae_max_weight_maps];
};

// The block has its main record (re-tuning refuses it otherwise), and that
// record enables AE (creation refuses it otherwise).
bool ae_tuning_has_main(const ae_tuning_block *tuning);
bool ae_tuning_enabled(const ae_tuning_block *tuning);

// AE's view of the block's main record and small slots. A learned 50/60 Hz
// mode replaces a tuned 50/60 Hz default flicker mode. The block's main
// record is present.
ae_config ae_config_of(const ae_tuning_block &tuning, const ae_persistent_record *persistent);

// Metering's share of the same block.
ae_metering_config ae_metering_config_of(const ae_tuning_block &tuning);

// The ratio bounds of a caller's block (NULL: none), for the exported
// functions that take one.
ae_ratio_tuning ae_ratio_tuning_of(const ae_tuning_block *tuning);

// The convergence time of a caller's block, 8.8 seconds (NULL: 0).
uint32_t ae_convergence_time_q8_of(const ae_tuning_block *tuning);

// AE's own copy of the block it is bound to, which it hands out for the limit
// selection made before each run (ae_get_tuning_block): the configuration's
// slots, publishing into `choice`. Taken from the arena at creation, zeroed.
size_t ae_tuning_binding_size();
ae_tuning_block *ae_take_tuning_binding(alloc_arena *arena);
void ae_bind_tuning(ae_tuning_block &binding, const ae_tuning_block &tuning,
                    ae_limit_choice *choice);

}  // namespace zo
