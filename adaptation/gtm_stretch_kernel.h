// The black-to-white stretch of the curve's entries, as the plain reference
// and a fast form that gives the same bits.
#pragma once

#include <cstdint>
#include "toolkit/kernel_dispatch.h"

namespace zo {

// lut[i] = clamp((i / 2047 - black) / span, 0, 1) for i in [first, end), NaN
// giving 0; first <= end <= 2048.
void gtm_stretch_entries_plain(float black, float span, uint32_t first, uint32_t end, float *lut);
void gtm_stretch_entries_fast(float black, float span, uint32_t first, uint32_t end, float *lut);

// The form the kernels run.
extern kernel::family<decltype(&gtm_stretch_entries_plain)> gtm_stretch_entries;

}  // namespace zo
