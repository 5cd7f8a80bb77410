// A region's peak as the sweep passes it: the three-point peak detector, the
// tracking of each filter's peak and its interval, and the frame's steps
// that follow from a found peak (pruning, acceptance, the counts the sweep
// decisions read).
#include <algorithm>
#include <cmath>

#include "af/af_numeric.h"
#include "af/af_region_peak.h"
#include "af/af_search.h"

namespace {

using zo::af_mask_clear;
using zo::af_mask_set;
using zo::af_mask_test;
using zo::af_ring_value;
using zo::count_accepted_peak;
using zo::count_found_peak;
using zo::count_late_riser;
using zo::drop_route;
using zo::drops_found_peak;
using zo::status2_drop_route;
using zo::update_report_bit;

// |p - q| x f / 68 / rs in 64 bits: ordinary sums over a wide lens range
// overflow 32.
int32_t interval_reach(int32_t p, int32_t q, int32_t f, int32_t rs) {
    if (rs == 0) return 0;
    const int64_t reach = (std::llabs(int64_t{p} - q) * f / 68) / rs;
    return zo::saturate_i32(reach);
}

// The three-point peak of one filter's ring; with record set a fitted
// parabola is kept as the region's, for the scene-change test to read the
// focus value it expects between two samples.
int32_t parabola_peak(af_state *af, const int32_t *fv_ring, int32_t r, int32_t fallback,
                      bool record) {
    const af_search_state &s = af->search;
    const af_region_statistics &rs = af->region_statistics;
    if (s.previous_direction == 0 && (s.search_flags & 1)) {
        int32_t result = fallback;
        if (s.direction == -1)
            result = std::max(fallback, af_ring_value(*af, rs.position_ring, 1, r));
        if (!af_mask_test(af->peak_state.edge_start, r)) {
            af_mask_set(af->peak_state.edge_start, r);
            ++af->peak_state.edge_start_count;
        }
        return result;
    }
    // The ring holds this frame at age 0 once the descriptors have run: y0..y2
    // the focus values of this frame and the two before, x0..x2 their lens
    // positions; d0..d2 below are the Lagrange denominators and a, b, c the
    // fitted parabola's coefficients.
    const int64_t y0 = af_ring_value(*af, fv_ring, 0, r);
    const int64_t y1 = af_ring_value(*af, fv_ring, 1, r);
    const int64_t y2 = af_ring_value(*af, fv_ring, 2, r);
    const int64_t x0 = af_ring_value(*af, rs.position_ring, 0, r);
    const int64_t x1 = af_ring_value(*af, rs.position_ring, 1, r);
    const int64_t x2 = af_ring_value(*af, rs.position_ring, 2, r);
    if (!(y1 > y0 && y1 > y2) || s.reversal_pending) return fallback;
    const bool ordered = s.direction == -1 ? (x0 > x1 && x1 > x2) : (x0 < x1 && x1 < x2);
    if (!ordered || x0 == 0 || x1 == 0 || x2 == 0) return fallback;
    // 64-bit products: lens ranges in the thousands square past 32 bits.
    const double d0 = static_cast<double>((x2 - x1) * (x2 - x0));
    const double d1 = static_cast<double>((x1 - x2) * (x1 - x0));
    const double d2 = static_cast<double>((x0 - x2) * (x0 - x1));
    const double a = y2 / d0 + y1 / d1 + y0 / d2;
    const double b = ((x0 + x1) / d0) * y2 + ((x2 + x0) / d1) * y1 + ((x1 + x2) / d2) * y0;
    if (a == 0.0) return fallback;
    const float vertex = static_cast<float>(b / (2.0 * a));
    if (record) {
        af_peak_state &pk = af->peak_state;
        const double c = (static_cast<double>(x1 * x0) / d0) * static_cast<double>(y2) +
                         (static_cast<double>(x0 * x2) / d1) * static_cast<double>(y1) +
                         (static_cast<double>(x1 * x2) / d2) * static_cast<double>(y0);
        pk.parabola_a[r] = a;
        pk.parabola_b[r] = -b;
        pk.parabola_c[r] = c;
        pk.parabola_valid[r] = 1;
    }
    return zo::saturate_i32(static_cast<double>(std::round(vertex)));
}

}  // namespace

