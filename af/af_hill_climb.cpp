// The search's per-region work: starting a search and a pass, the
// three-point peak detector, the tracking of each region's peak and its
// interval, the accepted list sorted by position, and the scene class.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "af/af_numeric.h"
#include "af/af_search.h"

namespace {

using zo::af_mask_clear;
using zo::af_mask_set;
using zo::af_mask_test;
using zo::af_range_position;
using zo::af_ring_value;

template <typename T>
void clear(T *array, int32_t count) {
    if (array && count > 0) std::memset(array, 0, sizeof(T) * static_cast<size_t>(count));
}

// |p - q| x f / 68 / rs in 64 bits: ordinary sums over a wide lens range
// overflow 32.
int32_t interval_reach(int32_t p, int32_t q, int32_t f, int32_t rs) {
    // A change of zero has no slope to extrapolate from, and dividing by it would fault, so the
    // reach is 0.
    if (rs == 0) return 0;
    // A change of exactly f/68 gives back the whole distance, and a larger one shrinks it. With p
    // = 500, q = 480, f = 6800 and rs = 200 the result is 20 * 6800 / 68 / 200 = 10, half the
    // move.
    const int64_t reach = (std::llabs(int64_t{p} - q) * f / 68) / rs;
    return zo::saturate_i32(reach);
}

}  // namespace

// Resets the per-region history, the masks and the search state so that nothing of an earlier
// search takes part in the new one. The region statistics must already hold the frame the search
// starts on, since the extremes and the stored luma are taken from them. p becomes the start
// position and the provisional peak of each region.
extern "C" void af_start_search(af_state *af, int32_t p) {
    if (!af) return;
    const int32_t n = zo::af_search_regions(*af);
    const uint32_t words = af->mask_words;
    af_search_snapshots &sn = af->snapshots;
    af_peak_state &pk = af->peak_state;
    const af_region_statistics &rs = af->region_statistics;
    const int32_t range = zo::lens_span(af->lens);
    const bool filter2 = rs.has_filter2 != 0;
    for (int32_t r = 0; r < n; ++r) {
        const int32_t f = rs.fv1[r];
        // Maximum, minimum and fall start share one reading, so the swing measured over the search
        // begins at exactly 0.
        sn.search_max1[r] = sn.search_min1[r] = sn.pass_max1[r] = sn.fall_start1[r] = f;
        sn.max_rise1[r] = sn.max_drop1[r] = sn.rebound1[r] = 0;
        sn.previous_rebound1[r] = sn.previous_max_drop1[r] = 0;
        // A count of 1 is the one value for which the report bit can be set and for which the
        // longer rebound rules apply; 0 would clear the report bit.
        sn.recovery_count[r] = 1;
        af_fv_descriptors &fv = af->fv_descriptors;
        fv.trend[r] = fv.previous_trend[r] = fv.reversal_marker[r] = 0;
        af_scene_descriptors &sc = af->scene_descriptors;
        sc.focus_class[r] = sc.previous_focus_class[r] = 0;
        sc.blurred_since_start[r] = 1;
        sc.class_bits[r] = 0;
        pk.parabola_valid[r] = 0;
        if (filter2) {
            sn.pass_max2[r] = sn.search_min2[r] = rs.fv2[r];
            sn.max_rise2[r] = 0;
            // The second filter's pass-start values are those of the last search.
            pk.previous_peak2[r] = pk.peak2[r];
            // The high bound has to be copied before it is widened to the full range a few lines
            // on. The low bound starts at 0 in both places.
            pk.previous_peak2_low[r] = 0;
            pk.previous_peak2_high[r] = pk.peak2_high[r];
            pk.peak2[r] = pk.peak2_at_reversal[r] = p;
            pk.peak2_low[r] = 0;
            pk.peak2_high[r] = range;
        }
        // The interval opens at the whole travel, 0 to range, and the pass-start interval is the
        // same. The first pass therefore finds no gap between the two until tracking has narrowed
        // the current one.
        pk.peak1[r] = pk.peak1_at_reversal[r] = p;
        pk.peak1_low[r] = 0;
        pk.peak1_high[r] = range;
        pk.previous_peak1[r] = p;
        pk.previous_peak1_low[r] = 0;
        pk.previous_peak1_high[r] = range;
        sc.expected_peak[r] = p;
        // The scene the search starts on: a later change of it ends the search.
        af->search_counters.stored_luma[r] = rs.luma[r];
    }
    // The masks are cleared by whole words, bits past the last region included. Setting the
    // candidate bits afterwards touches regions 0 to n - 1 alone.
    for (uint32_t w = 0; w < words; ++w) {
        pk.peak1_found[w] = pk.edge_start[w] = pk.accepted[w] = pk.disturbed[w] = 0;
        pk.report[w] = 0;
        if (filter2) pk.peak2_found[w] = 0;
        af->search.excluded_mask[w] = 0;
        af->search.rising_mask[w] = 0;
        af->search.candidate_mask[w] = 0;
        // Each search marks its unreliable regions afresh.
        af->layout.mask[w] = 0;
    }
    af->unreliable_count = 0;
    for (int32_t r = 0; r < n; ++r) af_mask_set(af->search.candidate_mask, r);
    // Both counts must agree with the masks: n candidate bits are set, and with the unreliable
    // mask cleared each of them is a reliable candidate.
    af->search.candidate_count = static_cast<uint16_t>(n);
    af->search.reliable_candidate_count = static_cast<uint16_t>(n);
    // The idle watch keeps no mask of changed regions: every region counts
    // as changed when a search starts.
    af->search.changed_count = static_cast<uint16_t>(n);
    af->search.reversal_drop_count = af->search.reversal_turn_count = 0;
    // A negative region means that no peak is chosen. The acceptance step tests for it before
    // using the value as an index, and then puts its first peak at the head of the list.
    pk.chosen_region = -1;
    pk.previous_chosen_region = -1;
    pk.accepted_count = 0;
    pk.edge_start_count = 0;
    pk.near_limit = 0;
    af_search_state &s = af->search;
    // Bit 0 together with a previous direction of 0 makes the peak detector treat a fall as a
    // start at the edge, as no sample exists yet on the other side of the starting point.
    s.search_flags = 1;
    s.frames_in_search = 0;
    s.pass = 1;
    s.phase = 0;
    s.stopped = 0;
    s.range_check = 0;
    s.previous_direction = 0;
    s.concluded = 0;
    s.use_filter2_peak = 0;
    s.pass_start = 1;
    s.exposure_state = 0;
    // The previous position equals the start, so the first distance measured between two frames
    // counts from p.
    s.start_position = p;
    s.previous_position = p;
    s.reversal_pending = 0;
    s.result_reported = 0;
    s.fine_samples = 0;
    af->results.final_position_reached = 0;
    af->results.status = af_status_search_started;
    af->results.lens_action = 1;
}

