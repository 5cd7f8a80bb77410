// Whether a region's peak joins the accepted list, and its place in the list
// sorted by position.
#include <algorithm>
#include <cmath>

#include "af/af_search.h"

namespace {

using zo::af_mask_set;
using zo::af_mask_test;
using zo::af_range_position;

// The acceptance rules of a region's peak: it must agree with where the pass
// started, its focus value must have risen back and dropped by more than the
// frame-to-frame noise of its level, and a region whose statistics are not
// reliable must have swung clearly over the whole search. Distances from the
// start widen every margin: a far peak needs a clearer shape.
enum class verdict { reject, accept, first_peak };

struct acceptance {
    const af_state &af;
    int32_t r;
    int32_t p;
    int64_t f, m;  // fv1 and its pass maximum
    // The margins' weights by distance: wl the lens from the search start,
    // wp the peak from the start, wg the lens from the peak.
    double wl, wp, wg;
    bool filter2, unreliable;

    static double weight(int64_t distance, double quarter_range) {
        if (quarter_range <= 0.0) return 1.0;
        return std::clamp(static_cast<double>(std::llabs(distance)) / quarter_range, 1.0, 2.5);
    }
    int64_t share(double w, int divisor) const {
        return static_cast<int64_t>(w * static_cast<double>(m) / divisor);
    }
    int32_t position(int i) const { return af_range_position(af, i); }
    bool video() const { return af.frame_use == af_use_video; }

    // The peak and the interval the pass started from.
    bool consistent_with_pass_start() const {
        const af_peak_state &pk = af.peak_state;
        const int64_t p1 = position(1), p8 = position(8);
        const int64_t span = int64_t{position(9)} - p1;
        const int64_t r8 = p8 - p1;
        const double t = span != 0 ? static_cast<double>(pk.peak1[r] - p1) / span : 0.0;
        const int64_t mult = static_cast<int64_t>(18.0 * (1.0 - 0.4 * std::clamp(t, 0.0, 1.0)));
        if (filter2) {
            const int64_t apart = int64_t{pk.peak2[r]} - pk.peak1[r];
            const bool far_apart = !(mult * apart <= r8 && -mult * apart < r8);
            const bool disjoint =
                pk.peak2_high[r] < pk.peak1_low[r] || pk.peak1_high[r] < pk.peak2_low[r];
            if (far_apart && disjoint && !af_mask_test(pk.edge_start, r) &&
                !af.scene_descriptors.blurred_flag[r])
                return false;
        }
        const bool apart_from_start = pk.previous_peak1_high[r] < pk.peak1_low[r] ||
                                      pk.peak1_high[r] < pk.previous_peak1_low[r];
        return !(apart_from_start &&
                 std::llabs(int64_t{pk.peak1[r]} - pk.previous_peak1[r]) > std::llabs(r8) / 22);
    }

    bool flag_test(int64_t b) const {
        return af.scene_descriptors.near_focus_flag[r] && !(b < 1 && !video());
    }
    bool window_test(int64_t b) const {
        return af.window.face_window || af.frame_use == af_use_still_request ||
               af.scene_class < 3 || flag_test(b);
    }

    // A peak must show that the focus value climbed back after it fell.
    bool rebound_passes() const {
        const af_search_snapshots &sn = af.snapshots;
        const int64_t b = sn.rebound1[r];
        if (b > share(wp, 5)) return true;
        const int64_t k = share(wp, 54);
        const bool blurred_since_start = af.scene_descriptors.blurred_since_start[r] != 0;
        if (sn.recovery_count[r] != 1) return flag_test(b);
        if (sn.search_max1[r] / 18 < sn.previous_rebound1[r]) return true;
        if (m - sn.search_min1[r] <= share(wp, 32) || af.fv_descriptors.fall1[r] < 1) {
            if (b > k) return !blurred_since_start || window_test(b);
            return flag_test(b);
        }
        if (!blurred_since_start || !filter2) {
            if (af.search.pass != 2) return true;
            if (b <= k) return flag_test(b);
            return !blurred_since_start || window_test(b);
        }
        return b <= k ? flag_test(b) : window_test(b);
    }

    // A drop too small to tell from noise passes only on its first falling
    // frame, with most regions still candidates and above the low levels.
    bool final_drop_passes(int64_t drop) const {
        const af_search_state &s = af.search;
        const af_fv_descriptors &fv = af.fv_descriptors;
        if (fv.fall1[r] != af.snapshots.search_max1[r] - f) return false;
        if (s.candidate_count < af.window.two_thirds_count) return false;
        if (m <= fv.fv1_p30) return false;
        if (af.scene_class > 1 && filter2) return false;
        return !(s.direction != -1 && p >= position(1) && drop <= share(wg, 54));
    }

