// Size limit shared by the fixed-point resamplers: a size shifted by 16 and any
// position accumulated along it must fit 32 bits.
#pragma once

#include <cstdint>

namespace zo::resize {

constexpr int64_t kMaxSize = 32767;

inline bool size_ok(int64_t size, int64_t min) {
    return size >= min && size <= kMaxSize;
}

}  // namespace zo::resize
