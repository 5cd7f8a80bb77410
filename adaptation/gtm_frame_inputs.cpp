// The toolbox side of GTM's frame inputs: the toolbox's frame, its lux and
// frame analyses, its feature flags and its cross_module_flags. The face
// analysis and face stability are not served yet, so a frame offers GTM no
// faces.
#include "adaptation/gtm_frame_inputs.h"

#include "analysis/atbx_module.h"

namespace {

// The registry slot of whole-frame histograms.
constexpr uint32_t frame_percentile_slot = 0;

}  // namespace

uint64_t gtm_frame_timestamp(atbx_frame *frame) {
    return frame ? frame->timestamp : 0;
}

uint32_t gtm_frame_exposure_count(atbx_frame *frame) {
    return frame ? frame->exposure_count : 0;
}

const rgbs_grid *gtm_frame_rgbs_grid(atbx_frame *frame, uint32_t exposure) {
    return frame && exposure < frame->exposure_count ? atbx_frame_rgbs_copy(frame, exposure)
                                                     : nullptr;
}

uint32_t gtm_frame_total_exposure(atbx_frame *frame, uint32_t exposure) {
    return frame ? atbx_total_exposure_time(frame, exposure) : 0;
}

bool gtm_frame_lux(atbx_frame *frame, float *lux) {
    if (!atbx_frame_has_lux(frame)) return false;
    *lux = atbx_lux_level_estimate(frame);
    return true;
}

bool gtm_frame_analysis(atbx_frame *frame, uint32_t exposure, gtm_exposure_analysis *out) {
    const frame_analysis *a = frame ? atbx_analyze_frame(frame, exposure) : nullptr;
    if (!a) return false;
    *out = {a->max_bin, a->weighted_histogram};
    return true;
}

float gtm_frame_percentile(atbx_frame *frame, uint32_t exposure, float fraction) {
    const frame_analysis *a = frame ? atbx_analyze_frame(frame, exposure) : nullptr;
    return a ? atbx_get_percentile_f(frame, frame_percentile_slot, a->weighted_channel_percentiles,
                                     fraction)
             : 1.0f;
}

uint32_t gtm_frame_faces(atbx_frame *, uint32_t, gtm_face *, uint32_t) {
    return 0;
}

uint8_t gtm_frame_stable_face(atbx_frame *) {
    return 0;
}

void gtm_read_frame_facts(atbx_frame *frame, gtm_frame_facts *out) {
    *out = {};
    out->awb_r_per_g = 1.0f;
    out->awb_b_per_g = 1.0f;
    if (!frame) return;
    out->face_hold = frame->face_hold;
    out->lux_scene_changed = frame->lux_scene_changed;
    out->two_exposure_mode = frame->two_exposure_mode;
    out->two_exposure_index = frame->two_exposure_index;
    out->exposure_change_ratio = frame->exposure_change_ratio;
    out->flash_status = frame->flash && frame->flash_count ? frame->flash[0].status : 0;
    if (frame->awb) {
        out->awb_r_per_g = frame->awb->final_r_per_g;
        out->awb_b_per_g = frame->awb->final_b_per_g;
    }
}

void gtm_frame_set_exposure_change_ratio(atbx_frame *frame, float ratio) {
    if (frame) frame->exposure_change_ratio = ratio;
}

void gtm_frame_set_chart_state(atbx_frame *frame, uint8_t state) {
    if (frame) frame->gtm_chart_state = state;
}

uint8_t gtm_frame_bw_chart_detection_on(atbx_frame *frame) {
    return atbx_is_special_bw_chart_detection_on(frame);
}

uint8_t gtm_frame_colour_chart_detection_on(atbx_frame *frame) {
    return atbx_vcx_on(frame);
}

bool gtm_frame_cross_module_flags(atbx_frame *frame, gtm_cross_module_links *out) {
    cross_module_flags *f = atbx_cross_module_flags(frame);
    if (!f) return false;
    *out = {&f->gtm_switch,        &f->gtm_min_gamma, &f->saturation_factor,
            &f->bw_chart_detected, &f->wdr_factor,    &f->wdr_mode,
            &f->ae_gain_product,   &f->gtm_ae_hint,   &f->ae_flicker_lock};
    return true;
}

// Without a toolbox there is no registry and no analysis to read a
// percentile from, so there is nothing to refuse.
result_code gtm_register_percentile(atbx_state *atbx, float fraction) {
    return atbx ? atbx_register_precentile(atbx, frame_percentile_slot, fraction) : result_ok;
}
