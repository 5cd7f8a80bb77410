// The toolbox side of GTM's frame inputs. The analysis toolbox does not yet
// give frame analyses, faces, frame facts or cross_module_flags, so a frame
// offers nothing here: GTM runs as for a frame without statistics, and its
// hand-over to the other modules has no record to go to.
#include "adaptation/gtm_frame_inputs.h"

uint64_t gtm_frame_timestamp(atbx_frame *) {
    return 0;
}

uint32_t gtm_frame_exposure_count(atbx_frame *) {
    return 0;
}

const rgbs_grid *gtm_frame_rgbs_grid(atbx_frame *, uint32_t) {
    return nullptr;
}

uint32_t gtm_frame_total_exposure(atbx_frame *, uint32_t) {
    return 0;
}

bool gtm_frame_lux(atbx_frame *, float *) {
    return false;
}

bool gtm_frame_analysis(atbx_frame *, uint32_t, gtm_exposure_analysis *) {
    return false;
}

float gtm_frame_percentile(atbx_frame *, uint32_t, float) {
    return 1.0f;
}

uint32_t gtm_frame_faces(atbx_frame *, uint32_t, gtm_face *, uint32_t) {
    return 0;
}

uint8_t gtm_frame_stable_face(atbx_frame *) {
    return 0;
}

void gtm_read_frame_facts(atbx_frame *, gtm_frame_facts *out) {
    *out = {};
    out->awb_r_per_g = 1.0f;
    out->awb_b_per_g = 1.0f;
}

void gtm_frame_set_exposure_change_ratio(atbx_frame *, float) {}

void gtm_frame_set_chart_state(atbx_frame *, uint8_t) {}

uint8_t gtm_frame_bw_chart_detection_on(atbx_frame *) {
    return 0;
}

uint8_t gtm_frame_colour_chart_detection_on(atbx_frame *) {
    return 0;
}

bool gtm_frame_cross_module_flags(atbx_frame *, gtm_cross_module_links *) {
    return false;
}

result_code gtm_register_percentile(atbx_state *, float) {
    return result_ok;
}
