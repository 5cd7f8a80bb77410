// The per-frame step: the detectors in their fixed order, then the decision.
#include "analysis/dsd_detectors.h"

// Tries the enabled detectors in order and stops at the first that claims the frame, so later ones
// do not run; motion comes last and its answer is taken as it is. The winning mode, or none,
// passes through dsd_decide, and that result is returned. The pan grid is taken before the
// detectors and kept after the decision. dsd_run is the C entry to the same step.
int32_t dsd_run_frame(dsd_state &dsd, const zo::frame_view &view, const af_results *af,
                      uint32_t enabled_modes) {
    const dsd_frame_facts frame(view);
    if (dsd.work) dsd_take_pan_grid(*dsd.work, frame);
    auto decision = [&]() -> int32_t {
        if (const auto mode = dsd_detect_faces(frame, af, enabled_modes)) return *mode;
        if ((enabled_modes & dsd_mode_dark_highlights) &&
            dsd_detect_dark_highlights(dsd, frame, af))
            return dsd_mode_dark_highlights;
        if ((enabled_modes & dsd_mode_low_light) && frame.low_light().value_or(false))
            return dsd_mode_low_light;
        if ((enabled_modes & dsd_mode_blue_upper_third) && dsd_detect_blue_upper_third(frame, af))
            return dsd_mode_blue_upper_third;
        if ((enabled_modes & dsd_mode_bright_segment) && dsd.work &&
            dsd_detect_bright_segment(frame, *dsd.work))
            return dsd_mode_bright_segment;
        // Either bit is enough to enter; the mask goes along, and an empty result falls through to
        // motion.
        if (enabled_modes & (dsd_mode_rectangular_object | dsd_mode_edge_pattern))
            if (const auto mode = dsd_detect_close_objects(dsd, frame, af, enabled_modes))
                return *mode;
        if (enabled_modes & dsd_mode_motion) return dsd_detect_motion(dsd, frame, af);
        return dsd_mode_none;
    };
    const int32_t decided = dsd_decide(dsd, decision());
    // Whichever detector decided, the next frame's pan is read against this
    // one.
    if (dsd.work) dsd_keep_pan_grid(*dsd.work);
    return decided;
}

extern "C" int32_t dsd_run(dsd_state *dsd, atbx_frame *frame, const af_results *af,
                           uint32_t enabled_modes) {
    // Without a state the frame is not even wrapped.
    if (!dsd) return dsd_mode_none;
    return dsd_run_frame(*dsd, zo::frame_view(frame), af, enabled_modes);
}
