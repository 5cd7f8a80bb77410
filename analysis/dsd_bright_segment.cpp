// Bright segment (0x20): the region grown from the top covers a fair part of
// the frame and is much brighter than the rest.
#include "analysis/dsd_config.h"
#include "analysis/dsd_detectors.h"
#include "toolkit/saturating_cast.h"

bool dsd_bright_segment(const dsd_segment_results &r) {
    const float a = r.rest_value;
    const float b = r.grown_value;
    if (r.grown_share < dsd_config::bright_share_min ||
        r.grown_share > dsd_config::bright_share_max)
        return false;
    if (a == 0.0f && b == 0.0f) return false;
    const float ratio = a == 0.0f ? b : b / a;
    if (!(ratio >= dsd_config::bright_ratio_min)) return false;
    const int32_t grown_low = zo::saturating_trunc<int32_t>(b) & 0xff;
    const int32_t rest_low = zo::saturating_trunc<int32_t>(a) & 0xff;
    return grown_low - rest_low > dsd_config::bright_difference_above;
}

bool dsd_detect_bright_segment(const dsd_frame_facts &frame, dsd_work &work) {
    const dsd_segment_results *results = dsd_segment_frame(frame, work);
    return results && dsd_bright_segment(*results);
}
