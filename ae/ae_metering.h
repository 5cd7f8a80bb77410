// Metering: one exposure's statistics turned into the current average
// luminance and the target average it should reach (both 0..1 of the luma
// range, with a low and a high bound), and the metering history behind the
// debug records.
//
// Percentiles. Metering reads registered percentiles only; the fractions AE
// registers at creation and every re-tuning, in this order, are
//   frame slot (0): the main block's highlight fraction, then
//                   ae_frame_percentile_fractions;
//   face slot (1):  ae_face_percentile_fractions;
//   region slot (2): the highlight fraction, then ae_region_percentile_fractions;
//   frame slot (0) again: ae_hdr_frame_percentile_fractions (hdr_ae_init).
// ae_register_percentiles does exactly that. Metering reads the highlight
// fraction, 0.1 and 0.5 (frame), 0.85 (face) and 0.05, 0.95 (region); the
// others serve the flash decision and the backlight analysis.
//
// The exported forms that take the AE state (ae_calculate_target_average)
// live beside the state and hand its pieces to zo::ae_calculate_target_average.
#pragma once

#include <array>
#include <cstdint>

#include "ae/ae_exposure_limits.h"
#include "analysis/frame_view.h"
#include "zo_kvo.h"

typedef struct ae_state ae_state;
typedef struct atbx_state atbx_state;

// Luminance of one exposure as convergence works on it; 1.0 is the top of the
// luma range.
typedef struct convergence_record {
    float low_bound;
    float high_bound;
    float current_average;
    float target_average;
} convergence_record;

#ifdef __cplusplus
extern "C" {
#endif

// level^(1/gamma) for 0 < gamma < 1, else level.
ZO_KVO_API float update_lolim_with_gtm_min_gamma(float level, float gamma);

// The target shifted by 2^bias x 2^ev_shift from a base that follows the
// unshifted target while no shift is applied (or on reset) and is frozen
// while one is; the result is held to [2/255, 1] and also written to
// *target. NULL target or base: the target as it was (1.0 for NULL target).
ZO_KVO_API float apply_ev_shift(uint8_t reset, float *target, float *stored_base, float bias,
                                float ev_shift);

#ifdef __cplusplus
}

