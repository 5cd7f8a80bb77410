// What GTM reads of a frame, what it leaves in it, and the cross-module
// values it exchanges with AE, AF and the parameter adaptor, in one small
// layer: the run and the tuning binding reach the analysis toolbox only
// through these functions, called through a gtm_frame_input_ops record so
// that a test can stand in for the toolbox. The toolbox's face analysis is
// not linked here yet: a frame offers no faces and no stable face.
#pragma once

#include <cstdint>

#include "zo_kvo.h"

typedef struct atbx_state atbx_state;
typedef struct atbx_frame atbx_frame;

// The toolbox analyses at most this many faces of a frame.
inline constexpr uint32_t gtm_max_faces = 10;

// One face of the face analysis of an exposure.
struct gtm_face {
    float area_fraction;   // of the frame, 0..1
    const uint32_t *luma;  // masked luma histogram of `bins` entries, or NULL
    uint32_t bins;         // 256 for the toolbox's face histograms
    uint32_t pixel_count;  // pixels counted into it
    int32_t rectangle[4];  // left, top, right, bottom in RGBS-grid cells
};

// The parts of an exposure's frame analysis GTM reads.
struct gtm_exposure_analysis {
    uint32_t top_level;             // bins - 1 of the analysis' histogram
    const kvo_histogram *weighted;  // the weighted histogram, or NULL
};

// What AE and AWB left in the frame for the modules after them, and its flash.
struct gtm_frame_facts {
    uint8_t face_hold;
    uint8_t lux_scene_changed;
    uint8_t two_exposure_mode;
    uint8_t two_exposure_index;   // the exposure the two-exposure mode runs at
    float exposure_change_ratio;  // 0.6 + 0.4 x new total / frame total
    uint32_t flash_status;        // of flash entry 0: 2 and 3 are flash frames
    float awb_r_per_g;            // the caller's final AWB white point
    float awb_b_per_g;
};

// Where the fields of the toolbox's cross_module_flags that GTM exchanges
// live; every pointer is set when the record exists.
struct gtm_cross_module_links {
    uint8_t *gtm_switch;             // GTM -> AE metering
    float *gtm_min_gamma;            // GTM -> AE metering
    float *saturation_factor;        // GTM -> parameter adaptor
    uint8_t *bw_chart_detected;      // GTM -> AF
    float *wdr_factor;               // GTM <-> AE (AE sets 1.0 under flicker avoidance)
    uint32_t *wdr_mode;              // GTM -> AE: 1 or 2
    const float *ae_gain_product;    // AE -> GTM
    uint8_t *gtm_ae_hint;            // GTM -> AE: the tone module's AE byte
    const uint8_t *ae_flicker_lock;  // AE -> GTM
};

// The exchanged fields' values, as the toolbox creates them; where a frame
// has no cross_module_flags GTM exchanges with a record of these.
struct gtm_cross_module_values {
    uint8_t gtm_switch = 0;
    float gtm_min_gamma = 0.0f;
    float saturation_factor = 0.0f;
    uint8_t bw_chart_detected = 0;
    float wdr_factor = 1.0f;
    uint32_t wdr_mode = 0;
    float ae_gain_product = 0.0f;
    uint8_t gtm_ae_hint = 0;
    uint8_t ae_flicker_lock = 0;

    gtm_cross_module_links links() {
        return {&gtm_switch, &gtm_min_gamma,   &saturation_factor, &bw_chart_detected, &wdr_factor,
                &wdr_mode,   &ae_gain_product, &gtm_ae_hint,       &ae_flicker_lock};
    }
};

// The frame's timestamp in microseconds.
uint64_t gtm_frame_timestamp(atbx_frame *frame);

// Exposures (statistics sets) of the frame; the default exposure is count / 2.
uint32_t gtm_frame_exposure_count(atbx_frame *frame);

// The exposure's RGBS grid, or NULL.
const rgbs_grid *gtm_frame_rgbs_grid(atbx_frame *frame, uint32_t exposure);

