// Face metering: the target average of one exposure pulled so that detected
// faces land between the tuned face levels, held while the face is stable,
// smoothed over time and released gradually when the faces go.
#pragma once

#include <cstdint>

#include "analysis/face_analysis.h"
#include "zo_kvo.h"

typedef struct atbx_frame atbx_frame;
typedef struct ae_state ae_state;

#ifdef __cplusplus
extern "C" {
#endif

// The face-metered target of exposure `exposure_index` (0..9) for the
// incoming target and current average c on a histogram whose top bin is
// `top`; the target unchanged without a frame or state, for an exposure
// index beyond the ten or a top bin of 0. In segment mode a face counts by
// its coverage of the segment (column and row are the luma range of the
// toolbox's coverage).
ZO_KVO_API float modify_target_average_for_faces(
    ae_state *ae, atbx_frame *frame, uint8_t convergence_time_given, kvo_histogram *weighted,
    face_analysis *faces, uint32_t top, float target, float current, float face_lower_target,
    float flagged_upper_target, float flagged_lower_target, float face_upper_target,
    uint32_t exposure_index, uint8_t segment_mode, uint32_t segment_column, uint32_t segment_row,
    uint8_t descriptor_mode);

#ifdef __cplusplus
}

namespace zo {

class frame_view;

// The same over the frame view.
float ae_face_target(ae_state *ae, const frame_view &frame, uint8_t convergence_time_given,
                     const kvo_histogram *weighted, const face_analysis *faces, uint32_t top,
                     float target, float current, float face_lower_target,
                     float flagged_upper_target, float flagged_lower_target,
                     float face_upper_target, uint32_t exposure_index, uint8_t segment_mode,
                     uint32_t segment_column, uint32_t segment_row, uint8_t descriptor_mode);

// The stability band of the face level at a filtered lux.
float ae_face_stability_band(float lux);

// Share 0..1 of the convergence time the face-target smoothing keeps, for
// the face level v against the raw face band lo..hi.
float ae_face_smoothing_share(float v, float lo, float hi);

}  // namespace zo
#endif
