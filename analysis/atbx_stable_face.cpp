// Whether the first face has stayed put: its rectangle and angles against
// where it last moved, counted over the caller's fresh detections, with a
// fallback on time when the detector stops refreshing and a check that a
// face that has not moved has not changed its brightness either. Once per
// frame under the stable-face mutex.
#include <algorithm>
#include <cstdlib>

#include "analysis/atbx_analysis.h"
#include "analysis/frame_view.h"

namespace {

constexpr int64_t k_angle_change = 20;
constexpr int64_t k_turned = 29;          // beyond this the head is turned
constexpr int64_t k_turned_latched = 30;  // the latched test's own bound
constexpr float k_moved_share = 0.3f;
constexpr float k_same_share = 1e-4f;
constexpr float k_size_floor = 1e-4f;
constexpr uint32_t k_frames_facing = 2;  // fresh detections beyond which a face is stable
constexpr uint32_t k_frames_turned = 9;
constexpr uint64_t k_latched_settle_us = 300000;
constexpr uint64_t k_latched_turned_us = 2000000;
constexpr float k_exposure_rise = 0.2f;
constexpr float k_luma_change = 0.2f;

// How far a rectangle's horizontal and vertical edges moved, as shares of the
// smaller of the two widths and heights. 64-bit: the caller's values are any.
struct rect_change {
    float horizontal;
    float vertical;
};

rect_change change_of(const face_record &f, const int32_t (&r)[4]) {
    const int64_t w = int64_t(f.right) - f.left, h = int64_t(f.bottom) - f.top;
    const int64_t wr = int64_t(r[2]) - r[0], hr = int64_t(r[3]) - r[1];
    const auto share = [](int64_t a, int64_t b, int64_t size) {
        return float(std::llabs(a) + std::llabs(b)) / std::max(k_size_floor, float(size));
    };
    return {share(int64_t(f.left) - r[0], int64_t(f.right) - r[2], std::min(w, wr)),
            share(int64_t(f.top) - r[1], int64_t(f.bottom) - r[3], std::min(h, hr))};
}

void take_rect(int32_t (&to)[4], const face_record &f) {
    to[0] = f.left, to[1] = f.top, to[2] = f.right, to[3] = f.bottom;
}

// How long a detector that stopped refreshing is trusted, by exposure time:
// longer frames refresh more slowly.
uint64_t refresh_timeout_us(uint32_t exposure_time_us) {
    if (exposure_time_us >= 66666) return 800000;
    if (exposure_time_us <= 33333) return 400000;
    return uint64_t(float(exposure_time_us - 33333) / 33333.0f * 400000.0f + 400000.0f);
}

uint64_t since(uint64_t now, uint64_t then) {
    return now > then ? now - then : 0;
}

uint8_t evaluate(atbx_frame &frame, atbx_stable_face &t, const face_analysis &fa) {
    const face_record &f = frame.faces->faces[0];
    const uint8_t status = uint8_t(frame.faces->status & 0xff);
    const exposure_parameters &p = *frame.exposures[0].exposure_parameters;
    const uint64_t now = frame.timestamp;

    const rect_change moved = change_of(f, t.reference_rect);
    uint8_t stable = 0;
    if (std::llabs(int64_t(f.angle_1) - t.reference_angles[0]) > k_angle_change ||
        std::llabs(int64_t(f.angle_2) - t.reference_angles[1]) > k_angle_change ||
        moved.horizontal > k_moved_share || moved.vertical > k_moved_share) {
        take_rect(t.reference_rect, f);
        t.reference_angles[0] = f.angle_1;
        t.reference_angles[1] = f.angle_2;
        t.stable_count = 0;
        t.reference_time = now;
    } else {
        if (status != 0) ++t.stable_count;
        const bool turned = t.reference_angles[1] < -k_turned || t.reference_angles[1] > k_turned;
        stable = t.stable_count > (turned ? k_frames_turned : k_frames_facing);
    }
    if (t.update_time != 0 && status == 0 &&
        since(now, t.update_time) > refresh_timeout_us(p.exposure_time))
        stable = 1;

    if (t.latched) {
        const uint64_t settled = since(now, t.reference_time);
        if (t.reference_time == 0 || settled <= k_latched_settle_us) return 0;
        return std::llabs(int64_t(t.reference_angles[1])) < k_turned_latched ||
               settled > k_latched_turned_us;
    }
    const float luma = fa.entries[0].luma_mean;
    const rect_change updated = change_of(f, t.update_rect);
    // A fall of the exposure is no rise: the difference is signed.
    const int64_t rise = int64_t(p.total_target_exposure) - int64_t(t.update_exposure);
    if (updated.horizontal < k_same_share && updated.vertical < k_same_share &&
        !(float(rise) > k_exposure_rise * float(t.update_exposure)) && t.update_luma != 0.0f &&
        zo::frame_view(&frame).from_ae().lux_scene_changed == 0)
        stable = stable && std::fabs(luma - t.update_luma) <= k_luma_change * t.update_luma;
    if (status != 0) {
        t.update_exposure = p.total_target_exposure;
        t.update_time = now;
        t.update_luma = luma;
        take_rect(t.update_rect, f);
    }
    if (t.update_time == 0) t.latched = 1;
    return stable;
}

}  // namespace

extern "C" uint8_t atbx_is_there_stable_face(atbx_frame *frame) {
    if (!atbx_storage_of(frame)) return 0;
    atbx_analysis_lock lock(*frame, atbx_mutex_stable_face);
    atbx_frame_cache &cache = *frame->cache;
    if (cache.results.stable_face_done) return cache.stable_face;
    const face_analysis *fa = atbx_analyze_faces(frame, 0);
    const atbx_shared_lock shared(*cache.atbx);
    atbx_stable_face &tracker = cache.atbx->stable_face;
    uint8_t result = 0;
    if (!frame->faces || !frame->faces->faces || frame->faces->num_faces <= 0 ||
        frame->exposure_count == 0 || !frame->exposures[0].exposure_parameters || !fa ||
        !fa->entries || fa->face_count == 0)
        tracker = atbx_stable_face{};
    else
        result = evaluate(*frame, tracker, *fa);
    cache.stable_face = result;
    cache.results.stable_face_done = 1;
    return result;
}
