// The region whose peak the search goes to, and whether the scene under the
// search has changed since it started.
#include <algorithm>
#include <cstdlib>

#include "af/af_search.h"

extern "C" uint8_t af_select_peak_region(af_state *af) {
    if (!af) return 0;
    const int32_t n = zo::af_search_regions(*af);
    af_peak_state &pk = af->peak_state;
    // The regions still rising where the sweep ends are offered too; those
    // the tracking accepted this frame keep their single place.
    for (int32_t r = 0; r < n; ++r)
        if (zo::af_mask_test(af->search.candidate_mask, r) &&
            !zo::af_mask_test(af->search.excluded_mask, r) && af->fv_descriptors.rise1[r] > 0 &&
            (af->scene_descriptors.focus_class[r] == 4 || af->frame_use != af_use_video))
            af_accept_region_peak(af, r);
    // A stopped search has no peak, whatever was chosen.
    if (af->search.stopped) {
        pk.chosen_region = -1;
        return 0;
    }
    // An empty list ends the search as one more failure.
    if (pk.chosen_region < 0 || pk.chosen_region >= n) {
        pk.chosen_region = -1;
        af_search_state &s = af->search;
        if (s.failure_count < 255) ++s.failure_count;
        s.stopped = 1;
        s.concluded = 0;
        return 0;
    }
    return 1;
}

extern "C" uint8_t af_scene_changed_during_search(af_state *af) {
    if (!af) return 0;
    const int32_t n = zo::af_search_regions(*af);
    if (n <= 0) return 0;
    const af_search_counters &c = af->search_counters;
    int32_t changed = 0;
    for (int32_t r = 0; r < n; ++r) {
        const int64_t stored = c.stored_luma[r];
        const int64_t now = af->region_statistics.luma[r];
        // Level 2 of the scene-change divisors: the luminance moved by more
        // than a fifth of itself.
        if (std::llabs(now - stored) * std::max(af->tuning.scene_change_divisors[1], 1) > stored)
            ++changed;
    }
    return changed > std::max<int32_t>(af->window.half_count, 1);
}
