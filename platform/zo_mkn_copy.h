// The copy of a record's data, twice a record in a batch. Most of a frame's
// records hold a few values, for which the C library's copy costs more in
// its call and choice of method than in the copy itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zo {

inline void mkn_copy(void *to, const void *from, size_t bytes) {
    auto *d = static_cast<uint8_t *>(to);
    const auto *s = static_cast<const uint8_t *>(from);
    // Two copies of a fixed size that overlap in the middle cover the range.
    if (bytes >= 8 && bytes <= 16) {
        std::memcpy(d, s, 8);
        std::memcpy(d + bytes - 8, s + bytes - 8, 8);
    } else if (bytes >= 4 && bytes < 8) {
        std::memcpy(d, s, 4);
        std::memcpy(d + bytes - 4, s + bytes - 4, 4);
    } else if (bytes > 16 && bytes <= 32) {
        std::memcpy(d, s, 16);
        std::memcpy(d + bytes - 16, s + bytes - 16, 16);
    } else if (bytes) {
        std::memcpy(d, s, bytes);
    }
}

}  // namespace zo
