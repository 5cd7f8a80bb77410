// When a sweep has gone far enough: the near and far sweeps' end tests.
#include <algorithm>
#include <cstdlib>

#include "af/af_search.h"

namespace {

// The chosen region has fallen clearly below its maximum and no candidate
// still climbs towards a peak of its own: the sweep has passed its peak.
bool passed_chosen_peak(const af_state &af) {
    const int32_t c = af.peak_state.chosen_region;
    if (c < 0) return false;
    const int32_t m = af.snapshots.pass_max1[c];
    if (int64_t{m} - af.region_statistics.fv1[c] <= m / 16) return false;
    for (int32_t r = 0; r < zo::af_search_regions(af); ++r)
        if (zo::af_mask_test(af.search.candidate_mask, r) && af.fv_descriptors.trend[r] == 1 &&
            !zo::af_mask_test(af.peak_state.peak1_found, r))
            return false;
    return true;
}

// The regions fall and none climbs: the sweep towards near has passed focus
// when the centre cross holds no usable candidate any more, or the lens is
// past the 0.42 mark. Only a clear rise climbs: a region that still has no
// peak rises by noise alone on every other frame, and one such region would
// carry a sweep that every other region says has passed focus on to the near
// end.
bool near_sweep_fell(const af_state &af) {
    const af_scene_descriptors &sc = af.scene_descriptors;
    const af_fv_descriptors &fv = af.fv_descriptors;
    const af_window &w = af.window;
    const int32_t *falling = fv.falling_counts;
    const int32_t rising = fv.clear_rise_count;
    if (!(sc.next_focus_change > 0.0f || sc.mean_ratio_change < 0.0f)) return false;
    if (!(rising == 0 || (rising <= w.fifth_count && falling[1] >= w.two_thirds_count)))
        return false;
    if (falling[1] == 0 && af.snapshots.swing_level_counts[1] == 0 && sc.front_count == 0)
        return false;
    const uint32_t usable = af.search.candidate_mask[0] &
                            ~(af.peak_state.disturbed[0] | af.layout.mask[0]) &
                            af.layout.centre_cross_mask;
    const focus_range &ra = af.range_a;
    const int32_t r8 = ra.lens_positions[8] - ra.lens_positions[1];
    return usable == 0 ||
           af.lens_position > ra.lens_positions[1] + static_cast<int32_t>(0.42f * float(r8));
}

// Beyond infinity focus (below its lens position) a far sweep has gone far
// enough when its last move reached past the end of travel, when near the end
// enough peaks or back-side regions are seen, or when the regions say focus
// lies behind.
bool at_far_end(const af_state &af, int32_t p) {
    const focus_range &ra = af.range_a;
    const int32_t p0 = ra.lens_positions[0], p1 = ra.lens_positions[1];
    if (p >= p1) return false;
    if (std::llabs(int64_t{p} - af.search.previous_position) >= p || af.search.range_check == -1)
        return true;
    const af_window &w = af.window;
    const int32_t *fc = af.scene_descriptors.focus_class_counts;
    if (p < p0 + (p1 - p0) / 2 &&
        (af.peak_state.accepted_count >= w.sixth_count || fc[4] >= w.sixth_count))
        return true;
    if (fc[4] > w.third_count) return true;
    const float cc = af.search.candidate_count;
    const int32_t *falling = af.fv_descriptors.falling_counts;
    return af.peak_state.chosen_region >= 0 &&
           (static_cast<float>(falling[3]) >
                std::min(static_cast<float>(w.quarter_count), 0.3f * cc) ||
            af.fv_descriptors.rising_counts[0] < w.third_count);
}

float least(int32_t count, float share) {
    return std::min(static_cast<float>(count), share);
}

// Enough regions fall, or are seen on the back side of their peaks, for the
// sweep to have passed focus.
bool peak_evidence(const af_state &af, int32_t p) {
    const af_window &w = af.window;
    const af_search_state &s = af.search;
    const float cc = s.candidate_count;
    const int32_t *falling = af.fv_descriptors.falling_counts;
    const int32_t *fc = af.scene_descriptors.focus_class_counts;
    const int32_t front = af.scene_descriptors.front_count;
    const float e = static_cast<float>(af.exposure_ring[static_cast<uint32_t>(af.frame_count) % 5]);
    const bool exposure_moving = static_cast<float>(std::llabs(int64_t{af.exposure_change})) >=
                                     e * 0.01f * s.focus_change_factor ||
                                 s.exposure_state == 2;
    auto above = [](int32_t v, float limit) { return static_cast<float>(v) > limit; };
    if (exposure_moving)
        return falling[0] > w.two_thirds_count && p < zo::af_range_position(af, 7) &&
               af.scene_descriptors.next_focus_change > 0.5f;
    if (front > w.quarter_count && above(falling[2], least(w.quarter_count, 0.5f * cc)))
        return true;
    if (front <= w.quarter_count && above(fc[4] + fc[5], least(w.two_thirds_count, 0.75f * cc)) &&
        above(falling[2], least(w.quarter_count, 0.5f * cc)))
        return true;
    return !(falling[1] <= w.third_count && !above(falling[2], least(w.third_count, 0.5f * cc)) &&
             !above(falling[0], least(w.half_count, 0.65f * cc)) &&
             falling[3] < w.two_thirds_count);
}

// On the far tail of a steep focus curve the first filter lies flat while the
// second, an octave lower and so wider, already climbs: the in-focus ratio
// falls as the lens nears focus. A second filter that climbs in a quarter of
// the regions by an eighth or more is a peak in front of the lens.
bool second_filter_climbs(const af_state &af) {
    if (!af.region_statistics.has_filter2) return false;
    const int32_t n = zo::af_search_regions(af);
    int32_t climbing = 0;
    for (int32_t r = 0; r < n; ++r)
        if (af.fv_descriptors.rel_change2[r] > 1024 / 8) ++climbing;
    return climbing > af.window.quarter_count;
}

// Most regions are undecided or past their peaks, the in-focus ratio falls on
// the whole and the focus values hardly change: nothing in front of the lens
// to find.
bool nothing_in_front(const af_state &af) {
    const af_scene_descriptors &sc = af.scene_descriptors;
    const float mc = static_cast<float>(af.fv_descriptors.mean_rel_change);
    return !second_filter_climbs(af) &&
           af.window.two_thirds_count < sc.focus_class_counts[0] + sc.focus_class_counts[5] &&
           -0.0004f * mc - sc.mean_ratio_change - 0.0036f > 0.0f &&
           -0.0208f * mc - sc.next_focus_change + 0.625f > 0.0f && mc < 6.0f;
}

// The nearer part of the range with nothing in front of the lens.
bool front_test(const af_state &af, int32_t p) {
    const int32_t p6 = zo::af_range_position(af, 6), p7 = zo::af_range_position(af, 7);
    return p < p6 + static_cast<int32_t>(0.65f * static_cast<float>(int64_t{p7} - p6)) &&
           !af.search.reversal_pending && af.search.pass == 1 && nothing_in_front(af);
}

// A region of the centre or its sides that cannot hold a nearer peak: past
// its own peak, no longer a candidate, well away from focus or blurred.
bool unusable_side(const af_state &af, int32_t r, int32_t worst_class) {
    if (r < 0 || r >= zo::af_search_regions(af)) return true;
    const af_scene_descriptors &sc = af.scene_descriptors;
    return af.fv_descriptors.fall1[r] > 0 || !zo::af_mask_test(af.search.candidate_mask, r) ||
           sc.focus_class[r] > worst_class || sc.blurred_flag[r] != 0;
}

// Few regions still rise: past the far middle of the range in a first pass
// the regions' falls and drops (or many regions far past focus) end the
// sweep; in video, with the centre and its sides unusable, falls or regions
// in front of the lens do. The first needs the late risers to say that no
// nearer peak is coming, and those are counted from the second filter only:
// with one filter the count stays 0, and a sweep that passed a far object's
// peak would end before it reached a nearer one.
bool few_risers_done(const af_state &af, int32_t p) {
    const af_window &w = af.window;
    const af_fv_descriptors &fv = af.fv_descriptors;
    const af_scene_descriptors &sc = af.scene_descriptors;
    const af_search_state &s = af.search;
    const int32_t *rising = fv.rising_counts, *falling = fv.falling_counts;
    const int32_t *fc = sc.focus_class_counts;
    const int32_t q4 = w.quarter_count;
    if (!(rising[3] < q4 || (rising[0] < w.fifth_count && rising[3] < w.third_count))) return false;
    const float cc = s.candidate_count;
    if ((s.pass == 1 || af.focus_mode == af_mode_auto_own_start_rules) &&
        af.region_statistics.has_filter2 && af.lens_position > zo::af_range_position(af, 6) &&
        sc.late_rise_count == 0 &&
        ((static_cast<float>(falling[2]) > least(w.third_count, 0.5f * cc) &&
          af.snapshots.drop_level_counts[1] >= w.sixth_count) ||
         fc[5] > w.third_count))
        return true;
    if (af.frame_use != af_use_video) return false;
    const af_region_layout &l = af.layout;
    if (!(unusable_side(af, l.centre, 3) && unusable_side(af, l.left, 2) &&
          unusable_side(af, l.right, 2)))
        return false;
    return falling[0] > w.third_count || falling[2] > q4 || falling[1] > w.fifth_count ||
           sc.front_count >= q4 ||
           (zo::af_lux(af) < 80 && p > zo::af_range_position(af, 5) &&
            (falling[0] > q4 || fc[4] + fc[5] > q4));
}

// How far a region's focus value has swung over the search, as a share of
// its maximum.
double relative_swing(const af_state &af, int32_t r) {
    const af_search_snapshots &sn = af.snapshots;
    if (!sn.search_max1 || !sn.search_min1) return 0.0;
    const double top = sn.search_max1[r];
    return top > 0.0 ? (top - sn.search_min1[r]) / top : 0.0;
}

// A still request whose sweep towards near would end while the centre
// region, where the subject stands, swung less than a quarter as much as the
// chosen region has not seen the centre's focus yet: a subject before a
// sharper background, its own peak still nearer than the lens, reads flat
// on its tail while the background rises and falls. Ending there takes the
// background, the farther peak, and reports it sharp while the subject is
// blurred. Where every region carries the same curve, their swings agree
// and nothing changes. The sweep goes on towards near while a third of the
// request's frames remain, time to place a peak it finds there; at the near
// end it ends as before.
bool centre_unseen(const af_state &af) {
    if (af.frame_use != af_use_still_request) return false;
    const int32_t n = zo::af_search_regions(af);
    const int32_t centre = af.layout.centre, chosen = af.peak_state.chosen_region;
    if (centre < 0 || centre >= n || chosen < 0 || chosen >= n || centre == chosen) return false;
    const int64_t limit = af.tuning.max_af_iter_still_request;
    if (3 * (limit - af.still_iterations) < limit) return false;
    return 4.0 * relative_swing(af, centre) < relative_swing(af, chosen);
}

// On the first frame of a still request's search the regions have read the
// start and the place the start's move swung to, nothing else: their search
// extremes are those two readings. Where the start reads sharper than the
// swing by more than a sixteenth, summed over the usable regions and in the
// centre region as well, the peak lies behind the start: the sharper side is
// a direction. The fall tests wait for a peak passed, which a tail falling
// away from the start never shows, and a narrow peak a few widths behind the
// start was left while the sweep went on into the flat tail until the frames
// ran out. The centre keeps a nearer subject: a sharper background falling
// around it is no side.
constexpr int64_t swing_fall_share = 16;

bool start_reads_sharper(const af_state &af, int32_t p) {
    const af_search_state &s = af.search;
    if (af.frame_use != af_use_still_request || s.pass != 1 || s.phase != 0 ||
        s.search_flags != 1 || p == s.start_position)
        return false;
    const af_search_snapshots &sn = af.snapshots;
    if (!sn.search_max1 || !sn.search_min1) return false;
    const int32_t n = zo::af_search_regions(af);
    // [0] every usable region, [1] the centre alone.
    int64_t start[2] = {0, 0}, swing[2] = {0, 0};
    for (int32_t r = 0; r < n; ++r) {
        if (!zo::af_mask_test(s.candidate_mask, r) || zo::af_mask_test(af.layout.mask, r)) continue;
        const int64_t f = af.region_statistics.fv1[r];
        const int64_t at_start = int64_t{sn.search_max1[r]} + sn.search_min1[r] - f;
        const int32_t k = r == af.layout.centre ? 2 : 1;
        for (int32_t i = 0; i < k; ++i) {
            start[i] += at_start;
            swing[i] += f;
        }
    }
    auto fell = [&](int32_t i) {
        return start[i] > 0 && start[i] - swing[i] > start[i] / swing_fall_share;
    };
    return fell(0) && fell(1);
}

}  // namespace

