// Motion (0x10): a pan of the view, read from the luminance grids of two
// frames, or, where the view holds nothing to follow, the contrast motion of
// the AF responses. The contrast level is fetched on every second call only,
// and the mode holds at a lower level once it is reported. The contrast
// motion also moves when the camera itself refocuses or steps the exposure:
// then it says nothing of the scene.
#include <cmath>

#include "analysis/dsd_config.h"
#include "analysis/dsd_detectors.h"

namespace {

// AF moves the lens or searches, or AE steps the exposure (its ratio is 0
// when AE left none).
bool camera_changes_the_picture(const dsd_frame_facts &frame, const af_results *af) {
    if (af && (af->lens_action != 0 || af->status == 1 || af->status == 2)) return true;
    const float ratio = frame.exposure_change_ratio();
    return ratio > 0.0f && std::fabs(ratio - 1.0f) > dsd_config::exposure_step_ratio;
}

}  // namespace

int32_t dsd_detect_motion(dsd_state &dsd, const dsd_frame_facts &frame, const af_results *af) {
    const bool refresh = dsd.call_counter % 2 == 1;
    ++dsd.call_counter;
    const bool reported = dsd.stable_mode == dsd_mode_motion;
    if (refresh) {
        const std::optional<uint8_t> level = frame.contrast_motion();
        if (level) dsd.contrast_motion = *level;
    }
    // Where the view holds structure to follow, its pan decides: the AF
    // responses' contrast moves with their noise and with what the camera
    // does to focus and exposure, and barely with a pan over even texture.
    const std::optional<float> pan = dsd.work ? dsd_pan_per_frame(*dsd.work) : std::nullopt;
    dsd.pan = pan.value_or(0.0f);
    if (pan)
        return *pan > (reported ? dsd_config::pan_hold_above : dsd_config::pan_above)
                   ? dsd_mode_motion
                   : dsd_mode_none;
    if (refresh && !frame.contrast_motion()) return dsd_mode_none;
    if (camera_changes_the_picture(frame, af)) return dsd_mode_none;
    const uint8_t above = reported ? dsd_config::motion_hold_above : dsd_config::motion_above;
    return dsd.contrast_motion > above ? dsd_mode_motion : dsd_mode_none;
}
