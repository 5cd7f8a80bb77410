// What GBCE reads of a frame and tells the analysis toolbox, in one small
// layer: the run and the tuning binding reach the toolbox only through these
// functions, called through a gbce_frame_input_ops record so that a test can
// stand in for the toolbox. Until the toolbox serves its face analysis, a
// frame offers no faces.
#pragma once

#include <cstdint>

#include "zo_kvo.h"

typedef struct atbx_state atbx_state;
typedef struct atbx_frame atbx_frame;

// The toolbox uses at most this many faces of a frame.
inline constexpr uint32_t gbce_max_faces = 10;

// One face of the face analysis of exposure 0.
struct gbce_face {
    float area_fraction;  // of the frame, 0..1
    float mean_luma;      // in bins of the face histogram
};

// The frame's timestamp in microseconds.
uint64_t gbce_frame_timestamp(atbx_frame *frame);

// Exposures of the frame; the default exposure is count / 2.
uint32_t gbce_frame_exposure_count(atbx_frame *frame);

// The frame's lux estimate; false when the frame has no exposures or its
// default exposure carries no exposure record.
bool gbce_frame_lux(atbx_frame *frame, float *lux);

// The face-hold byte AE left in the frame.
uint8_t gbce_frame_face_hold(atbx_frame *frame);

// Total exposure with which the exposure's statistics were taken; 0 when the
// frame lacks that exposure.
uint32_t gbce_frame_total_exposure(atbx_frame *frame, uint32_t exposure);

// The exposure's RGBS grid, or NULL.
const rgbs_grid *gbce_frame_rgbs_grid(atbx_frame *frame, uint32_t exposure);

// The frame histogram of the exposure's frame analysis (its luma bins are
// read), or NULL when the frame has no analysis of that exposure.
const kvo_histogram *gbce_frame_histogram(atbx_frame *frame, uint32_t exposure);

// The luma percentile of the exposure's frame analysis at a registered
// fraction, in bins as the analysis holds it (1.0 for an unregistered one).
float gbce_frame_percentile(atbx_frame *frame, uint32_t exposure, float fraction);

// Copies up to `capacity` faces of the face analysis of the exposure; returns
// how many.
uint32_t gbce_frame_faces(atbx_frame *frame, uint32_t exposure, gbce_face *out, uint32_t capacity);

// Registers a fraction in the frame set of the percentile registry; non-zero
// when the set is full. Without a toolbox there is nothing to register in.
result_code gbce_register_percentile(atbx_state *atbx, float fraction);

struct gbce_frame_input_ops {
    decltype(&::gbce_frame_timestamp) timestamp = ::gbce_frame_timestamp;
    decltype(&::gbce_frame_exposure_count) exposure_count = ::gbce_frame_exposure_count;
    decltype(&::gbce_frame_lux) lux = ::gbce_frame_lux;
    decltype(&::gbce_frame_face_hold) face_hold = ::gbce_frame_face_hold;
    decltype(&::gbce_frame_total_exposure) total_exposure = ::gbce_frame_total_exposure;
    decltype(&::gbce_frame_rgbs_grid) rgbs_grid = ::gbce_frame_rgbs_grid;
    decltype(&::gbce_frame_histogram) histogram = ::gbce_frame_histogram;
    decltype(&::gbce_frame_percentile) percentile = ::gbce_frame_percentile;
    decltype(&::gbce_frame_faces) faces = ::gbce_frame_faces;
    decltype(&::gbce_register_percentile) register_percentile = ::gbce_register_percentile;
};

inline constexpr gbce_frame_input_ops gbce_frame_default_inputs{};
