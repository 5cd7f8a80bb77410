// What GTM reads of a frame beyond the frame view's own answers (its facts,
// its analysis, its faces), and the cross-module values it exchanges with AE,
// AF and the parameter adaptor. The run reaches the frame only through a
// frame view and these links, so that a test can give it any frame as data.
#pragma once

#include <cstdint>

#include "analysis/frame_view.h"
#include "zo_kvo.h"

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

// Where the cross-module values GTM exchanges live, and the frame's chart
// state byte GTM leaves for the modules after it; every pointer is set.
struct gtm_cross_module_links {
    uint8_t *gtm_switch;             // GTM -> AE metering
    float *gtm_min_gamma;            // GTM -> AE metering
    float *saturation_factor;        // GTM -> parameter adaptor
    uint8_t *bw_chart_detected;      // GTM -> AF
    float *wdr_factor;               // GTM -> AE, and GTM's next run; AE may reset it to 1.0
    uint32_t *wdr_mode;              // GTM -> AE: 1 or 2
    const float *ae_gain_product;    // AE -> GTM
    uint8_t *gtm_ae_hint;            // GTM -> AE: the tone module's AE byte
    const uint8_t *ae_flicker_lock;  // AE -> GTM
    uint8_t *chart_state;            // GTM's chart-state byte of the frame
};

// The exchanged fields' values, as the toolbox creates them; where a frame
// has no toolbox GTM exchanges with a record of these.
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
    uint8_t chart_state = 0;

    gtm_cross_module_links links() {
        return {&gtm_switch,      &gtm_min_gamma, &saturation_factor, &bw_chart_detected,
                &wdr_factor,      &wdr_mode,      &ae_gain_product,   &gtm_ae_hint,
                &ae_flicker_lock, &chart_state};
    }
};

// The frame's facts; a frame without them reads as all zero with a white
// point of 1, 1.
gtm_frame_facts gtm_read_frame_facts(const zo::frame_view &frame);

// The exposure's frame analysis; false when it has none.
bool gtm_frame_analysis(const zo::frame_view &frame, uint32_t exposure, gtm_exposure_analysis *out);

// The frame-set percentile of the exposure's analysis at a registered
// fraction, in bins as the analysis holds it (1.0 for an unregistered one).
float gtm_frame_percentile(const zo::frame_view &frame, uint32_t exposure, float fraction);

// Copies up to `capacity` faces of the tone face analysis; returns how many.
uint32_t gtm_frame_faces(const zo::frame_view &frame, gtm_face *out, uint32_t capacity);

// Links into GTM's own records (gtm_exchange.h) and AE's lasting one, with
// AE's latest reset of the WDR factor taken in first; false without a
// toolbox frame.
bool gtm_toolbox_links(atbx_frame *frame, gtm_cross_module_links *out);
