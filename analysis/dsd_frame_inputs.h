// Everything discrete scene detection reads of a frame and of the analysis
// toolbox goes through these accessors, one per input, so the detectors see
// plain records. An accessor that has nothing to give answers "absent" (NULL,
// an empty optional, 0): the detector that needs the input stays silent.
// Each is called at the point the detectors need its value, because several
// of the toolbox's analyses advance their own filters when first asked for a
// frame. The frame given is never NULL.
#pragma once

#include <cstdint>
#include <optional>

#include "zo_kvo.h"

typedef struct atbx_state atbx_state;
typedef struct atbx_frame atbx_frame;

// The frame's own copies of one exposure's grids; either may be NULL.
struct dsd_exposure_grids {
    const rgbs_grid *rgbs;
    const af_grid *af;
};

// Percentiles (integer bins) of the frame analysis's weighted channel-sum
// histogram, read at the fractions 0.05, 0.5, 0.95 and 0.99 of the frame
// slot; an unregistered fraction reads as 1.
struct dsd_histogram_percentiles {
    bool weighted_histogram;  // false: the analysis has no weighted histogram
    int32_t p05;
    int32_t p50;
    int32_t p95;
    int32_t p99;
};

// The toolbox's AE weight grid and whether it changed with this frame.
struct dsd_weight_input {
    const uint8_t *values;  // width x height, or NULL
    uint16_t width;
    uint16_t height;
    bool changed;
};

struct dsd_grid_size {
    uint32_t width;
    uint32_t height;
};

// The frame's clamped copy of the caller's faces, or NULL.
const face_state *dsd_frame_faces(atbx_frame *frame);
// Lux of the frame (the toolbox's lux level estimate).
std::optional<float> dsd_frame_lux(atbx_frame *frame);
// The toolbox's low-light flag.
std::optional<bool> dsd_frame_low_light(atbx_frame *frame);
// Filtered luminance motion, 0..100.
std::optional<uint8_t> dsd_frame_luma_motion(atbx_frame *frame);
// Contrast motion of the AF responses, 0..100.
std::optional<uint8_t> dsd_frame_contrast_motion(atbx_frame *frame);
// The exposure single-exposure analyses use.
uint32_t dsd_frame_default_exposure(atbx_frame *frame);
// The grids of an exposure; both NULL beyond the frame's exposures.
dsd_exposure_grids dsd_frame_grids(atbx_frame *frame, uint32_t exposure_index);
// The percentiles of the exposure's frame analysis; absent without analysis.
std::optional<dsd_histogram_percentiles> dsd_frame_percentiles(atbx_frame *frame,
                                                               uint32_t exposure_index);
// The frame's copy of the parameter adaptor's results, or NULL.
const pa_results_v1 *dsd_frame_pa(atbx_frame *frame);
dsd_weight_input dsd_frame_weights(atbx_frame *frame);
uint64_t dsd_frame_id(atbx_frame *frame);

// The largest statistics grid the toolbox holds; 0 x 0 for none.
dsd_grid_size dsd_toolbox_largest_grid(atbx_state *atbx);
// Registers a fraction in the toolbox's whole-frame percentile slot; an error
// when the slot refuses it (also without a toolbox).
result_code dsd_register_frame_percentile(atbx_state *atbx, float fraction);

struct dsd_frame_access {
    decltype(&::dsd_frame_faces) faces = ::dsd_frame_faces;
    decltype(&::dsd_frame_lux) lux = ::dsd_frame_lux;
    decltype(&::dsd_frame_low_light) low_light = ::dsd_frame_low_light;
    decltype(&::dsd_frame_luma_motion) luma_motion = ::dsd_frame_luma_motion;
    decltype(&::dsd_frame_contrast_motion) contrast_motion = ::dsd_frame_contrast_motion;
    decltype(&::dsd_frame_default_exposure) default_exposure = ::dsd_frame_default_exposure;
    decltype(&::dsd_frame_grids) grids = ::dsd_frame_grids;
    decltype(&::dsd_frame_percentiles) percentiles = ::dsd_frame_percentiles;
    decltype(&::dsd_frame_pa) pa = ::dsd_frame_pa;
    decltype(&::dsd_frame_weights) weights = ::dsd_frame_weights;
    decltype(&::dsd_frame_id) frame_id = ::dsd_frame_id;
};
inline constexpr dsd_frame_access dsd_default_frame_access{};

struct dsd_toolbox_access {
    decltype(&::dsd_toolbox_largest_grid) largest_grid = ::dsd_toolbox_largest_grid;
    decltype(&::dsd_register_frame_percentile) register_frame_percentile =
        ::dsd_register_frame_percentile;
};
inline constexpr dsd_toolbox_access dsd_default_toolbox_access{};
