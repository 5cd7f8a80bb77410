// Discrete scene detection's reads of the toolbox. The frame's copies, the
// weight grid and the registry are read as the toolbox holds them, lux,
// motion and the frame analysis from the toolbox's analyses; what a frame
// cannot give is absent, and the detectors that need it stay silent.
#include "analysis/dsd_frame_inputs.h"

#include "analysis/atbx_module.h"
#include "analysis/atbx_state.h"
#include "analysis/dsd_config.h"

namespace {

// The registry slot of whole-frame histograms.
constexpr uint32_t frame_percentile_slot = 0;

// The slot storage that holds this frame, or NULL.
const atbx_frame_storage *storage_of(const atbx_frame *frame) {
    const atbx_state *atbx = atbx_of(frame);
    if (!atbx) return nullptr;
    // A frame is recognised by its address: it must be the very object embedded in one of the
    // toolbox's slots, so a copy of it finds nothing.
    for (const atbx_frame_storage *slot : atbx->storage)
        if (slot && &slot->frame == frame) return slot;
    return nullptr;
}

}  // namespace

const face_state *dsd_frame_faces(atbx_frame *frame) {
    return frame->faces;
}

std::optional<float> dsd_frame_lux(atbx_frame *frame) {
    // Asked first, so that a frame without lux gives an empty optional and not whatever number the
    // estimate returns.
    if (!atbx_frame_has_lux(frame)) return std::nullopt;
    return atbx_lux_level_estimate(frame);
}

std::optional<bool> dsd_frame_low_light(atbx_frame *frame) {
    if (!atbx_frame_has_lux(frame)) return std::nullopt;
    return atbx_is_low_light(frame) != 0;
}

std::optional<uint8_t> dsd_frame_luma_motion(atbx_frame *frame) {
    // Without a luminance grid for exposure 0 the estimate is not called at all; the result is
    // then absent, which is not the same as a level of 0.
    if (!atbx_get_luminance_grid(frame, 0)) return std::nullopt;
    return atbx_filtered_motion_level_estimate_diff_luminance(frame);
}

std::optional<uint8_t> dsd_frame_contrast_motion(atbx_frame *frame) {
    // Exposure 0 alone decides here, and both the array and the count are tested before its
    // element is read.
    const af_grid *af =
        frame->exposures && frame->exposure_count ? frame->exposures[0].af_grid : nullptr;
    if (!af || !af->filter_response_1) return std::nullopt;
    return atbx_motion_level_estimate_diff_contrast(frame);
}

uint32_t dsd_frame_default_exposure(atbx_frame *frame) {
    return atbx_get_default_exposure_index(frame);
}

dsd_exposure_grids dsd_frame_grids(atbx_frame *frame, uint32_t exposure_index) {
    // The index is checked before the array is read: with 3 exposures, 0 to 2 pass and 3 gives two
    // null grids.
    if (!frame->exposures || exposure_index >= frame->exposure_count) return {nullptr, nullptr};
    return {atbx_frame_rgbs_copy(frame, exposure_index), frame->exposures[exposure_index].af_grid};
}

std::optional<dsd_histogram_percentiles> dsd_frame_percentiles(atbx_frame *frame,
                                                               uint32_t exposure_index) {
    const frame_analysis *a = atbx_analyze_frame(frame, exposure_index);
    if (!a) return std::nullopt;
    const float *values = a->weighted_sum_percentiles;
    // The lookups use the same slot that dsd_register_frame_percentile fills, so the four
    // fractions have to be registered there for their values to mean anything.
    const auto at = [&](float fraction) {
        return atbx_get_percentile(frame, frame_percentile_slot, values, fraction);
    };
    return dsd_histogram_percentiles{a->weighted_histogram != nullptr, at(dsd_config::p05_fraction),
                                     at(dsd_config::p50_fraction), at(dsd_config::p95_fraction),
                                     at(dsd_config::p99_fraction)};
}

const pa_results_v1 *dsd_frame_pa(atbx_frame *frame) {
    return frame->pa;
}

dsd_weight_input dsd_frame_weights(atbx_frame *frame) {
    const atbx_frame_storage *slot = storage_of(frame);
    if (!slot || !slot->weight_grid.values) return {nullptr, 0, 0, false};
    const uint32_t size = slot->weight_grid.size;
    // One 32-bit word packs both sides, width in the low half and height in the high half:
    // 0x00300040 is 64 wide and 48 high.
    const auto width = uint16_t(size & 0xFFFFu), height = uint16_t(size >> 16);
    // A zero side counts as no grid, so non-null values always come with both sides at least 1.
    if (!width || !height) return {nullptr, 0, 0, false};
    // The values are not copied here: the record points at the slot's own, so it is good only
    // while the slot keeps them.
    return {slot->weight_grid.values, width, height, frame->weight_grid_changed != 0};
}

uint64_t dsd_frame_id(atbx_frame *frame) {
    return frame->frame_id;
}

dsd_grid_size dsd_toolbox_largest_grid(atbx_state *atbx) {
    return atbx ? dsd_grid_size{atbx->grid_width_max, atbx->grid_height_max} : dsd_grid_size{0, 0};
}

result_code dsd_register_frame_percentile(atbx_state *atbx, float fraction) {
    return atbx_register_precentile(atbx, frame_percentile_slot, fraction);
}