// Opens a new sweep inside a running search. The pass maxima restart from the current frame, while
// the peaks and intervals found so far are copied as the reference that pruning and acceptance
// compare with. The search-wide extremes, the largest rise and the recovery count are left alone,
// because later tests need the swing of the whole search.
extern "C" void af_start_pass(af_state *af) {
    if (!af) return;
    const int32_t n = zo::af_search_regions(*af);
    af_search_snapshots &sn = af->snapshots;
    af_peak_state &pk = af->peak_state;
    const af_region_statistics &rs = af->region_statistics;
    for (int32_t r = 0; r < n; ++r) {
        sn.pass_max1[r] = sn.fall_start1[r] = rs.fv1[r];
        // Must come before the zeroing below. The second pass judges a region partly by the
        // rebound it showed in the pass before, which would otherwise be lost.
        sn.previous_rebound1[r] = sn.rebound1[r];
        sn.previous_max_drop1[r] = sn.max_drop1[r];
        sn.rebound1[r] = sn.max_drop1[r] = 0;
        // The current peak and its bounds stay in force as well; only a copy is taken, so the new
        // sweep refines them instead of starting from nothing.
        pk.previous_peak1[r] = pk.peak1[r];
        pk.previous_peak1_low[r] = pk.peak1_low[r];
        pk.previous_peak1_high[r] = pk.peak1_high[r];
        if (rs.has_filter2) {
            sn.pass_max2[r] = rs.fv2[r];
            pk.previous_peak2[r] = pk.peak2[r];
            pk.previous_peak2_low[r] = pk.peak2_low[r];
            pk.previous_peak2_high[r] = pk.peak2_high[r];
        }
        if (af->results.status == af_status_searching) {
            af_fv_descriptors &fv = af->fv_descriptors;
            // Two rises in a row give 2, two falls in a row give -2, and a mixed or flat pair
            // gives 0, so a single noisy frame leaves no mark.
            fv.reversal_marker[r] = fv.rise1[r] > 0 && fv.previous_rise1[r] > 0   ? 2
                                    : fv.fall1[r] > 0 && fv.previous_fall1[r] > 0 ? -2
                                                                                  : 0;
        }
    }
    // A parabola of the last pass spans samples the new sweep does not
    // compare with.
    std::fill_n(pk.parabola_valid, n, uint8_t{0});
}

namespace {

// The three-point peak of one filter's ring; with record set a fitted
// parabola is kept as the region's, for the scene-change test to read the
// focus value it expects between two samples.
int32_t parabola_peak(af_state *af, const int32_t *fv_ring, int32_t r, int32_t fallback,
                      bool record) {
    // Fits a parabola through the last three samples and returns its vertex, or the fallback when
    // the samples do not enclose a maximum. On the first sweep it also marks the region as an edge
    // start, so a call can change state even when no parabola is fitted.
    const af_search_state &s = af->search;
    const af_region_statistics &rs = af->region_statistics;
    if (s.previous_direction == 0 && (s.search_flags & 1)) {
        int32_t result = fallback;
        // This sweep moves towards larger positions, so the result is the larger of the fallback
        // and the position one frame back.
        if (s.direction == -1)
            result = std::max(fallback, af_ring_value(*af, rs.position_ring, 1, r));
        // Both filters can reach this point for the same region. The mask test keeps the count
        // equal to the number of bits set.
        if (!af_mask_test(af->peak_state.edge_start, r)) {
            af_mask_set(af->peak_state.edge_start, r);
            ++af->peak_state.edge_start_count;
        }
        return result;
    }
    // The ring holds this frame at age 0 once the descriptors have run.
    const int64_t y0 = af_ring_value(*af, fv_ring, 0, r);
    const int64_t y1 = af_ring_value(*af, fv_ring, 1, r);
    const int64_t y2 = af_ring_value(*af, fv_ring, 2, r);
    const int64_t x0 = af_ring_value(*af, rs.position_ring, 0, r);
    const int64_t x1 = af_ring_value(*af, rs.position_ring, 1, r);
    const int64_t x2 = af_ring_value(*af, rs.position_ring, 2, r);
    // The middle sample must be strictly the greatest; a plateau falls back. While a turn is
    // pending the samples may belong to two sweeps, so no fit is made.
    if (!(y1 > y0 && y1 > y2) || s.reversal_pending) return fallback;
    // Direction -1 means growing positions and 1 shrinking ones. Strict order also makes the three
    // positions distinct, which keeps each product used as a divisor below from being 0. A
    // position of 0 is not accepted as a sample.
    const bool ordered = s.direction == -1 ? (x0 > x1 && x1 > x2) : (x0 < x1 && x1 < x2);
    if (!ordered || x0 == 0 || x1 == 0 || x2 == 0) return fallback;
    // 64-bit products: lens ranges in the thousands square past 32 bits.
    const double d0 = static_cast<double>((x2 - x1) * (x2 - x0));
    const double d1 = static_cast<double>((x1 - x2) * (x1 - x0));
    const double d2 = static_cast<double>((x0 - x2) * (x0 - x1));
    // Lagrange form of a*x*x - b*x + c. Positions 10, 20, 30 with values 50, 80, 70 give a = 0.25
    // - 0.8 + 0.35 = -0.2 and b = 12.5 - 32 + 10.5 = -9, so the vertex b / (2a) lies at 22.5,
    // drawn towards the higher neighbour.
    const double a = y2 / d0 + y1 / d1 + y0 / d2;
    const double b = ((x0 + x1) / d0) * y2 + ((x2 + x0) / d1) * y1 + ((x1 + x2) / d2) * y0;
    if (a == 0.0) return fallback;
    const float vertex = static_cast<float>(b / (2.0 * a));
    if (record) {
        af_peak_state &pk = af->peak_state;
        const double c = (static_cast<double>(x1 * x0) / d0) * static_cast<double>(y2) +
                         (static_cast<double>(x0 * x2) / d1) * static_cast<double>(y1) +
                         (static_cast<double>(x1 * x2) / d2) * static_cast<double>(y0);
        // b is stored with its sign turned, so a reader evaluates a*x*x + b*x + c directly. For
        // the samples 50, 80, 70 at 10, 20, 30 that is -0.2, 9 and -20, which returns 80 at
        // position 20.
        pk.parabola_a[r] = a;
        pk.parabola_b[r] = -b;
        pk.parabola_c[r] = c;
        pk.parabola_valid[r] = 1;
    }
    return zo::saturate_i32(static_cast<double>(std::round(vertex)));
}

}  // namespace

