// Which rectangle the focus window takes each frame: the caller's, a face's
// or the default.
#pragma once

#include <cstdint>

#include "af/af_frame.h"
#include "af/af_state.h"

namespace zo {

// Faces of the frame that the window may follow, at most ten.
uint32_t usable_face_count(const face_state *faces);

// The caller's rectangle {x, y, width, height}, or NULL: a new rectangle
// becomes the window (and restarts the search in metering mode 1); none
// drops a user window.
void take_user_window(af_state &af, const af_focus_window *rect, uint32_t metering_mode);

// The face window while no user window is active: follows face 0 unless
// another face keeps the window where it is, and holds a lost face's window
// for the exit delay.
void take_face_window(af_state &af, const af_frame_view &view);

}  // namespace zo
