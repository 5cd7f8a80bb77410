// What the tone module leaves for the modules after it, and for its own next
// run.
//
// Writer: GTM's run (gtm_run), each value at the step that decides it.
// Readers, through the frame view: AE's face metering (the switch and the
// minimum gamma), AE's stabilisation (the switch), AE's flicker decision (the
// AE hint), AE's target (the WDR factor and mode), the parameter adaptor (the
// saturation value), auto focus (the B/W chart), and GTM's next run (the WDR
// factor it left).
// Lasting: one record for the frames of both slots, kept from frame to frame
// for the toolbox's life; the WDR factor starts at 1, the rest at 0.
#pragma once

#include <cstdint>

typedef struct atbx_frame atbx_frame;

struct gtm_exchange {
    uint8_t feature_switch;   // the tone module's per-frame switch
    float min_gamma;          // the lowest gamma the curve may take
    float saturation_factor;  // the frame's final gamma
    uint8_t bw_chart_detected;
    float wdr_factor;           // GTM's own; what AE and GTM use is wdr_factor_in_effect
    uint32_t wdr_mode;          // 1 or 2 once decided, 0 before
    uint8_t ae_hint;            // the tone module's AE byte: 1 while WDR mode 1 is tuned on
    uint32_t wdr_resets_taken;  // AE's count of WDR resets when GTM last took them in
};

// The chart state GTM leaves in the frame (its colour-chart hysteresis),
// which no module reads. Of the frame: a new frame in the slot clears it.
struct gtm_frame_exchange {
    uint8_t chart_state;
};
