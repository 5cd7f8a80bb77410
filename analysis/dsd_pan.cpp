// The pan between two frames, from the luminance grid's projections: the
// column and row means, each brought to a mean of 1 and freed of its slow
// trend (the shading that stays where the lens puts it), are matched
// against the last frame's at every offset up to a tenth of the grid, and
// the best offset, refined between its neighbours, is the pan. Matching at
// equal mean brightness, an exposure step or a light change moves nothing;
// a change of focus, which blurs or sharpens in place, has its best match
// where the view stands still.
#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "analysis/dsd_config.h"
#include "analysis/dsd_detectors.h"
#include "analysis/dsd_pan_profiles.h"

namespace {

// A mean luminance below this is too dark to follow a view.
constexpr float darkest_mean = 2.0f;
// The search reaches this share of the grid each way.
constexpr float search_share = 0.1f;

float vertex(float before, float at, float after) {
    const float curvature = before - 2.0f * at + after;
    if (!(curvature > 0.0f) || !std::isfinite(curvature)) return 0.0f;
    return std::clamp(0.5f * (before - after) / curvature, -0.5f, 0.5f);
}

// The longest profile's search, with a neighbour beyond each end.
constexpr uint32_t max_differences = 2 * (dsd_config::grid_side_max / 10 + 2) + 1;

// The offset of the current profile against the previous one, in entries;
// absent when the profile holds no structure to follow.
std::optional<float> offset_of(std::span<const float> cur, std::span<const float> prev) {
    const int32_t reach = std::max(1, int32_t(std::ceil(search_share * float(cur.size()))));
    // Every offset the search reads, and the neighbours of its ends.
    std::array<float, max_differences> differences;
    dsd_pan_differences(cur.data(), prev.data(), uint32_t(cur.size()), uint32_t(reach + 1),
                        differences.data());
    auto difference_at = [&](int32_t d) { return differences[size_t(d + reach + 1)]; };
    float best = INFINITY;
    int32_t at = 0;
    for (int32_t d = -reach; d <= reach; ++d) {
        const float v = difference_at(d);
        if (v < best || (v == best && std::abs(d) < std::abs(at))) {
            best = v;
            at = d;
        }
    }
    const float before = difference_at(at - 1), after = difference_at(at + 1);
    if (!std::isfinite(best) || !std::isfinite(before) || !std::isfinite(after))
        return std::nullopt;
    // A profile without structure matches itself anywhere.
    if (!(std::min(before, after) - best >
          dsd_config::pan_structure_floor + dsd_config::pan_structure_share * best))
        return std::nullopt;
    return float(at) + vertex(before, best, after);
}

}  // namespace

void dsd_take_pan_grid(dsd_work &w, const dsd_frame_facts &frame) {
    w.pan_current_valid = 0;
    const uint32_t e = frame.default_exposure();
    const dsd_exposure_grids grids = frame.grids(e);
    const uint8_t *luma = frame.luminance(e);
    if (!luma || !grids.rgbs || !dsd_rgbs_usable(grids.rgbs)) return;
    const uint32_t width = grids.rgbs->width, height = grids.rgbs->height;
    if (width > w.width || height > w.height || width < 8 || height < 8) return;
    if (width != w.pan_width || height != w.pan_height) w.pan_previous_valid = 0;
    w.pan_width = width;
    w.pan_height = height;
    float *columns = w.pan_current, *rows = w.pan_current + width;
    const uint64_t total = dsd_pan_project(luma, width, height, columns, rows);
    if (float(double(total) / double(width * height)) < darkest_mean) return;
    dsd_pan_detrend(columns, w.pan_scratch, width, std::max(2u, width / 16));
    dsd_pan_detrend(rows, w.pan_scratch, height, std::max(2u, height / 16));
    w.pan_current_valid = 1;
}

void dsd_keep_pan_grid(dsd_work &w) {
    if (!w.pan_current_valid) {
        w.pan_previous_valid = 0;
        return;
    }
    std::swap(w.pan_previous, w.pan_current);
    w.pan_previous_valid = 1;
    w.pan_current_valid = 0;
}

std::optional<float> dsd_pan_per_frame(const dsd_work &w) {
    if (!w.pan_current_valid || !w.pan_previous_valid) return std::nullopt;
    const uint32_t width = w.pan_width, height = w.pan_height;
    const std::optional<float> x = offset_of({w.pan_current, width}, {w.pan_previous, width});
    const std::optional<float> y =
        offset_of({w.pan_current + width, height}, {w.pan_previous + width, height});
    if (!x && !y) return std::nullopt;
    const float sx = x.value_or(0.0f) / float(width), sy = y.value_or(0.0f) / float(width);
    return std::sqrt(sx * sx + sy * sy);
}
