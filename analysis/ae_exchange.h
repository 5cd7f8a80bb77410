// What auto exposure leaves for the modules after it: in the frame, and
// beyond one frame.
//
// The frame's record.
// Writer: AE's run (face hold, two-exposure mode and index, lux scene change,
// exposure-change ratio, blend counter, smoothed IR level), each at the step
// that decides it.
// Readers, through the frame view: GTM (the face hold, the two-exposure mode
// and index, the lux scene change, the exposure-change ratio), GBCE and AWB
// (the face hold; AWB the two-exposure index too), the toolbox's lux
// estimate (the two-exposure mode and index), its face tracking (the face
// hold) and stable-face watch (the lux scene change), the parameter adaptor
// and the toolbox's exported light-source weights (the IR level, as
// `frame_view::ir_level`), and AE's own later steps. The blend counter is
// AE's alone.
// Of the frame: a new frame in the slot clears it, all but the face hold and
// the blend counter, which AE carries from frame to frame; a new IR grid
// taken into the frame clears the IR level, which belongs to the grid.
//
// The lasting record.
// Writer: AE's run, at its wide-dynamic-range hand-over (only without an EV
// shift).
// Readers, through the frame view: GTM's WDR hand-over (the flicker lock and
// the gain product), and GTM and AE for the WDR factor AE resets (below).
// Lasting: one record for the frames of both slots, kept from frame to frame
// for the toolbox's life, all 0 at first.
#pragma once

#include <cstdint>

typedef struct atbx_frame atbx_frame;

struct ae_frame_exchange {
    uint8_t face_hold;  // 1 while AE holds its exposure on a face; kept by a new frame
    uint8_t lux_scene_changed;
    uint8_t two_exposure_mode;
    uint8_t two_exposure_index;   // the exposure the two-exposure mode runs at
    float exposure_change_ratio;  // 0.6 + 0.4 x new total / frame total
    uint32_t blend_counter;       // frames of AE's exposure blend left; kept by a new frame
    // AE's smoothed IR level, in place of the IR grid's own once AE has run
    // on the frame (ir_level_smoothed 1).
    float ir_level;
    uint8_t ir_level_smoothed;
};

struct ae_lasting_exchange {
    uint8_t flicker_lock;  // 1 while the applied flicker mode is 50 or 60 Hz
    float gain_product;    // analog x digital gain of AE's result in WDR mode 2
    // Under flicker avoidance AE sets GTM's WDR factor to 1: it counts each
    // time, and the factor in effect is 1 until GTM has taken the latest
    // reset into its own record (wdr_factor_in_effect, frame_exchange.h).
    uint32_t wdr_resets;
};
