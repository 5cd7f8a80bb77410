// Eight RGBS cells (40 bytes) in AVX2 registers, one cell to a 32-bit lane,
// for the kernels that test cells eight at a time: each half of a register
// holds four cells; one load from a half's first cell holds its first three
// cells, one from four bytes later its fourth (at bytes 11 .. 15 there).
// Every load lies within the eight cells.
#pragma once

#include "toolkit/kernel_dispatch.h"

#if ZO_KVO_KERNEL_AVX2
#include <immintrin.h>

namespace zo::rgbs_lanes {

struct eight_loads {
    __m256i at_first, at_fourth;
};

[[gnu::always_inline]] ZO_KVO_TARGET_AVX2 inline eight_loads load_eight(const void *cells) {
    const char *base = static_cast<const char *>(cells);
    return {_mm256_loadu2_m128i(reinterpret_cast<const __m128i *>(base + 20),
                                reinterpret_cast<const __m128i *>(base)),
            _mm256_loadu2_m128i(reinterpret_cast<const __m128i *>(base + 24),
                                reinterpret_cast<const __m128i *>(base + 4))};
}

inline constexpr char shuffle_zero = -128;

// The shuffles that put each cell's first four bytes in its lane: of the
// load at the first cell for cells 0 .. 2 of each half, of the other for the
// fourth; or'ed together.
[[gnu::always_inline]] ZO_KVO_TARGET_AVX2 inline __m256i first_three_bytes() {
    constexpr char z = shuffle_zero;
    return _mm256_setr_epi8(0, 1, 2, 3, 5, 6, 7, 8, 10, 11, 12, 13, z, z, z, z, 0, 1, 2, 3, 5, 6, 7,
                            8, 10, 11, 12, 13, z, z, z, z);
}

[[gnu::always_inline]] ZO_KVO_TARGET_AVX2 inline __m256i fourth_bytes() {
    constexpr char z = shuffle_zero;
    return _mm256_setr_epi8(z, z, z, z, z, z, z, z, z, z, z, z, 11, 12, 13, 14, z, z, z, z, z, z, z,
                            z, z, z, z, z, 11, 12, 13, 14);
}

// Each cell's first four bytes, as the two loads (or bytes computed from
// them in place) hold them, in its lane.
[[gnu::always_inline]] ZO_KVO_TARGET_AVX2 inline __m256i first_four(__m256i at_first,
                                                                    __m256i at_fourth) {
    return _mm256_or_si256(_mm256_shuffle_epi8(at_first, first_three_bytes()),
                           _mm256_shuffle_epi8(at_fourth, fourth_bytes()));
}

}  // namespace zo::rgbs_lanes

#endif
