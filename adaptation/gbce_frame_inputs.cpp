// The toolbox side of GBCE's frame inputs. The analysis toolbox does not yet
// give frame analyses, faces or a percentile registry, so a frame offers
// nothing here and GBCE runs as for a frame without its analyses.
#include "adaptation/gbce_frame_inputs.h"

uint64_t gbce_frame_timestamp(atbx_frame *) {
    return 0;
}

uint32_t gbce_frame_exposure_count(atbx_frame *) {
    return 0;
}

bool gbce_frame_lux(atbx_frame *, float *) {
    return false;
}

uint8_t gbce_frame_face_hold(atbx_frame *) {
    return 0;
}

uint32_t gbce_frame_total_exposure(atbx_frame *, uint32_t) {
    return 0;
}

const rgbs_grid *gbce_frame_rgbs_grid(atbx_frame *, uint32_t) {
    return nullptr;
}

const kvo_histogram *gbce_frame_histogram(atbx_frame *, uint32_t) {
    return nullptr;
}

float gbce_frame_percentile(atbx_frame *, uint32_t, float) {
    return 1.0f;
}

uint32_t gbce_frame_faces(atbx_frame *, uint32_t, gbce_face *, uint32_t) {
    return 0;
}

result_code gbce_register_percentile(atbx_state *, float) {
    return result_ok;
}
