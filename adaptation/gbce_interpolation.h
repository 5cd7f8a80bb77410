// The Q10 interpolation and the integer ramps of GBCE's curves and measures.
#pragma once

#include <cstdint>

namespace zo {

// Table value at Q10 position p (1024 = one entry), rounded: a position on an
// entry boundary takes the entry to its right fully, so position 1024 k reads
// entry k; position 0 reads entry 0. Needs entry (p - 1) / 1024 + 1.
inline uint32_t gbce_q10_sample(const uint16_t *table, uint32_t p) {
    uint32_t i = 0, f = 0;
    if (p > 0) {
        i = (p - 1) >> 10;
        f = p - 1024 * i;
    }
    return ((1024 - f) * table[i] + f * table[i + 1] + 512) >> 10;
}

// Q10 step that walks `length` entries over `span` + 1 output entries.
inline uint32_t gbce_q10_step(uint32_t length, uint32_t span) {
    return static_cast<uint32_t>((uint64_t{length} - 1) * 1024 / span);
}

// a at or below k0, b at or above k1, in 64 steps between.
inline int64_t gbce_ramp(int64_t a, int64_t b, int64_t x, int64_t k0, int64_t k1) {
    if (x <= k0) return a;
    if (x >= k1) return b;
    return (64 * a + ((x - k0) * 64 / (k1 - k0)) * (b - a)) >> 6;
}

}  // namespace zo