extern "C" uint8_t af_near_sweep_done(af_state *af, int32_t p, int32_t hint) {
    if (!af) return 0;
    if (near_sweep_fell(*af)) return 1;
    if (hint != -1 && few_risers_done(*af, p)) return 1;
    // Past the 300 mm position with nothing in front of the lens and
    // nothing climbing: a nearer peak will not come.
    if (hint != -1 && af->scene_descriptors.next_focus_change < 0.5f &&
        (p > zo::af_range_position(*af, 6) || hint == 1) && !af->search.reversal_pending &&
        nothing_in_front(*af) && af->fv_descriptors.rising_counts[2] == 0)
        return 1;
    // Towards near a nearer peak may still come: go on while a region rises.
    if (passed_chosen_peak(*af)) return 1;
    return af->search.range_check == 1;
}

extern "C" uint16_t af_far_sweep_reasons(af_state *af, int32_t p, int32_t hint) {
    if (!af) return 0;
    const af_search_state &s = af->search;
    const af_window &w = af->window;
    const af_scene_descriptors &sc = af->scene_descriptors;
    const af_peak_state &pk = af->peak_state;
    const float cc = s.candidate_count;
    const int32_t *fc = sc.focus_class_counts;
    const bool video = af->frame_use == af_use_video;
    uint16_t reasons = 0;
    if (peak_evidence(*af, p)) {
        // A search that started near keeps going far past the 950 mm mark
        // only on other evidence.
        const bool started_near_rule =
            s.pass == 1 && s.started_near && (p > zo::af_range_position(*af, 5) || !video);
        if (!started_near_rule || p <= zo::af_range_position(*af, 4)) reasons |= 1;
    }
    if (at_far_end(*af, p)) reasons |= 2;
    if (static_cast<float>(sc.front_count) > least(w.quarter_count, 0.5f * cc) &&
        sc.front_central_count != 0)
        reasons |= 4;
    if (hint == 1) return reasons;
    if (sc.front_count != 0 || sc.late_rise_count != 0) {
        const float back = static_cast<float>(fc[4]);
        if (back > least(w.half_count, 0.6f * cc) ||
            static_cast<float>(fc[4] + fc[5]) > least(w.two_thirds_count, 0.75f * cc) ||
            (video && fc[4] > w.quarter_count &&
             static_cast<float>(fc[3] + fc[4]) > least(w.two_thirds_count, 0.75f * cc)))
            reasons |= 8;
    }
    const int32_t ci = s.candidate_count;
    if ((pk.low_row_count != 0 &&
         (pk.far_peak_count > std::min<int32_t>(w.quarter_count, ci / 2) ||
          pk.near_edge_count >= std::min<int32_t>(w.quarter_count, ci / 3))) ||
        (hint == -1 && static_cast<float>(pk.accepted_count) > least(w.quarter_count, 0.5f * cc)))
        reasons |= 16;
    return reasons;
}

