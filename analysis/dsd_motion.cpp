// Contrast motion of the AF responses (0x10). The level is fetched on every
// second call only, and the mode holds at a lower level once it is reported.
#include "analysis/dsd_config.h"
#include "analysis/dsd_detectors.h"

int32_t dsd_detect_motion(dsd_state &dsd, const dsd_frame_facts &frame) {
    const bool refresh = dsd.call_counter % 2 == 1;
    ++dsd.call_counter;
    if (refresh) {
        const std::optional<uint8_t> level = frame.contrast_motion();
        if (!level) return dsd_mode_none;
        dsd.contrast_motion = *level;
    }
    const uint8_t above = dsd.stable_mode == dsd_mode_motion ? dsd_config::motion_hold_above
                                                             : dsd_config::motion_above;
    return dsd.contrast_motion > above ? dsd_mode_motion : dsd_mode_none;
}
