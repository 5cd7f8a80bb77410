// The frame as white balance sees it. Until the analysis toolbox serves these
// facts every accessor answers "absent", and the run takes the paths it takes
// for a frame that lacks them.
#include "awb/awb_frame_inputs.h"

uint64_t awb_frame_id(atbx_frame *) {
    return 0;
}

uint64_t awb_frame_timestamp(atbx_frame *) {
    return 0;
}

uint32_t awb_frame_exposure_count(atbx_frame *) {
    return 0;
}

const rgbs_grid *awb_frame_grid(atbx_frame *, uint32_t) {
    return nullptr;
}

const af_grid *awb_frame_af_grid(atbx_frame *, uint32_t) {
    return nullptr;
}

float awb_frame_total_gain(atbx_frame *, uint32_t) {
    return 1.0f;
}

bool awb_frame_has_analysis(atbx_frame *, uint32_t) {
    return false;
}

float awb_frame_lux(atbx_frame *) {
    return 0.0f;
}

const awb_results *awb_frame_caller_results(atbx_frame *) {
    return nullptr;
}

const face_state *awb_frame_faces(atbx_frame *) {
    return nullptr;
}

uint32_t awb_frame_flash_status(atbx_frame *) {
    return 0;
}

uint8_t awb_frame_ae_face_hold(atbx_frame *) {
    return 0;
}

uint8_t awb_frame_ae_converged(atbx_frame *) {
    return 0;
}

uint8_t awb_frame_stable_face(atbx_frame *) {
    return 0;
}

uint64_t awb_frame_face_exit_delay(atbx_frame *, uint32_t delay_us) {
    return delay_us;
}

void awb_frame_set_face_marker(atbx_frame *, uint8_t) {}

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
    in.ae_face_hold = awb_frame_ae_face_hold(frame);
    in.ae_converged = awb_frame_ae_converged(frame);
    in.stable_face = awb_frame_stable_face(frame);
    return in;
}
