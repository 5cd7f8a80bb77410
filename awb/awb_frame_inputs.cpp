// The frame as white balance sees it, read through the frame view.
#include "awb/awb_frame_inputs.h"

#include "analysis/face_analysis.h"
#include "analysis/frame_exchange.h"

namespace {

// Sum of the confidences of the faces an analysis found.
float confidence_sum(const face_analysis *faces) {
    float sum = 0.0f;
    if (faces)
        for (uint32_t i = 0; i < faces->face_count; ++i) sum += faces->entries[i].confidence;
    return sum;
}

awb_nonflash_inputs read_nonflash(const zo::frame_view &before) {
    awb_nonflash_inputs n{};
    if (!before.present()) return n;
    n.present = true;
    n.exposure_count = before.exposure_count();
    if (n.exposure_count) {
        const uint32_t d = n.exposure_count / 2;
        n.grid = before.rgbs(d);
        n.total_exposure = before.total_exposure(d);
    }
    n.caller_results = before.awb();
    return n;
}

}  // namespace

uint64_t awb_face_exit_delay(const awb_frame_inputs &in, uint32_t tuned_delay_us) {
    return in.frame.present() ? in.frame.face_exit_delay_us(tuned_delay_us)
                              : uint64_t{tuned_delay_us};
}

// The marker is white balance's one write into the toolbox's frame, read by
// the light-source estimation of the same frame.
void awb_mark_face_corrected(const awb_frame_inputs &in, uint8_t marker) {
    publish_exchange(in.frame.toolbox_frame(), awb_exchange{marker});
}

// The reads keep one order: several of the toolbox's analyses advance their
// own filters when first asked for a frame.
awb_frame_inputs awb_read_frame_inputs(const zo::frame_view &frame) {
    awb_frame_inputs in{};
    in.frame = frame;
    in.default_total_gain = 1.0f;
    if (!frame.present()) return in;
    in.present = true;
    in.frame_id = frame.frame_id();
    in.timestamp_us = frame.timestamp_us();
    const uint32_t count = frame.exposure_count();
    in.exposure_count = count < awb_max_exposures ? count : awb_max_exposures;
    for (uint32_t e = 0; e < in.exposure_count; ++e) in.exposures[e] = {frame.rgbs(e), frame.af(e)};
    const uint32_t e = awb_default_exposure(in);
    if (in.exposure_count) {
        in.default_total_gain = frame.total_gain(e);
        in.default_analysis = frame.analysis(e) != nullptr;
    }
    in.lux = frame.lux().value_or(0.0f);
    in.caller_results = frame.awb();
    in.faces = frame.faces();
    const flash_result *flash = frame.flash();
    in.flash_status = flash ? flash->status : 0;
    if (in.exposure_count) in.default_total_exposure = frame.total_exposure(e);
    in.faces_analysed = frame.analysed_faces(0);
    in.analysed_faces = in.faces_analysed ? in.faces_analysed->face_count : 0;
    in.face_confidence_sum = confidence_sum(in.faces_analysed);
    in.nonflash = read_nonflash(frame.nonflash());
    const ae_frame_exchange ae = frame.from_ae();
    in.ae_face_hold = ae.face_hold;
    in.ae_converged = frame.converged(0);
    in.stable_face = frame.stable_face();
    in.two_exposure_index = ae.two_exposure_index;
    return in;
}
