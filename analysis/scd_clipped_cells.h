// The clipped flag of every cell of an RGBS grid (1: a channel or a pixel of
// the cell clipped), in the plain cell-by-cell form and a fast one with the
// same flags.
#pragma once

#include <cstdint>

#include "toolkit/kernel_dispatch.h"
#include "zo_kvo.h"

namespace zo {

// A channel at this level or above clipped: its light is at least this
// much, but how much more is unknown.
inline constexpr uint8_t scd_clipped_level = 254;

void scd_mark_clipped_plain(const rgbs_grid &grid, uint8_t *clipped);
void scd_mark_clipped_fast(const rgbs_grid &grid, uint8_t *clipped);

// The form the kernels run.
extern kernel::family<decltype(&scd_mark_clipped_plain)> scd_mark_clipped;

}  // namespace zo
