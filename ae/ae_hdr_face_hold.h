// The face hold of a multi-exposure run, after the plan is metered.
#pragma once

#include "ae/ae_run_context.h"

namespace zo {

// Keeps the frame's face-hold byte while a held face is out of sight and the
// scene stays as it was; true when the hold ends (the caller ends it), which
// a changed scene, a pre-flash, manual exposure input or, without a hold,
// the face detector's exit delay passing since the last face does.
bool ae_hdr_face_hold(ae_run_context &run);

// Publishes the frame's face-hold byte in AE's record of the frame; nothing
// without a toolbox frame.
void ae_publish_face_hold(const frame_view &f, uint8_t hold);

}  // namespace zo
