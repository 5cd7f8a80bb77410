// Everything auto exposure learns and hands out, in one record that lives in
// the library arena with the results it owns. Per-exposure arrays have one
// entry per exposure index 0..9 of a multi-exposure plan.
#pragma once

#include <cstdint>

#include "ae/ae_config.h"
#include "ae/ae_convergence.h"
#include "ae/ae_dc_iris.h"
#include "ae/ae_exposure_limits.h"
#include "ae/ae_exposure_program.h"
#include "ae/ae_flicker_state.h"
#include "ae/ae_hdr_state.h"
#include "ae/ae_metering.h"
#include "ae/ae_module.h"
#include "ae/ae_persistent_record.h"
#include "ae/ae_scene_analysis.h"
#include "platform/zo_cmc.h"
#include "platform/zo_mkn.h"
#include "toolkit/temporal_filter.h"
#include "zo_kvo.h"

namespace zo {

inline constexpr uint32_t ae_exposures = ZO_KVO_AE_MAX_EXPOSURES;
static_assert(ae_exposures == ae_exposure_slots);

// Sizes of the backlight analysis's work buffers, in the order they are taken.
inline constexpr uint32_t ae_backlight_buffer_sizes[6] = {1024, 10000, 10000, 400, 200, 200};
// Per-exposure face-metering blocks, in the order they are taken.
inline constexpr uint32_t ae_face_block_sizes[3] = {288, 80, 16};

// The arena blocks the results point into. The state keeps its own pointers,
// so a caller that writes over the results' pointers cannot steer AE's writes:
// every run binds the results to these again before it writes.
struct ae_result_storage {
    ae_exposure_result *exposures;                  // ten
    exposure_parameters *parameters[ae_exposures];  // four plan entries each
    sensor_units *units[ae_exposures];              // four plan entries each
    uint32_t *plan_ids[ae_exposures];               // four each
    weight_grid *weights;
    flash_result *flash;  // two
    aperture_result *aperture;
};

}  // namespace zo

struct ae_state {
    ae_results *results;  // first member: the entry points read it
    // AE's copy of the block of the tuning it was last created from or moved
    // to (ae_bind_tuning): its slots point into that configuration, and a
    // limit selection on it publishes into `limit_choice`. Only the limit
    // selection reads it; the run reads `config`.
    ae_tuning_block *tuning;
    zo::ae_result_storage storage;
    zo::ae_config config;  // read-only between re-tunings
    // The last limit selection's entries, written before each run; a
    // re-tuning keeps them until the next selection.
    zo::ae_limit_choice limit_choice;
    // Convergence and metering keep their own parts: the totals the
    // stabiliser works on, its filters and thresholds, the metering history,
    // the EV-shift base and the debug value.
    zo::ae_convergence_state convergence;
    zo::ae_metering_state metering;
    zo::ae_hdr_state hdr;  // the multi-exposure plan's levels, EV bases and rings

    // Scene analysis: its two filters, fed only by the integrator.
    ae_scene_filters scene_filters;

    uint64_t last_timestamp;
    uint64_t frame_timestamp;  // of the frame the run analyses; 0 without one
    uint32_t previous_target_total[zo::ae_exposures];
    uint32_t frame_total[zo::ae_exposures];
    uint8_t had_convergence_time;
    float metered_mean[zo::ae_exposures];
    float previous_ev_shift;
    uint32_t frame_counter;
    uint32_t frozen_frames;
    uint32_t capture_frames;
    uint32_t feature_mask;
    uint32_t time_step[zo::ae_exposures];
    uint64_t face_timestamp[zo::ae_exposures];
    uint64_t flag_timestamp;
    uint64_t switch_timestamp;
    uint8_t flag_timestamp_set;
    uint8_t switch_timestamp_set;
    uint8_t switch_state;
    uint8_t switch_pending;
    uint8_t descriptor_request;
    uint8_t point_given;
    int32_t last_point[2];
    uint8_t window_given;
    int32_t last_window[4];
    temporal_filter *smoothing_filter[zo::ae_exposures];

    // Characterization, bound at re-tuning.
    const cmc_gain_stages *gain_stages;
    const cmc_gain_stage *analog_stage;
    int32_t analog_stage_index;
    const cmc_gain_stage *digital_stage;
    int32_t digital_stage_index;
    int32_t type3_stage_index;
    const cmc_optomechanics *optics;
    const cmc_aperture *aperture_info;
    exposure_optics optics_factors;  // lens and ND factors of the totals
    uint8_t has_optics_factors;
    const cmc_sensor_timing *sensor_timing;
    const void *module_info;
    uint16_t base_iso;

    int32_t search_countdown;
    uint32_t best_total;
    float best_distance;
    uint8_t best_converged;
    float kept_target_average;
    uint32_t plan_id_counter;
    float debug_target_average;
    uint32_t previous_coarse;
    uint8_t two_exposure;
    float two_exposure_face_ratio;
    uint32_t skip_counter;
    uint32_t split_frames;
    uint8_t alternate_index;
    uint8_t pending_index;
    uint64_t alternate_timestamp;
    uint8_t switch_due;
    uint8_t switch_allowed;
    uint8_t alternating;
    float alternating_metering[4];
    // Exposure 0's and 1's records of the last alternating metering, which
    // the split's convergence starts from.
    convergence_record alternating_records[2];
    const exposure_ratio_limits *ratio_limits;
    exposure_ratio_limits default_ratio_limits;
    exposure_limits requested_limits[zo::ae_exposures];
    exposure_limits working_limits[zo::ae_exposures];
    float ir_level;
    makernote *mkn;
    const char *mkn_key;
    uint8_t uniform_weight;
    ae_persistent_record *persistent;

    // Face metering: the face targets per exposure and the face-target ring
    // of the history (the filters are convergence's).
    float face_target[zo::ae_exposures];
    int32_t face_target_ring[zo::ae_history_slots];
    void *face_blocks[zo::ae_exposures][3];
    uint8_t face_hold;
    uint8_t lux_changed;
    uint8_t face_hold_flag;
    uint8_t frame_face_hold;
    uint8_t face_release_done;
    float converged_lux;

    uint32_t flash_hold_time;
    uint8_t previous_frozen;
    uint8_t flash_pending;
    int32_t flash_pending_count;
    uint32_t flash_saved_total;
    uint32_t previous_flash_status;
    int32_t preflash_count;
    const cmc_flash *flash_info;
    uint8_t iris_active;
    dc_iris_state *dc_iris;  // NULL without a DC iris
    void *dc_iris_block;     // its arena share, reserved at creation

    uint32_t *flicker_class;  // ten, start flicker_none
    uint32_t *flicker_times;  // ten
    uint32_t frame_time;
    uint8_t period_locked;
    flicker_detection_state *flicker;

    // Backlight analysis (not present yet): two filters and six buffers.
    temporal_filter *backlight_filters[2];
    void *backlight_buffers[6];
};
