// What the face detector and the accelerometer report for a frame.
#include <algorithm>
#include <cmath>

#include "sim/camera_state.h"

namespace sim {

namespace {

constexpr double space = 8192.0;  // the face coordinate space
constexpr double gravity = 9.80665;

// Clamping comes first, so jitter cannot push a coordinate outside 0 to 8192; 0.5 gives 4096.
int32_t coordinate(double fraction) {
    return static_cast<int32_t>(std::lround(std::clamp(fraction, 0.0, 1.0) * space));
}

}  // namespace

void render_faces(camera_state &st, const view &v) {
    const scene &s = st.description;
    st.faces.clear();
    // The limit of 10 counts faces reported, not regions looked at.
    for (size_t i = 0; i < v.regions.size() && st.faces.size() < 10; ++i) {
        if (v.regions[i].kind != shape::face) continue;
        // Paints sit one place after their regions, so region i is drawn by entry i + 1.
        const region_paint &p = st.paints[i + 1];
        if (p.right <= 0.0 || p.left >= 1.0 || p.bottom <= 0.0 || p.top >= 1.0) continue;
        // The draw comes after the visibility test, so a face out of view uses up no random
        // numbers.
        if (st.scene_rng.uniform() < s.face_miss_rate) continue;
        const auto jitter = [&]() { return s.face_jitter * st.scene_rng.normal(); };
        face_record f{};
        f.left = coordinate(p.left + jitter());
        f.top = coordinate(p.top + jitter());
        f.right = coordinate(p.right + jitter());
        f.bottom = coordinate(p.bottom + jitter());
        // The id follows the region's place in the list, so a face keeps it when another one is
        // missed.
        f.id = static_cast<int32_t>(i) + 1;
        const auto point = [&](double u, double w) {
            return face_point{coordinate(p.cx + u * p.rx + jitter()),
                              coordinate(p.cy + w * p.ry + jitter())};
        };
        f.mouth = point(0.0, 0.45);
        f.eye_1 = point(-0.38, -0.2);
        f.eye_2 = point(0.38, -0.2);
        f.landmarks_valid = 1;
        f.confidence = 90;
        st.faces.push_back(f);
    }
    st.face_list = {};
    st.face_list.num_faces = static_cast<int32_t>(st.faces.size());
    // Taken once the list is complete, since push_back may move the storage; the next call refills
    // it.
    st.face_list.faces = st.faces.data();
    st.face_list.status = 1;  // a fresh detection every frame

    // Gravity along the camera's y axis, tilted so that -x / y is the tilt.
    const double g = gravity / std::sqrt(1.0 + s.tilt * s.tilt);
    st.accelerometer = {};
    st.accelerometer.timestamp = st.next_timestamp_us;
    // With a tilt of 0.75, g is 9.80665 / 1.25 = 7.845 and x is -5.884, so the vector's length
    // stays at gravity before the noise.
    st.accelerometer.x = static_cast<float>(-s.tilt * g + 0.01 * st.scene_rng.normal());
    st.accelerometer.y = static_cast<float>(g + 0.01 * st.scene_rng.normal());
    st.accelerometer.z = static_cast<float>(0.01 * st.scene_rng.normal());
}

}  // namespace sim
