// Found peaks the search cannot stand on: the main sweep's drop of a region
// that barely swung, a pass maximum out of its band, and after a turn a peak
// its previous pass did not leave there.
#include <algorithm>
#include <cmath>

#include "af/af_numeric.h"
#include "af/af_region_peak.h"
#include "af/af_search.h"

namespace {

using zo::af_mask_test;

}  // namespace

namespace zo {

// A found peak the search cannot stand on: in the second pass towards far an
// unreliable region whose fall is too small for the distance to its peak, or
// any region whose pass maximum left the band of its search maximum. The
// distance is tested against the coarse step first, so it is never 0 where
// it divides.
bool drops_found_peak(const af_state &af, int32_t r, int32_t p) {
    const af_search_snapshots &sn = af.snapshots;
    const int64_t m = sn.pass_max1[r];
    const int64_t f = af.region_statistics.fv1[r];
    const int32_t peak = af.peak_state.peak1[r];
    const focus_range &ra = af.range_a;
    if (af.results.status == af_status_searching && af.search.direction == 1 &&
        af_mask_test(af.layout.mask, r) && p > ra.lens_positions[1]) {
        const int64_t e = int64_t{peak} - p;
        if (std::llabs(e) > std::max(af.search.coarse_step, 1)) {
            const double span = static_cast<double>(
                std::llabs(int64_t{ra.lens_positions[9]} - ra.lens_positions[1]));
            const double limit = 0.8 * span / static_cast<double>(e) * static_cast<double>(m - f);
            if (static_cast<double>(m) > limit) return true;
        }
    }
    // On the frame after a turn the pass's maximum holds the one sample taken
    // where the lens turned, down the curve from the peak: it says nothing yet
    // of the band.
    if (af.search.reversal_pending) return false;
    const int64_t top = sn.search_max1[r];
    const bool outside = m < static_cast<int64_t>(0.8 * static_cast<double>(top)) ||
                         m > static_cast<int64_t>(1.8 * static_cast<double>(top));
    return outside && p != peak;
}

// In the main sweep a found peak whose region barely swung while most
// regions swung clearly is noise on a textured scene; with most regions
// barely swinging, any region that keeps no rise is dropped once the sweep
// has run a few frames.
drop_route status2_drop_route(const af_state &af, int32_t r, int32_t p) {
    const af_search_state &s = af.search;
    if (af.results.status != af_status_searching) return drop_route::to_c;
    const focus_range &ra = af.range_a;
    const int32_t p1 = ra.lens_positions[1];
    const float r8 = static_cast<float>(int64_t{ra.lens_positions[8]} - p1);
    const auto mark = [&](float x) { return zo::saturate_i32(int64_t{p1} + int64_t(x * r8)); };
    const int32_t d = s.direction;
    const bool video = af.frame_use == af_use_video;
    if (!((d == -1 && p > mark(0.35f)) || (d == 1 && !(video && p >= mark(0.35f)))))
        return drop_route::to_c;
    const af_search_snapshots &sn = af.snapshots;
    const af_window &w = af.window;
    const int32_t *swing = sn.swing_level_counts;
    // f: the region's focus value; sw: how far it swung over the search; fis:
    // frames in the search.
    const int64_t f = af.region_statistics.fv1[r];
    const int64_t sw = int64_t{sn.search_max1[r]} - sn.search_min1[r];
    const int32_t fis = s.frames_in_search;
    const int32_t rise = af.fv_descriptors.rise1[r];
    const bool pass1 = s.pass == 1;
    const bool face = w.face_window != 0;
    const int32_t use = af.frame_use;
    if (sw < f / 32 && swing[0] > w.quarter_count) {
        if (face) return drop_route::to_c;
        const auto &t = af.tuning.fv_thresholds;
        if ((rise < 1 || f >= t[4] || sw >= f / 42) && fis > 2) {
            if (video && fis == 3) return drop_route::to_c;
            if (video && s.reversal_pending == 1 && fis == 4) return drop_route::to_d;
            return drop_route::drop;
        }
        return drop_route::to_c;
    }
    if (sw < f / 18 && use != af_use_video && swing[1] > w.quarter_count) {
        if (face) return drop_route::to_c;
        const bool unreliable = af_mask_test(af.layout.mask, r);
        const bool drop = (pass1 && fis > 2 && (sw < f / 24 || fis != 3)) || unreliable ||
                          (fis > 4 && (sw < f / 24 || fis != 5));
        return drop ? drop_route::drop : drop_route::to_c;
    }
    if (sw < f / 8 && swing[1] > w.third_count) {
        if (face) return drop_route::to_c;
        const int32_t m42 = mark(0.42f);
        const bool towards = (p > m42 && d == -1) || (p < m42 && d == 1);
        const bool use_fits = (use == af_use_continuous_still && sw < f / 12) ||
                              use == af_use_still_request || use == af_use_none;
        if (!(towards && use_fits && pass1)) return drop_route::to_c;
        return fis > 4 && (rise > 0 || fis != 5) ? drop_route::drop : drop_route::to_b;
    }
    if (sw < sn.search_max1[r] / 7 && swing[4] > w.quarter_count && pass1) {
        if ((use == af_use_still_request || use == af_use_none) && fis > 5) {
            const int32_t m65 = mark(0.65f);
            if (p > m65 && d == -1) return drop_route::drop;
            if (p <= m65 && d != 1) return drop_route::to_b;
            if (p < mark(0.42f)) return drop_route::drop;
        }
        return drop_route::to_b;
    }
    return drop_route::to_c;
}

}  // namespace zo

