/*
 * Bounds what the caller's frame supplies before a detector indexes it. One size check serves the
 * RGBS grid, the AF grid and the AE weights, and whatever fails it is passed on as a null pointer.
 * Faces become a span of limited length, and percentiles are looked up in one exposure's frame
 * analysis at the configured fractions.
 */
#include "analysis/dsd_frame_facts.h"

#include <algorithm>

#include "analysis/dsd_config.h"

namespace {

constexpr int32_t faces_max = 10;

bool within_limits(uint32_t width, uint32_t height) {
    return width > 0 && height > 0 && width <= dsd_config::grid_side_max &&
           height <= dsd_config::grid_side_max;
}

}  // namespace

bool dsd_rgbs_usable(const rgbs_grid *grid) {
    return grid && grid->cells && within_limits(grid->width, grid->height);
}

bool dsd_af_usable(const af_grid *grid) {
    return grid && grid->filter_response_1 && within_limits(grid->width, grid->height);
}

std::span<const face_record> dsd_frame_facts::faces() const {
    const face_state *state = frame_.faces();
    if (!state || !state->faces || state->num_faces <= 0) return {};
    // The early return has removed negative counts, which the cast to size_t would turn into huge
    // ones. A count of 14 gives the first 10 faces.
    return {state->faces, static_cast<size_t>(std::min(state->num_faces, faces_max))};
}

dsd_exposure_grids dsd_frame_facts::grids(uint32_t exposure_index) const {
    const rgbs_grid *rgbs = frame_.rgbs(exposure_index);
    const af_grid *af = frame_.af(exposure_index);
    return {dsd_rgbs_usable(rgbs) ? rgbs : nullptr, dsd_af_usable(af) ? af : nullptr};
}

std::optional<dsd_histogram_percentiles> dsd_frame_facts::percentiles(
    uint32_t exposure_index) const {
    const frame_analysis *a = frame_.analysis(exposure_index);
    if (!a) return std::nullopt;
    const float *values = a->weighted_sum_percentiles;
    const auto at = [&](float fraction) {
        return frame_.percentile(percentile_slot_frame, values, fraction);
    };
    return dsd_histogram_percentiles{a->weighted_histogram != nullptr, at(dsd_config::p05_fraction),
                                     at(dsd_config::p50_fraction), at(dsd_config::p95_fraction),
                                     at(dsd_config::p99_fraction)};
}

zo::frame_view_weights dsd_frame_facts::weights() const {
    zo::frame_view_weights w = frame_.ae_weights();
    // Only the pointer is cleared; width and height keep the refused sizes, so test values before
    // using them.
    if (!w.values || !within_limits(w.width, w.height)) w.values = nullptr;
    return w;
}
