// Overlapping regions' sums from column sums: the rows of each band of
// regions are added column by column (loops over a row's cells that the
// compiler vectorises), and each region then adds the columns it spans.
// Integer sums do not depend on their order. Each column keeps its maximum
// with the first row that reaches it, and a region's maximum is the one of
// its columns' with the lowest row, then the leftmost column: the cell the
// plain pass, row by row, ends on with its strict comparison.
#include <algorithm>
#include <array>
#include <cstddef>

#include "af/af_region_sums_kernel.h"
#include "toolkit/kernel_dispatch.h"

#if ZO_KVO_KERNEL_AVX2
#include <immintrin.h>
#endif

namespace zo {

namespace {

constexpr int32_t saturated_cell = 100;
constexpr uint32_t max_columns = 256;

// One band's sums and maxima per column of the pass.
struct column_sums {
    alignas(32) std::array<int64_t, max_columns> fv1;
    alignas(32) std::array<int64_t, max_columns> fv2;
    alignas(32) std::array<int32_t, max_columns> saturation;
    alignas(32) std::array<int32_t, max_columns> luma;
    alignas(32) std::array<int32_t, max_columns> unsaturated_luma;
    alignas(32) std::array<int32_t, max_columns> unsaturated_cells;
    alignas(32) std::array<int32_t, max_columns> max_saturation;
    alignas(32) std::array<int32_t, max_columns> max_saturation_row;
    alignas(32) std::array<int32_t, max_columns> max_luma;
    alignas(32) std::array<int32_t, max_columns> max_luma_row;
};

using saturation_row = std::array<int32_t, max_columns>;

ZO_KVO_KERNEL_BODY void take_saturation(const rgbs_cell *cells, uint32_t n, saturation_row &sat) {
    for (uint32_t c = 0; c < n; ++c) sat[c] = cells[c].saturation;
}

#if ZO_KVO_KERNEL_AVX2
// Eight cells at a time: their 40 bytes in three loads that end within the
// eighth cell, each saturation byte shuffled into its place and widened.
ZO_KVO_TARGET_AVX2 inline void take_saturation_avx2(const rgbs_cell *cells, uint32_t n,
                                                    saturation_row &sat) {
    static_assert(sizeof(rgbs_cell) == 5 && offsetof(rgbs_cell, saturation) == 4);
    const auto *bytes = reinterpret_cast<const uint8_t *>(cells);
    // Cell k's saturation is byte 5k + 4: 4, 9, 14 of the first load (bytes
    // 0-15), 19, 24, 29 of the second (16-31) and 34, 39 of the third (24-39).
    const __m128i first =
        _mm_setr_epi8(4, 9, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i second =
        _mm_setr_epi8(-1, -1, -1, 3, 8, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i third =
        _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 10, 15, -1, -1, -1, -1, -1, -1, -1, -1);
    uint32_t c = 0;
    for (; c + 8 <= n; c += 8) {
        const uint8_t *at = bytes + size_t{5} * c;
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + 16));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + 24));
        const __m128i picked =
            _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, first), _mm_shuffle_epi8(b, second)),
                         _mm_shuffle_epi8(d, third));
        _mm256_store_si256(reinterpret_cast<__m256i *>(sat.data() + c),
                           _mm256_cvtepu8_epi32(picked));
    }
    for (; c < n; ++c) sat[c] = cells[c].saturation;
}
#endif

template <bool SecondFilter, bool Avx2>
ZO_KVO_KERNEL_BODY void add_row(const af_overlap_pass &p, size_t line, int32_t row, uint32_t n,
                                column_sums &s) {
    alignas(32) saturation_row sat;
#if ZO_KVO_KERNEL_AVX2
    if constexpr (Avx2)
        take_saturation_avx2(p.cells + line, n, sat);
    else
#endif
        take_saturation(p.cells + line, n, sat);
    const int32_t *fv1 = p.fv1 + line;
    const int32_t *fv2 = p.fv2 + (SecondFilter ? line : 0);
    const uint8_t *luma = p.luma + line;
    for (uint32_t c = 0; c < n; ++c) {
        s.fv1[c] += fv1[c];
        if constexpr (SecondFilter) s.fv2[c] += fv2[c];
        const int32_t st = sat[c];
        const int32_t l = luma[c];
        s.saturation[c] += st;
        s.luma[c] += l;
        const int32_t unsaturated = st < saturated_cell ? 1 : 0;
        s.unsaturated_luma[c] += unsaturated ? l : 0;
        s.unsaturated_cells[c] += unsaturated;
        const bool higher_saturation = st > s.max_saturation[c];
        s.max_saturation[c] = higher_saturation ? st : s.max_saturation[c];
        s.max_saturation_row[c] = higher_saturation ? row : s.max_saturation_row[c];
        const bool higher_luma = l > s.max_luma[c];
        s.max_luma[c] = higher_luma ? l : s.max_luma[c];
        s.max_luma_row[c] = higher_luma ? row : s.max_luma_row[c];
    }
}

// The first cell, row by row, of columns [first, last) at the highest of
// their maxima; false when no maximum is above 0 (the plain pass's maximum
// then stays at its cleared 0).
ZO_KVO_KERNEL_BODY bool first_at_maximum(const std::array<int32_t, max_columns> &maximum,
                                         const std::array<int32_t, max_columns> &row,
                                         uint32_t first, uint32_t last, int32_t &value,
                                         int32_t &at_row, uint32_t &at_column) {
    value = 0;
    for (uint32_t c = first; c < last; ++c) {
        if (maximum[c] > value || (maximum[c] == value && value > 0 && row[c] < at_row)) {
            value = maximum[c];
            at_row = row[c];
            at_column = c;
        }
    }
    return value > 0;
}

