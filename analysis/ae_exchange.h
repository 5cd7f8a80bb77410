// What auto exposure leaves for the modules after it beyond one frame.
//
// Writer: AE's run, at its wide-dynamic-range hand-over (only without an EV
// shift).
// Readers, through the frame view: GTM's WDR hand-over (the flicker lock and
// the gain product), and GTM and AE for the WDR factor AE resets (below).
// Lasting: one record for the frames of both slots, kept from frame to frame
// for the toolbox's life, all 0 at first.
#pragma once

#include <cstdint>

typedef struct atbx_frame atbx_frame;

struct ae_lasting_exchange {
    uint8_t flicker_lock;  // 1 while the applied flicker mode is 50 or 60 Hz
    float gain_product;    // analog x digital gain of AE's result in WDR mode 2
    // Under flicker avoidance AE sets GTM's WDR factor to 1: it counts each
    // time, and the factor in effect is 1 until GTM has taken the latest
    // reset into its own record (wdr_factor_in_effect, frame_exchange.h).
    uint32_t wdr_resets;
};

// The record, for its writer alone; NULL without a toolbox frame.
ae_lasting_exchange *ae_lasting_exchange_of(atbx_frame *frame);