// Entry for the first filter, the one whose parabola is kept. A null state or a region out of
// range returns the fallback and changes nothing.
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
    const int64_t f2 = rs.fv2[r];
    const int64_t m2 = af.snapshots.pass_max2[r];
    const int32_t q = s.previous_position;
    const int32_t d = s.direction;
    const int32_t pos1 = af_ring_value(af, rs.position_ring, 1, r);
    const int32_t pos2 = af_ring_value(af, rs.position_ring, 2, r);
    // One sixty-eighth of the sum is the smallest change treated as a real slope here, for a rise
    // as well as for a fall.
    const int64_t t2 = f2 / 68;
    const int64_t rise = fv.rise2[r];
    // Rising or level: the maximum may still move, so the interval is reset from the newest sample
    // each time it equals the pass maximum, and a peak found earlier is checked against the
    // renewed climb.
    if (fv.fall2[r] < 1) {
        if (f2 == m2) {
            const bool expected =
                af.frame_use == af_use_video || af.scene_descriptors.focus_class[r] > 3;
            // Video and regions of a class above 3 take the expected peak; the others take the
            // position of the current sample, which holds the maximum so far.
            pk.peak2[r] = expected ? af.scene_descriptors.expected_peak[r] : p;
            // Growth over the last two frames. It decides how far back the interval reaches when
            // the latest rise alone is too small to say.
            const int64_t v = int64_t{af_ring_value(af, rs.fv2_ring, 0, r)} -
                              af_ring_value(af, rs.fv2_ring, 2, r);
            // The test against 0 is needed as well: for a sum below 68 the threshold is 0, and a
            // rise of 0 would then divide.
            if (rise >= t2 && rise > 0) {
                // The steeper the rise, the shorter the stretch behind the lens that can still
                // hold the peak. A move of 30 with a threshold of 100 and a rise of 300 leaves 10.
                const int32_t x2 = zo::saturate_i32(std::llabs(int64_t{p} - q) * t2 / rise);
                if (d == -1) {
                    pk.peak2_low[r] = zo::saturate_i32(int64_t{p} - x2);
                    pk.peak2_high[r] = p;
                } else {
                    pk.peak2_high[r] = zo::saturate_i32(int64_t{p} + x2);
                    pk.peak2_low[r] = p;
                }
            } else if (d == -1 && pos2 < pos1) {
                // The trailing bound depends on the two-frame growth. With f2 = 5400 a growth
                // below 79 reaches back to the sample two frames old, one from 79 to 99 to half a
                // move behind the previous position, and 100 or more only to the previous
                // position.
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
            // A found peak survives a level or rising frame only if all conditions hold: small
            // rises against the drop g, a real drop, and enough distance from the peak. With f2 =
            // 6400, g = 400, a rise of 100 and one of 150 before it, the sum 250 exceeds both 200
            // and a quarter of g, so the peak is withdrawn.
            const bool stays = (rise <= f2 / 32 || 4 * rise <= g) &&
                               (rises <= f2 / 32 || 4 * rises <= g) && g >= f2 / 68 &&
                               r8 <= 16 * std::llabs(int64_t{p} - pk.peak2[r]) && 2 * rise <= g;
            if (!stays) zo::af_mask_clear(pk.peak2_found, r);
        }
        return;
    }
    // A peak is taken once, on the first frame that falls from the pass maximum. Later falling
    // frames leave the peak and its interval as they are.
    if (zo::af_mask_test(pk.peak2_found, r) || m2 != fv.previous_fv2[r]) return;
    // As for the first filter: without a vertex the previous frame held the maximum.
    const int32_t peak = parabola_peak(&af, rs.fv2_ring, r, q, false);
    pk.peak2[r] = peak;
    zo::af_mask_set(pk.peak2_found, r);
    const int64_t fall = fv.fall2[r];
    // How far the fit moved the peak from the previous position. The bound on the trailing side is
    // moved by the same amount.
    const int32_t shift = zo::saturate_i32(int64_t{peak} - q);
    // A fall this small does not show how close the peak is, so the bound on the leading side
    // stays at the lens itself.
    if (fall < t2) {
        if (d == -1) {
            pk.peak2_high[r] = p;
            pk.peak2_low[r] = zo::saturate_i32(int64_t{pk.peak2_low[r]} + shift);
        } else {
            pk.peak2_low[r] = p;
            pk.peak2_high[r] = zo::saturate_i32(int64_t{pk.peak2_high[r]} + shift);
        }
    } else {
        // A clear fall pulls the leading bound in: the distance from lens to peak is scaled by
        // f2/68 over the fall, so twice the fall halves the margin.
        const int32_t x = interval_reach(p, peak, zo::saturate_i32(f2), zo::saturate_i32(fall));
        if (d == -1) {
            pk.peak2_high[r] = zo::saturate_i32(int64_t{peak} + x);
            pk.peak2_low[r] = zo::saturate_i32(int64_t{pk.peak2_low[r]} + shift);
        } else if (!s.reversal_pending) {
            pk.peak2_low[r] = zo::saturate_i32(int64_t{peak} - x);
            pk.peak2_high[r] = zo::saturate_i32(int64_t{pk.peak2_high[r]} + shift);
        } else {
            // With a turn pending the low bound goes back to the one the pass started from, and
            // the high bound is left unchanged.
            pk.peak2_low[r] = pk.previous_peak2_low[r];
        }
    }
    // The previous position held the highest sample, so the interval is widened until it contains
    // it, whatever the shift above did.
    pk.peak2_low[r] = std::min(pk.peak2_low[r], q);
    pk.peak2_high[r] = std::max(pk.peak2_high[r], q);
}

}  // namespace

namespace {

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
        // The sign matters. In this direction a peak already passed lies at a larger position and
        // gives a positive e. A peak still ahead gives a negative one, and with m above f a
        // negative limit that a positive maximum exceeds, so the region is dropped.
        const int64_t e = int64_t{peak} - p;
        if (std::llabs(e) > std::max(af.search.coarse_step, 1)) {
            const double span = static_cast<double>(
                std::llabs(int64_t{ra.lens_positions[9]} - ra.lens_positions[1]));
            // The fall is extended over 0.8 of the range and must reach the maximum itself. With a
            // span of 400, a distance of 80 and m = 1000, a fall of 20 gives 80 and drops the
            // region, while a fall of 300 gives 1200 and keeps it.
            const double limit = 0.8 * span / static_cast<double>(e) * static_cast<double>(m - f);
            if (static_cast<double>(m) > limit) return true;
        }
    }
    // With a search maximum of 1000 the pass maximum must lie between 800 and 1800.
    const int64_t top = sn.search_max1[r];
    const bool outside = m < static_cast<int64_t>(0.8 * static_cast<double>(top)) ||
                         m > static_cast<int64_t>(1.8 * static_cast<double>(top));
    // A region is not dropped by the band while the lens stands exactly on its peak.
    return outside && p != peak;
}

}  // namespace