extern "C" int32_t af_detect_parabola_peak(af_state *af, int32_t r, int32_t fallback) {
    if (!af || r < 0 || r >= zo::af_search_regions(*af)) return fallback;
    return parabola_peak(af, af->region_statistics.fv1_ring, r, fallback, true);
}

namespace {

// The second filter's peak and interval, tracked as the first's but from its
// own sums.
void track_filter2_peak(af_state &af, int32_t r, int32_t p) {
    af_peak_state &pk = af.peak_state;
    const af_fv_descriptors &fv = af.fv_descriptors;
    const af_search_state &s = af.search;
    const af_region_statistics &rs = af.region_statistics;
    // f2: the second filter's focus value, m2 its pass maximum, t2 its
    // sixty-eighth (the least change that counts); q: the lens position of
    // the previous frame; d: the sweep direction.
    const int64_t f2 = rs.fv2[r];
    const int64_t m2 = af.snapshots.pass_max2[r];
    const int32_t q = s.previous_position;
    const int32_t d = s.direction;
    const int32_t pos1 = af_ring_value(af, rs.position_ring, 1, r);
    const int32_t pos2 = af_ring_value(af, rs.position_ring, 2, r);
    const int64_t t2 = f2 / 68;
    const int64_t rise = fv.rise2[r];
    if (fv.fall2[r] < 1) {
        if (f2 == m2) {
            const bool expected =
                af.frame_use == af_use_video || af.scene_descriptors.focus_class[r] > 3;
            pk.peak2[r] = expected ? af.scene_descriptors.expected_peak[r] : p;
            const int64_t v = int64_t{af_ring_value(af, rs.fv2_ring, 0, r)} -
                              af_ring_value(af, rs.fv2_ring, 2, r);
            if (rise >= t2 && rise > 0) {
                const int32_t x2 = zo::saturate_i32(std::llabs(int64_t{p} - q) * t2 / rise);
                if (d == -1) {
                    pk.peak2_low[r] = zo::saturate_i32(int64_t{p} - x2);
                    pk.peak2_high[r] = p;
                } else {
                    pk.peak2_high[r] = zo::saturate_i32(int64_t{p} + x2);
                    pk.peak2_low[r] = p;
                }
            } else if (d == -1 && pos2 < pos1) {
                pk.peak2_low[r] = v < t2 ? pos2 : v < f2 / 54 ? q - ((pos1 - pos2) >> 1) : q;
            } else if (d != -1 && pos1 < pos2) {
                pk.peak2_high[r] = v < t2 ? pos2 : v < f2 / 54 ? q + ((pos2 - pos1) >> 1) : q;
            }
        }
        if (zo::af_mask_test(pk.peak2_found, r)) {
            const int64_t g = m2 - f2;
            const int64_t rises = rise + fv.previous_rise2[r];
            const focus_range &ra = af.range_a;
            const int64_t r8 = int64_t{ra.lens_positions[8]} - ra.lens_positions[1];
            const bool stays = (rise <= f2 / 32 || 4 * rise <= g) &&
                               (rises <= f2 / 32 || 4 * rises <= g) && g >= f2 / 68 &&
                               r8 <= 16 * std::llabs(int64_t{p} - pk.peak2[r]) && 2 * rise <= g;
            if (!stays) zo::af_mask_clear(pk.peak2_found, r);
        }
        return;
    }
    if (zo::af_mask_test(pk.peak2_found, r) || m2 != fv.previous_fv2[r]) return;
    // As for the first filter: without a vertex the previous frame held the maximum.
    const int32_t peak = parabola_peak(&af, rs.fv2_ring, r, q, false);
    pk.peak2[r] = peak;
    zo::af_mask_set(pk.peak2_found, r);
    const int64_t fall = fv.fall2[r];
    const int32_t shift = zo::saturate_i32(int64_t{peak} - q);
    if (fall < t2) {
        if (d == -1) {
            pk.peak2_high[r] = p;
            pk.peak2_low[r] = zo::saturate_i32(int64_t{pk.peak2_low[r]} + shift);
        } else {
            pk.peak2_low[r] = p;
            pk.peak2_high[r] = zo::saturate_i32(int64_t{pk.peak2_high[r]} + shift);
        }
    } else {
        const int32_t x = interval_reach(p, peak, zo::saturate_i32(f2), zo::saturate_i32(fall));
        if (d == -1) {
            pk.peak2_high[r] = zo::saturate_i32(int64_t{peak} + x);
            pk.peak2_low[r] = zo::saturate_i32(int64_t{pk.peak2_low[r]} + shift);
        } else if (!s.reversal_pending) {
            pk.peak2_low[r] = zo::saturate_i32(int64_t{peak} - x);
            pk.peak2_high[r] = zo::saturate_i32(int64_t{pk.peak2_high[r]} + shift);
        } else {
            pk.peak2_low[r] = pk.previous_peak2_low[r];
        }
    }
    pk.peak2_low[r] = std::min(pk.peak2_low[r], q);
    pk.peak2_high[r] = std::max(pk.peak2_high[r], q);
}

}  // namespace

