// Overlapping regions' sums from column sums: the rows of each band of
// regions are added column by column (in AVX2 eight columns at a time through
// the band's rows, elsewhere loops over a row's cells that the compiler
// vectorises), and each region then adds the columns it spans.
// Integer sums do not depend on their order. Each column keeps its maximum
// with the first row that reaches it, and a region's maximum is the one of
// its columns' with the lowest row, then the leftmost column: the cell the
// plain pass, row by row, ends on with its strict comparison.
#include <algorithm>
#include <array>
#include <cstddef>

#include "af/af_region_sums_kernel.h"
#include "af/af_saturation_bytes.h"
#include "toolkit/kernel_dispatch.h"

#if ZO_KVO_KERNEL_AVX2
#include <immintrin.h>
#endif

namespace zo {

namespace {

constexpr int32_t saturated_cell = 100;
constexpr uint32_t max_columns = 256;
constexpr uint32_t max_rows = 0x10000;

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

ZO_KVO_KERNEL_BODY void take_saturation(const rgbs_cell *cells, uint32_t from, uint32_t n,
                                        saturation_row &sat) {
    for (uint32_t c = from; c < n; ++c) sat[c] = cells[c].saturation;
}

#if ZO_KVO_KERNEL_AVX2
// A band's rows over its n columns, eight columns at a time: each column's
// sums and maxima stay in registers through the band's rows (the row-by-row
// form loads and stores all ten of them for every cell) and are stored once.
// The same additions and strict comparisons, row by row, as the row-by-row
// form. Columns past the last whole eight are taken by an eight ending at
// the last column, which works out some columns again (the same values)
// instead of reading past the pass; returns the columns done, none when the
// pass has fewer than eight.
// Columns [c, c + 8) of a band's rows.
template <bool SecondFilter>
[[gnu::always_inline]] ZO_KVO_TARGET_AVX2 inline void add_eight_columns_avx2(
    const af_overlap_pass &p, uint32_t top, uint32_t bottom, uint32_t c,
    const saturation_shuffles &k, column_sums &s) {
    const __m256i saturated = _mm256_set1_epi32(saturated_cell);
    __m256i fv1_low = _mm256_setzero_si256(), fv1_high = _mm256_setzero_si256();
    __m256i fv2_low = _mm256_setzero_si256(), fv2_high = _mm256_setzero_si256();
    __m256i saturation = _mm256_setzero_si256(), luma = _mm256_setzero_si256();
    __m256i unsaturated_luma = _mm256_setzero_si256();
    __m256i unsaturated_cells = _mm256_setzero_si256();
    // Each column's maximum and its row in one key, the maximum above the
    // row counted down from 0xffff (the pass's rows are fewer than 2^16):
    // the highest key is the first row, row by row, at the highest value,
    // the one the strict comparison keeps. No vector blend is needed.
    __m256i saturation_key = _mm256_setzero_si256(), luma_key = saturation_key;
    __m256i row_key = _mm256_set1_epi32(int32_t(0xffffu - top));
    const __m256i one = _mm256_set1_epi32(1);
    for (uint32_t r = top; r < bottom; ++r, row_key = _mm256_sub_epi32(row_key, one)) {
        const size_t at = size_t{p.origin_y + r} * p.grid_width + p.origin_x + c;
        // Each half widened straight from memory.
        const auto *f1 = reinterpret_cast<const __m128i *>(p.fv1 + at);
        fv1_low = _mm256_add_epi64(fv1_low, _mm256_cvtepi32_epi64(_mm_loadu_si128(f1)));
        fv1_high = _mm256_add_epi64(fv1_high, _mm256_cvtepi32_epi64(_mm_loadu_si128(f1 + 1)));
        if constexpr (SecondFilter) {
            const auto *f2 = reinterpret_cast<const __m128i *>(p.fv2 + at);
            fv2_low = _mm256_add_epi64(fv2_low, _mm256_cvtepi32_epi64(_mm_loadu_si128(f2)));
            fv2_high = _mm256_add_epi64(fv2_high, _mm256_cvtepi32_epi64(_mm_loadu_si128(f2 + 1)));
        }
        __m256i st;
        load_saturation(p.cells + at, k, st);
        const __m256i l =
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p.luma + at)));
        saturation = _mm256_add_epi32(saturation, st);
        luma = _mm256_add_epi32(luma, l);
        const __m256i unsaturated = _mm256_cmpgt_epi32(saturated, st);
        unsaturated_luma = _mm256_add_epi32(unsaturated_luma, _mm256_and_si256(unsaturated, l));
        unsaturated_cells = _mm256_sub_epi32(unsaturated_cells, unsaturated);
        saturation_key =
            _mm256_max_epi32(saturation_key, _mm256_or_si256(_mm256_slli_epi32(st, 16), row_key));
        luma_key = _mm256_max_epi32(luma_key, _mm256_or_si256(_mm256_slli_epi32(l, 16), row_key));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(s.fv1.data() + c), fv1_low);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(s.fv1.data() + c + 4), fv1_high);
    if constexpr (SecondFilter) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(s.fv2.data() + c), fv2_low);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(s.fv2.data() + c + 4), fv2_high);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(s.saturation.data() + c), saturation);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(s.luma.data() + c), luma);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(s.unsaturated_luma.data() + c),
                        unsaturated_luma);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(s.unsaturated_cells.data() + c),
                        unsaturated_cells);
    // A maximum of 0 keeps a row its key ignores (maximum_key).
    const __m256i row_bits = _mm256_set1_epi32(0xffff);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(s.max_saturation.data() + c),
                        _mm256_srli_epi32(saturation_key, 16));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(s.max_saturation_row.data() + c),
                        _mm256_xor_si256(_mm256_and_si256(saturation_key, row_bits), row_bits));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(s.max_luma.data() + c),
                        _mm256_srli_epi32(luma_key, 16));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(s.max_luma_row.data() + c),
                        _mm256_xor_si256(_mm256_and_si256(luma_key, row_bits), row_bits));
}

