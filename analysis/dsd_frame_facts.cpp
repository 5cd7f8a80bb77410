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
    const face_state *state = frame_ ? access_.faces(frame_) : nullptr;
    if (!state || !state->faces || state->num_faces <= 0) return {};
    return {state->faces, static_cast<size_t>(std::min(state->num_faces, faces_max))};
}

std::optional<float> dsd_frame_facts::lux() const {
    return frame_ ? access_.lux(frame_) : std::nullopt;
}

std::optional<bool> dsd_frame_facts::low_light() const {
    return frame_ ? access_.low_light(frame_) : std::nullopt;
}

std::optional<uint8_t> dsd_frame_facts::luma_motion() const {
    return frame_ ? access_.luma_motion(frame_) : std::nullopt;
}

std::optional<uint8_t> dsd_frame_facts::contrast_motion() const {
    return frame_ ? access_.contrast_motion(frame_) : std::nullopt;
}

uint32_t dsd_frame_facts::default_exposure() const {
    return frame_ ? access_.default_exposure(frame_) : 0;
}

dsd_exposure_grids dsd_frame_facts::grids(uint32_t exposure_index) const {
    if (!frame_) return {nullptr, nullptr};
    dsd_exposure_grids g = access_.grids(frame_, exposure_index);
    if (!dsd_rgbs_usable(g.rgbs)) g.rgbs = nullptr;
    if (!dsd_af_usable(g.af)) g.af = nullptr;
    return g;
}

std::optional<dsd_histogram_percentiles> dsd_frame_facts::percentiles(
    uint32_t exposure_index) const {
    return frame_ ? access_.percentiles(frame_, exposure_index) : std::nullopt;
}

const pa_results_v1 *dsd_frame_facts::pa() const {
    return frame_ ? access_.pa(frame_) : nullptr;
}

dsd_weight_input dsd_frame_facts::weights() const {
    if (!frame_) return {nullptr, 0, 0, false};
    dsd_weight_input w = access_.weights(frame_);
    if (!w.values || !within_limits(w.width, w.height)) w.values = nullptr;
    return w;
}

uint64_t dsd_frame_facts::frame_id() const {
    return frame_ ? access_.frame_id(frame_) : 0;
}
