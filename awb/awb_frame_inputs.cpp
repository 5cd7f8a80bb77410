// The frame as white balance sees it, read from the toolbox's frame and its
// analyses.
#include "awb/awb_frame_inputs.h"

#include "analysis/atbx_faces.h"
#include "analysis/atbx_module.h"

namespace {

const atbx_exposure_slot *exposure_of(const atbx_frame *frame, uint32_t exposure) {
    return frame->exposures && exposure < frame->exposure_count ? &frame->exposures[exposure]
                                                                : nullptr;
}

}  // namespace

uint64_t awb_frame_id(atbx_frame *frame) {
    return frame->frame_id;
}

uint64_t awb_frame_timestamp(atbx_frame *frame) {
    return frame->timestamp;
}

uint32_t awb_frame_exposure_count(atbx_frame *frame) {
    return frame->exposure_count;
}

const rgbs_grid *awb_frame_grid(atbx_frame *frame, uint32_t exposure) {
    return exposure_of(frame, exposure) ? atbx_frame_rgbs_copy(frame, exposure) : nullptr;
}

const af_grid *awb_frame_af_grid(atbx_frame *frame, uint32_t exposure) {
    const atbx_exposure_slot *slot = exposure_of(frame, exposure);
    return slot ? slot->af_grid : nullptr;
}

float awb_frame_total_gain(atbx_frame *frame, uint32_t exposure) {
    const atbx_exposure_slot *slot = exposure_of(frame, exposure);
    return atbx_calculate_total_gain(slot ? slot->exposure_parameters : nullptr);
}

bool awb_frame_has_analysis(atbx_frame *frame, uint32_t exposure) {
    return atbx_analyze_frame(frame, exposure) != nullptr;
}

float awb_frame_lux(atbx_frame *frame) {
    return atbx_lux_level_estimate(frame);
}

const awb_results *awb_frame_caller_results(atbx_frame *frame) {
    return frame->awb;
}

const face_state *awb_frame_faces(atbx_frame *frame) {
    return frame->faces;
}

uint32_t awb_frame_flash_status(atbx_frame *frame) {
    return frame->flash && frame->flash_count ? frame->flash[0].status : 0;
}

uint8_t awb_frame_ae_face_hold(atbx_frame *frame) {
    return frame->face_hold;
}

uint8_t awb_frame_ae_converged(atbx_frame *frame) {
    const atbx_exposure_slot *slot = exposure_of(frame, 0);
    return slot ? slot->converged : 0;
}

uint8_t awb_frame_stable_face(atbx_frame *frame) {
    return atbx_is_there_stable_face(frame);
}

uint8_t awb_frame_two_exposure_index(atbx_frame *frame) {
    return frame->two_exposure_index;
}

uint32_t awb_frame_total_exposure(atbx_frame *frame, uint32_t exposure) {
    return exposure_of(frame, exposure) ? atbx_total_exposure_time(frame, exposure) : 0;
}

uint32_t awb_frame_analysed_faces(atbx_frame *frame, float *confidence_sum) {
    *confidence_sum = 0.0f;
    const face_analysis *faces = atbx_analyze_faces(frame, 0);
    if (!faces || !faces->entries) return 0;
    for (uint32_t i = 0; i < faces->face_count; ++i)
        *confidence_sum += faces->entries[i].confidence;
    return faces->face_count;
}

const face_analysis *awb_frame_face_analysis(atbx_frame *frame) {
    const face_analysis *faces = atbx_analyze_faces(frame, 0);
    return faces && faces->entries ? faces : nullptr;
}

atbx_frame *awb_frame_nonflash(atbx_frame *frame) {
    return atbx_get_nonflash_frame(frame);
}

uint64_t awb_frame_face_exit_delay(atbx_frame *frame, uint32_t delay_us) {
    return atbx_get_face_detection_exit_delay(frame, delay_us);
}

void awb_frame_set_face_marker(atbx_frame *frame, uint8_t marker) {
    frame->awb_marker = marker;
}

awb_frame_inputs awb_read_frame_inputs(atbx_frame *frame) {
    awb_frame_inputs in{};
    in.frame = frame;
    in.default_total_gain = 1.0f;
    if (!frame) return in;
    in.present = true;
    in.frame_id = awb_frame_id(frame);
    in.timestamp_us = awb_frame_timestamp(frame);
    const uint32_t count = awb_frame_exposure_count(frame);
    in.exposure_count = count < awb_max_exposures ? count : awb_max_exposures;
    for (uint32_t e = 0; e < in.exposure_count; ++e)
        in.exposures[e] = {awb_frame_grid(frame, e), awb_frame_af_grid(frame, e)};
    const uint32_t e = awb_default_exposure(in);
    if (in.exposure_count) {
        in.default_total_gain = awb_frame_total_gain(frame, e);
        in.default_analysis = awb_frame_has_analysis(frame, e);
    }
    in.lux = awb_frame_lux(frame);
    in.caller_results = awb_frame_caller_results(frame);
    in.faces = awb_frame_faces(frame);
    in.flash_status = awb_frame_flash_status(frame);
    if (in.exposure_count) in.default_total_exposure = awb_frame_total_exposure(frame, e);
    in.analysed_faces = awb_frame_analysed_faces(frame, &in.face_confidence_sum);
    in.faces_analysed = awb_frame_face_analysis(frame);
    if (atbx_frame *before = awb_frame_nonflash(frame)) {
        awb_nonflash_inputs &n = in.nonflash;
        n.present = true;
        n.exposure_count = awb_frame_exposure_count(before);
        if (n.exposure_count) {
            const uint32_t d = n.exposure_count / 2;
            n.grid = awb_frame_grid(before, d);
            n.total_exposure = awb_frame_total_exposure(before, d);
        }
        n.caller_results = awb_frame_caller_results(before);
    }
    in.ae_face_hold = awb_frame_ae_face_hold(frame);
    in.ae_converged = awb_frame_ae_converged(frame);
    in.stable_face = awb_frame_stable_face(frame);
    in.two_exposure_index = awb_frame_two_exposure_index(frame);
    return in;
}