// Total exposure with which the exposure's statistics were taken; 0 when the
// frame lacks that exposure.
uint32_t gtm_frame_total_exposure(atbx_frame *frame, uint32_t exposure);

// The frame's lux estimate; false when there is none.
bool gtm_frame_lux(atbx_frame *frame, float *lux);

// The exposure's frame analysis; false when it has none.
bool gtm_frame_analysis(atbx_frame *frame, uint32_t exposure, gtm_exposure_analysis *out);

// The frame-set percentile of the exposure's analysis at a registered
// fraction, in bins as the analysis holds it (1.0 for an unregistered one).
float gtm_frame_percentile(atbx_frame *frame, uint32_t exposure, float fraction);

// Copies up to `capacity` faces of the face analysis of the exposure; returns
// how many.
uint32_t gtm_frame_faces(atbx_frame *frame, uint32_t exposure, gtm_face *out, uint32_t capacity);

// 1 when a face has been stable over the recent frames.
uint8_t gtm_frame_stable_face(atbx_frame *frame);

// The frame's facts; a frame without them reads as all zero with a white
// point of 1, 1.
void gtm_read_frame_facts(atbx_frame *frame, gtm_frame_facts *out);

// The frame's exposure-change ratio, replaced.
void gtm_frame_set_exposure_change_ratio(atbx_frame *frame, float ratio);

// The frame's GTM chart-state byte.
void gtm_frame_set_chart_state(atbx_frame *frame, uint8_t state);

// The analysis feature flags of B/W and of colour test-chart detection.
uint8_t gtm_frame_bw_chart_detection_on(atbx_frame *frame);
uint8_t gtm_frame_colour_chart_detection_on(atbx_frame *frame);

// Points `out` at the cross_module_flags fields; false when there is no record.
bool gtm_frame_cross_module_flags(atbx_frame *frame, gtm_cross_module_links *out);

// Registers a fraction in the frame set of the percentile registry; non-zero
// when the set is full.
result_code gtm_register_percentile(atbx_state *atbx, float fraction);

struct gtm_frame_input_ops {
    decltype(&::gtm_frame_timestamp) timestamp = ::gtm_frame_timestamp;
    decltype(&::gtm_frame_exposure_count) exposure_count = ::gtm_frame_exposure_count;
    decltype(&::gtm_frame_rgbs_grid) rgbs_grid = ::gtm_frame_rgbs_grid;
    decltype(&::gtm_frame_total_exposure) total_exposure = ::gtm_frame_total_exposure;
    decltype(&::gtm_frame_lux) lux = ::gtm_frame_lux;
    decltype(&::gtm_frame_analysis) analysis = ::gtm_frame_analysis;
    decltype(&::gtm_frame_percentile) percentile = ::gtm_frame_percentile;
    decltype(&::gtm_frame_faces) faces = ::gtm_frame_faces;
    decltype(&::gtm_frame_stable_face) stable_face = ::gtm_frame_stable_face;
    decltype(&::gtm_read_frame_facts) facts = ::gtm_read_frame_facts;
    decltype(&::gtm_frame_set_exposure_change_ratio) set_exposure_change_ratio =
        ::gtm_frame_set_exposure_change_ratio;
    decltype(&::gtm_frame_set_chart_state) set_chart_state = ::gtm_frame_set_chart_state;
    decltype(&::gtm_frame_bw_chart_detection_on) bw_chart_detection_on =
        ::gtm_frame_bw_chart_detection_on;
    decltype(&::gtm_frame_colour_chart_detection_on) colour_chart_detection_on =
        ::gtm_frame_colour_chart_detection_on;
    decltype(&::gtm_frame_cross_module_flags) cross_module_flags = ::gtm_frame_cross_module_flags;
    decltype(&::gtm_register_percentile) register_percentile = ::gtm_register_percentile;
};

inline constexpr gtm_frame_input_ops gtm_frame_default_inputs{};
