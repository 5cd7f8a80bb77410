// The flicker detector's multi-frame check: the band measurements of the
// newest frames must agree on one half period before it counts.
#pragma once

#include <cstdint>

#include "ae/ae_flicker_state.h"

namespace zo {

struct flicker_check_outcome {
    float half_period = 0.0f;  // pooled over the accepted frames, rows; 0: none
    bool agreed = false;       // every frame checked took part and was accepted
    bool failed = false;       // a frame that took part was not accepted
    uint32_t accepted = 0;     // frames accepted; 0 after a failure
    uint32_t pooled_rise_count = 0;
    uint32_t pooled_fall_count = 0;
};

// Checks the newest frame (several exposures) or the newest three (one
// exposure), newest first, and stores the pooled half period as the current
// frame's combined period. A check that finds no frame to accept also forgets
// the band pattern seen before.
flicker_check_outcome flicker_check_frames(flicker_detection_instance &instance,
                                           bool several_exposures);

}  // namespace zo
