// Weight of the face curve: it rises with the area of the largest face from
// 1.5 % of the frame to 3 %, and holds the last face's area while AE holds
// the face.
#include "adaptation/gbce_steps.h"

namespace zo {

namespace {

constexpr uint32_t face_curve = 3;
constexpr float face_area_low = 0.015f;
constexpr float face_area_high = 0.03f;

float area_ramp(float area) {
    if (area <= face_area_low) return 0.0f;
    if (area >= face_area_high) return 1.0f;
    return (area - face_area_low) / face_area_low;
}

}  // namespace

float gbce_face_weight(uint32_t curve_count, const gbce_face *largest, bool face_hold,
                       float *face_area) {
    if (largest) *face_area = largest->area_fraction;
    if (curve_count > face_curve && largest && largest->area_fraction > face_area_low)
        return area_ramp(largest->area_fraction);
    if (face_hold) return area_ramp(*face_area);
    return 0.0f;
}

}  // namespace zo
