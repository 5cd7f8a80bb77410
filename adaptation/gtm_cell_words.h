// Eight statistics cells' four channel bytes with AVX2, each cell's in a
// 32-bit word of its own (Gr in the low byte, then R, B and Gb), for the
// kernels that read cells eight at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "toolkit/kernel_dispatch.h"
#include "zo_kvo.h"

#if ZO_KVO_KERNEL_AVX2
#include <immintrin.h>

namespace zo {

// The 40 bytes of the eight cells at `at` come as 16-byte loads from the
// first and the fifth byte of each four cells, all inside the eight.
[[gnu::always_inline]] inline ZO_KVO_TARGET_AVX2 __m256i gtm_cell_words(const uint8_t *at) {
    static_assert(sizeof(rgbs_cell) == 5 && offsetof(rgbs_cell, gr) == 0 &&
                  offsetof(rgbs_cell, r) == 1 && offsetof(rgbs_cell, b) == 2 &&
                  offsetof(rgbs_cell, gb) == 3);
    const __m256i from_first =
        _mm256_setr_epi8(0, 1, 2, 3, 5, 6, 7, 8, 10, 11, 12, 13, -1, -1, -1, -1, 0, 1, 2, 3, 5, 6,
                         7, 8, 10, 11, 12, 13, -1, -1, -1, -1);
    const __m256i from_fifth =
        _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 11, 12, 13, 14, -1, -1, -1,
                         -1, -1, -1, -1, -1, -1, -1, -1, -1, 11, 12, 13, 14);
    const __m256i first = _mm256_loadu2_m128i(reinterpret_cast<const __m128i *>(at + 20),
                                              reinterpret_cast<const __m128i *>(at));
    const __m256i fifth = _mm256_loadu2_m128i(reinterpret_cast<const __m128i *>(at + 24),
                                              reinterpret_cast<const __m128i *>(at + 4));
    return _mm256_or_si256(_mm256_shuffle_epi8(first, from_first),
                           _mm256_shuffle_epi8(fifth, from_fifth));
}

// The four channels of eight cells, each in a lane of its own.
struct gtm_cell_channels {
    __m256i gr, r, b, gb;
};

[[gnu::always_inline]] inline ZO_KVO_TARGET_AVX2 void gtm_split_cell_words(const uint8_t *at,
                                                                           gtm_cell_channels &out) {
    const __m256i byte = _mm256_set1_epi32(0xff);
    const __m256i w = gtm_cell_words(at);
    out.gr = _mm256_and_si256(w, byte);
    out.r = _mm256_and_si256(_mm256_srli_epi32(w, 8), byte);
    out.b = _mm256_and_si256(_mm256_srli_epi32(w, 16), byte);
    out.gb = _mm256_srli_epi32(w, 24);
}

}  // namespace zo
#endif
