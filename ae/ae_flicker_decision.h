// The flicker decision: the detector's raw class is corrected when a steady
// band pattern matches neither mains frequency, debounced over frames, and
// voted over the history kept in the saved state, so that a restarted camera
// begins with the class it learned.
#pragma once

#include <stdint.h>

#include "ae/ae_flicker_state.h"
#include "ae/ae_persistent_record.h"
#include "zo_kvo.h"

#ifdef __cplusplus
extern "C" {
#endif

// After the estimate of a frame with enough exposure: a steady band pattern
// that matches neither 50 nor 60 Hz for long turns the raw result to the
// other class (2 from 1, 1 from 2 or 3) and the exposure index to 0. Any NULL
// pointer: nothing happens.
ZO_KVO_API void correct_flicker_result(flicker_detection_state *state, uint32_t *accepted_class,
                                       uint32_t *raw_result, int32_t *exposure_index);

// The mode voted from the thirty stored classes, newer ones weighing more:
// 1 or 2 when that class leads by more than 6 and is also the newest, else 3
// (also for NULL).
ZO_KVO_API uint8_t update_flicker_reduction_mode(ae_persistent_record *record);

#ifdef __cplusplus
}

#include "ae/ae_flicker_detection.h"

namespace zo {

// A mains class or mode: 50 or 60 Hz.
inline bool is_mains_mode(uint32_t mode) {
    return mode == flicker_mode_50hz || mode == flicker_mode_60hz;
}

// The decision fields of the first instance as a new AE state starts them.
void start_flicker_decision(flicker_detection_state *state);

// What the AE run knows of the frame and of itself when it decides the
// flicker mode of an automatic run.
struct flicker_decision_input {
    uint32_t frame_time_us = 0;
    uint32_t exposure_count = 0;          // the frame's exposures
    uint32_t shortest_exposure_time = 0;  // us, of the frame's exposures
    uint32_t largest_total_exposure = 0;  // of the frame's exposures
    uint64_t frame_id = 0;
    bool stable_face = false;
    bool faces_present = false;
    bool tone_handover = false;   // the tone module's AE byte (gtm_exchange)
    bool alternating = false;     // the alternating two-exposure mode
    bool keep_detecting = false;  // feature bit 5: detect after a class is accepted
    uint16_t default_flicker_mode = flicker_none;  // of the tuning, used while none is accepted
};

// The debouncing of one raw result (1, 2 or 3) of the estimate, which used
// exposure `exposure_index`: a 50 or 60 Hz result repeated often enough, with
// no latch and no unstable face, becomes the accepted class
// (*accepted_class), enters the stored history and empties the median filter
// of that exposure's detector. Returns the accepted result, or 3.
uint32_t accept_flicker_result(flicker_detection_state *state, uint32_t result,
                               int32_t exposure_index, const flicker_decision_input &in,
                               uint32_t *accepted_class, ae_persistent_record *record);

// The decision step of an automatic run: the applied flicker mode (1, 2 or
// 3). Runs the detector on the frame when the exposures allow it; with a
// class accepted and feature bit 5 clear it keeps that class.
uint32_t decide_flicker_mode(flicker_detection_state *state, const flicker_frame_statistics &frame,
                             const flicker_decision_input &in, uint32_t *accepted_class,
                             ae_persistent_record *record);

}  // namespace zo
#endif
