// Size limit shared by the fixed-point resamplers: a size shifted by 16 and any
// position accumulated along it must fit 32 bits.
#pragma once

#include <cstdint>

#include "toolkit/saturating_cast.h"

namespace zo::resize {

constexpr int64_t kMaxSize = 32767;

inline bool size_ok(int64_t size, int64_t min) {
    return size >= min && size <= kMaxSize;
}

}  // namespace zo::resize

namespace zo::resize {

// A value that does not fit a 16-bit output element takes the nearer end of the
// range (NaN gives 0) instead of keeping its low bits; the fraction is truncated.
inline uint16_t saturate_u16(float v) {
    return saturating_trunc<uint16_t>(v);
}

}  // namespace zo::resize
