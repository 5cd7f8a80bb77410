// A depth region's walk over its cells in descending defocus: the sums of
// their confidence against the marks at 15 and 42 % of the region's full
// confidence, and the confidence-weighted sums of their defocus that the
// region's means are made of. The plain form walks the cells once as the
// marks read; the fast form sums in integers, which give the same sums.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "af/af_depth_regions.h"
#include "toolkit/kernel_dispatch.h"

namespace zo {

// A cell sure enough to count in a region's means of high confidence.
inline constexpr uint32_t depth_high_confidence_cell = 50;
// A cell as sure as a region's confidence can count (0.8 of the full 255):
// only such cells are trusted to tell two depths apart.
inline constexpr uint32_t depth_sure_cell = 204;

struct depth_region_walk {
    // 15, 42 and 57 % of the region's full confidence.
    int64_t t15, t42, t57;
    // Cells whose summed confidence stays below t15 and t42.
    uint32_t nb, count_42;
    // Every cell's confidence, and that of the sure cells.
    int64_t total, sure;
    // The cells of more than depth_high_confidence_cell.
    double high_sum, high_weight;
    // The cells up to the one that crosses t42, and their summed confidence.
    double top_sum;
    int64_t top_weight;
    // The band between the two marks.
    double band_sum, band_weight;
    // Where the summed confidence crosses t15 and t42, in cells; m where it
    // does not.
    float position_15, position_band_end;
};

// A cell's share of the band between the marks t15 and t42, given the summed
// confidence of the cells before it: whole where it lies between them, else
// the part of its confidence between them, truncated.
inline void depth_band_share(int64_t before, int64_t cj, double vj, int64_t t15, int64_t t42,
                             double &sum, double &weight) {
    const int64_t inside = std::min(before + cj, t42) - std::max(before, t15);
    if (inside > 0 && inside == cj) {
        // A cell wholly between the marks: its fraction is exactly 1, and both
        // products are whole numbers (exact, or beyond 2^53, where every
        // double is one), which the truncation keeps.
        sum += vj * double(cj);
        weight += double(cj);
    } else if (inside > 0 && cj > 0) {
        const double fraction = double(inside) / double(cj);
        sum += std::trunc(vj * double(cj) * fraction);
        weight += std::trunc(double(cj) * fraction);
    }
}

// The marks of a region of m cells, its sums at none and its positions at m.
depth_region_walk depth_region_walk_start(uint32_t m);

// The plain walk: each cell in turn, its share of the band as the marks
// read it.
depth_region_walk depth_walk_region_plain(const depth_region_cells &cells);

// The family's fast forms sum whole cells in integers, exact as the plain
// form's doubles are (a byte's confidence times a defocus is below 2^39, and
// the sub-grid's cells sum it below 2^53), and walk the cells crossing the
// marks as the plain form walks them.
extern kernel::family<decltype(&depth_walk_region_plain)> depth_walk_region;

}  // namespace zo
