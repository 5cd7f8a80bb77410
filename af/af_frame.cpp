// Auto focus's door to the analysis toolbox's frame. Every query answers for a
// missing frame or exposure as the toolbox does: nothing present.
#include "af/af_frame.h"

#include "analysis/atbx_frame.h"
#include "analysis/atbx_module.h"

namespace zo {

namespace {

const atbx_exposure_slot *first_exposure(const atbx_frame *frame) {
    return frame && frame->exposures && frame->exposure_count > 0 ? &frame->exposures[0] : nullptr;
}

}  // namespace

const af_grid *af_frame_grid(const atbx_frame *frame) {
    const atbx_exposure_slot *e = first_exposure(frame);
    return e ? e->af_grid : nullptr;
}

uint64_t af_frame_timestamp_us(const atbx_frame *frame) {
    return frame ? frame->timestamp : 0;
}

af_frame_view af_read_frame(atbx_frame *frame, uint32_t exit_delay_us) {
    af_frame_view view{};
    view.present = frame != nullptr;
    if (!frame) return view;
    const atbx_exposure_slot *e = first_exposure(frame);
    view.timestamp_us = af_frame_timestamp_us(frame);
    view.grid = af_frame_grid(frame);
    view.rgbs = e ? e->rgbs : nullptr;
    view.luma = atbx_get_luminance_grid(frame, 0);
    view.faces = frame->faces;
    sensor_event_axes newest{};
    if (atbx_get_sensor_events_accelerometer(frame, 0, 0, 1, &newest) == 1) {
        view.has_tilt = true;
        view.tilt_x = newest.x;
        view.tilt_y = newest.y;
    }
    // A flash frame's light says nothing about the scene's own lux.
    atbx_frame *nonflash = atbx_get_nonflash_frame(frame);
    view.lux = atbx_lux_level_estimate(nonflash ? nonflash : frame);
    view.face_exit_delay_us = atbx_get_face_detection_exit_delay(frame, exit_delay_us);
    view.document_mode = atbx_is_auto_focus_document_mode(frame);
    view.stable_face = atbx_is_there_stable_face(frame);
    view.bw_chart_detection_on = atbx_is_special_bw_chart_detection_on(frame);
    view.bw_chart_detected = atbx_is_special_bw_chart_detected(frame);
    view.motion_level = atbx_motion_level_estimate_diff_luminance(frame);
    const uint32_t total = atbx_total_exposure_time(frame, 0);
    view.total_exposure_us = total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
    view.ae_convergence_distance = e ? e->convergence_distance : 0.0f;
    return view;
}

void af_frame_set_focus_distance(atbx_frame *frame, int32_t distance_mm) {
    if (frame) frame->af_distance = distance_mm;
}

}  // namespace zo
