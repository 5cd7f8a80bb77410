// What the tracked peaks tell the sweep decisions and the stop test: the
// falls of found peaks, the regions still rising, where the accepted peaks
// lie, and which regions may report their peak.
#include <algorithm>
#include <cstdint>

#include "af/af_numeric.h"
#include "af/af_region_peak.h"
#include "af/af_search.h"

namespace {

using zo::af_mask_clear;
using zo::af_mask_set;
using zo::af_mask_test;

// Where f stands between two thresholds, 0..1 inside; a pair out of order
// puts every value on the side it reaches.
float threshold_share(int32_t f, int32_t low, int32_t high) {
    if (high <= low) return f < low ? -1.0f : 2.0f;
    return static_cast<float>(int64_t{f} - low) / static_cast<float>(int64_t{high} - low);
}

bool is_corner(const af_region_layout &l, int32_t r) {
    return r == l.top_left || r == l.top_right || r == l.bottom_left || r == l.bottom_right;
}

bool is_centre_cross(const af_region_layout &l, int32_t r) {
    return r == l.centre || r == l.above || r == l.left || r == l.right || r == l.below;
}

uint16_t add_one(uint16_t v) {
    return v < UINT16_MAX ? static_cast<uint16_t>(v + 1) : v;
}

}  // namespace

