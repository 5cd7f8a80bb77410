// The depth regions' statistics: the sub-grid's cells sorted by defocus, each
// region's robust confidence-weighted means over bands of its cumulative
// confidence, and the estimate a region gives.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "af/af_depth.h"
#include "af/af_depth_region_walk.h"
#include "af/af_depth_regions.h"
#include "toolkit/kernel_dispatch.h"

namespace zo {

namespace {

constexpr float max_region_confidence = 0.8f;

using region_cells = depth_region_cells;

float value_at(const region_cells &c, float position) {
    const float at = std::clamp(position, 0.0f, float(c.m - 1));
    const uint32_t i = static_cast<uint32_t>(at);
    const uint32_t j = std::min(i + 1, c.m - 1);
    const float f = at - float(i);
    return float(c.value[i]) * (1.0f - f) + float(c.value[j]) * f;
}

int32_t value_at_index(const region_cells &c, float position) {
    const int32_t i = static_cast<int32_t>(position);
    return c.value[std::clamp<int32_t>(i, 0, int32_t(c.m) - 1)];
}

double ratio(double numerator, double denominator) {
    return denominator != 0.0 ? numerator / denominator : 0.0;
}

// A region laid over two subjects at different depths (a small card before a
// far wall) has its sure cells in two groups, the nearer first in the sorted
// order, parted by a defocus gap wider than the grid's noise; cells that
// straddle the card's edge read between the two. Its band then averages the
// two depths and proposes neither, and its target leans further towards the
// far one by its band's end. The nearer depth is the subject a camera
// focuses on, so when the region's sure cells hold at least a quarter of its
// confidence and part into two groups, each holding at least a quarter of
// theirs, the region's means are taken over the nearer group alone, over its
// own band from 15 % to 57 % of its confidence (the cells at the card's edge,
// still sure, read a little of the wall).
void take_nearer_depth(const region_cells &c, const depth_region_walk &w, float gap,
                       depth_region &out) {
    const int64_t total = w.total, sure = w.sure;
    if (sure == 0 || 4 * sure < total) return;
    // near: the confidence of the sure cells before the gap.
    int64_t near = 0;
    int32_t previous = 0;
    bool parted = false;
    for (uint32_t j = 0; j < c.m && !parted; ++j) {
        const int64_t cj = c.confidence[j];
        if (cj < int64_t{depth_sure_cell}) continue;
        parted = near > 0 && float(int64_t{previous} - c.value[j]) > gap && 4 * near >= sure &&
                 4 * near <= 3 * sure;
        if (parted) break;
        near += cj;
        previous = c.value[j];
    }
    if (!parted) return;
    const double from = 0.15 * double(near), to = 0.57 * double(near);
    double before = 0.0, band_sum = 0.0, band_weight = 0.0;
    int32_t band_end = c.value[0];
    for (uint32_t j = 0; j < c.m && before < to; ++j) {
        const double cj = c.confidence[j];
        if (cj < depth_sure_cell) continue;
        const double inside = std::min(before + cj, to) - std::max(before, from);
        if (inside > 0.0) {
            band_sum += double(c.value[j]) * inside;
            band_weight += inside;
        }
        band_end = c.value[j];
        before += cj;
    }
    const float mean = float(ratio(band_sum, band_weight)) * out.confidence;
    out.band_mean = out.high_confidence_mean = out.top_mean = mean;
    out.value_band_end = band_end;
}

// gap: the defocus that parts two depths in a region; 0 takes each region as
// one depth. A region of no cells reads nothing.
void analyze_region(const region_cells &c, depth_region &out, float gap) {
    out.cells = c.m;
    if (c.m == 0) {
        out.confidence = out.saturation = 0.0f;
        out.median = out.band_mean = out.band_centre_value = out.top_mean = 0.0f;
        out.high_confidence_mean = 0.0f;
        out.value_15 = out.value_band_end = out.count_42 = 0;
        out.position_15 = out.band_centre = out.position_band_end = 0.0f;
        return;
    }
    // m: the region's cells, walked against the marks t15, t42 and t57: 15,
    // 42 and 57 % of their full confidence.
    const uint32_t m = c.m;
    const depth_region_walk w = depth_walk_region(c);
    const int64_t t15 = w.t15, t42 = w.t42, t57 = w.t57;
    const uint32_t count_42 = w.count_42;
    const int64_t total = w.total;
    double band_sum = w.band_sum, band_weight = w.band_weight;
    float position_15 = w.position_15, position_band_end = w.position_band_end;

    // A region sure enough of more than its band reaches into the rest of
    // its cells, up to the mark S - t15.
    if (total > t57 && count_42 + 1 < m) {
        const int64_t mark = total - t15;
        // The summed confidence up to the cell that crosses t42: the top's.
        int64_t running = w.top_weight;
        const int64_t rest = running - t42;
        band_sum += double(c.value[count_42]) * double(rest);
        band_weight += double(rest);
        position_band_end = float(count_42 + 1);
        for (uint32_t j = count_42 + 1; running < mark && j + 1 < m; ++j) {
            const int64_t cj = c.confidence[j];
            if (running + cj <= mark) {
                band_sum += double(c.value[j]) * double(cj);
                band_weight += double(cj);
                position_band_end += 1.0f;
                running += cj;
            } else {
                const double f = double(mark - running) / double(cj);
                band_sum += double(c.value[j]) * double(cj) * f;
                band_weight += double(cj) * f;
                position_band_end += float(f);
                running = mark;
            }
        }
    }

    out.count_42 = static_cast<int32_t>(count_42);
    out.position_15 = position_15;
    out.position_band_end = position_band_end;
    out.value_15 = value_at_index(c, position_15);
    out.value_band_end = value_at_index(c, position_band_end);
    const float confidence =
        std::min(max_region_confidence, float(double(total) / (255.0 * double(m))));
    out.confidence = confidence;
    out.saturation = float(double(c.saturation) / (255.0 * double(m)));
    out.median = value_at(c, float(m - 1) / 2.0f);
    out.high_confidence_mean = float(ratio(w.high_sum, w.high_weight)) * confidence;
    out.top_mean = float(ratio(w.top_sum, double(w.top_weight))) * confidence;
    out.band_mean = float(ratio(band_sum, band_weight)) * confidence;
    if (count_42 < m) {
        out.band_centre = position_15 + (position_band_end - position_15) / 2.0f;
        out.band_centre_value = value_at(c, out.band_centre);
        const float limit = float(value_at_index(c, position_15));
        out.top_mean = std::min(out.top_mean, limit);
        out.high_confidence_mean = std::min(out.high_confidence_mean, limit);
    } else {
        out.band_centre = float(m - 1) / 2.0f;
        out.band_centre_value = out.median;
    }
    if (gap > 0.0f) take_nearer_depth(c, w, gap, out);
}

// The sub-grid's shape is one this search's arrays hold.
bool layout_fits(const af_depth_layout &d) {
    return d.cell_count != 0 && d.window_cells != 0 && d.column_step != 0 && d.row_step != 0 &&
           d.window_columns <= d.columns && d.window_rows <= d.rows &&
           uint32_t{d.columns} * d.rows == d.cell_count && d.cell_count <= af_depth_max_cells &&
           uint32_t{d.window_columns} * d.window_rows == d.window_cells;
}

}  // namespace

float depth_disagreement(const focus_range &range) {
    return 0.03f * float(int64_t{range.lens_positions[7]} - range.lens_positions[1]);
}

}  // namespace zo

