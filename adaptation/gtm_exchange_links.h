// Where GTM writes what it hands AE, AF and the parameter adaptor, and reads
// what AE hands it: links into copies of GTM's own exchange records and AE's
// lasting one over a toolbox frame, published whole when the run ends, or
// into a record of GTM's own without one.
#pragma once

#include <cstdint>

#include "analysis/ae_exchange.h"
#include "analysis/gtm_exchange.h"
#include "zo_kvo.h"

typedef struct atbx_frame atbx_frame;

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

// A run's copies of GTM's records (gtm_exchange.h) and AE's lasting one:
// the run works on them, so that a module reading GTM's records on another
// thread (AF the B/W chart flag) sees them whole, as GTM last published them.
struct gtm_toolbox_exchange {
    gtm_exchange gtm{};
    gtm_frame_exchange frame{};
    ae_lasting_exchange ae{};
};

// Copies the records, with AE's latest reset of the WDR factor taken into
// GTM's own first, and links into the copies; false without a toolbox frame.
bool gtm_take_exchange(atbx_frame *frame, gtm_toolbox_exchange *copy, gtm_cross_module_links *out);
// Publishes GTM's two records from the run's copies.
void gtm_publish_exchange(atbx_frame *frame, const gtm_toolbox_exchange &copy);