namespace {

// The falls and front-side regions among the candidates whose peak is found:
// the sweep decisions and the stop test read these counts.
void count_found_peak(af_state &af, int32_t r) {
    const af_region_statistics &rs = af.region_statistics;
    const af_fv_descriptors &fv = af.fv_descriptors;
    const af_scene_descriptors &sc = af.scene_descriptors;
    const bool filter2 = rs.has_filter2 != 0;
    const bool unreliable = af_mask_test(af.layout.mask, r);
    // An unreliable region counts only when few reliable candidates are left. A region marked as
    // rising, or one of a nonzero class whose second filter does not fall, gives no evidence of a
    // passed peak.
    if ((unreliable && af.search.reliable_candidate_count > af.window.third_count) ||
        af_mask_test(af.search.rising_mask, r) ||
        (filter2 && fv.fall2[r] <= 0 && sc.focus_class[r] != 0))
        return;
    const int64_t f = rs.fv1[r];
    const int64_t luma = rs.luma[r];
    // The front counts need steady brightness: a luma change of a forty-second or more could by
    // itself have moved the focus value.
    if (sc.near_focus_flag[r] && fv.luma_change[r] < luma / 42) {
        ++af.scene_descriptors.front_count;
        // The region index against the cross's mask less the index below it,
        // as the count has always been taken.
        const uint32_t cross = af.layout.centre_cross_mask - static_cast<uint32_t>(af.layout.below);
        if ((static_cast<uint32_t>(r) & cross) != 0) ++af.scene_descriptors.front_central_count;
    }
    // The levels are nested, and a region leaves at the first one it misses. Without a second
    // filter, f = 5040 and a fall of 130 pass 74, 105 and 120 and raise entries 3, 0 and 2, but
    // not entry 1, which needs more than 157.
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
        // The strongest level also asks for steady luma, so a fall caused by a change of
        // brightness does not enter it.
        if (fv.luma_change[r] < luma / 24 && fl > f / 18) ++falling[4];
    }
}

// Where f stands between two thresholds, 0..1 inside; a pair out of order
// puts every value on the side it reaches.
float threshold_share(int32_t f, int32_t low, int32_t high) {
    // Values outside the pair are not clamped: callers test for results below 0 and above 1 and
    // choose their end values there. An f of 150 between 100 and 200 gives 0.5.
    if (high <= low) return f < low ? -1.0f : 2.0f;
    return static_cast<float>(int64_t{f} - low) / static_cast<float>(int64_t{high} - low);
}

bool is_corner(const af_region_layout &l, int32_t r) {
    return r == l.top_left || r == l.top_right || r == l.bottom_left || r == l.bottom_right;
}

bool is_centre_cross(const af_region_layout &l, int32_t r) {
    return r == l.centre || r == l.above || r == l.left || r == l.right || r == l.below;
}

// A candidate still climbing with no peak found: how many such regions rise,
// and how strongly, tells the stop test that the sweep has not passed focus.
void count_late_riser(af_state &af, int32_t r, int32_t p) {
    const af_region_statistics &rs = af.region_statistics;
    const af_fv_descriptors &fv = af.fv_descriptors;
    af_scene_descriptors &sc = af.scene_descriptors;
    const auto &t = af.tuning.fv_thresholds;
    const focus_range &ra = af.range_a;
    const int32_t f = rs.fv1[r];
    const int64_t rise = fv.rise1[r];
    const bool video = af.frame_use == af_use_video;
    // Any one of these qualifies the region: a high level, a lower level away from the corners, a
    // clear rise, a favourable frame use or window, an early sweep below a set position, or simply
    // a sweep in direction 1.
    const bool late =
        f > t[4] || (f > t[3] && !is_corner(af.layout, r)) || rise > f / 48 ||
        (f > t[0] && (af.window.face_window || af.frame_use == af_use_still_request) &&
         af.scene_class < 2 && fv.previous_trend[r] != -1) ||
        (af.results.status == af_status_search_started && p < ra.lens_positions[6] &&
         rise > f / 68) ||
        af.search.direction == 1;
    // An unreliable region needs a rise above f/82 in addition, so that noise at its level does
    // not hold the sweep up.
    if (!late || (af_mask_test(af.layout.mask, r) && rise <= f / 82)) return;
    int32_t *rising = af.fv_descriptors.rising_counts;
    // Kept to tell at the end whether this call raised the count; the finer levels are reserved
    // for regions that did.
    const int32_t before = rising[3];
    if (sc.near_focus_flag[r]) ++sc.late_rise_count;
    const float ratio = sc.in_focus_ratio[r];
    if (video) {
        const float x = threshold_share(f, t[4], t[6]);
        // The ratio expected of the region eases from 0.5 at the lower threshold to 0.4 at the
        // upper one.
        const float u = x < 0.0f ? 0.5f : x > 1.0f ? 0.4f : 0.5f - 0.1f * x;
        const int32_t p1 = ra.lens_positions[1], p9 = ra.lens_positions[9];
        const float span = static_cast<float>(int64_t{p9} - p1);
        // The weight runs from 1.0 at position 1 down to 0.6 at position 9. Dividing by it raises
        // the change asked for as the lens position grows.
        const float w = p < p1 || span <= 0.0f ? 1.0f
                        : p > p9               ? 0.6f
                                 : 1.0f - 0.4f * static_cast<float>(int64_t{p} - p1) / span;
        const float v = ratio / u;
        if (is_centre_cross(af.layout, r)) {
            // With v = 0.5 and w = 0.8 the limit is 4 * 0.5 / 0.8 = 2.5, cut to 2, so the relative
            // change must be at least 3. Below position 4 a region of the cross counts whatever
            // its change.
            const int32_t limit = static_cast<int32_t>(4.0f * std::min(1.0f, v) / w);
            if (p < ra.lens_positions[4] || fv.rel_change1[r] > limit) ++rising[3];
        } else {
            // Regions off the cross must show more: the same v = 0.5 and w = 0.8 give 4.5 / 0.8,
            // cut to 5.
            const float limit = v <= 0.5f ? 9.0f * v : 4.5f;
            if (fv.rel_change1[r] > static_cast<int32_t>(limit / w)) ++rising[3];
        }
    } else if (sc.focus_class[r] < 4) {
        ++rising[3];
    }
    // Video can raise the count for classes of 4 and above; those regions stop here and do not
    // reach the finer levels.
    if (rising[3] == before || sc.focus_class[r] >= 4) return;
    ++sc.late_rise_changes;
    // This entry is independent of the two below. Entry 1 is nested in entry 2, so it can never
    // grow faster.
    if (rise > f / 54 && (ratio > 0.0f || sc.focus_class[r] != 0)) ++rising[0];
    const float y = threshold_share(f, t[3], t[5]);
    const float u2 = y < 0.0f ? 0.2f : y > 1.0f ? 0.1f : 0.2f - 0.1f * y;
    // The ratio has to exceed a bound that eases from 0.2 to 0.1 as the focus value climbs between
    // its two thresholds.
    if (rise > f / 42 && ratio > u2) {
        ++rising[2];
        if (rise > f / 32) ++rising[1];
    }
}

}  // namespace