extern "C" void af_track_region_peak(af_state *af, int32_t r, int32_t p) {
    if (!af || r < 0 || r >= zo::af_search_regions(*af)) return;
    af_peak_state &pk = af->peak_state;
    const af_fv_descriptors &fv = af->fv_descriptors;
    const af_search_snapshots &sn = af->snapshots;
    const af_search_state &s = af->search;
    const af_region_statistics &rs = af->region_statistics;
    // f: the region's focus value, m its pass maximum; q: the previous frame's
    // lens position; d: the sweep direction; r8: infinity to 85 mm.
    const int32_t f = rs.fv1[r];
    const int32_t m = sn.pass_max1[r];
    const int32_t q = s.previous_position;
    const int32_t step = std::max(s.coarse_step, 1);
    const int32_t d = s.direction;
    const focus_range &ra = af->range_a;
    const int32_t r8 = ra.lens_positions[8] - ra.lens_positions[1];

    if (fv.fall1[r] < 1) {
        if (f == m) {
            const int32_t reach = zo::saturate_i32(int64_t{step} * 3 / 2);
            int32_t peak = af->scene_descriptors.expected_peak[r];
            if (d == -1) peak = std::min<int32_t>(peak, zo::saturate_i32(int64_t{p} + reach));
            if (d == 1) peak = std::max<int32_t>(peak, zo::saturate_i32(int64_t{p} - reach));
            pk.peak1[r] = peak;
            const int32_t rise = fv.rise1[r];
            // A small rise leaves the peak as far back as the rises of the
            // last two frames allow.
            const int64_t rises = int64_t{rise} + fv.previous_rise1[r];
            const int32_t pos1 = af_ring_value(*af, rs.position_ring, 1, r);
            const int32_t pos2 = af_ring_value(*af, rs.position_ring, 2, r);
            const int32_t back = zo::saturate_i32((int64_t{pos1} - pos2) / 2);
            const bool steep = rise >= f / 68 && rise > 0;
            if (d == -1) {
                if (steep) {
                    pk.peak1_low[r] = zo::saturate_i32(int64_t{p} - interval_reach(p, q, f, rise));
                    pk.peak1_high[r] = p;
                } else if (pos2 < pos1) {
                    pk.peak1_low[r] = rises < f / 68   ? pos2
                                      : rises < f / 54 ? zo::saturate_i32(int64_t{q} - back)
                                                       : q;
                } else {
                    pk.peak1_low[r] = q;
                }
            } else {
                if (steep) {
                    pk.peak1_high[r] = zo::saturate_i32(int64_t{p} + interval_reach(p, q, f, rise));
                    pk.peak1_low[r] = p;
                } else if (pos1 < pos2) {
                    pk.peak1_high[r] = rises < f / 68   ? pos2
                                       : rises < f / 54 ? zo::saturate_i32(int64_t{q} - back)
                                                        : q;
                } else {
                    pk.peak1_high[r] = q;
                }
            }
        }
        if (af_mask_test(pk.peak1_found, r)) {
            const int64_t g = int64_t{m} - f;
            const int64_t rise = fv.rise1[r];
            const int64_t rises = rise + fv.previous_rise1[r];
            const bool mid_range = ra.lens_positions[5] < p && p < ra.lens_positions[7];
            const bool rising = (rise > f / 32 && g < 8 * rise) || (g < f / 24 && mid_range) ||
                                g < f / 42 || 12 * std::llabs(int64_t{p} - pk.peak1[r]) < r8 ||
                                g < 4 * rise || (rises > f / 32 && g < 8 * rises);
            if (rising) af_mask_clear(pk.peak1_found, r);
        }
        if (!af_mask_test(pk.peak1_found, r) && af_mask_test(pk.edge_start, r) &&
            (s.search_flags & 1)) {
            af_mask_clear(pk.edge_start, r);
            --pk.edge_start_count;
        }
    } else {
        if (!af_mask_test(pk.peak1_found, r) && m == fv.previous_fv1[r]) {
            // Without a vertex the previous frame, which held the pass
            // maximum, is the peak.
            int32_t peak = af_detect_parabola_peak(af, r, q);
            // A peak may lie at most a step behind what the sweep measured:
            // its start, or after a turn the samples it fitted beyond it.
            const int32_t pos2 = af_ring_value(*af, rs.position_ring, 2, r);
            if (d == 1) {
                const int32_t behind = std::max(s.start_position, pos2);
                peak = std::min<int32_t>(peak, zo::saturate_i32(int64_t{behind} + step));
            }
            if (d == -1) {
                const int32_t behind = std::min(s.start_position, pos2);
                peak = std::max<int32_t>(peak, zo::saturate_i32(int64_t{behind} - step));
            }
            pk.peak1[r] = peak;
            const int32_t fall = fv.fall1[r];
            // The sixty-eighth of f first, as the fall is measured against it.
            const int32_t x = zo::saturate_i32(
                fall > 0 ? std::llabs(int64_t{p} - peak) * (f / 68) / fall : int64_t{0});
            // The bound the lens came from moves with the peak.
            const int64_t shift = int64_t{peak} - q;
            if (d == -1) {
                pk.peak1_high[r] = fall >= f / 68 ? zo::saturate_i32(int64_t{peak} + x) : p;
                pk.peak1_low[r] = zo::saturate_i32(pk.peak1_low[r] + shift);
            } else {
                pk.peak1_low[r] = fall >= f / 68 ? zo::saturate_i32(int64_t{peak} - x) : p;
                pk.peak1_high[r] = zo::saturate_i32(pk.peak1_high[r] + shift);
            }
            pk.peak1_low[r] = std::min(pk.peak1_low[r], q);
            pk.peak1_high[r] = std::max(pk.peak1_high[r], q);
        }
        af_mask_set(pk.peak1_found, r);
    }
    if (rs.has_filter2) track_filter2_peak(*af, r, p);
    pk.lowest_peak = std::min(pk.lowest_peak, pk.peak1[r]);
    pk.highest_peak = std::max(pk.highest_peak, pk.peak1[r]);
    if (af_mask_test(pk.peak1_found, r)) {
        const bool disturbed = int64_t{m} - f > m / 54 ||
                               af->scene_descriptors.focus_class[r] > 3 ||
                               (m < fv.fv1_p30 && af->frame_use != af_use_still_request);
        if (disturbed) af_mask_set(pk.disturbed, r);
    }
    if (!af_mask_test(af->search.candidate_mask, r)) return;
    const bool found = af_mask_test(pk.peak1_found, r);
    if (!found && fv.rise1[r] > 0 && sn.pass_max1[r] > ((int64_t{fv.fv1_p875} + fv.fv1_p30) >> 4))
        count_late_riser(*af, r, p);
    if (found) {
        // After a turn a region may hold a peak only where its previous pass
        // left it; the second pass's sweeps may leave that test out.
        drop_route route = status2_drop_route(*af, r, p);
        if (route == drop_route::drop) return zo::af_drop_candidate(*af, r);
        if (route == drop_route::to_b)
            route = (s.search_flags & 8) ? drop_route::to_c : drop_route::to_d;
        const bool turned = (s.pass == 2 || (s.search_flags & 8)) && !s.reversal_pending;
        if (route == drop_route::to_c && turned && !af_prune_candidate_region(af, r)) return;
        if (drops_found_peak(*af, r, p)) return zo::af_drop_candidate(*af, r);
        if (!af_mask_test(af->search.excluded_mask, r) &&
            (sn.pass_max1[r] > ((int64_t{fv.fv1_p875} + fv.fv1_p30) >> 4) ||
             af->window.user_window || af->window.face_window)) {
            count_found_peak(*af, r);
            af_accept_region_peak(af, r);
        }
    } else if (s.pass == 2 && d == 1 && !s.reversal_pending && !af_prune_candidate_region(af, r)) {
        return;
    }
    update_report_bit(*af, r);
    const uint8_t cls = af->scene_descriptors.focus_class[r];
    if (af_mask_test(pk.accepted, r) || (af->frame_use == af_use_video && (cls == 4 || cls == 5)))
        count_accepted_peak(*af, r, p);
}
