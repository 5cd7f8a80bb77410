// The shading-removed RGBS grids of a frame, beyond their getter: a caller
// that needs only to know that a grid can be had leaves its division to the
// first reader. Until then the slot's shading copy must not change, so that
// the grid comes out as it would have come at once: whatever resizes or
// replaces the copy of a frame that stays first divides the waiting grids.
#pragma once

#include <cstdint>

#include "analysis/atbx_state.h"

// Whether atbx_get_uncorrected_grid would give exposure e's grid now, with
// the shading copy brought to the grid's size as it would; the division waits
// for the first request. The grid's size into width and height when given.
// Mutex 9 of the frame cache.
bool atbx_uncorrected_grid_ready(atbx_frame *frame, uint32_t exposure_index,
                                 uint16_t *width = nullptr, uint16_t *height = nullptr);

// Divides every waiting grid of the slot's frame. The caller holds the
// slot's mutex 9 (intake holds them all) or serialises against every run.
void atbx_finish_uncorrected_grids(atbx_frame_storage &slot);
