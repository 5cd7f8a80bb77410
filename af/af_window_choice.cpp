// The user window wins over faces; a face window follows face 0 unless a face
// of comparable size already sits where the window is; a lost face keeps its
// window for the exit delay.
#include "af/af_window_choice.h"

#include <algorithm>

#include "af/af_focus_window.h"
#include "af/af_records.h"

namespace zo {

namespace {

// Picks the rectangle for the focus window: take_user_window handles the caller's and
// take_face_window a detected face's. Both test a candidate against af.applied_window, the
// rectangle last recorded, and adopt it only when check_focus_coordinates_update reports a change.
// The face path also weighs face 0 against the other faces and times a lost face, through
// face_window and face_lost_time_us, which last from frame to frame.
constexpr uint32_t most_faces = 10;
constexpr uint8_t user_move_tolerance_pct = 0;
constexpr uint8_t face_move_tolerance_pct = 2;

// Face areas in the 8192 x 8192 space: 1 %, 5 % and 100 % of it.
constexpr int64_t area_1_pct = 671089;
constexpr int64_t area_5_pct = 3355443;
constexpr int64_t area_100_pct = 67108864;

uint32_t in_space(int32_t v) {
    return static_cast<uint32_t>(std::clamp<int32_t>(v, 0, af_coordinate_space));
}

// A face rectangle inside the coordinate space, so that its area stays within
// 8192 x 8192.
af_window_rect face_rect(const face_record &f) {
    const uint32_t left = in_space(f.left);
    const uint32_t top = in_space(f.top);
    // An inverted rectangle collapses to zero size: left 500 and right 300 give right 500 and
    // width 0, where the unsigned subtraction below would otherwise wrap.
    const uint32_t right = std::max(in_space(f.right), left);
    const uint32_t bottom = std::max(in_space(f.bottom), top);
    return {left, top, right - left, bottom - top};
}

int64_t area(const af_window_rect &r) {
    return int64_t{r.width} * r.height;
}

// How much larger than another face face 0 may be for that face to keep the
// window: 2.0 for small faces, falling to 1.5 at 5 % and 1.2 at full frame.
float area_ratio_limit(int64_t a0) {
    if (a0 <= area_1_pct) return 2.0f;
    // Linear between the two areas: a0 = 2013266 lies halfway, so the limit is 2.0 - 0.5 x 0.5 =
    // 1.75.
    if (a0 < area_5_pct)
        return 2.0f - 0.5f * float(a0 - area_1_pct) / float(area_5_pct - area_1_pct);
    if (a0 == area_5_pct) return 1.5f;
    if (a0 < area_100_pct)
        return 1.5f - 0.29999995f * float(a0 - area_5_pct) / float(area_100_pct - area_5_pct);
    return 1.2f;
}

// Looks for a face other than face 0 that still matches the applied window and is not too small
// beside face 0. With a0 = 600000 the limit is 2.0, so a face of 300000 keeps the window and one
// of 290000 (ratio 2.07) does not. A face larger than face 0 has a ratio below 1 and passes.
bool another_face_keeps_window(const af_state &af, const face_state &faces, uint32_t count,
                               int64_t a0) {
    const float limit = area_ratio_limit(a0);
    for (uint32_t i = 1; i < count; ++i) {
        const af_window_rect r = face_rect(faces.faces[i]);
        const int64_t ai = area(r);
        if (check_focus_coordinates_update(&r, &af.applied_window, face_move_tolerance_pct))
            continue;
        // A face clamped to nothing has area 0; testing that first avoids the division by zero.
        if (ai > 0 && float(a0) / float(ai) <= limit) return true;
    }
    return false;
}

bool searching(const af_state &af) {
    return af.results.status == af_status_search_started ||
           af.results.status == af_status_searching;
}

}  // namespace

uint32_t usable_face_count(const face_state *faces) {
    // The sign is tested before the cast, which would turn a negative count into a huge one.
    if (!faces || !faces->faces || faces->num_faces <= 0) return 0;
    return std::min<uint32_t>(static_cast<uint32_t>(faces->num_faces), most_faces);
}

void take_user_window(af_state &af, const af_focus_window *rect, uint32_t metering_mode) {
    af_window &w = af.window;
    // A rectangle without width or height counts as no rectangle.
    if (rect && rect->width != 0 && rect->height != 0) {
        w.user_window = 1;
        const af_window_rect r{static_cast<uint32_t>(rect->x), static_cast<uint32_t>(rect->y),
                               static_cast<uint32_t>(rect->width),
                               static_cast<uint32_t>(rect->height)};
        if (check_focus_coordinates_update(&r, &af.applied_window, user_move_tolerance_pct)) {
            w.rect = r;
            w.window_changed = 1;
            // Recorded at once, so that the same rectangle passed again on the next frame is not
            // taken as a new one.
            save_focus_window_coordinates(&r, &af.applied_window);
            if (metering_mode == 1) af_reinit(&af);
        }
    } else if (w.user_window) {
        // Reached only while a user window is set; otherwise each frame without a rectangle would
        // throw away a face window.
        set_default_woi_coordinates(&w);
    }
}

void take_face_window(af_state &af, const af_frame_view &view) {
    af_window &w = af.window;
    const uint32_t count = usable_face_count(view.faces);
    uint8_t holding = 0;
    if (count > 0) {
        // A running search keeps its window: neither the rectangle nor the face id moves under it.
        if (!searching(af)) {
            const face_record &f0 = view.faces->faces[0];
            w.face_window = 1;
            af.face_id = f0.id;
            const af_window_rect r0 = face_rect(f0);
            if (check_focus_coordinates_update(&r0, &af.applied_window, face_move_tolerance_pct) &&
                !another_face_keeps_window(af, *view.faces, count, area(r0))) {
                w.rect = r0;
                w.window_changed = 1;
                w.face_extra[0] = f0.angle_1;
                w.face_extra[1] = f0.angle_2;
            }
        }
        w.face_lost_time_us = 0;
    } else {
        // A face lost during a search is noticed on the first faceless frame after it, because
        // face_window stays 1 until then; the exit delay counts from that frame.
        if (w.face_window && !searching(af)) {
            w.face_window = 0;
            w.face_lost_time_us = view.timestamp_us;
        }
        if (w.face_lost_time_us != 0) {
            // A timestamp earlier than the loss counts as no time passed instead of wrapping to a
            // huge interval.
            const uint64_t since = view.timestamp_us > w.face_lost_time_us
                                       ? view.timestamp_us - w.face_lost_time_us
                                       : 0;
            if (since < w.face_exit_delay_us)
                holding = 1;
            else
                set_default_woi_coordinates(&w);
        }
    }
    write_face_window_state(af, holding);
    if (w.window_changed) save_focus_window_coordinates(&w.rect, &af.applied_window);
}

}  // namespace zo
