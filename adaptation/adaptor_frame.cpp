// The adaptors' reads of a frame: the toolbox's frame, its cross-module
// values, its lux estimates, exposure 0's frame analysis and the last
// light-source estimate.
#include "adaptation/adaptor_frame.h"

#include "analysis/atbx_lse.h"
#include "analysis/atbx_module.h"

namespace zo {

const ir_grid *adaptor_frame_ir_grid(const atbx_frame *frame) {
    return frame ? frame->ir_grid : nullptr;
}

// Each guarded read leaves its field at the record's default when the source is missing, so the
// has_ flags tell a measured 0 from no measurement.
adaptor_frame_facts adaptor_read_frame(atbx_frame *frame) {
    adaptor_frame_facts facts;
    facts.present = frame != nullptr;
    if (!frame) return facts;
    facts.timestamp_us = frame->timestamp;
    facts.lux = atbx_lux_level_estimate(frame);
    facts.filtered_lux = atbx_filtered_lux_level_estimate(frame);
    // The top bin is the divisor below, so a zero one counts as no level; a mean of 51 over a top
    // bin of 255 gives 0.2.
    if (const frame_analysis *a = atbx_analyze_frame(frame, 0))
        if (a->weighted_histogram && a->weighted_max_bin) {
            facts.has_luma_level = true;
            facts.luma_level = a->weighted_luma_mean / float(a->weighted_max_bin);
        }
    // No flag marks this one: without cross-module values the saturation simply reads 0.
    if (const cross_module_flags *flags = atbx_cross_module_flags(frame))
        facts.tone_saturation = flags->saturation_factor;
    if (frame->exposure_count > 0)
        if (const rgbs_grid *grid = atbx_frame_rgbs_copy(frame, 0)) {
            facts.has_grid = true;
            facts.grid_width = grid->width;
            facts.grid_height = grid->height;
        }
    // From here the record holds pointers rather than copies, so it must not be used after the
    // frame is gone.
    facts.ir = adaptor_frame_ir_grid(frame);
    facts.lse_results = atbx_get_lse_results(frame);
    facts.toolbox_frame = frame;
    return facts;
}

}  // namespace zo
