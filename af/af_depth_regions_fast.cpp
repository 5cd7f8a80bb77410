// A sorted cell lies in the regions whose starts along each axis are the
// multiples of the step within a window's length before it: a few of them,
// found by division instead of by testing every region. Cells are handed out
// in the sorted order, so every bin keeps the order the plain scan gives, and
// sums of integers are the same in any order.
#include <algorithm>
#include <bit>
#include <cstring>

#include "af/af_depth_regions.h"
#include "toolkit/kernel_dispatch.h"

namespace zo {

namespace {

// The positions [first, last) along one axis whose region holds place at.
ZO_KVO_KERNEL_BODY void holders(uint32_t at, uint32_t window, uint32_t step, uint32_t positions,
                                uint32_t &first, uint32_t &last) {
    first = at + 1 > window ? (at + 1 - window + step - 1) / step : 0;
    last = std::min(at / step + 1, positions);
}

ZO_KVO_KERNEL_BODY bool bin_body(const depth_sorted_cell *sorted, uint32_t n,
                                 const af_depth_layout &d, depth_region_bins &bins) {
    const uint32_t across = depth_region_positions(d.columns, d.window_columns, d.column_step);
    const uint32_t down = depth_region_positions(d.rows, d.window_rows, d.row_step);
    if (uint64_t{across} * down > af_depth_max_regions) return false;
    const uint32_t count = across * down;
    std::fill_n(bins.m, count, 0u);
    std::fill_n(bins.saturation, count, int64_t{0});
    // The holders of every row and column, found once for all the cells.
    uint8_t row_first[af_depth_max_cells], row_last[af_depth_max_cells];
    uint8_t column_first[af_depth_max_cells], column_last[af_depth_max_cells];
    if (d.rows > af_depth_max_cells || d.columns > af_depth_max_cells) return false;
    for (uint32_t r = 0; r < d.rows; ++r) {
        uint32_t first, last;
        holders(r, d.window_rows, d.row_step, down, first, last);
        row_first[r] = uint8_t(first);
        row_last[r] = uint8_t(last);
    }
    for (uint32_t c = 0; c < d.columns; ++c) {
        uint32_t first, last;
        holders(c, d.window_columns, d.column_step, across, first, last);
        column_first[c] = uint8_t(first);
        column_last[c] = uint8_t(last);
    }
    for (uint32_t j = 0; j < n; ++j) {
        const depth_sorted_cell &cell = sorted[j];
        // Past the sub-grid (or of no valid index): in no region.
        if (cell.row >= d.rows || cell.column >= d.columns) continue;
        const uint32_t c_first = column_first[cell.column], c_last = column_last[cell.column];
        for (uint32_t r = row_first[cell.row]; r < row_last[cell.row]; ++r) {
            for (uint32_t c = c_first; c < c_last; ++c) {
                const uint32_t b = r * across + c;
                const uint32_t m = bins.m[b];
                if (m == depth_region_bins::capacity) return false;
                bins.value[b][m] = cell.value;
                bins.confidence[b][m] = cell.confidence;
                bins.saturation[b] += cell.saturation;
                bins.m[b] = m + 1;
            }
        }
    }
    return true;
}

ZO_KVO_KERNEL_VARIANTS(bool, bin,
                       (const depth_sorted_cell *sorted, uint32_t n, const af_depth_layout &d,
                        depth_region_bins &bins),
                       (sorted, n, d, bins))

}  // namespace

// Cells whose indices ascend are in the comparison sort's order of equal
// values already, so a stable sort by value alone gives its order: a radix
// sort on each cell's distance below the highest value, in as few digits of
// at most 8 bits as that distance's width needs (the sub-grid's defocus spans
// a few hundred lens positions: two passes of under 256 buckets), with no
// comparison to mispredict.
bool depth_sort_cells_fast(const depth_cell *from, uint32_t n, depth_cell *to) {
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
        uint16_t at = 0;
        for (uint32_t b = 0; b < buckets; ++b) {
            const uint16_t count = start[b];
            start[b] = at;
            at = uint16_t(at + count);
        }
        for (uint32_t j = 0; j < n; ++j)
            target[start[((top - uint32_t(source[j].value)) >> shift) & (buckets - 1)]++] =
                source[j];
        source = target;
    }
    return true;
}

bool depth_bin_regions_fast(const depth_sorted_cell *sorted, uint32_t n, const af_depth_layout &d,
                            depth_region_bins &bins) {
    if (d.window_rows == 0 || d.window_columns == 0 || d.row_step == 0 || d.column_step == 0)
        return false;
    return ZO_KVO_KERNEL_PICK(bin)(sorted, n, d, bins);
}

}  // namespace zo