template <bool SecondFilter, bool Avx2>
ZO_KVO_KERNEL_BODY void accumulate(const af_overlap_pass &p, af_work_block &work,
                                   af_region_statistics &rs) {
    const uint32_t rw = p.region_width;
    const uint32_t n = p.cols_end;
    column_sums s;
    for (uint32_t top = 0, bottom; top < p.rows_end; top = bottom) {
        bottom = uint32_t(std::min<uint64_t>(p.rows_end, uint64_t{top} + p.region_height));
        const uint32_t row_base = (top / p.region_height) * p.columns;
        std::fill_n(s.fv1.data(), n, int64_t{0});
        std::fill_n(s.fv2.data(), n, int64_t{0});
        for (auto *a : {&s.saturation, &s.luma, &s.unsaturated_luma, &s.unsaturated_cells,
                        &s.max_saturation, &s.max_saturation_row, &s.max_luma, &s.max_luma_row})
            std::fill_n(a->data(), n, 0);
        for (uint32_t r = top; r < bottom; ++r)
            add_row<SecondFilter, Avx2>(p, size_t{p.origin_y + r} * p.grid_width + p.origin_x,
                                        int32_t(r), n, s);
        // Region k spans its own block and the next; the last also every
        // block past it.
        for (uint32_t k = 0; k < p.columns; ++k) {
            const uint32_t first = uint32_t(std::min<uint64_t>(uint64_t{k} * rw, n));
            const uint32_t last =
                k + 1 < p.columns ? uint32_t(std::min<uint64_t>((uint64_t{k} + 2) * rw, n)) : n;
            if (first >= last) continue;
            const uint32_t region = row_base + k;
            int64_t fv1 = 0, fv2 = 0, saturation = 0, luma = 0, unsaturated_luma = 0,
                    unsaturated_cells = 0;
            for (uint32_t c = first; c < last; ++c) {
                fv1 += s.fv1[c];
                if constexpr (SecondFilter) fv2 += s.fv2[c];
                saturation += s.saturation[c];
                luma += s.luma[c];
                unsaturated_luma += s.unsaturated_luma[c];
                unsaturated_cells += s.unsaturated_cells[c];
            }
            work.fv1_sum[region] += fv1;
            if constexpr (SecondFilter) work.fv2_sum[region] += fv2;
            work.saturation_sum[region] += saturation;
            work.luma_sum[region] += luma;
            work.unsaturated_luma_sum[region] += unsaturated_luma;
            work.unsaturated_cells_sum[region] += unsaturated_cells;
            int32_t value = 0, row = 0;
            uint32_t column = 0;
            if (first_at_maximum(s.max_saturation, s.max_saturation_row, first, last, value, row,
                                 column) &&
                value > rs.max_saturation[region]) {
                const size_t cell =
                    size_t{p.origin_y + uint32_t(row)} * p.grid_width + p.origin_x + column;
                rs.max_saturation[region] = value;
                rs.luma_at_max_saturation[region] = p.luma[cell];
            }
            if (first_at_maximum(s.max_luma, s.max_luma_row, first, last, value, row, column) &&
                value > rs.max_luma[region]) {
                const size_t cell =
                    size_t{p.origin_y + uint32_t(row)} * p.grid_width + p.origin_x + column;
                rs.max_luma[region] = value;
                rs.saturation_at_max_luma[region] = p.cells[cell].saturation;
                rs.fv1_at_max_luma[region] = p.fv1[cell];
            }
        }
    }
}

template <bool Avx2>
ZO_KVO_KERNEL_BODY void accumulate_body(const af_overlap_pass &p, af_work_block &work,
                                        af_region_statistics &rs) {
    if (p.fv2)
        accumulate<true, Avx2>(p, work, rs);
    else
        accumulate<false, Avx2>(p, work, rs);
}

// The kernel dispatch's two forms by hand: the AVX2 one takes the saturation
// bytes by gathers.
void accumulate_baseline(const af_overlap_pass &p, af_work_block &work, af_region_statistics &rs) {
    accumulate_body<false>(p, work, rs);
}

#if ZO_KVO_KERNEL_AVX2
ZO_KVO_TARGET_AVX2 void accumulate_avx2(const af_overlap_pass &p, af_work_block &work,
                                        af_region_statistics &rs) {
    accumulate_body<true>(p, work, rs);
}
#endif

}  // namespace

bool af_overlap_fast_applies(const af_overlap_pass &p, uint32_t region_count) {
    if (!p.cells || !p.luma || p.region_width == 0 || p.region_height == 0 || p.columns == 0 ||
        p.cols_end > max_columns)
        return false;
    if (p.rows_end == 0 || p.cols_end == 0) return true;
    // The plain pass clamps a region index past the last region; the fast one
    // never needs to.
    const uint64_t last_row_block = (p.rows_end - 1) / p.region_height;
    return (last_row_block + 1) * p.columns <= std::max<uint64_t>(region_count, 1);
}

void af_accumulate_overlapped_fast(const af_overlap_pass &p, af_work_block &work,
                                   af_region_statistics &rs) {
    ZO_KVO_KERNEL_PICK(accumulate)(p, work, rs);
}

}  // namespace zo