namespace zo {

// The falls and front-side regions among the candidates whose peak is found:
// the sweep decisions and the stop test read these counts.
void count_found_peak(af_state &af, int32_t r) {
    const af_region_statistics &rs = af.region_statistics;
    const af_fv_descriptors &fv = af.fv_descriptors;
    const af_scene_descriptors &sc = af.scene_descriptors;
    const bool filter2 = rs.has_filter2 != 0;
    const bool unreliable = af_mask_test(af.layout.mask, r);
    if ((unreliable && af.search.reliable_candidate_count > af.window.third_count) ||
        af_mask_test(af.search.rising_mask, r) ||
        (filter2 && fv.fall2[r] <= 0 && sc.focus_class[r] != 0))
        return;
    const int64_t f = rs.fv1[r];
    const int64_t luma = rs.luma[r];
    if (sc.near_focus_flag[r] && fv.luma_change[r] < luma / 42) {
        ++af.scene_descriptors.front_count;
        // The region index against the cross's mask less the index below it,
        // as the count has always been taken.
        const uint32_t cross = af.layout.centre_cross_mask - static_cast<uint32_t>(af.layout.below);
        if ((static_cast<uint32_t>(r) & cross) != 0) ++af.scene_descriptors.front_central_count;
    }
    int32_t *falling = af.fv_descriptors.falling_counts;
    const int64_t fl = fv.fall1[r];
    if (fl <= f / 68) return;
    ++falling[3];
    if (fl <= f / 48) return;
    bool next = false;
    if (!filter2) {
        ++falling[0];
        next = fl > f / 42;
    } else if (fv.fall2[r] > rs.fv2[r] / 54) {
        ++falling[0];
        next = fl > f / 42 && sc.focus_class[r] > 3;
    }
    if (!next) return;
    ++falling[2];
    if (fl > f / 32) {
        ++falling[1];
        if (fv.luma_change[r] < luma / 24 && fl > f / 18) ++falling[4];
    }
}

// A candidate still climbing with no peak found: how many such regions rise,
// and how strongly, tells the stop test that the sweep has not passed focus.
void count_late_riser(af_state &af, int32_t r, int32_t p) {
    const af_region_statistics &rs = af.region_statistics;
    const af_fv_descriptors &fv = af.fv_descriptors;
    af_scene_descriptors &sc = af.scene_descriptors;
    const auto &t = af.tuning.fv_thresholds;
    const focus_range &ra = af.range_a;
    // f: the region's focus value; t: the focus-value level thresholds.
    const int32_t f = rs.fv1[r];
    const int64_t rise = fv.rise1[r];
    const bool video = af.frame_use == af_use_video;
    const bool late =
        f > t[4] || (f > t[3] && !is_corner(af.layout, r)) || rise > f / 48 ||
        (f > t[0] && (af.window.face_window || af.frame_use == af_use_still_request) &&
         af.scene_class < 2 && fv.previous_trend[r] != -1) ||
        (af.results.status == af_status_search_started && p < ra.lens_positions[6] &&
         rise > f / 68) ||
        af.search.direction == 1;
    if (!late || (af_mask_test(af.layout.mask, r) && rise <= f / 82)) return;
    int32_t *rising = af.fv_descriptors.rising_counts;
    const int32_t before = rising[3];
    if (sc.near_focus_flag[r]) ++sc.late_rise_count;
    const float ratio = sc.in_focus_ratio[r];
    if (video) {
        const float x = threshold_share(f, t[4], t[6]);
        const float u = x < 0.0f ? 0.5f : x > 1.0f ? 0.4f : 0.5f - 0.1f * x;
        const int32_t p1 = ra.lens_positions[1], p9 = ra.lens_positions[9];
        const float span = static_cast<float>(int64_t{p9} - p1);
        const float w = p < p1 || span <= 0.0f ? 1.0f
                        : p > p9               ? 0.6f
                                 : 1.0f - 0.4f * static_cast<float>(int64_t{p} - p1) / span;
        const float v = ratio / u;
        if (is_centre_cross(af.layout, r)) {
            const int32_t limit = static_cast<int32_t>(4.0f * std::min(1.0f, v) / w);
            if (p < ra.lens_positions[4] || fv.rel_change1[r] > limit) ++rising[3];
        } else {
            const float limit = v <= 0.5f ? 9.0f * v : 4.5f;
            if (fv.rel_change1[r] > static_cast<int32_t>(limit / w)) ++rising[3];
        }
    } else if (sc.focus_class[r] < 4) {
        ++rising[3];
    }
    if (rising[3] == before) return;
    if (rise > f / 68) ++af.fv_descriptors.clear_rise_count;
    if (sc.focus_class[r] >= 4) return;
    ++sc.late_rise_changes;
    if (rise > f / 54 && (ratio > 0.0f || sc.focus_class[r] != 0)) ++rising[0];
    const float y = threshold_share(f, t[3], t[5]);
    const float u2 = y < 0.0f ? 0.2f : y > 1.0f ? 0.1f : 0.2f - 0.1f * y;
    if (rise > f / 42 && ratio > u2) {
        ++rising[2];
        if (rise > f / 32) ++rising[1];
    }
}

// What the accepted regions say about where the sweep stands: peaks behind
// the lens, peaks whose rise says focus lies on the far side, regions at the
// near edge of travel.
void count_accepted_peak(af_state &af, int32_t r, int32_t p) {
    af_peak_state &pk = af.peak_state;
    const af_search_snapshots &sn = af.snapshots;
    const af_fv_descriptors &fv = af.fv_descriptors;
    const auto &t = af.tuning.fv_thresholds;
    const focus_range &ra = af.range_a;
    // d: the sweep direction; f: the region's focus value, m its pass
    // maximum, mr below its largest rise; t: the focus-value level thresholds.
    const int32_t d = af.search.direction;
    const int64_t f = af.region_statistics.fv1[r];
    const int64_t m = sn.pass_max1[r];
    const int64_t back = (3 * std::llabs(int64_t{p} - af.search.previous_position)) >> 1;
    if ((d == -1 && pk.peak1[r] > p - back) || (d == 1 && pk.peak1[r] < p + back))
        pk.behind_count = add_one(pk.behind_count);
    const int64_t mr = sn.max_rise1[r];
    const bool low_row = r < af.layout.last_row_start;
    if (af.frame_use == af_use_video) {
        const bool strong = mr > m / 12 && f > t[4];
        if (!strong && !(mr > m / 10 && f > t[2]) && mr <= m / 8) return;
        if (d == -1) {
            pk.far_peak_count = add_one(pk.far_peak_count);
            return;
        }
        const int64_t r8 = int64_t{ra.lens_positions[8]} - ra.lens_positions[1];
        const int64_t falls = int64_t{fv.previous_fall1[r]} + fv.fall1[r];
        if (d == 1 && ((fv.previous_fv1[r] != m && falls > (strong ? m / 42 : m / 32)) ||
                       (p < ra.lens_positions[1] + (r8 >> 3) && fv.fall1[r] > 0)))
            pk.far_peak_count = add_one(pk.far_peak_count);
    } else if (af.search.pass == 2 && d != 1) {
        if (sn.previous_rebound1[r] > m / 18) {
            pk.far_peak_count = add_one(pk.far_peak_count);
            if (low_row) pk.low_row_count = add_one(pk.low_row_count);
        }
        return;
    } else if ((mr > m / 8 && f > t[4]) || (mr > m / 7 && f > t[2]) || mr > m / 5) {
        pk.far_peak_count = add_one(pk.far_peak_count);
        if (low_row) pk.low_row_count = add_one(pk.low_row_count);
    }
    if (d == 1 && p < ra.lens_positions[1] && fv.rise1[r] < f / 96 && mr > m / 24)
        pk.near_edge_count = add_one(pk.near_edge_count);
}

// Whether the region's peak may go to the peak statistics: a region in
// focus, or one that has recovered once and shows a peak its class trusts.
void update_report_bit(af_state &af, int32_t r) {
    uint32_t *report = af.peak_state.report;
    const int32_t recovery = af.snapshots.recovery_count[r];
    if (recovery == 0) return af_mask_clear(report, r);
    if (recovery != 1) return;
    const af_scene_descriptors &sc = af.scene_descriptors;
    const uint8_t cls = sc.focus_class[r];
    const bool blurred = sc.blurred_flag[r] != 0;
    if (sc.in_focus_flag[r] || cls == 4) return af_mask_set(report, r);
    const int64_t m = af.snapshots.pass_max1[r];
    if (cls == 0) {
        if (blurred) af_mask_clear(report, r);
        return;
    }
    if (m != af.region_statistics.fv1[r]) return;
    if (cls == 1 || (!blurred && af.snapshots.rebound1[r] > m / 12)) af_mask_set(report, r);
}

}  // namespace zo
