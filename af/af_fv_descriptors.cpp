// What each frame's focus values say before the search reads them: the
// rings, the change of every region against the previous frame, the level
// classes, and during a search the extremes, trend and level counts.
#include <algorithm>
#include <cstdlib>

#include "af/af_numeric.h"
#include "af/af_search.h"
#include "analysis/lux_scaling.h"
#include "toolkit/order_statistics.h"

namespace {

using zo::af_ring_slot;

// A change of 0 counts as 1 both ways, so a still region both rises and falls.
int32_t nonzero_change(int64_t v) {
    const int32_t c = zo::saturate_i32(v);
    return c == 0 ? 1 : c;
}

int32_t relative_change(int32_t rise, int32_t fv) {
    if (fv == 0) return 0;
    const float rel = static_cast<float>(rise) / static_cast<float>(fv) * 1024.0f;
    return std::clamp(zo::saturate_i32(static_cast<double>(rel)), -9600, 9600);
}

// Region luminance as one byte; brighter sums saturate instead of wrapping.
uint8_t luma_byte(int32_t luma, uint32_t luma_scale) {
    const int64_t divisor = 2 * int64_t{std::max<uint32_t>(luma_scale, 1)};
    return static_cast<uint8_t>(std::clamp<int64_t>(luma / divisor, 0, 255));
}

int32_t fv_class(const af_state &af, int32_t f) {
    const auto &t = af.tuning.fv_thresholds;
    if (f < t[2]) return 0;
    if (f < t[4]) return 1;
    if (f < t[5]) return 2;
    if (f < t[6]) return 3;
    if (f < t[7]) return 4;
    return 5;
}

// Level counts: [0] 1/32, [2] 1/24, [1] 1/18, [4] 1/7 of the reference.
void count_levels(int32_t *counts, int64_t v, int64_t ref) {
    if (v > ref / 7) {
        ++counts[0], ++counts[1], ++counts[2], ++counts[4];
    } else if (v > ref / 18) {
        ++counts[0], ++counts[1], ++counts[2];
    } else if (v > ref / 24) {
        ++counts[0], ++counts[2];
    } else if (v > ref / 32) {
        ++counts[0];
    }
}

}  // namespace

extern "C" void calculate_common_statistics_descriptors(af_state *af) {
    if (!af) return;
    const int32_t n = zo::af_search_regions(*af);
    if (n <= 0) return;
    af_region_statistics &rs = af->region_statistics;
    af_fv_descriptors &fv = af->fv_descriptors;
    const int32_t stride = af->work.regions;
    const int32_t s[4] = {
        af_ring_slot(af->frame_count, 0) * stride, af_ring_slot(af->frame_count, 1) * stride,
        af_ring_slot(af->frame_count, 2) * stride, af_ring_slot(af->frame_count, 3) * stride};
    int64_t fv_sum = 0;
    int64_t rel_sum = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t f = rs.fv1[i];
        rs.fv1_ring[s[0] + i] = f;
        rs.luma_ring[s[0] + i] = rs.luma[i];
        rs.position_ring[s[0] + i] = af->lens_position;
        fv.previous_fv1[i] = rs.fv1_ring[s[1] + i];
        fv.previous_luma[i] = rs.luma_ring[s[1] + i];
        fv.previous_luma_grid[i] = luma_byte(fv.previous_luma[i], fv.luma_scale);
        fv.luma_grid[i] = luma_byte(rs.luma[i], fv.luma_scale);
        fv_sum += f;

        int32_t &swing = af->search_counters.max_fv_swing[i];
        for (int a = 0; a < 4; ++a)
            for (int b = a + 1; b < 4; ++b)
                swing = std::max(swing, zo::saturate_i32(std::llabs(int64_t{rs.fv1_ring[s[a] + i]} -
                                                                    rs.fv1_ring[s[b] + i])));

        fv.previous_rise1[i] = fv.rise1[i];
        fv.previous_fall1[i] = fv.fall1[i];
        fv.rise1[i] = nonzero_change(int64_t{f} - fv.previous_fv1[i]);
        fv.fall1[i] = nonzero_change(int64_t{fv.previous_fv1[i]} - f);
        if (rs.has_filter2) {
            rs.fv2_ring[s[0] + i] = rs.fv2[i];
            fv.previous_fv2[i] = rs.fv2_ring[s[1] + i];
            fv.previous_rise2[i] = fv.rise2[i];
            fv.rise2[i] = nonzero_change(int64_t{rs.fv2[i]} - fv.previous_fv2[i]);
            fv.fall2[i] = nonzero_change(int64_t{fv.previous_fv2[i]} - rs.fv2[i]);
            fv.rel_change2[i] = relative_change(fv.rise2[i], rs.fv2[i]);
        }
        fv.luma_change[i] = zo::saturate_i32(std::llabs(int64_t{rs.luma[i]} - fv.previous_luma[i]));
        fv.rel_change1[i] = relative_change(fv.rise1[i], f);
        rel_sum += fv.rel_change1[i];
        ++fv.fv_class_counts[fv_class(*af, f)];
        zo::af_region_reliability(*af, i);
    }
    fv.mean_rel_change = zo::saturate_i32((int64_t{fv.mean_rel_change} + rel_sum) / n);
    fv.mean_fv1 = zo::saturate_i32((int64_t{fv.mean_fv1} + fv_sum) / n);
    const int32_t status = af->results.status;
    const int32_t *over = status == af_status_search_started || status == af_status_searching
                              ? af->snapshots.pass_max1
                          : status == af_status_idle ? rs.fv1
                                                     : nullptr;
    if (over) {
        const uint32_t count = static_cast<uint32_t>(n);
        fv.fv1_p30 = calculate_ith_smallest_int32(over, af->snapshots.scratch, 0, count,
                                                  static_cast<uint32_t>(0.3 * n));
        fv.fv1_p875 = calculate_ith_smallest_int32(
            over, af->snapshots.scratch, 0, count,
            std::min<uint32_t>(count - 1, static_cast<uint32_t>(0.875 * n)));
    }
}