extern "C" uint8_t af_far_sweep_done(af_state *af, int32_t p, uint16_t reasons) {
    if (!af) return 0;
    const af_search_state &s = af->search;
    const af_window &w = af->window;
    const af_peak_state &pk = af->peak_state;
    const int32_t c = pk.chosen_region;
    const bool chosen = c >= 0 && c < zo::af_search_regions(*af);
    auto front_or_edge = [&]() -> uint8_t {
        if (front_test(*af, p) && pk.accepted_count == 0) return 1;
        return reasons != 0 && chosen && af->focus_mode != af_mode_auto_own_start_rules &&
               zo::af_mask_test(pk.edge_start, c) && s.pass == 1;
    };
    auto evidence = [&]() -> uint8_t {
        if (peak_evidence(*af, p) &&
            ((s.pass == 1 && af->frame_use != af_use_still_request) ||
             2 * int32_t{af->still_iterations} < af->tuning.max_af_iter_still_request ||
             zo::af_lux(*af) > 1800))
            return 1;
        return front_test(*af, p) && pk.accepted_count == 0;
    };
    // Video with few peaks behind the lens ends the pass-2 sweep on the edge
    // test; with many, only while the candidates thin out.
    if (af->frame_use == af_use_video) {
        if (pk.behind_count <= w.quarter_count) {
            if (s.pass == 2) return reasons != 0 ? front_or_edge() : evidence();
        } else {
            if (reasons == 0) return evidence();
            if (s.candidate_count > w.two_thirds_count &&
                s.reliable_candidate_count > w.third_count)
                return 0;
            if (s.pass == 2) return front_or_edge();
        }
    }
    if (reasons == 0) return evidence();
    if (s.pass == 1 &&
        ((!(reasons & 2) && pk.accepted_count == 0) || (chosen && s.start_position < pk.peak1[c]) ||
         (af->focus_mode == af_mode_auto_own_start_rules &&
          std::llabs(int64_t{af->lens_position} - s.start_position) <
              static_cast<int64_t>(0.32 * (int64_t{zo::af_range_position(*af, 9)} -
                                           zo::af_range_position(*af, 1))))))
        return 1;
    return front_or_edge();
}

namespace zo {

bool af_sweep_ended(af_state &af, int32_t p) {
    af_search_state &s = af.search;
    if (start_reads_sharper(af, p)) {
        s.far_reasons = 0;
        return true;
    }
    if (s.direction == -1)
        return af_near_sweep_done(&af, p, af.depth.hint) != 0 &&
               (s.range_check == 1 || !centre_unseen(af));
    s.far_reasons = af_far_sweep_reasons(&af, p, af.depth.hint);
    return s.far_reasons != 0 || af_far_sweep_done(&af, p, 0) != 0;
}

}  // namespace zo
