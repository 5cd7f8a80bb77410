// The faces of a frame on the statistics grid: where each face lies, which
// of its cells are skin, its masked histograms and percentiles, whether its
// upper and lower thirds differ strongly; and the decisions built on them:
// a stable face, the backlight weight, the face position and the skin type.
#pragma once

#include "analysis/atbx_frame.h"
#include "analysis/face_analysis.h"
#include "toolkit/temporal_filter.h"
#include "zo_kvo.h"

typedef struct frame_analysis frame_analysis;

// Skin-tone score per face position, 0..100 (50: none could be formed), and
// their filtered mean.
typedef struct skin_type_record {
    temporal_filter **face_filters;  // ATBX_FACES_MAX
    temporal_filter *overall_filter;
    uint8_t *face_scores;  // ATBX_FACES_MAX
    uint8_t overall_score;
    int32_t face_count;  // scored in the last call
} skin_type_record;

#ifdef __cplusplus
extern "C" {
#endif

// Once per frame and exposure; NULL without a grid or without faces.
ZO_KVO_API face_analysis *atbx_analyze_faces(atbx_frame *frame, uint32_t exposure_index);
ZO_KVO_API face_analysis *atbx_analyze_hdr_faces(atbx_frame *frame);
// Share of the face's mask cells of exposure 0 whose luma lies in low..high.
ZO_KVO_API float atbx_calculate_face_coverage_in_segment(atbx_frame *frame, uint8_t low,
                                                         uint8_t high, const face_entry *face);
// Advances the skin-type filters by one sample per face at every call.
ZO_KVO_API skin_type_record *atbx_analyze_faces_skin_type(atbx_frame *frame);

// 1 when a face has stayed put long enough; once per frame.
ZO_KVO_API uint8_t atbx_is_there_stable_face(atbx_frame *frame);
// 0..1, how much brighter the frame is than the face; once per frame.
ZO_KVO_API float atbx_face_backlight_weight(atbx_frame *frame, frame_analysis *analysis,
                                            face_analysis *faces);
// 0.4..1.0, 1.0 for a face near the centre.
ZO_KVO_API float atbx_analysis_face_position(atbx_frame *frame);
ZO_KVO_API uint64_t atbx_get_face_detection_exit_delay(atbx_frame *frame, uint32_t delay);
ZO_KVO_API uint8_t check_face_rec_correct(atbx_frame *frame, uint8_t status);

#ifdef __cplusplus
}
#endif