namespace {

using zo::af_drop_candidate;

void add_drops(af_search_state &s, int32_t k) {
    s.reversal_drop_count = static_cast<uint8_t>(std::min(255, s.reversal_drop_count + k));
}

void add_turn(af_search_state &s) {
    if (s.reversal_turn_count < 255) ++s.reversal_turn_count;
}

// A flat top at the near end: an unreliable region whose rises over the last
// two frames are too small for the distance the lens moved. A lens that did
// not move over those frames gives no evidence.
bool stalled(const af_state &af, int32_t p, int32_t r) {
    const af_region_statistics &rs = af.region_statistics;
    if (rs.has_filter2 || p <= af.range_a.lens_positions[6] || !zo::af_mask_test(af.layout.mask, r))
        return false;
    const int32_t p2 = rs.position_ring[af_ring_slot(af.frame_count, 2) * af.work.regions + r];
    const int64_t moved = std::llabs(int64_t{p} - p2);
    if (moved == 0) return false;
    const float span = static_cast<float>(
        std::llabs(int64_t{af.range_a.lens_positions[9]} - af.range_a.lens_positions[1]));
    const float rises = static_cast<float>(int64_t{af.fv_descriptors.rise1[r]} +
                                           af.fv_descriptors.previous_rise1[r]);
    const float limit = 0.8f * span / static_cast<float>(moved) * rises;
    return static_cast<double>(af.snapshots.pass_max1[r]) > static_cast<double>(limit);
}

// The frame after the search turned: a region that keeps falling, or whose
// rebound is too weak for its fall, cannot hold the peak the search turned at.
void turn_analysis(af_state &af, int32_t r) {
    af_search_state &s = af.search;
    const af_fv_descriptors &fv = af.fv_descriptors;
    const af_scene_descriptors &sc = af.scene_descriptors;
    const int64_t f = af.region_statistics.fv1[r];
    const int64_t fall = fv.fall1[r], rise = fv.rise1[r];
    const int64_t fall0 = fv.previous_fall1[r], rise0 = fv.previous_rise1[r];
    const int64_t t42 = f / 42;
    const bool settled_exposure = s.exposure_state == 2;
    bool keep = fv.previous_trend[r] == 0 || fv.trend[r] != fv.previous_trend[r];
    if (fall > t42 && !settled_exposure && fall0 > 0) keep = false;
    if (rise > t42 && rise0 > 0 && (sc.focus_class[r] != 0 || rise > f / 32)) keep = false;
    const bool steep =
        fall0 > f / 48 && !settled_exposure && fall > 0 &&
        !(sc.focus_class[r] <= 3 && sc.previous_focus_class[r] <= 3 && fall0 <= f / 32);
    const bool weak_rebound = rise > 0 && fall0 > t42 && rise < f / 54 && 6 * rise < fall0;
    if (steep || (rise > 0 && rise0 > t42)) {
        if (weak_rebound) zo::af_mask_set(s.excluded_mask, r);
        af_drop_candidate(af, r);
        add_drops(s, weak_rebound ? 2 : 1);
    } else if (rise <= 0) {
        if (!keep) {
            af_drop_candidate(af, r);
            add_drops(s, 1);
        }
    } else {
        if (weak_rebound) {
            zo::af_mask_set(s.excluded_mask, r);
            add_drops(s, 1);
        }
        if (!keep) {
            af_drop_candidate(af, r);
            add_drops(s, 1);
        }
    }
}

// A region that fell twice and climbed back each time wobbles, as no focus
// curve does; falls within the smallest drop the level counts register
// (1/32 of the pass maximum) are the frame-to-frame noise of a region on a
// focus curve's flat tail, and say nothing of the kind.
bool wobbled(const af_state &af, int32_t r) {
    return af.snapshots.max_drop1[r] > af.snapshots.pass_max1[r] / 32;
}

// The candidate tests of one region on a searching frame.
void prune_candidate(af_state &af, int32_t p, int32_t r) {
    af_search_state &s = af.search;
    if (!zo::af_mask_test(s.candidate_mask, r)) return;
    const af_region_statistics &rs = af.region_statistics;
    const af_fv_descriptors &fv = af.fv_descriptors;
    const int32_t f = rs.fv1[r];
    if (fv.reversal_marker[r] >= 4 || fv.reversal_marker[r] <= -4) return af_drop_candidate(af, r);
    const float lambda =
        static_cast<float>(rs.luma[r]) * calculate_luminance_scaling_coeff(rs.luma[r]);
    const int64_t lc = fv.luma_change[r];
    const bool quiet_use =
        !af.assist_requested && af.frame_use != af_use_still_request && af.frame_use != af_use_none;
    if (fv.fall1[r] > 0 && ((quiet_use && lc > zo::saturate_i32(double{lambda / 12.0f})) ||
                            lc > zo::saturate_i32(double{lambda / 7.0f})))
        return af_drop_candidate(af, r);
    const bool searching = af.results.status == af_status_searching;
    if (s.direction == s.previous_direction) {
        if (zo::af_mask_test(s.excluded_mask, r)) {
            if (fv.fall1[r] > 0 || fv.rise1[r] < f / 96) return af_drop_candidate(af, r);
            zo::af_mask_clear(s.excluded_mask, r);
        }
        const int32_t recovery = af.snapshots.recovery_count[r];
        if (fv.trend[r] == 1 && fv.previous_trend[r] == -1 && s.exposure_state != 2) {
            add_turn(s);
            if (!rs.has_filter2) af_drop_candidate(af, r);
            return;
        }
        // A region once in focus on its back side that rises again after a
        // fall has turned back towards its peak; with one filter there are
        // no classes, and every such region counts.
        const bool was_behind = (af.scene_descriptors.class_bits[r] & (1u << 4)) != 0;
        if ((was_behind || !rs.has_filter2) && fv.rise1[r] > 0 && fv.previous_trend[r] == -1 &&
            (recovery & 2)) {
            add_turn(s);
            return;
        }
        if (recovery == 3 && af.frame_use != af_use_video && wobbled(af, r)) {
            add_turn(s);
            return af_drop_candidate(af, r);
        }
        if (searching && !s.reversal_pending && stalled(af, p, r)) af_drop_candidate(af, r);
    } else if (!s.reversal_pending) {
        if (searching && stalled(af, p, r)) af_drop_candidate(af, r);
    } else {
        turn_analysis(af, r);
    }
}

}  // namespace