extern "C" uint16_t analyze_depth_grid(af_window *window, depth_statistics *current,
                                       depth_statistics *scratch, af_depth_search *search) {
    using namespace zo;
    if (!window || !current || !scratch || !search) return 0;
    const af_depth_layout &d = window->depth;
    if (!layout_fits(d)) {
        search->region_count = 0;
        search->window_columns_used = search->window_rows_used = 0;
        return 0;
    }
    const uint32_t n = d.cell_count;
    depth_sort_cells(current->cells, n, scratch->cells);

    // Each cell's place and values in the sorted order, looked up once for all
    // the regions that scan it; a cell of no valid index lies in no region.
    depth_sorted_cell sorted[af_depth_max_cells];
    const depth_cell *by_value = scratch->cells;
    const int32_t *row = current->row, *column = current->column;
    const int32_t *saturation = current->saturation;
    const uint8_t *confidence = current->confidence;
    for (uint32_t j = 0; j < n; ++j) {
        const int32_t k = by_value[j].index;
        if (k < 0 || uint32_t(k) >= n) {
            sorted[j] = {UINT32_MAX, UINT32_MAX, 0, 0, 0};
            continue;
        }
        sorted[j] = {uint32_t(row[k]), uint32_t(column[k]), by_value[j].value, confidence[k],
                     saturation[k]};
    }

    // Each region's statistics as its cells are gathered, positions row by
    // row: at most as many as the search holds.
    struct regions_of {
        af_depth_search *search;
        uint32_t count;
    } into{search, 0};
    const depth_region_sink sink{[](void *context, const depth_region_cells &cells) {
                                     auto &to = *static_cast<regions_of *>(context);
                                     analyze_region(cells, to.search->regions[to.count],
                                                    to.search->two_depth_gap);
                                     ++to.count;
                                 },
                                 &into};
    const uint32_t region_rows = depth_gather_regions(sorted, n, d, sink);
    const uint32_t count = into.count;
    search->region_count = count;
    search->window_rows_used = count ? region_rows : 0;
    search->window_columns_used = region_rows ? count / region_rows : 0;
    return static_cast<uint16_t>(count);
}

extern "C" uint32_t get_defocus_result(const depth_region *region, uint16_t cells,
                                       const focus_range *range, const float *depth_values,
                                       float *defocus, float *weight) {
    float x = 0.0f, w = -0.99999994f;
    uint32_t status = depth_status_none;
    if (region && range && depth_values && cells != 0) {
        const float d = region->confidence - 0.42f;
        if (d >= 0.15f)
            w = 1.000005f;
        else if (d > 0.0f)
            w = 6.6667f * d;
        else if (d > -0.3f)
            w = 3.333333f * d;
        const float estimate = region->band_mean * w + (1.0f - w) * region->high_confidence_mean;
        const int32_t m = cells;
        const float spread = zo::depth_disagreement(*range);
        const float hcm = float(static_cast<int32_t>(region->high_confidence_mean));
        if (region->count_42 < m) {
            status = depth_status_confident;
            x = estimate;
        } else if (m <= static_cast<int32_t>(region->position_15)) {
        } else if (std::fabs(float(region->value_15)) > spread && std::fabs(hcm) > spread &&
                   (region->value_15 < 0) != (hcm < 0.0f)) {
        } else if (region->confidence > depth_values[2]) {
            status = depth_status_weak;
            x = estimate;
        }
    }
    if (defocus) *defocus = x;
    if (weight) *weight = w;
    return status;
}
