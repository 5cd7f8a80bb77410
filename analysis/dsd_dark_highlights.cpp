// Dark frames with bright highlights (0x100): every call that reaches the
// detector is classified, and the mode fires only when the last 25 classified
// calls were all dark and more than 7 of the 24 before this one had highlights.
#include <algorithm>

#include "analysis/dsd_config.h"
#include "analysis/dsd_detectors.h"

int32_t dsd_dark_class(const std::optional<dsd_histogram_percentiles> &p, float lux, uint32_t d) {
    if (p && p->weighted_histogram && p->p99 > dsd_config::dark_bin_max) {
        const bool highlights =
            p->p50 <= dsd_config::dark_bin_max && p->p99 > dsd_config::highlight_bin_above &&
            lux < dsd_config::highlight_lux_below && d > dsd_config::highlight_distance_above_mm;
        return highlights ? 2 : 0;
    }
    return lux < dsd_config::dark_lux_below ? 1 : 0;
}

bool dsd_enter_dark_class(dsd_state &dsd, int32_t dark_class) {
    const uint32_t at = dsd.dark_index % dsd_dark_history_length;
    dsd.dark_history[at] = dark_class;
    dsd.dark_index = (at + 1) % dsd_dark_history_length;
    if (dark_class == 0) return false;
    uint32_t highlights = 0;
    for (uint32_t k = 0; k < dsd_dark_history_length; ++k) {
        if (k == at) continue;
        if (dsd.dark_history[k] == 0) return false;
        highlights += dsd.dark_history[k] == 2;
    }
    return highlights > dsd_config::highlight_entries_above;
}

bool dsd_detect_dark_highlights(dsd_state &dsd, const dsd_frame_facts &frame,
                                const af_results *af) {
    if (!frame.has_frame() || !af || !frame.faces().empty()) return false;
    const std::optional<float> lux = frame.lux();
    if (!lux) return false;
    // Asked for its side effect: the toolbox's luminance-motion filter takes
    // this frame's sample.
    (void)frame.luma_motion();
    const auto percentiles = frame.percentiles(frame.default_exposure());
    return dsd_enter_dark_class(dsd, dsd_dark_class(percentiles, *lux, af->focus_distance_mm));
}
