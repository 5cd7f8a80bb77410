// A region's cells are those of its rows and its columns: with each row's and
// column's cells held as bits of their sorted places, a region's are the bits
// both its rows and its columns hold, found a word at a time instead of by
// testing every cell for every region. Places are taken in ascending order,
// so every bin keeps the order the plain scan gives, and sums of integers are
// the same in any order.
#include <algorithm>
#include <bit>
#include <cstring>

#include "af/af_depth_regions.h"
#include "toolkit/kernel_dispatch.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zo {

namespace {

constexpr uint32_t mask_words = (af_depth_max_cells + 63) / 64;

// Sorted places as bits, place j at bit j % 64 of word j / 64.
struct place_mask {
    uint64_t word[mask_words];
};

// The places of the cells in lines [first, first + length) of one axis.
ZO_KVO_KERNEL_BODY place_mask lines_mask(const place_mask *line, uint32_t first, uint32_t length) {
    place_mask m{};
    for (uint32_t k = first; k < first + length; ++k)
        for (uint32_t w = 0; w < mask_words; ++w) m.word[w] |= line[k].word[w];
    return m;
}

ZO_KVO_KERNEL_BODY bool bin_body(const depth_sorted_cell *sorted, uint32_t n,
                                 const af_depth_layout &d, depth_region_bins &bins) {
    const uint32_t across = depth_region_positions(d.columns, d.window_columns, d.column_step);
    const uint32_t down = depth_region_positions(d.rows, d.window_rows, d.row_step);
    if (uint64_t{across} * down > af_depth_max_regions) return false;
    if (d.rows > af_depth_max_cells || d.columns > af_depth_max_cells || n > af_depth_max_cells)
        return false;
    // Each row's and column's cells as bits of their sorted places, set once
    // for all the regions; a region's cells are then the places in both its
    // rows and its columns, taken in ascending place: the sorted order.
    place_mask row_places[af_depth_max_cells], column_places[af_depth_max_cells];
    std::fill_n(row_places, d.rows, place_mask{});
    std::fill_n(column_places, d.columns, place_mask{});
    for (uint32_t j = 0; j < n; ++j) {
        const depth_sorted_cell &cell = sorted[j];
        // Past the sub-grid (or of no valid index): in no region.
        if (cell.row >= d.rows || cell.column >= d.columns) continue;
        row_places[cell.row].word[j / 64] |= uint64_t{1} << (j % 64);
        column_places[cell.column].word[j / 64] |= uint64_t{1} << (j % 64);
    }
    place_mask column_bands[af_depth_max_regions];
    for (uint32_t c = 0; c < across; ++c)
        column_bands[c] = lines_mask(column_places, c * d.column_step, d.window_columns);
    for (uint32_t r = 0; r < down; ++r) {
        const place_mask row_band = lines_mask(row_places, r * d.row_step, d.window_rows);
        for (uint32_t c = 0; c < across; ++c) {
            const uint32_t b = r * across + c;
            uint32_t m = 0;
            int64_t saturation = 0;
            for (uint32_t w = 0; w < mask_words; ++w) {
                for (uint64_t bits = row_band.word[w] & column_bands[c].word[w]; bits != 0;
                     bits &= bits - 1) {
                    if (m == depth_region_bins::capacity) return false;
                    const depth_sorted_cell &cell =
                        sorted[w * 64 + uint32_t(std::countr_zero(bits))];
                    bins.value[b][m] = cell.value;
                    bins.confidence[b][m] = cell.confidence;
                    saturation += cell.saturation;
                    ++m;
                }
            }
            bins.m[b] = m;
            bins.saturation[b] = saturation;
        }
    }
    return true;
}

ZO_KVO_KERNEL_VARIANTS(bool, bin,
                       (const depth_sorted_cell *sorted, uint32_t n, const af_depth_layout &d,
                        depth_region_bins &bins),
                       (sorted, n, d, bins))

ZO_KVO_KERNEL_FAST_ENTRY(bin);

// Each bucket's count replaced by the counts before it. Eight buckets at a
// time where SSE2 is there: their running sums in three shifted additions,
// the sum of the buckets before them added.
void bucket_starts(uint16_t (&start)[256], uint32_t buckets) {
    uint32_t b = 0;
    uint16_t at = 0;
#if defined(__SSE2__)
    __m128i before = _mm_setzero_si128();
    for (; b + 8 <= buckets; b += 8) {
        const __m128i count = _mm_loadu_si128(reinterpret_cast<const __m128i *>(start + b));
        __m128i running = _mm_add_epi16(count, _mm_slli_si128(count, 2));
        running = _mm_add_epi16(running, _mm_slli_si128(running, 4));
        running = _mm_add_epi16(running, _mm_slli_si128(running, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(start + b),
                         _mm_add_epi16(before, _mm_sub_epi16(running, count)));
        const __m128i last = _mm_shufflehi_epi16(running, 0xff);
        before = _mm_add_epi16(before, _mm_unpackhi_epi64(last, last));
    }
    at = uint16_t(_mm_cvtsi128_si32(before));
#endif
    for (; b < buckets; ++b) {
        const uint16_t count = start[b];
        start[b] = at;
        at = uint16_t(at + count);
    }
}

}  // namespace

// Cells whose indices ascend are in the comparison sort's order of equal
// values already, so a stable sort by value alone gives its order: a radix
// sort on each cell's distance below the highest value, in as few digits of
// at most 8 bits as that distance's width needs (the sub-grid's defocus spans
// a few hundred lens positions: two passes of under 256 buckets), with no
// comparison to mispredict.
bool depth_sort_cells_radix(const depth_cell *from, uint32_t n, depth_cell *to) {
    if (n > af_depth_max_cells) return false;
    if (n == 0) return true;
    int32_t lowest = from[0].value, highest = from[0].value;
    for (uint32_t j = 1; j < n; ++j) {
        if (from[j].index <= from[j - 1].index) return false;
        lowest = std::min(lowest, from[j].value);
        highest = std::max(highest, from[j].value);
    }
    // The distance below the highest value fits 32 bits, and unsigned
    // subtraction gives it exactly.
    const uint32_t top = uint32_t(highest);
    const uint32_t bits = uint32_t(std::bit_width(top - uint32_t(lowest)));
    if (bits == 0) {
        std::memcpy(to, from, size_t{n} * sizeof(depth_cell));
        return true;
    }
    const uint32_t passes = (bits + 7) / 8;
    const uint32_t digit = (bits + passes - 1) / passes;
    const uint32_t buckets = 1u << digit;
    depth_cell spare[af_depth_max_cells];
    const depth_cell *source = from;
    for (uint32_t pass = 0; pass < passes; ++pass) {
        // The last pass writes into to.
        depth_cell *target = (passes - 1 - pass) % 2 == 0 ? to : spare;
        const uint32_t shift = pass * digit;
        uint16_t start[256] = {};
        for (uint32_t j = 0; j < n; ++j)
            ++start[((top - uint32_t(source[j].value)) >> shift) & (buckets - 1)];
        bucket_starts(start, buckets);
        for (uint32_t j = 0; j < n; ++j)
            target[start[((top - uint32_t(source[j].value)) >> shift) & (buckets - 1)]++] =
                source[j];
        source = target;
    }
    return true;
}

void depth_sort_cells_fast(const depth_cell *from, uint32_t n, depth_cell *to) {
    if (!depth_sort_cells_radix(from, n, to)) depth_sort_cells_plain(from, n, to);
}

ZO_KVO_KERNEL_TABLE_ENTRY(depth_sort_cells, depth_sort_cells_plain, depth_sort_cells_fast,
                          depth_sort_cells_fast);

bool depth_bin_regions_fast(const depth_sorted_cell *sorted, uint32_t n, const af_depth_layout &d,
                            depth_region_bins &bins) {
    if (d.window_rows == 0 || d.window_columns == 0 || d.row_step == 0 || d.column_step == 0)
        return false;
    return ZO_KVO_KERNEL_CHOSEN(bin)(sorted, n, d, bins);
}

uint32_t depth_gather_regions_fast(const depth_sorted_cell *sorted, uint32_t n,
                                   const af_depth_layout &d, const depth_region_sink &sink) {
    depth_region_bins bins;
    if (!depth_bin_regions_fast(sorted, n, d, bins))
        return depth_gather_regions_plain(sorted, n, d, sink);
    // At most as many positions as regions: the plain scan's limit is never
    // reached.
    const uint32_t across = depth_region_positions(d.columns, d.window_columns, d.column_step);
    const uint32_t down = depth_region_positions(d.rows, d.window_rows, d.row_step);
    for (uint32_t b = 0; b < across * down; ++b)
        sink.take(sink.context, {bins.value[b], bins.confidence[b], bins.m[b], bins.saturation[b]});
    return down;
}

ZO_KVO_KERNEL_TABLE_ENTRY(depth_gather_regions, depth_gather_regions_plain,
                          depth_gather_regions_fast, depth_gather_regions_fast);

}  // namespace zo
