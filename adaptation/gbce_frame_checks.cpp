// The faces GBCE reads of a frame, and bounds on what a frame hands it:
// percentiles, histograms and faces come from the caller's statistics
// through the toolbox.
#include <algorithm>
#include <array>
#include <cmath>

#include "adaptation/gbce_steps.h"

uint32_t gbce_frame_faces(const zo::frame_view &frame, gbce_face *out, uint32_t capacity) {
    std::array<zo::frame_view_face, zo::frame_view_max_faces> faces;
    const uint32_t n = frame.tone_faces(faces.data(), std::min(capacity, zo::frame_view_max_faces));
    for (uint32_t i = 0; i < n; ++i) out[i] = {faces[i].area_fraction, faces[i].mean_luma};
    return n;
}

namespace zo {

uint32_t gbce_percentile_bin(float value, uint32_t bins) {
    if (!(value >= 1.0f)) return 1;  // NaN too
    return static_cast<uint32_t>(std::min(value, static_cast<float>(bins)));
}

bool gbce_histogram_usable(const kvo_histogram *histogram) {
    return histogram && histogram->luma && histogram->bins >= 2 &&
           histogram->bins <= gbce_max_histogram_bins;
}

const gbce_face *gbce_largest_face(std::span<const gbce_face> faces) {
    const gbce_face *largest = nullptr;
    for (const gbce_face &face : faces) {
        const bool sound = face.area_fraction >= 0.0f && face.area_fraction <= 1.0f &&
                           std::isfinite(face.mean_luma) && face.mean_luma >= 0.0f;
        if (sound && (!largest || face.area_fraction > largest->area_fraction)) largest = &face;
    }
    return largest;
}

}  // namespace zo
