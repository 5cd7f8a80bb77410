// What auto focus reads of the current frame, gathered once per run from the
// frame view, and the one fact it leaves in the frame. Each query answers for
// a missing frame or analysis as the toolbox does: nothing present.
#pragma once

#include <cstdint>

#include "analysis/frame_view.h"
#include "zo_kvo.h"

typedef struct atbx_frame atbx_frame;

namespace zo {

// The frame as one run of auto focus sees it.
struct af_frame_view {
    bool present;  // a current frame exists
    uint64_t timestamp_us;
    const af_grid *grid;      // exposure 0, or NULL
    const rgbs_grid *rgbs;    // exposure 0, or NULL
    const uint8_t *luma;      // luminance grid of exposure 0 (RGBS cells), or NULL
    const depth_grid *depth;  // the first phase-detection grid with cells, or NULL
    const face_state *faces;
    bool has_tilt;  // the newest accelerometer event
    float tilt_x;
    float tilt_y;
    float lux;                    // of the non-flash frame
    uint64_t face_exit_delay_us;  // the tuned delay scaled for the faces' position
    uint8_t document_mode;
    uint8_t no_lux_update;
    uint8_t stable_face;
    uint8_t bw_chart_detection_on;
    uint8_t bw_chart_detected;
    // The toolbox's analyses the contrast search reads; neutral while the
    // toolbox does not serve them: a still scene at a steady exposure.
    uint8_t motion_level;       // luminance-difference motion estimate
    int32_t total_exposure_us;  // of exposure 0
    float ae_convergence_distance;
};

// Every query at once over the frame view; exit_delay_us is the tuned face
// exit delay of the run's frame use.
af_frame_view af_read_frame(const frame_view &frame, uint32_t exit_delay_us);

// Leaves the focus distance of the next lens position in the frame.
void af_frame_set_focus_distance(atbx_frame *frame, int32_t distance_mm);

}  // namespace zo
