// Close objects in the AF edge map: a rectangular object very close to the
// lens (0x800), or a regular edge pattern over an even background with a
// narrow brightness histogram (0x80), in a still frame without faces.
#include <algorithm>
#include <cmath>
#include <limits>

#include "analysis/dsd_config.h"
#include "analysis/dsd_detectors.h"

namespace {

// The lens-shading gain under AF cell (r, c) of a grid of rows x cols: the
// light of the RGBS cells it covers with the shading corrected, over their
// light as the sensor saw it; 1 without both grids or light to divide by.
float shading_gain(const dsd_shading_grids &s, uint32_t rows, uint32_t cols, uint32_t r,
                   uint32_t c) {
    if (!s.corrected || !s.uncorrected || !s.corrected->cells || !s.uncorrected->cells ||
        s.corrected->width != s.uncorrected->width || s.corrected->height != s.uncorrected->height)
        return 1.0f;
    const rgbs_grid &g = *s.corrected;
    const uint64_t y0 = uint64_t{r} * g.height / rows, x0 = uint64_t{c} * g.width / cols;
    const uint64_t y1 = std::max(y0 + 1, uint64_t{r + 1} * g.height / rows);
    const uint64_t x1 = std::max(x0 + 1, uint64_t{c + 1} * g.width / cols);
    uint64_t corrected = 0, seen = 0;
    for (uint64_t y = y0; y < y1 && y < g.height; ++y)
        for (uint64_t x = x0; x < x1 && x < g.width; ++x) {
            const rgbs_cell &a = g.cells[y * g.width + x];
            const rgbs_cell &b = s.uncorrected->cells[y * g.width + x];
            corrected += uint64_t{a.gr} + a.r + a.b + a.gb;
            seen += uint64_t{b.gr} + b.r + b.b + b.gb;
        }
    return seen > 0 && corrected > 0 ? float(double(corrected) / double(seen)) : 1.0f;
}

}  // namespace

void dsd_fill_edge_map(const af_grid &af, uint8_t *edge_map, const dsd_shading_grids &shading) {
    const uint32_t w = af.width, h = af.height;
    const int32_t *raw = af.filter_response_1;
    // The responses, with the lens's fall-off corrected out where the frame
    // holds its shading: a close texture is then as strong in the corners as
    // in the centre.
    const auto v = [&](uint32_t r, uint32_t c) {
        const int64_t x = raw[r * w + c];
        const float gain = shading_gain(shading, h, w, r, c);
        return gain == 1.0f ? x : int64_t(std::llround(double(x) * double(gain)));
    };
    int64_t lo = std::numeric_limits<int64_t>::max();
    int64_t hi = std::numeric_limits<int64_t>::min();
    for (uint32_t r = 1; r + 1 < h; ++r)
        for (uint32_t c = 1; c + 1 < w; ++c) {
            lo = std::min<int64_t>(lo, v(r, c));
            hi = std::max<int64_t>(hi, v(r, c));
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
                border ? 0 : static_cast<uint8_t>((v(r, c) - lo) * 255 / (hi - lo));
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
    dsd_fill_edge_map(grid, work.edge_map, {grids.rgbs, frame.uncorrected(exposure)});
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