template <bool SecondFilter>
ZO_KVO_TARGET_AVX2 inline uint32_t add_band_avx2(const af_overlap_pass &p, uint32_t top,
                                                 uint32_t bottom, uint32_t n, column_sums &s) {
    if (n < 8) return 0;
    const saturation_shuffles k = make_saturation_shuffles();
    const uint32_t whole = n / 8 * 8;
    for (uint32_t c = 0; c < whole; c += 8)
        add_eight_columns_avx2<SecondFilter>(p, top, bottom, c, k, s);
    if (whole < n) add_eight_columns_avx2<SecondFilter>(p, top, bottom, n - 8, k, s);
    return n;
}
#endif

// One row's cells of columns [from, n) into the band's column sums.
template <bool SecondFilter>
ZO_KVO_KERNEL_BODY void add_row(const af_overlap_pass &p, size_t line, int32_t row, uint32_t from,
                                uint32_t n, column_sums &s) {
    alignas(32) saturation_row sat;
    take_saturation(p.cells + line, from, n, sat);
    const int32_t *fv1 = p.fv1 + line;
    const int32_t *fv2 = p.fv2 + (SecondFilter ? line : 0);
    const uint8_t *luma = p.luma + line;
    for (uint32_t c = from; c < n; ++c) {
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

// A column's maximum (a byte) with its row and column in one key that orders
// as the plain pass's choice does: the higher maximum, then the lower row,
// then the column further left; 0 for a maximum of 0 (the plain pass's
// maximum then stays at its cleared 0). Rows below 2^16 and columns below 256
// fit.
ZO_KVO_KERNEL_BODY uint32_t maximum_key(int32_t maximum, int32_t row, uint32_t column) {
    return maximum > 0 ? uint32_t(maximum) << 24 | (0xffffu - uint32_t(row)) << 8 | (255u - column)
                       : 0u;
}

// The highest key of columns [first, last): the first cell, row by row, at
// the highest of their maxima.
ZO_KVO_KERNEL_BODY uint32_t highest_key(const std::array<uint32_t, max_columns> &key,
                                        uint32_t first, uint32_t last) {
    uint32_t best = 0;
    for (uint32_t c = first; c < last; ++c) best = std::max(best, key[c]);
    return best;
}

// The grid cell of a key's row and column.
ZO_KVO_KERNEL_BODY size_t key_cell(const af_overlap_pass &p, uint32_t key) {
    const uint32_t row = 0xffffu - ((key >> 8) & 0xffffu);
    const uint32_t column = 255u - (key & 255u);
    return size_t{p.origin_y + row} * p.grid_width + p.origin_x + column;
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
        uint32_t from = 0;
#if ZO_KVO_KERNEL_AVX2
        if constexpr (Avx2) from = add_band_avx2<SecondFilter>(p, top, bottom, n, s);
#endif
        for (uint32_t r = top; r < bottom; ++r)
            add_row<SecondFilter>(p, size_t{p.origin_y + r} * p.grid_width + p.origin_x, int32_t(r),
                                  from, n, s);
        alignas(32) std::array<uint32_t, max_columns> saturation_key, luma_key;
        for (uint32_t c = 0; c < n; ++c) {
            saturation_key[c] = maximum_key(s.max_saturation[c], s.max_saturation_row[c], c);
            luma_key[c] = maximum_key(s.max_luma[c], s.max_luma_row[c], c);
        }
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
            const uint32_t saturation_best = highest_key(saturation_key, first, last);
            if (int32_t(saturation_best >> 24) > rs.max_saturation[region]) {
                rs.max_saturation[region] = int32_t(saturation_best >> 24);
                rs.luma_at_max_saturation[region] = p.luma[key_cell(p, saturation_best)];
            }
            const uint32_t luma_best = highest_key(luma_key, first, last);
            if (int32_t(luma_best >> 24) > rs.max_luma[region]) {
                const size_t cell = key_cell(p, luma_best);
                rs.max_luma[region] = int32_t(luma_best >> 24);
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

// The kernel dispatch's two forms by hand: the AVX2 one keeps eight columns'
// sums in registers through a band.
void accumulate_baseline(const af_overlap_pass &p, af_work_block &work, af_region_statistics &rs) {
    accumulate_body<false>(p, work, rs);
}

#if ZO_KVO_KERNEL_AVX2
ZO_KVO_TARGET_AVX2 void accumulate_avx2(const af_overlap_pass &p, af_work_block &work,
                                        af_region_statistics &rs) {
    accumulate_body<true>(p, work, rs);
}
#endif

ZO_KVO_KERNEL_FAST_ENTRY(accumulate);

}  // namespace

bool af_overlap_fast_applies(const af_overlap_pass &p, uint32_t region_count) {
    // A maximum's row and column fit its key.
    if (!p.cells || !p.luma || p.region_width == 0 || p.region_height == 0 || p.columns == 0 ||
        p.cols_end > max_columns || p.rows_end > max_rows)
        return false;
    if (p.rows_end == 0 || p.cols_end == 0) return true;
    // The plain pass clamps a region index past the last region; the fast one
    // never needs to.
    const uint64_t last_row_block = (p.rows_end - 1) / p.region_height;
    return (last_row_block + 1) * p.columns <= std::max<uint64_t>(region_count, 1);
}

void af_accumulate_overlapped_fast(const af_overlap_pass &p, af_work_block &work,
                                   af_region_statistics &rs) {
    if (!af_overlap_fast_applies(p, p.last_region + 1))
        return af_accumulate_overlapped_plain(p, work, rs);
    ZO_KVO_KERNEL_CHOSEN(accumulate)(p, work, rs);
}

ZO_KVO_KERNEL_TABLE_ENTRY(af_accumulate_overlapped, af_accumulate_overlapped_plain,
                          af_accumulate_overlapped_fast, af_accumulate_overlapped_fast);

}  // namespace zo
