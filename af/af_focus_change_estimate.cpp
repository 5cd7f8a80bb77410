// Two readings of the frame's focus values that the search start and the
// step size use: whether the lens has come to rest after its last move, and
// how close the regions are to focus as a whole.
#include <algorithm>
#include <cstdlib>

#include "af/af_numeric.h"
#include "af/af_search.h"

namespace {

// The change of region r's first-filter sum from `age` + 1 frames back to
// `age` frames back, as measured: unlike the descriptors' rises, no change
// reads 0.
int64_t ring_change(const af_state &af, int32_t r, int32_t age) {
    const af_region_statistics &rs = af.region_statistics;
    const int32_t stride = af.work.regions;
    const int64_t newer = rs.fv1_ring[zo::af_ring_slot(af.frame_count, age) * stride + r];
    const int64_t older = rs.fv1_ring[zo::af_ring_slot(af.frame_count, age + 1) * stride + r];
    return newer - older;
}

constexpr float ratio_resolution = 0.001f;

}  // namespace

// The changes are this frame's (a), the previous frame's (b) and the one
// before (c): a region still changes while its last two changes go one way,
// or while its previous change was a large rise that grew from a smaller
// one. They are read from the ring as measured: the descriptors' rises read
// 1 for no change, and every region at rest would count as still rising.
extern "C" bool lens_move_finished(const af_state *af) {
    if (!af) return true;
    const int32_t n = zo::af_search_regions(*af);
    if (n <= 0) return true;
    int32_t changing = 0;
    for (int32_t r = 0; r < n; ++r) {
        const int64_t a = ring_change(*af, r, 0);
        const int64_t b = ring_change(*af, r, 1);
        const int64_t c = ring_change(*af, r, 2);
        const bool one_way = std::max(std::llabs(a), std::llabs(b)) < std::llabs(a + b);
        const bool growing =
            c < b / 2 && std::min(b, c) > 0 && af->region_statistics.fv1[r] / 48 < b;
        if (one_way || growing) ++changing;
    }
    return changing <= af->window.third_count;
}

// From the spread of the in-focus ratios (lowest b, mean c, highest d) the
// next change of focus; and the level of the focus values against T[5].
extern "C" void estimate_next_focus_change(af_state *af) {
    if (!af) return;
    af_scene_descriptors &sc = af->scene_descriptors;
    const float b = sc.min_in_focus_ratio;
    const float c = sc.mean_in_focus_ratio;
    const float d = sc.max_in_focus_ratio;
    // The ratios are kept 0.001 from zero, their own resolution: a spread
    // below it on either side of the mean is none. Dividing by the rounding
    // left between regions that read alike blew the estimate up to millions.
    if (c - b > ratio_resolution && d - c > ratio_resolution)
        sc.next_focus_change =
            (b * (d - c) / (c - b) + d * (c - b) / (d - c)) * std::min(2.0f, 1.6f + b);
    else
        sc.next_focus_change = 2.0f * (b + d);
    const af_fv_descriptors &fv = af->fv_descriptors;
    const int64_t sum = int64_t{fv.mean_fv1} + fv.fv1_p30 + fv.fv1_p875;
    // The thresholds come from a tuned or calibrated base that may be 0.
    const int32_t t5 = std::max(af->tuning.fv_thresholds[5], 1);
    sc.contrast_level = static_cast<float>(sum) / static_cast<float>(t5) - 1.0f;
}