    bool unreliable_swing_passes() const {
        const af_search_snapshots &sn = af.snapshots;
        const int64_t top = sn.search_max1[r];
        return int64_t{top} - sn.search_min1[r] >
               static_cast<int64_t>(static_cast<double>(top) * wl / 7.0);
    }

    bool pass2_rule_passes() const {
        return af.search.pass != 2 || af_mask_test(af.peak_state.edge_start, r);
    }

    // The reliability step and the insertion it leads to.
    verdict reliability() const {
        const af_search_state &s = af.search;
        const af_peak_state &pk = af.peak_state;
        if (!unreliable || s.reliable_candidate_count <= af.window.third_count)
            return pass2_rule_passes() ? verdict::accept : verdict::reject;
        if (pk.chosen_region >= 0 || s.candidate_count >= af.window.half_count)
            return unreliable_swing_passes() && pass2_rule_passes() ? verdict::accept
                                                                    : verdict::reject;
        return pass2_rule_passes() ? verdict::first_peak : verdict::reject;
    }

    verdict decide() const {
        const af_scene_descriptors &sc = af.scene_descriptors;
        const af_search_state &s = af.search;
        if (!consistent_with_pass_start() || !rebound_passes()) return verdict::reject;
        const int64_t drop = m - f;
        bool strict;
        if (sc.focus_class[r] == 0)
            strict = drop <= share(wg, 5) && !video() &&
                     (drop <= share(wg, 42) || (sc.blurred_since_start[r] && af.scene_class > 2));
        else
            strict = !(sc.region_weight[r] > 0.5f || s.range_check != 0);
        if (!strict) return reliability();
        if (drop <= share(wg, 68)) return final_drop_passes(drop) ? reliability() : verdict::reject;
        if (af.window.face_window || af.frame_use == af_use_still_request || !sc.blurred_flag[r])
            return reliability();
        if (s.pass == 2) return final_drop_passes(drop) ? reliability() : verdict::reject;
        // The first pass takes a clear drop of a blurred region without the
        // reliability step.
        if (unreliable && s.reliable_candidate_count > af.window.third_count) {
            if (s.candidate_count >= af.window.half_count || af.peak_state.chosen_region >= 0)
                return unreliable_swing_passes() ? verdict::accept : verdict::reject;
            return verdict::first_peak;
        }
        return verdict::accept;
    }
};

}  // namespace

extern "C" uint8_t af_accept_region_peak(af_state *af, int32_t r) {
    if (!af || r < 0 || r >= zo::af_search_regions(*af)) return 0;
    af_peak_state &pk = af->peak_state;
    // Offered twice in one frame, a region would take two places and run the
    // sorted lists past the region count.
    if (af_mask_test(pk.accepted, r)) return 0;
    const focus_range &ra = af->range_a;
    const int32_t p = af->lens_position;
    const int32_t st = af->search.start_position;
    const int32_t e = std::max(p, ra.lens_positions[1]);
    const double quarter =
        static_cast<double>(int64_t{ra.lens_positions[9]} - ra.lens_positions[1]) / 4.0;
    const acceptance a{*af,
                       r,
                       p,
                       af->region_statistics.fv1[r],
                       af->snapshots.pass_max1[r],
                       acceptance::weight(int64_t{e} - st, quarter),
                       acceptance::weight(int64_t{pk.peak1[r]} - st, quarter),
                       acceptance::weight(int64_t{e} - pk.peak1[r], quarter),
                       af->region_statistics.has_filter2 != 0,
                       af_mask_test(af->layout.mask, r)};
    const verdict v = a.decide();
    if (v == verdict::reject) return 0;
    const int32_t count = std::min<int32_t>(pk.accepted_count, zo::af_search_regions(*af) - 1);
    const int32_t peak = pk.peak1[r];
    // The first peak goes to the head of the list; the entries already
    // listed move up rather than being overwritten.
    const bool first = v == verdict::first_peak || pk.chosen_region < 0 || count == 0;
    int32_t k = 0;
    while (!first && k < count && !(peak > pk.sorted_peaks[k])) ++k;
    for (int32_t i = count; i > k; --i) {
        pk.sorted_peaks[i] = pk.sorted_peaks[i - 1];
        pk.sorted_regions[i] = pk.sorted_regions[i - 1];
    }
    pk.sorted_peaks[k] = peak;
    pk.sorted_regions[k] = r;
    if (first || peak > pk.peak1[pk.chosen_region]) pk.chosen_region = r;
    pk.accepted_count = static_cast<uint16_t>(count + 1);
    af_mask_set(pk.accepted, r);
    return 1;
}
