// Source indices of the nearest-neighbour scalers, shared by the plain and the
// fast forms so that both take the same source pixels.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace zo::nearest {

// The 16.16 step exceeds the exact ratio by up to one unit, so a large
// enlargement can step onto the source size itself; the index is clamped.
inline size_t index_at(uint64_t position, uint32_t size) {
    return size_t(std::min<uint64_t>(position >> 16, size - 1));
}

// Source index of 1-based output position c: the pixel under the right (lower)
// edge of its footprint. A position on a whole number m belongs to pixel m - 1;
// the inexact form also takes positions up to 0.0001 above m there, absorbing
// the rounding of the float ratio.
inline size_t edge_index(uint32_t c, float ratio, bool exact, uint32_t size) {
    const float f = float(c) * ratio;
    uint32_t t = uint32_t(f);
    const float frac = f - float(t);
    if ((exact ? frac == 0.0f : frac < 0.0001f) && f >= 1.0f) --t;
    return std::min<uint32_t>(t, size - 1);
}

}  // namespace zo::nearest