namespace zo {

inline constexpr uint32_t ae_history_slots = 5;

// The metering history: 5-slot rings, one per debug record, and the ring
// index every full metering call advances. Integer rings hold N x value
// truncated. The total-target ring is written by the total-target
// computation (convergence) and read by the flash decision.
struct ae_debug_history {
    uint32_t index;  // 0..4
    uint32_t highlight_level[ae_history_slots];
    uint32_t highlight_percentile[ae_history_slots];
    uint32_t pooled_highlight_percentile[ae_history_slots];
    float band_base[ae_history_slots];
    float median_target[ae_history_slots];
    float median_target_cap[ae_history_slots];
    float band_top[ae_history_slots];
    float base_target[ae_history_slots];
    float maximum_target[ae_history_slots];
    float adjusted_base_target[ae_history_slots];
    int32_t highlight_candidate[ae_history_slots];
    int32_t after_highlight_raise[ae_history_slots];
    int32_t after_lux_factor[ae_history_slots];
    int32_t after_ev_shift[ae_history_slots];
    int32_t after_median_raise[ae_history_slots];
    int32_t after_median_cap[ae_history_slots];
    int32_t after_backlight[ae_history_slots];
    int32_t after_guard[ae_history_slots];
    float final_target[ae_history_slots];
    uint32_t total_target[ae_history_slots];
    uint32_t luma_mean[ae_history_slots];
    uint32_t median_bin[ae_history_slots];
    uint32_t lux[ae_history_slots];
    uint32_t face_count[ae_history_slots];
    float face_percentile_85[ae_history_slots];
    float face_area_ratio[ae_history_slots];
    int32_t region_target[ae_history_slots];
};
static_assert(sizeof(ae_debug_history) == 4 + 27 * 5 * 4, "the index and 27 rings of five");

// The slot before the ring index: the one the last metering call wrote.
inline uint32_t ae_history_previous_slot(const ae_debug_history &h) {
    return (h.index % ae_history_slots + ae_history_slots - 1) % ae_history_slots;
}

// What metering reads of the tuning, the main block's fixed-point values as
// the fractions of the luma range (or EV) they stand for and the defaults of
// absent blocks applied; taken at creation and re-tuning, never written by a
// run, so a run converts nothing.
struct ae_metering_config {
    float base_target;             // A
    float max_target;              // B
    float median_target;           // Tm
    float max_raised_target;       // Tx: the cap of the median raise
    float highlight_fraction;      // the highlight percentile's fraction
    float highlight_level;         // q
    float saturation_weight;       // scales the highlight level into the saturation factor
    float low_light_factor;        // the lux factor at the low-light ramp's lower lux
    float high_light_factor;       // the lux factor at the high-light ramp's upper lux
    float face_lower_target;       // L1
    float face_upper_confident;    // the upper face target of a confident face
    float face_lower_unconfident;  // L2
    float face_upper_target;
    float backlit_subject_level;   // Lb: 0 leaves backlight compensation off
    float face_coverage;           // the share of the frame a face of full weight covers
    float region_dark_target;      // Td
    float region_bright_target;    // Tb
    float ev_bias;                 // EV
    float region_min_target;       // slot 5, or the main block's base target
    float region_max_target;       // slot 5, or the main block's maximum target
    uint16_t mode_ramp_lux_lower;  // slot 6, or 200
    uint16_t mode_ramp_lux_upper;  // slot 6, or 1000
    float flash_base_target;       // slot 7, or 0.12
    float flash_max_target;        // slot 7, or 0.25
    float flash_highlight_level;   // slot 7, or the main block's highlight level
    uint16_t flash_face_switch;    // slot 7, or 0
    float low_light_lux_lower;     // the low-light ramp, lux
    float low_light_lux_upper;
    float high_light_lux_lower;  // the high-light ramp, lux
    float high_light_lux_upper;
    float median_raise_lux_lower;  // the median raise's lux ramp
    float median_raise_lux_upper;
    float spot_region_share;  // a spot region's side, as a share of the larger grid side
};

// Metering's part of the AE state: plain data. Creation calls
// ae_metering_state_init; creation and every re-tuning set `config` from the
// tuning block (ae_metering_config_of, ae_config.h) and register the
// percentiles.
struct ae_metering_state {
    ae_debug_history history;
    ae_metering_config config;
    float ev_base_target;    // -1.0: none yet
    uint8_t region_metered;  // this run metered a region
    float debug_value;       // the last target average
};

// Start values: ev_base_target -1.0, everything else 0.
void ae_metering_state_init(ae_metering_state &state);

inline constexpr std::array<float, 11> ae_frame_percentile_fractions{
    0.1f, 0.1f, 0.9f, 0.5f, 0.12f, 0.3f, 0.4f, 0.5f, 0.4f, 0.5f, 0.6f};
inline constexpr std::array<float, 3> ae_face_percentile_fractions{0.85f, 0.3f, 0.5f};
inline constexpr std::array<float, 2> ae_region_percentile_fractions{0.05f, 0.95f};
// The multi-exposure plan's frame fractions: the dark level's four, then the
// highlight levels' 0.999 and 0.95 (hdr_ae_init registers them).
inline constexpr std::array<float, 4> ae_hdr_dark_fractions{0.01f, 0.02f, 0.05f, 0.10f};
inline constexpr std::array<float, 6> ae_hdr_frame_percentile_fractions{0.01f, 0.02f,  0.05f,
                                                                        0.10f, 0.999f, 0.95f};

// Registers every AE fraction above with the configuration's highlight
// fraction (the same float as looked up); 16 at the first failure (32 for
// NULL).
result_code ae_register_percentiles(atbx_state *atbx, const ae_metering_config &config);

// What one metering call is given: the frame and the run's arguments, and the
// run's state that metering reads.
struct ae_metering_inputs {
    frame_view frame;
    const sensor_descriptor *descriptor;  // the first one, or NULL
    const frame_analysis *analysis;       // of the metered exposure
    uint32_t priority_mode;
    const exposure_coordinate *point;  // NULL: none
    const exposure_window *window;     // NULL: none
    float ev_shift;
    uint8_t convergence_time_given;
    uint8_t region_changed;  // point or window differ from the last run's
    uint32_t feature_mask;   // bit 1 backlight, bit 2 faces
    int32_t search_countdown;
    uint8_t lux_changed;
    uint8_t alternating;
    uint8_t alternate_index;
    uint32_t applied_flicker_mode;
    makernote *mkn;  // NULL: no records
    ae_state *ae;    // face metering's state; NULL meters no faces
};

struct ae_metering_output {
    convergence_record record;  // {1, 1, 1, 1} when nothing was metered
    uint8_t metered;            // the guard passed: the history advanced
    // The face hold ends: face_timestamp[0] = 0, convergence_threshold[0] =
    // the tuned value, the frame's face-hold byte = 0. Left to the caller,
    // who owns those fields.
    uint8_t face_hold_ended;
};

ae_metering_output ae_calculate_target_average(const ae_metering_inputs &in,
                                               ae_metering_state &state);

// The average the frame would have after a gain r, the clipping of the
// brightest bins of the weighted histogram's luma taken into account; c is
// the current average, top the histogram's top bin N.
float clipped_average_after_gain(const kvo_histogram &weighted, uint32_t top, float c, float r);

}  // namespace zo
#endif
