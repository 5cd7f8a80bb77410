// Edge pattern: three parallel scan lines across the dominant edge direction
// of the centre cross the same number of edges, and the flat cells between
// the edges are evenly bright.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "analysis/dsd_detectors.h"

namespace {

constexpr int32_t margin = 5;      // cells left out at each side when sampling
constexpr int32_t scan_start = 4;  // first position a scan line compares
constexpr uint8_t flat_edge_max = 9;
constexpr int32_t brightness_spread_max = 39;
constexpr float count_spread = 0.35f;

// Changes of the mask along a line of `length` positions, position p at
// mask[first + p * step], over the pairs 4|5 to length-7|length-6.
int32_t edge_changes(const uint8_t *mask, int64_t first, int64_t step, int32_t length) {
    int32_t changes = 0;
    for (int32_t p = scan_start; p + 6 < length; ++p)
        changes += mask[first + p * step] != mask[first + (p + 1) * step];
    return changes;
}

}  // namespace

extern "C" uint8_t dsd_edge_pattern_test(const uint8_t *edge_map, int32_t rows, int32_t cols,
                                         const rgbs_grid *rgbs, const uint8_t *edge_mask) {
    if (!edge_map || !edge_mask || !dsd_rgbs_usable(rgbs) || rows <= 0 || cols <= 0) return 0;
    const int32_t h = rows, w = cols;
    const int32_t r0 = h / 4, c0 = w / 4;
    auto at = [w](int32_t r, int32_t c) { return int64_t{r} * w + c; };

    int64_t max_row = 0, max_col = 0;
    for (int32_t r = r0; r < 3 * r0; ++r) {
        int64_t sum = 0;
        for (int32_t c = c0; c < 3 * c0; ++c) sum += edge_mask[at(r, c)];
        max_row = std::max(max_row, sum);
    }
    for (int32_t c = c0; c < 3 * c0; ++c) {
        int64_t sum = 0;
        for (int32_t r = r0; r < 3 * r0; ++r) sum += edge_mask[at(r, c)];
        max_col = std::max(max_col, sum);
    }
    // maxRow / (2 c0) >= maxCol / (2 r0), without dividing by an empty band.
    const bool rows_dominate = max_row * 2 * r0 >= max_col * 2 * c0;
    int32_t t[3];
    const int32_t length = rows_dominate ? h : w;
    for (int32_t k = 0; k < 3; ++k)
        t[k] = rows_dominate ? edge_changes(edge_mask, (k + 1) * c0, w, h)
                             : edge_changes(edge_mask, at((k + 1) * r0, 0), 1, w);

    bool flat_seen = false;
    int32_t darkest = 255, brightest = 0;
    if (h > 2 * margin && w > 2 * margin) {
        // Narrow grids would not advance the sparse rows.
        const int32_t step = std::max(1, (w - 2 * margin - 1) / 2);
        for (int32_t r = margin; r <= h - margin - 1; ++r) {
            const bool dense = r == margin || r == h / 2;
            for (int32_t c = margin; c < w - margin; c += dense ? 1 : step) {
                if (edge_map[at(r, c)] > flat_edge_max) continue;
                const int32_t luma = dsd_cell_luma(
                    dsd_rgbs_under(*rgbs, static_cast<uint32_t>(h), static_cast<uint32_t>(w),
                                   static_cast<uint32_t>(r), static_cast<uint32_t>(c)));
                flat_seen = true;
                darkest = std::min(darkest, luma);
                brightest = std::max(brightest, luma);
            }
        }
    }
    const float limit = count_spread * static_cast<float>(length);
    return static_cast<float>(std::abs(t[0] - t[1])) < limit &&
           static_cast<float>(std::abs(t[1] - t[2])) < limit && flat_seen &&
           brightest - darkest <= brightness_spread_max && (t[0] || t[1] || t[2]);
}
