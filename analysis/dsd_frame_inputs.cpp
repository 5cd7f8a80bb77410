// The analysis toolbox does not hand out its frames' analyses yet: every input
// is absent, so only the detectors that need no frame input can fire, and the
// percentile registrations have nowhere to go.
#include "analysis/dsd_frame_inputs.h"

const face_state *dsd_frame_faces(atbx_frame *) {
    return nullptr;
}

std::optional<float> dsd_frame_lux(atbx_frame *) {
    return std::nullopt;
}

std::optional<bool> dsd_frame_low_light(atbx_frame *) {
    return std::nullopt;
}

std::optional<uint8_t> dsd_frame_luma_motion(atbx_frame *) {
    return std::nullopt;
}

std::optional<uint8_t> dsd_frame_contrast_motion(atbx_frame *) {
    return std::nullopt;
}

uint32_t dsd_frame_default_exposure(atbx_frame *) {
    return 0;
}

dsd_exposure_grids dsd_frame_grids(atbx_frame *, uint32_t) {
    return {nullptr, nullptr};
}

std::optional<dsd_histogram_percentiles> dsd_frame_percentiles(atbx_frame *, uint32_t) {
    return std::nullopt;
}

const pa_results_v1 *dsd_frame_pa(atbx_frame *) {
    return nullptr;
}

dsd_weight_input dsd_frame_weights(atbx_frame *) {
    return {nullptr, 0, 0, false};
}

uint64_t dsd_frame_id(atbx_frame *) {
    return 0;
}

dsd_grid_size dsd_toolbox_largest_grid(atbx_state *) {
    return {0, 0};
}

result_code dsd_register_frame_percentile(atbx_state *, float) {
    return result_ok;
}
