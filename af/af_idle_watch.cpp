// While the lens rests, every frame is compared with the settled scene: how
// many regions rose or fell, and by how much, and how many changed in
// brightness. Enough of that evidence in one frame counts towards a restart.
#include <algorithm>
#include <cstdlib>

#include "af/af_search.h"

namespace {

// The level (0..5) at which v counts as changed against the reference r:
// |v - r| x d_k > r for a fall, (v - r) x d_k > v for a rise.
int32_t change_level(int64_t v, int64_t r, const int32_t (&divisors)[5], bool rise) {
    const int64_t change = std::llabs(v - r);
    const int64_t base = rise ? v : r;
    int32_t level = 0;
    for (int k = 0; k < 5; ++k) {
        if (change * std::max(divisors[k], 1) <= base) break;
        level = k + 1;
    }
    return level;
}

}  // namespace

namespace zo {

bool af_count_restart_evidence(af_state &af) {
    af_search_counters &c = af.search_counters;
    std::fill_n(c.up_counts, 6, 0);
    std::fill_n(c.down_counts, 6, 0);
    std::fill_n(c.luma_counts, 4, 0);
    c.strong_drop_count = 0;
    c.max_fv_region = -1;
    const int32_t n = af_search_regions(af);
    const int32_t(&d)[5] = af.tuning.scene_change_divisors;
    int64_t sharpest = af.tuning.fv_thresholds[4];
    for (int32_t r = 0; r < n; ++r) {
        const int64_t v = af.region_statistics.fv1[r];
        if (v > sharpest) {
            sharpest = v;
            c.max_fv_region = r;
        }
        const int64_t s = c.stored_fv1[r];
        const bool rise = v > s;
        const int32_t level = change_level(v, s, d, rise);
        for (int32_t k = 1; k <= level; ++k) ++(rise ? c.up_counts : c.down_counts)[k];
        if (!rise && level == 5 && !af_mask_test(af.search.excluded_mask, r)) ++c.strong_drop_count;
        const int64_t l = af.region_statistics.luma[r];
        const int64_t sl = c.stored_luma[r];
        const int32_t luma_level = change_level(l, sl, d, l > sl);
        if (luma_level >= 1) {
            ++c.luma_counts[1];
            ++c.luma_counts[3];  // level 3 needs level 1 only
        }
        if (luma_level >= 2) ++c.luma_counts[2];
    }
    const af_window &w = af.window;
    const int32_t half = w.half_count, third = w.third_count, quarter = w.quarter_count;
    const int32_t sixth = w.sixth_count, two_thirds = w.two_thirds_count;
    const int32_t *up = c.up_counts, *down = c.down_counts, *luma = c.luma_counts;
    const int32_t motion = af.motion_ring[static_cast<uint32_t>(af.frame_count) % 2];
    c.max_motion = static_cast<uint8_t>(std::max<int32_t>(c.max_motion, motion));
    return (up[3] + down[3] >= half && luma[2] >= half) ||
           ((up[2] + down[2] > half || up[3] + down[3] >= quarter) && luma[2] >= two_thirds) ||
           (up[1] + down[1] > half && luma[1] >= quarter && (luma[3] >= sixth || motion > 64)) ||
           down[3] >= half ||
           ((down[2] > third || down[1] >= half) && up[2] == 0 && luma[1] >= sixth) ||
           up[4] + down[4] >= third || up[5] + down[5] >= quarter ||
           (af_lux(af) < 50 && luma[2] >= half && luma[1] >= two_thirds && motion > 64);
}

}  // namespace zo
