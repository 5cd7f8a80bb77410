// A still request's outcome, kept to what it measured: success only where the
// lens concludes at a peak its samples show above the measured noise on both
// sides (or at an end of the travel with the next sample below it), every
// request ended within its frames, and the outcome kept until the next one.
#pragma once

#include <cstdint>

#include "af/af_state.h"

namespace zo {

// The start of a frame: opens the log on a still request's first frame and
// closes it when the frame use changes. A new request opens it anew.
void af_still_request_begin(af_state &af, uint32_t frame_use, bool new_request);

// The log drives this frame: the request ended, or its search ended without
// evidence and the log goes on from its samples; the contrast search does not
// run.
bool af_still_request_owns(const af_state &af);

// The frame's step when the log drives: the sample, then the outcome or the
// next position.
void af_still_request_drive(af_state &af, int32_t p, bool measured);

// After the contrast search's frame: the sample, the frame counted, and the
// search's outcome taken, refused for want of evidence, or given at the
// frame limit.
void af_still_request_watch(af_state &af, int32_t p, bool measured);

// The in-focus shortcut of a still request stands where a success with
// evidence left the lens, and is then the request's outcome; false when the
// request must search.
bool af_still_request_keep_in_focus(af_state &af, int32_t p);

}  // namespace zo
