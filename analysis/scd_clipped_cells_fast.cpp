// The clipped flags 32 cells at a time, eight cells a step: two loads hold
// the eight cells' 40 bytes (toolkit/rgbs_cell_lanes.h), each byte
// less its least flagged value less one, saturated, is non-zero where it
// flags its cell (the level for a channel, 1 for the pixel count); each
// byte joined with the next, one shuffle puts a cell's five answers in the
// four bytes of its lane. Narrowing with saturation keeps a non-zero lane
// non-zero, so 32 lanes become 32 bytes in three steps and a permutation.
// The baseline form and the last cells test a cell at a time, without a
// branch.
#include <algorithm>
#include <array>
#include <cstddef>

#include "analysis/scd_clipped_cells.h"
#include "toolkit/rgbs_cell_lanes.h"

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
static_assert(sizeof(rgbs_cell) == 5 && offsetof(rgbs_cell, saturation) == 4);

// Byte j of a load that starts `shift` bytes into a cell: the least value
// that flags it, less one (the pixel count flags from 1, a channel from the
// clipped level). Both halves of a register load alike.
constexpr std::array<uint8_t, 32> below_flagged(uint32_t shift) {
    std::array<uint8_t, 32> t{};
    for (uint32_t j = 0; j < 32; ++j)
        t[j] = (j % 16 + shift) % sizeof(rgbs_cell) == offsetof(rgbs_cell, saturation)
                   ? uint8_t(0)
                   : uint8_t(scd_clipped_level - 1);
    return t;
}

alignas(32) constexpr std::array<uint8_t, 32> k_below_at_cell = below_flagged(0);
alignas(32) constexpr std::array<uint8_t, 32> k_below_past_four = below_flagged(4);

[[gnu::always_inline]] ZO_KVO_TARGET_AVX2 inline __m256i load_constant(
    const std::array<uint8_t, 32> &bytes) {
    return _mm256_load_si256(reinterpret_cast<const __m256i *>(bytes.data()));
}

// Each byte's answer joined with the next one's: four bytes from a cell's
// first hold all five of its answers.
[[gnu::always_inline]] ZO_KVO_TARGET_AVX2 inline __m256i joined(__m256i v, __m256i below) {
    const __m256i over = _mm256_subs_epu8(v, below);
    return _mm256_or_si256(over, _mm256_srli_si256(over, 1));
}

// Eight cells (40 bytes) as eight lanes, non-zero where the cell is
// clipped.
[[gnu::always_inline]] ZO_KVO_TARGET_AVX2 inline __m256i eight_flags(const uint8_t *bytes) {
    const rgbs_lanes::eight_loads loads = rgbs_lanes::load_eight(bytes);
    return rgbs_lanes::first_four(joined(loads.at_first, load_constant(k_below_at_cell)),
                                  joined(loads.at_fourth, load_constant(k_below_past_four)));
}

// Thirty-two cells from their 160 bytes.
ZO_KVO_TARGET_AVX2 inline void mark_thirty_two(const uint8_t *bytes, uint8_t *clipped) {
    const __m256i a = eight_flags(bytes), b = eight_flags(bytes + 40), c = eight_flags(bytes + 80),
                  d = eight_flags(bytes + 120);
    // Bytes of cells 0-3, 8-11, 16-19, 24-27, then 4-7, 12-15, 20-23,
    // 28-31, four to a 32-bit lane, put back in order.
    const __m256i narrowed = _mm256_packs_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
    const __m256i ordered =
        _mm256_permutevar8x32_epi32(narrowed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(clipped),
                        _mm256_min_epu8(ordered, _mm256_set1_epi8(1)));
}

ZO_KVO_TARGET_AVX2 void mark_avx2(const rgbs_grid &grid, uint8_t *clipped) {
    const size_t n = size_t(grid.width) * grid.height;
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(grid.cells);
    size_t k = 0;
    for (; k + 32 <= n; k += 32) mark_thirty_two(bytes + 5 * k, clipped + k);
    mark_cells(grid.cells, k, n, clipped);
}
#endif

}  // namespace

void scd_mark_clipped_fast(const rgbs_grid &grid, uint8_t *clipped) {
    scd_mark_clipped.fast()(grid, clipped);
}

ZO_KVO_KERNEL_FAMILY(scd_mark_clipped, scd_mark_clipped_plain, mark);

}  // namespace zo
