// What one run of auto focus reads of the frame view, and the one fact it
// leaves in the frame for auto exposure.
#include "af/af_frame.h"

#include <cstdint>

#include "analysis/frame_exchange.h"

namespace zo {

// Gathers the run's inputs into one value, with the grids held as pointers rather than copies.
// Without a current frame it returns early with everything zero or null, so present has to be
// checked before faces or a grid is used.
af_frame_view af_read_frame(const frame_view &frame, uint32_t exit_delay_us) {
    af_frame_view view{};
    view.present = frame.present();
    if (!view.present) return view;
    view.timestamp_us = frame.timestamp_us();
    view.grid = frame.af(0);
    view.rgbs = frame.exposure_count() > 0 ? frame.rgbs(0) : nullptr;
    view.luma = frame.luminance_grid(0);
    view.depth = frame.depth();
    view.faces = frame.faces();
    view.no_lux_update = frame.no_lux_update();
    // Without an event has_tilt stays false, which tells a missing reading from a level one.
    if (const std::optional<sensor_event_axes> newest = frame.newest_accelerometer()) {
        view.has_tilt = true;
        view.tilt_x = newest->x;
        view.tilt_y = newest->y;
    }
    view.lux = frame.nonflash_lux();
    view.face_exit_delay_us = frame.face_exit_delay_us(exit_delay_us);
    view.document_mode = frame.document_mode();
    view.stable_face = frame.stable_face();
    view.bw_chart_detection_on = frame.bw_chart_detection_on();
    view.bw_chart_detected = frame.bw_chart_detected();
    view.motion_level = frame.motion_level();
    const uint32_t total = frame.total_exposure(0);
    // Capped because an unsigned exposure above INT32_MAX has no int32_t value and could turn
    // negative in the cast.
    view.total_exposure_us = total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
    view.ae_convergence_distance = frame.convergence_distance(0);
    return view;
}

void af_frame_set_focus_distance(atbx_frame *frame, int32_t distance_mm) {
    publish_exchange(frame, af_exchange{distance_mm});
}

}  // namespace zo
