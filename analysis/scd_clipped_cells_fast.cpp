// The clipped flags 32 cells at a time: each of the cells' 160 bytes is
// compared with the least value that flags it (the level for a channel, 1
// for the pixel count), and each cell's five answers are gathered out of
// the loads by byte shuffles and joined. The baseline form and the last
// cells test a cell at a time, without a branch.
#include <algorithm>
#include <array>
#include <cstddef>

#include "analysis/atbx_colour_chunks.h"
#include "analysis/scd_clipped_cells.h"

namespace zo {

namespace {

ZO_KVO_KERNEL_BODY void mark_cells(const rgbs_cell *cells, size_t from, size_t n,
                                   uint8_t *clipped) {
    for (size_t k = from; k < n; ++k) {
        const rgbs_cell &c = cells[k];
        const uint8_t top = std::max(std::max(c.gr, c.r), std::max(c.b, c.gb));
        clipped[k] = uint8_t(uint32_t(c.saturation != 0) | uint32_t(top >= scd_clipped_level));
    }
}

void mark_baseline(const rgbs_grid &grid, uint8_t *clipped) {
    mark_cells(grid.cells, 0, size_t(grid.width) * grid.height, clipped);
}

#if ZO_KVO_KERNEL_AVX2
// Byte j of load q of sixteen cells: the least value that flags it.
constexpr std::array<uint8_t, 16> least_flagged(uint32_t q) {
    std::array<uint8_t, 16> t{};
    for (uint32_t j = 0; j < 16; ++j)
        t[j] = (16 * q + j) % sizeof(rgbs_cell) == offsetof(rgbs_cell, saturation)
                   ? uint8_t(1)
                   : scd_clipped_level;
    return t;
}

constexpr std::array<std::array<uint8_t, 16>, 5> k_least = {
    least_flagged(0), least_flagged(1), least_flagged(2), least_flagged(3), least_flagged(4)};

// Thirty-two cells from their 160 bytes: five loads of sixteen bytes for the
// first sixteen cells in the low lanes, five for the next sixteen in the high
// lanes, where the same shuffles take the same bytes.
ZO_KVO_TARGET_AVX2 inline void mark_thirty_two(const uint8_t *bytes, const __m256i (&least)[5],
                                               const __m256i (&gather)[5][5], uint8_t *clipped) {
    __m256i flagged[5];
    for (int q = 0; q < 5; ++q) {
        const __m256i b =
            _mm256_loadu2_m128i(reinterpret_cast<const __m128i *>(bytes + 5 * 16 + 16 * q),
                                reinterpret_cast<const __m128i *>(bytes + 16 * q));
        flagged[q] = _mm256_cmpeq_epi8(_mm256_max_epu8(b, least[q]), b);
    }
    __m256i any = _mm256_setzero_si256();
    for (int o = 0; o < 5; ++o)
        for (int q = 0; q < 5; ++q)
            any = _mm256_or_si256(any, _mm256_shuffle_epi8(flagged[q], gather[o][q]));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(clipped),
                        _mm256_and_si256(any, _mm256_set1_epi8(1)));
}

template <uint32_t O>
ZO_KVO_TARGET_AVX2 inline void gather_of(__m256i (&gather)[5]) {
    for (int q = 0; q < 5; ++q)
        gather[q] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(
            atbx_chunks::split_detail::channel_masks<O>[size_t(q)].data())));
}

ZO_KVO_TARGET_AVX2 void mark_avx2(const rgbs_grid &grid, uint8_t *clipped) {
    static_assert(sizeof(rgbs_cell) == 5 && offsetof(rgbs_cell, saturation) == 4);
    const size_t n = size_t(grid.width) * grid.height;
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(grid.cells);
    __m256i least[5], gather[5][5];
    for (int q = 0; q < 5; ++q)
        least[q] = _mm256_broadcastsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(k_least[size_t(q)].data())));
    gather_of<0>(gather[0]);
    gather_of<1>(gather[1]);
    gather_of<2>(gather[2]);
    gather_of<3>(gather[3]);
    gather_of<4>(gather[4]);
    size_t k = 0;
    for (; k + 32 <= n; k += 32) mark_thirty_two(bytes + 5 * k, least, gather, clipped + k);
    mark_cells(grid.cells, k, n, clipped);
}
#endif

}  // namespace

void scd_mark_clipped_fast(const rgbs_grid &grid, uint8_t *clipped) {
    scd_mark_clipped.fast()(grid, clipped);
}

ZO_KVO_KERNEL_FAMILY(scd_mark_clipped, scd_mark_clipped_plain, mark);

}  // namespace zo
