// The applied flicker mode of a run: the caller's, or in automatic mode the
// flicker decision on the analysed frame.
#include <algorithm>

#include "ae/ae_flicker_decision.h"
#include "ae/ae_flicker_frame.h"
#include "ae/ae_numeric.h"
#include "ae/ae_run_steps.h"
#include "analysis/frame_view.h"

namespace zo {

namespace {

// The active lines of a frame, in microseconds. A frame shorter than its
// blanking has none; the descriptor's clock is a usable divisor.
uint32_t frame_time_of(const sensor_descriptor &d) {
    const uint32_t lines = d.frame_length_lines > d.vertical_blanking_lines
                               ? uint32_t(d.frame_length_lines - d.vertical_blanking_lines)
                               : 0;
    return trunc_u32(float(lines) * float(d.line_length_pixels) / d.pixel_clock_mhz);
}

}  // namespace

void ae_decide_flicker_mode(ae_run_context &run) {
    ae_state &s = run.s;
    ae_results &r = *s.results;
    r.applied_flicker_mode = run.in.flicker_mode;
    if (!run.descriptor) return;
    s.frame_time = frame_time_of(*run.descriptor);
    if (run.in.flicker_mode != flicker_mode_auto || !run.frame) return;

    const frame_view &f = run.frame;
    flicker_frame_view view;
    read_flicker_frame(f, view);
    flicker_decision_input in;
    in.frame_time_us = s.frame_time;
    in.exposure_count = uint32_t(view.statistics.exposures.size());
    in.shortest_exposure_time = UINT32_MAX;
    for (uint32_t k = 0; k < in.exposure_count; ++k) {
        const exposure_parameters *p = frame_parameters_of(f, k);
        const uint32_t t = p ? p->exposure_time : 0;
        in.shortest_exposure_time = std::min(in.shortest_exposure_time, t);
        in.largest_total_exposure = std::max(in.largest_total_exposure, frame_total_of(f, k));
    }
    if (in.exposure_count == 0) in.shortest_exposure_time = 0;
    in.frame_id = f.frame_id();
    in.stable_face = run.stable_face;
    in.faces_present = run.faces_present;
    const std::optional<gtm_exchange> gtm = f.from_gtm();
    in.tone_handover = gtm && gtm->ae_hint;
    in.alternating = s.alternating;
    in.keep_detecting = (s.feature_mask & (1u << 5)) != 0;
    in.default_flicker_mode = s.config.default_flicker_mode;
    r.applied_flicker_mode =
        decide_flicker_mode(s.flicker, view.statistics, in, &s.flicker_class[0], s.persistent);
}

}  // namespace zo