namespace {

uint16_t add_one(uint16_t v) {
    // Stops at 65535 instead of wrapping to 0, which a later comparison would read as no regions
    // at all.
    return v < UINT16_MAX ? static_cast<uint16_t>(v + 1) : v;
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
    const int32_t d = af.search.direction;
    const int64_t f = af.region_statistics.fv1[r];
    const int64_t m = sn.pass_max1[r];
    // One and a half times the last move. At p = 300 after 280 this is 30, so in direction -1 a
    // peak at 280 is counted and one at 260 is too far back.
    const int64_t back = (3 * std::llabs(int64_t{p} - af.search.previous_position)) >> 1;
    if ((d == -1 && pk.peak1[r] > p - back) || (d == 1 && pk.peak1[r] < p + back))
        pk.behind_count = add_one(pk.behind_count);
    const int64_t mr = sn.max_rise1[r];
    const bool low_row = r < af.layout.last_row_start;
    if (af.frame_use == af_use_video) {
        const bool strong = mr > m / 12 && f > t[4];
        // The rise required falls as the level climbs. With m = 1200, a rise of 110 needs f above
        // t[4], one of 130 needs only f above t[2], and one above 150 passes at any level.
        if (!strong && !(mr > m / 10 && f > t[2]) && mr <= m / 8) return;
        if (d == -1) {
            pk.far_peak_count = add_one(pk.far_peak_count);
            return;
        }
        const int64_t r8 = int64_t{ra.lens_positions[8]} - ra.lens_positions[1];
        const int64_t falls = int64_t{fv.previous_fall1[r]} + fv.fall1[r];
        // In direction 1 the rise must be confirmed by a fall: either over two frames, with the
        // maximum at least two frames old, or any fall at all once the lens is within an eighth of
        // the span above position 1 or below it.
        if (d == 1 && ((fv.previous_fv1[r] != m && falls > (strong ? m / 42 : m / 32)) ||
                       (p < ra.lens_positions[1] + (r8 >> 3) && fv.fall1[r] > 0)))
            pk.far_peak_count = add_one(pk.far_peak_count);
    } else if (af.search.pass == 2 && d != 1) {
        // Reads the rebound of the pass before, which af_start_pass saved; the current pass has
        // just begun to collect its own.
        if (sn.previous_rebound1[r] > m / 18) {
            pk.far_peak_count = add_one(pk.far_peak_count);
            if (low_row) pk.low_row_count = add_one(pk.low_row_count);
        }
        return;
    } else if ((mr > m / 8 && f > t[4]) || (mr > m / 7 && f > t[2]) || mr > m / 5) {
        pk.far_peak_count = add_one(pk.far_peak_count);
        if (low_row) pk.low_row_count = add_one(pk.low_row_count);
    }
    // Counts a region whose climb has died out below position 1 although it rose clearly earlier
    // in the search.
    if (d == 1 && p < ra.lens_positions[1] && fv.rise1[r] < f / 96 && mr > m / 24)
        pk.near_edge_count = add_one(pk.near_edge_count);
}

}  // namespace

