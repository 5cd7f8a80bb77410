// What GBCE reads of a frame beyond the frame view's own answers: the frame
// analysis's histogram and luma percentiles, and the tone face analysis.
#pragma once

#include <cstdint>

#include "analysis/frame_view.h"
#include "zo_kvo.h"

// The toolbox uses at most this many faces of a frame.
inline constexpr uint32_t gbce_max_faces = 10;

// One face of the face analysis of exposure 0.
struct gbce_face {
    float area_fraction;  // of the frame, 0..1
    float mean_luma;      // in bins of the face histogram
};

// The frame histogram of the exposure's frame analysis (its luma bins are
// read), or NULL when the frame has no analysis of that exposure.
const kvo_histogram *gbce_frame_histogram(const zo::frame_view &frame, uint32_t exposure);

// The luma percentile of the exposure's frame analysis at a registered
// fraction, in bins as the analysis holds it (1.0 for an unregistered one).
float gbce_frame_percentile(const zo::frame_view &frame, uint32_t exposure, float fraction);

// Copies up to `capacity` faces of the tone face analysis; returns how many.
uint32_t gbce_frame_faces(const zo::frame_view &frame, gbce_face *out, uint32_t capacity);