extern "C" void calculate_search_state_statistics_descriptors(af_state *af, int32_t p, int32_t r) {
    if (!af || r < 0 || r >= zo::af_search_regions(*af)) return;
    const af_region_statistics &rs = af->region_statistics;
    af_fv_descriptors &fv = af->fv_descriptors;
    af_search_snapshots &a = af->snapshots;
    const af_search_state &s = af->search;
    const int32_t f = rs.fv1[r];
    fv.previous_trend[r] = fv.trend[r];
    a.search_max1[r] = std::max(a.search_max1[r], f);
    a.search_min1[r] = std::min(a.search_min1[r], f);
    a.pass_max1[r] = std::max(a.pass_max1[r], f);
    if (rs.has_filter2) {
        a.search_min2[r] = std::min(a.search_min2[r], rs.fv2[r]);
        a.pass_max2[r] = std::max(a.pass_max2[r], rs.fv2[r]);
    }
    if (a.fall_start1[r] < fv.previous_fv1[r] && fv.fall1[r] > 0) {
        a.fall_start1[r] = fv.previous_fv1[r];
    } else if (fv.previous_fv1[r] < a.fall_start1[r] && a.fall_start1[r] <= f &&
               a.recovery_count[r] < 255) {
        ++a.recovery_count[r];
    }
    const int32_t m = a.pass_max1[r];
    if (fv.rise1[r] > 0) {
        const int64_t rebound = int64_t{m} - a.fall_start1[r];
        if (rebound > 0) a.rebound1[r] = zo::saturate_i32(rebound);
        a.max_rise1[r] = std::max(a.max_rise1[r], zo::saturate_i32(int64_t{f} - a.search_min1[r]));
    }
    if (rs.has_filter2 && fv.rise2[r] > 0)
        a.max_rise2[r] =
            std::max(a.max_rise2[r], zo::saturate_i32(int64_t{rs.fv2[r]} - a.search_min2[r]));
    if (fv.fall1[r] > 0)
        a.max_drop1[r] = std::max(a.max_drop1[r], zo::saturate_i32(int64_t{m} - f));

    const int64_t rise = fv.rise1[r];
    const int64_t fall = fv.fall1[r];
    const int64_t below_max = int64_t{m} - f;
    const bool blurred = af->scene_descriptors.blurred_flag[r] != 0;
    const focus_range &ra = af->range_a;
    const bool towards_end = (p > ra.lens_positions[4] && s.direction == -1) ||
                             (p < ra.lens_positions[7] && s.direction == 1);
    int32_t trend = 0;
    if ((rise > f / 68 && rise > static_cast<int64_t>(0.3 * static_cast<double>(below_max))) ||
        (rise > f / 32 && !blurred) || (rise > f / 18 && rise > below_max / 8) || rise > f / 8)
        trend = 1;
    else if (fall > f / 82 && (af->scene_descriptors.focus_class[r] > 3 || !rs.has_filter2) &&
             towards_end)
        trend = -1;
    else if ((fall > f / 32 && !blurred) || fall > f / 18)
        trend = -1;
    else if (fv.previous_trend[r] == -1 && (fall > 0 || below_max > m / 18))
        trend = s.reversal_pending ? 0 : -1;
    fv.trend[r] = trend;

    // The start phase counts every frame; the fine pass marks its first
    // frame only, the main sweep none.
    const bool marking = af->results.status == af_status_search_started ||
                         (af->results.status == af_status_searching && s.pass == 2 && s.pass_start);
    fv.reversal_marker[r] =
        marking ? std::clamp(fv.reversal_marker[r] + (fv.rise1[r] > 0 ? 1 : -1), -64, 64) : 0;

    const int32_t l = rs.luma[r];
    const int32_t lc = fv.luma_change[r];
    if (lc > l / 48) {
        ++fv.luma_change_counts[0];
        if (lc > l / 32) {
            ++fv.luma_change_counts[2];
            if (lc > l / 18) {
                ++fv.luma_change_counts[1];
                if (lc > l / 12) ++fv.luma_change_counts[4];
            }
        }
    }
    prune_candidate(*af, p, r);
    int32_t rise_counts[5] = {};
    count_levels(rise_counts, a.max_rise1[r], m);
    for (int k : {1, 2, 4}) a.rise_level_counts[k] += rise_counts[k];
    count_levels(a.drop_level_counts, a.max_drop1[r], m);
    count_levels(a.swing_level_counts, int64_t{a.search_max1[r]} - a.search_min1[r],
                 a.search_max1[r]);
    // The class of this frame counts from the next frame's tests on, as
    // when it is marked before the next frame's descriptors.
    const uint8_t cls = af->scene_descriptors.focus_class[r];
    if (cls < 32) af->scene_descriptors.class_bits[r] |= 1u << cls;
}
