// The adaptors' reads of a frame. What the toolbox's frame and its
// cross-module values hold is read from them; the lux estimates, the frame
// analysis and the light-source estimate are not served yet and read as
// absent.
#include "adaptation/adaptor_frame.h"

#include "analysis/atbx_module.h"

namespace zo {

const ir_grid *adaptor_frame_ir_grid(const atbx_frame *frame) {
    return frame ? frame->ir_grid : nullptr;
}

adaptor_frame_facts adaptor_read_frame(atbx_frame *frame) {
    adaptor_frame_facts facts;
    facts.present = frame != nullptr;
    if (!frame) return facts;
    facts.timestamp_us = frame->timestamp;
    // lux: will be atbx_lux_level_estimate(frame); filtered_lux:
    // atbx_filtered_lux_level_estimate(frame); luma_level: the weighted
    // histogram of atbx_analyze_frame(frame, 0); lse_results:
    // atbx_get_lse_results(frame).
    if (const cross_module_flags *flags = atbx_cross_module_flags(frame))
        facts.tone_saturation = flags->saturation_factor;
    if (frame->exposure_count > 0)
        if (const rgbs_grid *grid = atbx_frame_rgbs_copy(frame, 0)) {
            facts.has_grid = true;
            facts.grid_width = grid->width;
            facts.grid_height = grid->height;
        }
    facts.ir = adaptor_frame_ir_grid(frame);
    return facts;
}

}  // namespace zo