extern "C" uint8_t af_prune_candidate_region(af_state *af, int32_t r) {
    if (!af || r < 0 || r >= zo::af_search_regions(*af)) return 1;
    const af_peak_state &pk = af->peak_state;
    const focus_range &ra = af->range_a;
    const bool filter2 = af->region_statistics.has_filter2 != 0;
    // p0, p1: start of travel and infinity; span_r: infinity to the end of
    // travel, span: to 85 mm; pp: the previous pass's peak; t: the peak's
    // place between infinity and the end, and m the margin factor it gives.
    const int64_t p0 = ra.lens_positions[0], p1 = ra.lens_positions[1];
    const int64_t span_r = int64_t{ra.lens_positions[9]} - p1;
    const int64_t span = std::llabs(int64_t{ra.lens_positions[8]} - p1);
    const int64_t peak = pk.peak1[r], pp = pk.previous_peak1[r];
    const double t =
        span_r != 0 ? static_cast<double>(peak - p1) / static_cast<double>(span_r) : 0.0;
    const int64_t m = static_cast<int64_t>(22.0 * (1.0 - 0.4 * std::clamp(t, 0.0, 1.0)));
    const int64_t three_quarters = p0 + ((3 * (p1 - p0)) >> 2);
    const int64_t half = p0 + ((p1 - p0) >> 1);
    const bool unreliable = af_mask_test(af->layout.mask, r);
    bool keep = true;
    const bool nearer = pk.previous_peak1_high[r] < pk.peak1_low[r] &&
                        (!filter2 || pk.previous_peak2_high[r] < pk.peak2_low[r]);
    const bool farther = pk.previous_peak1_low[r] > pk.peak1_high[r] &&
                         (!filter2 || pk.previous_peak2_low[r] > pk.peak2_high[r]);
    if (nearer) {
        if (!af_mask_test(pk.peak1_found, r) || (peak <= three_quarters && pp <= half)) return 1;
        if ((peak - pp) * m >= span) {
            const int64_t mm = filter2 && pk.previous_peak2[r] == pk.peak2[r] ? 0 : m;
            if (span <= mm) keep = false;
        }
        if (keep)
            keep = peak - 28 * pp < span ||
                   (filter2 && int64_t{pk.peak2[r]} - 28 * int64_t{pk.previous_peak2[r]} < span) ||
                   !unreliable;
    } else if (farther) {
        if (peak <= half && pp <= three_quarters) return 1;
        keep = pp - m * peak < span ||
               (filter2 && int64_t{pk.previous_peak2[r]} - m * int64_t{pk.peak2[r]} < span) ||
               peak < p1;
    }
    if (keep) return 1;
    zo::af_drop_candidate(*af, r);
    return 0;
}
