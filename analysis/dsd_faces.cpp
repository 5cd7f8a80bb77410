// The face modes: a close face (0x400), a dark face (0x4), a face (0x1) and a
// moving face in moderate light (0x200). A large face always decides: when no
// other face mode fires it is 0x1, enabled or not.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "analysis/dsd_config.h"
#include "analysis/dsd_detectors.h"

namespace {

constexpr uint32_t face_modes =
    dsd_mode_face | dsd_mode_face_dark | dsd_mode_face_motion | dsd_mode_face_close;

// The caller's coordinates are 32-bit: differences and products are widened.
int64_t width_of(const face_record &f) {
    return int64_t{f.right} - f.left;
}
int64_t height_of(const face_record &f) {
    return int64_t{f.bottom} - f.top;
}

}  // namespace

bool dsd_face_is_close(const face_record &f, uint32_t d) {
    const double mm = d;
    if (f.landmarks_valid == 0)
        return static_cast<double>(width_of(f) * height_of(f)) / (mm * mm) <
               dsd_config::close_face_area_per_mm2;
    const double x1 = f.mouth.x, y1 = f.mouth.y;
    const double x2 = f.eye_1.x, y2 = f.eye_1.y;
    const double x3 = f.eye_2.x, y3 = f.eye_2.y;
    if (f.mouth.x == 0 || f.mouth.y == 0)
        return std::hypot(x2 - x3, y2 - y3) / mm < dsd_config::close_face_eye_distance_per_mm;
    const double area = std::fabs(x1 * (y2 - y3) + x2 * (y3 - y1) + x3 * (y1 - y2)) / 2.0;
    return area / (mm * mm) < dsd_config::close_face_triangle_per_mm2;
}

std::optional<int32_t> dsd_detect_faces(const dsd_frame_facts &frame, const af_results *af,
                                        uint32_t enabled_modes) {
    if (!(enabled_modes & face_modes)) return std::nullopt;
    const std::span<const face_record> faces = frame.faces();
    if (faces.empty()) return std::nullopt;

    const face_record *largest = &faces[0];
    for (const face_record &f : faces)
        if (width_of(f) >= width_of(*largest)) largest = &f;
    const int64_t size = std::max(width_of(*largest), height_of(*largest));

    auto moving_face = [&] {
        if (!(enabled_modes & dsd_mode_face_motion)) return false;
        const std::optional<float> lux = frame.lux();
        if (!lux || !(*lux > dsd_config::face_motion_lux_above) ||
            !(*lux < dsd_config::face_motion_lux_below))
            return false;
        const std::optional<uint8_t> motion = frame.luma_motion();
        return motion && *motion > dsd_config::face_motion_above;
    };

    if (size < dsd_config::large_face_size) {
        if (moving_face()) return dsd_mode_face_motion;
        return std::nullopt;
    }
    if ((enabled_modes & dsd_mode_face_close) && af) {
        const std::optional<uint8_t> motion = frame.luma_motion();
        const uint32_t d = af->focus_distance_mm;
        if (motion && *motion <= dsd_config::close_face_motion_max && d >= 1 &&
            d <= dsd_config::close_face_distance_max_mm &&
            std::any_of(faces.begin(), faces.end(),
                        [&](const face_record &f) { return dsd_face_is_close(f, d); }))
            return dsd_mode_face_close;
    }
    if (enabled_modes & dsd_mode_face_dark) {
        const std::optional<float> lux = frame.lux();
        if (lux && *lux < dsd_config::dark_face_lux_below) return dsd_mode_face_dark;
        // A face that is not dark may still be a moving one; the plain face
        // test is skipped.
    } else if (enabled_modes & dsd_mode_face) {
        return dsd_mode_face;
    }
    if (moving_face()) return dsd_mode_face_motion;
    return dsd_mode_face;
}
