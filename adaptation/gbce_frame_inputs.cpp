// The toolbox side of GBCE's frame inputs. What the toolbox's frame holds is
// read from it, the lux and the frame analysis from the toolbox's analyses;
// the face analysis is not served yet, so faces read as absent.
#include "adaptation/gbce_frame_inputs.h"

#include "analysis/atbx_module.h"

namespace {

// The registry slot of whole-frame histograms.
constexpr uint32_t frame_percentile_slot = 0;

}  // namespace

uint64_t gbce_frame_timestamp(atbx_frame *frame) {
    return frame ? frame->timestamp : 0;
}

uint32_t gbce_frame_exposure_count(atbx_frame *frame) {
    return frame ? frame->exposure_count : 0;
}

bool gbce_frame_lux(atbx_frame *frame, float *lux) {
    if (!atbx_frame_has_lux(frame)) return false;
    *lux = atbx_lux_level_estimate(frame);
    return true;
}

uint8_t gbce_frame_face_hold(atbx_frame *frame) {
    return frame ? frame->face_hold : 0;
}

uint32_t gbce_frame_total_exposure(atbx_frame *frame, uint32_t exposure) {
    return frame ? atbx_total_exposure_time(frame, exposure) : 0;
}

const rgbs_grid *gbce_frame_rgbs_grid(atbx_frame *frame, uint32_t exposure) {
    return frame && exposure < frame->exposure_count ? atbx_frame_rgbs_copy(frame, exposure)
                                                     : nullptr;
}

const kvo_histogram *gbce_frame_histogram(atbx_frame *frame, uint32_t exposure) {
    frame_analysis *analysis = frame ? atbx_analyze_frame(frame, exposure) : nullptr;
    return analysis ? frame_analysis_histogram(analysis) : nullptr;
}

float gbce_frame_percentile(atbx_frame *frame, uint32_t exposure, float fraction) {
    const frame_analysis *analysis = frame ? atbx_analyze_frame(frame, exposure) : nullptr;
    return analysis ? atbx_get_percentile_f(frame, frame_percentile_slot,
                                            analysis->luma_percentiles, fraction)
                    : 1.0f;
}

// Will be atbx_analyze_faces(frame, exposure).
uint32_t gbce_frame_faces(atbx_frame *, uint32_t, gbce_face *, uint32_t) {
    return 0;
}

// Without a toolbox there is no registry and no analysis to read a
// percentile from, so there is nothing to refuse.
result_code gbce_register_percentile(atbx_state *atbx, float fraction) {
    return atbx ? atbx_register_precentile(atbx, frame_percentile_slot, fraction) : result_ok;
}
