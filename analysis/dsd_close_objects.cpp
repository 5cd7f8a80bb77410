// Close objects in the AF edge map: a rectangular object very close to the
// lens (0x800), or a regular edge pattern over an even background with a
// narrow brightness histogram (0x80), in a still frame without faces.
#include <algorithm>
#include <limits>

#include "analysis/dsd_config.h"
#include "analysis/dsd_detectors.h"

void dsd_fill_edge_map(const af_grid &af, uint8_t *edge_map) {
    const uint32_t w = af.width, h = af.height;
    const int32_t *v = af.filter_response_1;
    int64_t lo = std::numeric_limits<int64_t>::max();
    int64_t hi = std::numeric_limits<int64_t>::min();
    for (uint32_t r = 1; r + 1 < h; ++r)
        for (uint32_t c = 1; c + 1 < w; ++c) {
            lo = std::min<int64_t>(lo, v[r * w + c]);
            hi = std::max<int64_t>(hi, v[r * w + c]);
        }
    if (lo == hi) {
        if (lo == 0) hi = 1;
        lo = 0;
    }
    // The responses span the whole 32-bit range: the products are 64-bit.
    for (uint32_t r = 0; r < h; ++r)
        for (uint32_t c = 0; c < w; ++c) {
            const bool border = r == 0 || c == 0 || r + 1 == h || c + 1 == w;
            edge_map[r * w + c] =
                border ? 0 : static_cast<uint8_t>((v[r * w + c] - lo) * 255 / (hi - lo));
        }
}

void dsd_threshold_edges(const uint8_t *edge_map, uint32_t cells, uint8_t above, uint8_t *mask) {
    for (uint32_t i = 0; i < cells; ++i) mask[i] = edge_map[i] > above ? 1 : 0;
}

std::optional<int32_t> dsd_detect_close_objects(dsd_state &dsd, const dsd_frame_facts &frame,
                                                const af_results *af, uint32_t enabled_modes) {
    if (!af || !frame.has_frame()) return std::nullopt;
    const uint32_t exposure = frame.default_exposure();
    const dsd_exposure_grids grids = frame.grids(exposure);
    if (!grids.af || !grids.rgbs || !dsd.work || !frame.faces().empty()) return std::nullopt;
    const std::optional<uint8_t> motion = frame.contrast_motion();
    if (!motion || *motion > dsd_config::close_contrast_motion_max) return std::nullopt;
    const uint32_t d = af->focus_distance_mm;
    const af_grid &grid = *grids.af;
    const uint32_t cells = uint32_t{grid.width} * grid.height;
    if (d > dsd_config::close_distance_max_mm || grid.width < dsd_config::close_af_side_min ||
        grid.height < dsd_config::close_af_side_min || cells > dsd.work->cells)
        return std::nullopt;

    dsd_work &work = *dsd.work;
    dsd_fill_edge_map(grid, work.edge_map);
    if (d <= dsd_config::rectangle_distance_max_mm &&
        (enabled_modes & dsd_mode_rectangular_object)) {
        dsd_threshold_edges(work.edge_map, cells, dsd_config::rectangle_edge_above, work.edge_mask);
        const pa_results_v1 *pa = frame.pa();
        // The frame analysis has corrected the cells under the frame's own
        // colour results, which are the ones the test corrects them with.
        if (pa && dsd_rectangular_object(
                      work.edge_mask, grid.height, grid.width, grids.rgbs, pa->color_gains, pa,
                      &work, frame.corrected_levels(exposure, pa->color_gains, pa->ccm)))
            return dsd_mode_rectangular_object;
    }
    if (enabled_modes & dsd_mode_edge_pattern) {
        dsd_threshold_edges(work.edge_map, cells, dsd_config::pattern_edge_above, work.edge_mask);
        const bool pattern = dsd_edge_pattern_test(work.edge_map, grid.height, grid.width,
                                                   grids.rgbs, work.edge_mask) != 0;
        const auto p = frame.percentiles(exposure);
        if (!p) return std::nullopt;
        // Differences as unsigned: a percentile below the lower one wraps.
        const uint32_t upper_spread = static_cast<uint32_t>(p->p95 - p->p50);
        const uint32_t spread = static_cast<uint32_t>(p->p95 - p->p05);
        if (pattern && upper_spread <= dsd_config::pattern_upper_spread_max &&
            spread > dsd_config::pattern_spread_above)
            return dsd_mode_edge_pattern;
    }
    return std::nullopt;
}
