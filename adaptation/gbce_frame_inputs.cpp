// GBCE's reads over the frame view.
#include "adaptation/gbce_frame_inputs.h"

#include <algorithm>
#include <array>

namespace {

// The registry slot of whole-frame histograms.
constexpr uint32_t frame_percentile_slot = percentile_slot_frame;

}  // namespace

// NULL also comes back when the analysis exists but carries no histogram, so the result needs a
// check such as gbce_histogram_usable before its bins are read.
const kvo_histogram *gbce_frame_histogram(const zo::frame_view &frame, uint32_t exposure) {
    const frame_analysis *analysis = frame.analysis(exposure);
    return analysis ? analysis->histogram : nullptr;
}

float gbce_frame_percentile(const zo::frame_view &frame, uint32_t exposure, float fraction) {
    const frame_analysis *analysis = frame.analysis(exposure);
    // Without an analysis the answer is 1, the lowest bin gbce_percentile_bin gives.
    return analysis
               ? frame.percentile_f(frame_percentile_slot, analysis->luma_percentiles, fraction)
               : 1.0f;
}

uint32_t gbce_frame_faces(const zo::frame_view &frame, gbce_face *out, uint32_t capacity) {
    std::array<zo::frame_view_face, zo::frame_view_max_faces> faces;
    // The request is bounded by the local array as well as by the caller's capacity.
    const uint32_t n = frame.tone_faces(faces.data(), std::min(capacity, zo::frame_view_max_faces));
    // Values pass through unchecked; gbce_largest_face skips areas outside 0..1 and lumas that are
    // negative or not finite.
    for (uint32_t i = 0; i < n; ++i) out[i] = {faces[i].area_fraction, faces[i].mean_luma};
    return n;
}
