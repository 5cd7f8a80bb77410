// When a frame's statistics are new, and when a running search must stop:
// the exposure moved too far, or too few regions are left to trust.
#include <algorithm>
#include <cstdlib>

#include "af/af_search.h"

extern "C" uint8_t verify_statistics(af_state *af) {
    if (!af) return 0;
    af_region_statistics &rs = af->region_statistics;
    // The second filter's arrays stay laid out for a later frame that has it;
    // only the flag says whether this frame's are valid, and a peak of that
    // filter cannot be used without them.
    rs.has_filter2 = rs.present && rs.fv2 != nullptr;
    if (!rs.has_filter2) {
        af->search.use_filter2_peak = 0;
        af->search.previous_use_filter2_peak = 0;
    }
    if (!rs.present) return 0;
    const int32_t n = zo::af_search_regions(*af);
    const int32_t k = zo::af_ring_slot(af->frame_count, 1) * af->work.regions;
    for (int32_t r = 0; r < n; ++r)
        if (rs.fv1[r] == 0 || rs.fv1[r] != rs.fv1_ring[k + r]) return 1;
    return 0;
}

extern "C" uint8_t stop_focus_search(af_state *af, int32_t p) {
    if (!af) return 0;
    const float f = af->search.focus_change_factor;
    const float e =
        static_cast<float>(af->exposure_ring[static_cast<uint32_t>(af->frame_count) % 5]);
    const float x = static_cast<float>(std::llabs(int64_t{af->exposure_change}));
    // Without motion from the toolbox the scene counts as still: only the
    // exposure can stop the search here.
    if (x > 0.01f * e * f && (af->restart_pending || af->assist_requested)) return 1;
    if (x > 0.08f * e * f && af->search.direction == 1 && p > af->range_a.lens_positions[5])
        return 1;
    if (x > 0.1f * e * f) return 1;
    if (af->search.candidate_count < af->window.sixth_count) {
        af->search.concluded = 0;
        if (af->search.failure_count < 255) ++af->search.failure_count;
        return 1;
    }
    return 0;
}