namespace {

// Where the second sweep's test of a found peak leads: a drop, or on to the
// pruning after a turn (c), or straight to the interval tests (d); b goes to
// c once the search has turned, else to d.
enum class drop_route { drop, to_b, to_c, to_d };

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
    // Turns a share of the span into a lens position: with position 1 at 100 and position 8 at
    // 500, a share of 0.35 is 240.
    const auto mark = [&](float x) { return zo::saturate_i32(int64_t{p1} + int64_t(x * r8)); };
    const int32_t d = s.direction;
    const bool video = af.frame_use == af_use_video;
    // The noise test starts only once a sweep in direction -1 has passed the 35 percent mark. In
    // direction 1 it applies everywhere, except in video at or above that mark.
    if (!((d == -1 && p > mark(0.35f)) || (d == 1 && !(video && p >= mark(0.35f)))))
        return drop_route::to_c;
    const af_search_snapshots &sn = af.snapshots;
    const af_window &w = af.window;
    const int32_t *swing = sn.swing_level_counts;
    const int64_t f = af.region_statistics.fv1[r];
    // The swing covers the whole search, since starting a pass does not reset these two extremes.
    const int64_t sw = int64_t{sn.search_max1[r]} - sn.search_min1[r];
    const int32_t fis = s.frames_in_search;
    const int32_t rise = af.fv_descriptors.rise1[r];
    const bool pass1 = s.pass == 1;
    const bool face = w.face_window != 0;
    const int32_t use = af.frame_use;
    // First of four tiers with growing swing limits: 1/32, 1/18, 1/8 and 1/7. Each also needs
    // enough regions in the matching swing count, so a region that is flat on its own falls
    // through to a wider tier. A face window spares the region in the first three.
    if (sw < f / 32 && swing[0] > w.quarter_count) {
        if (face) return drop_route::to_c;
        const auto &t = af.tuning.fv_thresholds;
        // At least three frames must have run. Until then a small swing may only mean that the
        // lens has hardly moved.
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
        // In the first pass frame 3 drops only swings below f/24 and later frames drop the whole
        // tier. The second pass waits two frames longer and does the same from frame 5. An
        // unreliable region is dropped at once.
        const bool drop = (pass1 && fis > 2 && (sw < f / 24 || fis != 3)) || unreliable ||
                          (fis > 4 && (sw < f / 24 || fis != 5));
        return drop ? drop_route::drop : drop_route::to_c;
    }
    if (sw < f / 8 && swing[1] > w.third_count) {
        if (face) return drop_route::to_c;
        const int32_t m42 = mark(0.42f);
        // True when the sweep has crossed the 42 percent mark and is moving away from it.
        const bool towards = (p > m42 && d == -1) || (p < m42 && d == 1);
        const bool use_fits = (use == af_use_continuous_still && sw < f / 12) ||
                              use == af_use_still_request || use == af_use_none;
        if (!(towards && use_fits && pass1)) return drop_route::to_c;
        // On frame 5 only a region that still rises is dropped; from frame 6 on the rise no longer
        // matters.
        return fis > 4 && (rise > 0 || fis != 5) ? drop_route::drop : drop_route::to_b;
    }
    if (sw < sn.search_max1[r] / 7 && swing[4] > w.quarter_count && pass1) {
        // Dropping in the widest tier waits for frame 6 and for the outer part of the sweep: above
        // 65 percent in direction -1, below 42 percent in direction 1.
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

// Whether the region's peak may go to the peak statistics: a region in
// focus, or one that has recovered once and shows a peak its class trusts.
void update_report_bit(af_state &af, int32_t r) {
    uint32_t *report = af.peak_state.report;
    const int32_t recovery = af.snapshots.recovery_count[r];
    // A count of 0 withdraws the bit. Any value other than 0 or 1 leaves it as an earlier frame
    // set it.
    if (recovery == 0) return af_mask_clear(report, r);
    if (recovery != 1) return;
    const af_scene_descriptors &sc = af.scene_descriptors;
    const uint8_t cls = sc.focus_class[r];
    const bool blurred = sc.blurred_flag[r] != 0;
    if (sc.in_focus_flag[r] || cls == 4) return af_mask_set(report, r);
    const int64_t m = af.snapshots.pass_max1[r];
    // Class 0 can lose its bit here when blurred but cannot gain it.
    if (cls == 0) {
        if (blurred) af_mask_clear(report, r);
        return;
    }
    // The remaining classes are judged on the frame that holds the pass maximum, so a later fall
    // does not undo a bit already given.
    if (m != af.region_statistics.fv1[r]) return;
    if (cls == 1 || (!blurred && af.snapshots.rebound1[r] > m / 12)) af_mask_set(report, r);
}

}  // namespace

// Runs one region through one frame, once the descriptors of that frame are ready. It moves the
// peak and interval of both filters first, for candidates and others alike, and then lets
// candidates be dropped, pruned, counted and accepted. A region dropped on the way returns at
// once, so its report bit and the accepted counts stay untouched.
extern "C" void af_track_region_peak(af_state *af, int32_t r, int32_t p) {
    if (!af || r < 0 || r >= zo::af_search_regions(*af)) return;
    af_peak_state &pk = af->peak_state;
    const af_fv_descriptors &fv = af->fv_descriptors;
    const af_search_snapshots &sn = af->snapshots;
    const af_search_state &s = af->search;
    const af_region_statistics &rs = af->region_statistics;
    const int32_t f = rs.fv1[r];
    const int32_t m = sn.pass_max1[r];
    const int32_t q = s.previous_position;
    const int32_t step = std::max(s.coarse_step, 1);
    const int32_t d = s.direction;
    const focus_range &ra = af->range_a;
    const int32_t r8 = ra.lens_positions[8] - ra.lens_positions[1];

    if (fv.fall1[r] < 1) {
        if (f == m) {
            // The expected peak may lead or trail the lens by one and a half coarse steps at most.
            // In direction -1 with a step of 20 and p = 300, an expected peak of 360 is pulled in
            // to 330.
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
            // Half of the last full move, with its sign: positive for growing positions and
            // negative for shrinking ones. Subtracting it therefore steps backwards along the
            // sweep in both directions.
            const int32_t back = zo::saturate_i32((int64_t{pos1} - pos2) / 2);
            const bool steep = rise >= f / 68 && rise > 0;
            if (d == -1) {
                if (steep) {
                    pk.peak1_low[r] = zo::saturate_i32(int64_t{p} - interval_reach(p, q, f, rise));
                    pk.peak1_high[r] = p;
                } else if (pos2 < pos1) {
                    // With f = 6800, two rises summing to less than 100 reach back to the sample
                    // two frames old, 100 to 124 to half a move behind the previous position, and
                    // more only to the previous position.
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
            // Any single sign of a renewed climb is enough to withdraw the peak: a rise large
            // against the drop g, a drop too small to count, or a lens still within a twelfth of
            // the span of the peak. With f = 4200 a drop below 100 alone does it.
            const bool rising = (rise > f / 32 && g < 8 * rise) || (g < f / 24 && mid_range) ||
                                g < f / 42 || 12 * std::llabs(int64_t{p} - pk.peak1[r]) < r8 ||
                                g < 4 * rise || (rises > f / 32 && g < 8 * rises);
            if (rising) af_mask_clear(pk.peak1_found, r);
        }
        // A region without a peak gives up its edge mark while bit 0 of the flags is set. The mask
        // is tested first so that the count is lowered once for each bit cleared.
        if (!af_mask_test(pk.peak1_found, r) && af_mask_test(pk.edge_start, r) &&
            (s.search_flags & 1)) {
            af_mask_clear(pk.edge_start, r);
            --pk.edge_start_count;
        }
    } else {
        // The peak is computed on the one frame where the fall begins directly from the pass
        // maximum. Repeating it on later frames would fit samples that no longer enclose the
        // maximum.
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
            // In direction -1 with q = 300, p = 320, a peak fitted at 306, f = 6800 and a fall of
            // 200, the margin is 14 * 100 / 200 = 7. The high bound becomes 313 and the low bound
            // moves up by 6.
            if (d == -1) {
                pk.peak1_high[r] = fall >= f / 68 ? zo::saturate_i32(int64_t{peak} + x) : p;
                pk.peak1_low[r] = zo::saturate_i32(pk.peak1_low[r] + shift);
            } else {
                pk.peak1_low[r] = fall >= f / 68 ? zo::saturate_i32(int64_t{peak} - x) : p;
                pk.peak1_high[r] = zo::saturate_i32(pk.peak1_high[r] + shift);
            }
            // The clamp to the sweep start can move the peak away from the previous position,
            // which held the maximum; the interval must still contain that position.
            pk.peak1_low[r] = std::min(pk.peak1_low[r], q);
            pk.peak1_high[r] = std::max(pk.peak1_high[r], q);
        }
        // Set for any fall, even when the previous frame was not the maximum. The peak and
        // interval then remain those of the last maximum seen.
        af_mask_set(pk.peak1_found, r);
    }
    if (rs.has_filter2) track_filter2_peak(*af, r, p);
    // Widened by each region, candidate or not, and never narrowed here.
    pk.lowest_peak = std::min(pk.lowest_peak, pk.peak1[r]);
    pk.highest_peak = std::max(pk.highest_peak, pk.peak1[r]);
    if (af_mask_test(pk.peak1_found, r)) {
        // The mark is only ever set here and lasts until a new search clears it, so one clear drop
        // is remembered through later passes.
        const bool disturbed = int64_t{m} - f > m / 54 ||
                               af->scene_descriptors.focus_class[r] > 3 ||
                               (m < fv.fv1_p30 && af->frame_use != af_use_still_request);
        if (disturbed) af_mask_set(pk.disturbed, r);
    }
    // Regions no longer in the search keep an up-to-date peak and interval but take no part in the
    // decisions below.
    if (!af_mask_test(af->search.candidate_mask, r)) return;
    const bool found = af_mask_test(pk.peak1_found, r);
    // The level floor is a sixteenth of the sum of two focus value levels: 900 and 300 give 75.
    // Regions below it are too weak to hold the sweep back.
    if (!found && fv.rise1[r] > 0 && sn.pass_max1[r] > ((int64_t{fv.fv1_p875} + fv.fv1_p30) >> 4))
        count_late_riser(*af, r, p);
    if (found) {
        // After a turn a region may hold a peak only where its previous pass
        // left it; the second pass's sweeps may leave that test out.
        drop_route route = status2_drop_route(*af, r, p);
        if (route == drop_route::drop) return zo::af_drop_candidate(*af, r);
        // Settles the open route: with bit 8 of the flags set the region goes through pruning,
        // otherwise straight to the interval tests.
        if (route == drop_route::to_b)
            route = (s.search_flags & 8) ? drop_route::to_c : drop_route::to_d;
        const bool turned = (s.pass == 2 || (s.search_flags & 8)) && !s.reversal_pending;
        // Pruning removes the region from the candidates itself, so a result of 0 must end the
        // work here; a further drop or an acceptance would act on a region already gone.
        if (route == drop_route::to_c && turned && !af_prune_candidate_region(af, r)) return;
        if (drops_found_peak(*af, r, p)) return zo::af_drop_candidate(*af, r);
        // A user or face window lifts the level floor, so weak regions can still be accepted
        // there. Counting comes first, so a peak rejected by the acceptance rules still takes part
        // in the sweep decisions.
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
    // In video classes 4 and 5 are counted even when their peak was not accepted.
    if (af_mask_test(pk.accepted, r) || (af->frame_use == af_use_video && (cls == 4 || cls == 5)))
        count_accepted_peak(*af, r, p);
}

// Compares the interval of this pass with the one saved when the pass began. It returns 1 if the
// region stays a candidate and 0 after dropping it; overlapping intervals always stay. An invalid
// call returns 1, as nothing was removed.
extern "C" uint8_t af_prune_candidate_region(af_state *af, int32_t r) {
    if (!af || r < 0 || r >= zo::af_search_regions(*af)) return 1;
    const af_peak_state &pk = af->peak_state;
    const focus_range &ra = af->range_a;
    const bool filter2 = af->region_statistics.has_filter2 != 0;
    const int64_t p0 = ra.lens_positions[0], p1 = ra.lens_positions[1];
    const int64_t span_r = int64_t{ra.lens_positions[9]} - p1;
    const int64_t span = std::llabs(int64_t{ra.lens_positions[8]} - p1);
    const int64_t peak = pk.peak1[r], pp = pk.previous_peak1[r];
    const double t =
        span_r != 0 ? static_cast<double>(peak - p1) / static_cast<double>(span_r) : 0.0;
    // The multiplier shrinks from 22 at position 1 to 13 at position 9 and beyond, so the same
    // movement weighs less at larger positions.
    const int64_t m = static_cast<int64_t>(22.0 * (1.0 - 0.4 * std::clamp(t, 0.0, 1.0)));
    // Both marks lie between positions 0 and 1: with 40 and 100 they are 85 and 70. Peaks that
    // stay around or below them are kept without the distance tests.
    const int64_t three_quarters = p0 + ((3 * (p1 - p0)) >> 2);
    const int64_t half = p0 + ((p1 - p0) >> 1);
    const bool unreliable = af_mask_test(af->layout.mask, r);
    bool keep = true;
    // The intervals must be fully apart, and with a second filter both must say so. A previous
    // interval of 200 to 240 against a current one of 260 to 300 qualifies.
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
        // This expression keeps any reliable region. An unreliable one has to pass the distance
        // test with at least one of the filters.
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

namespace {

// The acceptance rules of a region's peak: it must agree with where the pass
// started, its focus value must have risen back and dropped by more than the
// frame-to-frame noise of its level, and a region whose statistics are not
// reliable must have swung clearly over the whole search. Distances from the
// start widen every margin: a far peak needs a clearer shape.
enum class verdict { reject, accept, first_peak };

// Holds the readings and margins for one decision about one region. It refers to the state as
// const, so deciding changes nothing; af_accept_region_peak acts on the verdict.
struct acceptance {
    const af_state &af;
    int32_t r;
    int32_t p;
    int64_t f, m;  // fv1 and its pass maximum
    // Margins from three distances: lens to start, peak to start, and lens to peak. Each is
    // between 1.0 and 2.5.
    double wl, wp, wg;
    bool filter2, unreliable;

    // With a quarter range of 100, distances of 50, 180 and 400 weigh 1.0, 1.8 and 2.5. A range of
    // zero or less would make the division meaningless and weighs 1.0.
    static double weight(int64_t distance, double quarter_range) {
        if (quarter_range <= 0.0) return 1.0;
        return std::clamp(static_cast<double>(std::llabs(distance)) / quarter_range, 1.0, 2.5);
    }
    // Noise margin as a weighted fraction of the pass maximum: m = 5400, a weight of 1.5 and a
    // divisor of 54 give 150.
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
        // Runs from 18 at position 1 to 10 at position 9, allowing the two filters' peaks to lie
        // farther apart at larger positions.
        const int64_t mult = static_cast<int64_t>(18.0 * (1.0 - 0.4 * std::clamp(t, 0.0, 1.0)));
        if (filter2) {
            const int64_t apart = int64_t{pk.peak2[r]} - pk.peak1[r];
            // With a span of 360 and a multiplier of 18, peaks 25 apart count as far apart and
            // peaks 15 apart do not. The intervals must also be disjoint before the region is
            // refused, and an edge start or a blurred region is excused.
            const bool far_apart = !(mult * apart <= r8 && -mult * apart < r8);
            const bool disjoint =
                pk.peak2_high[r] < pk.peak1_low[r] || pk.peak1_high[r] < pk.peak2_low[r];
            if (far_apart && disjoint && !af_mask_test(pk.edge_start, r) &&
                !af.scene_descriptors.blurred_flag[r])
                return false;
        }
        // A gap between the intervals is not enough to refuse: the peak must also have moved by
        // more than a twenty-second of the span, which is 20 for a span of 440.
        const bool apart_from_start = pk.previous_peak1_high[r] < pk.peak1_low[r] ||
                                      pk.peak1_high[r] < pk.previous_peak1_low[r];
        return !(apart_from_start &&
                 std::llabs(int64_t{pk.peak1[r]} - pk.previous_peak1[r]) > std::llabs(r8) / 22);
    }

    bool flag_test(int64_t b) const {
        // Outside video the near-focus flag helps only if there was some rebound, at least 1.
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
        // A rebound this large settles the matter. With m = 1000 it takes more than 200 near the
        // start and more than 500 at the full weight of 2.5.
        if (b > share(wp, 5)) return true;
        const int64_t k = share(wp, 54);
        const bool blurred_since_start = af.scene_descriptors.blurred_since_start[r] != 0;
        if (sn.recovery_count[r] != 1) return flag_test(b);
        // A clear rebound in the pass before counts too, so a second sweep need not show the whole
        // climb again.
        if (sn.search_max1[r] / 18 < sn.previous_rebound1[r]) return true;
        // Little climb above the search minimum, or no fall on this frame, makes the shape
        // doubtful; the region then needs a rebound above the noise margin or the near-focus flag.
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
        // Equality means that the whole drop from the search maximum happened in this one frame.
        if (fv.fall1[r] != af.snapshots.search_max1[r] - f) return false;
        if (s.candidate_count < af.window.two_thirds_count) return false;
        if (m <= fv.fv1_p30) return false;
        if (af.scene_class > 1 && filter2) return false;
        return !(s.direction != -1 && p >= position(1) && drop <= share(wg, 54));
    }

    bool unreliable_swing_passes() const {
        const af_search_snapshots &sn = af.snapshots;
        const int64_t top = sn.search_max1[r];
        // With a search maximum of 1400 the swing must exceed 200 near the start and 500 when the
        // lens is far from it.
        return int64_t{top} - sn.search_min1[r] >
               static_cast<int64_t>(static_cast<double>(top) * wl / 7.0);
    }

    bool pass2_rule_passes() const {
        // In the second pass only regions marked as an edge start are accepted through this rule;
        // the first pass is not restricted.
        return af.search.pass != 2 || af_mask_test(af.peak_state.edge_start, r);
    }

    // The reliability step and the insertion it leads to.
    verdict reliability() const {
        const af_search_state &s = af.search;
        const af_peak_state &pk = af.peak_state;
        // While reliable candidates are scarce an unreliable region is treated like any other,
        // since otherwise too few regions could be accepted.
        if (!unreliable || s.reliable_candidate_count <= af.window.third_count)
            return pass2_rule_passes() ? verdict::accept : verdict::reject;
        if (pk.chosen_region >= 0 || s.candidate_count >= af.window.half_count)
            return unreliable_swing_passes() && pass2_rule_passes() ? verdict::accept
                                                                    : verdict::reject;
        // No peak is chosen yet and fewer than half the regions remain, so the region may open the
        // list without the swing test.
        return pass2_rule_passes() ? verdict::first_peak : verdict::reject;
    }

    verdict decide() const {
        const af_scene_descriptors &sc = af.scene_descriptors;
        const af_search_state &s = af.search;
        if (!consistent_with_pass_start() || !rebound_passes()) return verdict::reject;
        const int64_t drop = m - f;
        bool strict;
        // Chooses whether the size of the drop must be tested. In class 0 a drop up to a fifth of
        // the weighted maximum is suspect outside video if it is tiny or the scene is blurred.
        // Other classes are tested unless the region weighs more than 0.5 or a range check is on.
        if (sc.focus_class[r] == 0)
            strict = drop <= share(wg, 5) && !video() &&
                     (drop <= share(wg, 42) || (sc.blurred_since_start[r] && af.scene_class > 2));
        else
            strict = !(sc.region_weight[r] > 0.5f || s.range_check != 0);
        if (!strict) return reliability();
        // Below a sixty-eighth the drop cannot be told from noise, so it needs the special
        // conditions of a first falling frame.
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

// Returns 1 when the region's peak is newly accepted and 0 when it is refused, already listed or
// the call is invalid. On success the sorted list, its count, the chosen region and the accepted
// mask change together, and they must stay in step.
extern "C" uint8_t af_accept_region_peak(af_state *af, int32_t r) {
    if (!af || r < 0 || r >= zo::af_search_regions(*af)) return 0;
    af_peak_state &pk = af->peak_state;
    // Offered twice in one frame, a region would take two places and run the
    // sorted lists past the region count.
    if (af_mask_test(pk.accepted, r)) return 0;
    const focus_range &ra = af->range_a;
    const int32_t p = af->lens_position;
    const int32_t st = af->search.start_position;
    // The lens position is raised to position 1 at least, so travel below that point does not
    // widen the margins further.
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
    // Limits the insertion to the last valid place: the shift below writes to index count, which
    // must stay below the number of regions.
    const int32_t count = std::min<int32_t>(pk.accepted_count, zo::af_search_regions(*af) - 1);
    const int32_t peak = pk.peak1[r];
    // The first peak goes to the head of the list; the entries already
    // listed move up rather than being overwritten.
    const bool first = v == verdict::first_peak || pk.chosen_region < 0 || count == 0;
    // The list runs from the largest position down, and an equal peak goes after those already
    // listed. Inserting 390 into 420, 380, 350 gives place 1.
    int32_t k = 0;
    while (!first && k < count && !(peak > pk.sorted_peaks[k])) ++k;
    // Runs from the end towards the gap, so each entry is copied before its place is overwritten.
    for (int32_t i = count; i > k; --i) {
        pk.sorted_peaks[i] = pk.sorted_peaks[i - 1];
        pk.sorted_regions[i] = pk.sorted_regions[i - 1];
    }
    pk.sorted_peaks[k] = peak;
    pk.sorted_regions[k] = r;
    // The chosen region is the one with the largest peak position. The comparison uses its peak as
    // tracked now, which may have moved since it was listed. Testing first comes before the index,
    // so -1 is never used.
    if (first || peak > pk.peak1[pk.chosen_region]) pk.chosen_region = r;
    pk.accepted_count = static_cast<uint16_t>(count + 1);
    af_mask_set(pk.accepted, r);
    return 1;
}

// Sorts the scene into classes 0 to 5 from the number of regions in each of six focus value
// classes. Acceptance and the late-riser count read the result to loosen or tighten their rules.
extern "C" void af_classify_scene(af_state *af) {
    if (!af) return;
    const int32_t *c = af->fv_descriptors.fv_class_counts;
    const int32_t n = zo::af_search_regions(*af);
    const int64_t total = int64_t{c[0]} + c[1] + c[2] + c[3] + c[4] + c[5];
    // Counts that do not add up to the region number do not describe this frame, so the previous
    // class stands. With no regions there is nothing to judge.
    if (total != n || n == 0) return;
    const int64_t low = int64_t{c[0]} + c[1];
    // Rounded down: with 9 regions it is 7, so more than four fifths means at least 8.
    const int64_t four_fifths = 4 * total / 5;
    uint8_t cls;
    if (c[0] == total) {
        cls = 0;
    } else if (low == total) {
        // Regions of classes 0 and 1 alone give scene 0 only when class 0 clearly dominates,
        // otherwise scene 1.
        cls = c[0] > four_fifths ? 0 : 1;
    } else if (low > four_fifths) {
        cls = 1;
    } else if (c[2] + low > four_fifths) {
        // The low and middle classes dominate here, and the few higher regions decide. The
        // multiplication by 43691 and shift by 17 is a division by 3: 9 regions give 3.
        const int64_t high = c[4] == 0 ? c[5] : int64_t{c[4]} + c[5];
        if (c[4] == 0 && c[5] == 0)
            cls = 2;
        else if (c[0] == 0 && c[1] == 0 && high > n / 4)
            cls = 5;
        else if (low >= (total * 43691 >> 17))
            cls = 3;
        else
            cls = 4;
    } else {
        // With 9 regions, at least 3 in the two top classes and none in the two lowest give scene
        // 5. Otherwise 3 or more low regions, or no top ones, give scene 3, and the rest is scene
        // 4.
        if (int64_t{c[4]} + c[5] > n / 4 && c[0] == 0 && c[1] == 0)
            cls = 5;
        else if (low >= n / 3 || (c[4] == 0 && c[5] == 0))
            cls = 3;
        else
            cls = 4;
    }
    af->scene_class = cls;
}
