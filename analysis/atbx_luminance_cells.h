// The per-cell luma of an exposure's RGBS grid, (Gr + R + B + Gb) / 4, built
// into the luminance buffer of the frame's own slot.
#pragma once

#include "analysis/atbx_state.h"

// The grid, row-major with the RGBS grid's width and height, or NULL when the
// exposure has no RGBS grid or it has no cells.
const uint8_t *atbx_build_luminance_grid(atbx_frame &frame, uint32_t exposure_index);
