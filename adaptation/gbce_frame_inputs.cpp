// The toolbox side of GBCE's frame inputs. What the toolbox's frame holds is
// read from it; the frame analyses, faces and lux are not served yet, so
// those read as absent and GBCE runs as for a frame without its analyses.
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

// Will be atbx_lux_level_estimate(frame).
bool gbce_frame_lux(atbx_frame *, float *) {
    return false;
}

uint8_t gbce_frame_face_hold(atbx_frame *frame) {
    return frame ? frame->face_hold : 0;
}

// Will be atbx_total_exposure_time(frame, exposure).
uint32_t gbce_frame_total_exposure(atbx_frame *, uint32_t) {
    return 0;
}

const rgbs_grid *gbce_frame_rgbs_grid(atbx_frame *frame, uint32_t exposure) {
    return frame && exposure < frame->exposure_count ? atbx_frame_rgbs_copy(frame, exposure)
                                                     : nullptr;
}

// Will be frame_analysis_histogram(atbx_analyze_frame(frame, exposure)).
const kvo_histogram *gbce_frame_histogram(atbx_frame *, uint32_t) {
    return nullptr;
}

// Will be atbx_get_percentile_f(frame, 0, the percentiles of
// atbx_analyze_frame(frame, exposure), fraction).
float gbce_frame_percentile(atbx_frame *, uint32_t, float) {
    return 1.0f;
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
