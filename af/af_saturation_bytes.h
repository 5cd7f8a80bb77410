// The saturation bytes of eight RGBS cells in AVX2: three loads within the
// cells' 40 bytes, shuffled into place and widened to 32-bit lanes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "toolkit/kernel_dispatch.h"
#include "zo_kvo.h"

#if ZO_KVO_KERNEL_AVX2
#include <immintrin.h>

namespace zo {

// Cell k's saturation is byte 5k + 4 of eight cells' 40 bytes: 4, 9, 14 of
// the first load (bytes 0-15), 19, 24, 29 of the second (16-31) and 34, 39 of
// the third (24-39), three loads that end within the eighth cell.
struct saturation_shuffles {
    __m128i first, second, third;
};

ZO_KVO_TARGET_AVX2 inline saturation_shuffles make_saturation_shuffles() {
    static_assert(sizeof(rgbs_cell) == 5 && offsetof(rgbs_cell, saturation) == 4);
    return {_mm_setr_epi8(4, 9, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1),
            _mm_setr_epi8(-1, -1, -1, 3, 8, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1),
            _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 10, 15, -1, -1, -1, -1, -1, -1, -1, -1)};
}

// The saturation bytes of the eight cells at `at`, each shuffled into its
// place, widened to 32 bits.
ZO_KVO_TARGET_AVX2 inline void load_saturation(const rgbs_cell *at, const saturation_shuffles &k,
                                               __m256i &out) {
    const auto *bytes = reinterpret_cast<const uint8_t *>(at);
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + 16));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + 24));
    const __m128i picked =
        _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, k.first), _mm_shuffle_epi8(b, k.second)),
                     _mm_shuffle_epi8(d, k.third));
    out = _mm256_cvtepu8_epi32(picked);
}

}  // namespace zo

#endif
