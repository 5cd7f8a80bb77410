// Auto focus's debug records in the caller's makernote.
#pragma once

#include <cstdint>

#include "af/af_state.h"

namespace zo {

// The tuned infinity and 100-mm positions in the caller's units.
void write_creation_records(af_state &af);

// The region grid as laid over the AF grid.
void write_layout_records(af_state &af, const af_grid &grid, bool face_enlarged);

// 1 while a lost face still holds the window; the record goes when the face
// window is not looked at.
void write_face_window_state(af_state &af, uint8_t holding);
void delete_face_window_state(af_state &af);

// The 24-frame rings and the peak state's per-region records.
void write_debug_records(af_state &af, bool has_fv2);

// The next lens position, its focus distance and the scene-change multiplier.
void write_run_records(af_state &af);

}  // namespace zo
