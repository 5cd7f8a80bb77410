// How far the search moves the lens each frame, when a sweep has gone far
// enough, and the decisions of the first pass.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "af/af_lens_model.h"
#include "af/af_numeric.h"
#include "af/af_search.h"

namespace {

int32_t step_to(int32_t p, int64_t step, int32_t d) {
    return zo::saturate_i32(int64_t{p} - step * d);
}

// Rounds halves away from zero.
int32_t round_half_away(double v) {
    return zo::saturate_i32(std::round(v));
}

}  // namespace

extern "C" int32_t af_next_step_position(af_state *af, int32_t p) {
    if (!af) return p;
    const af_search_state &s = af->search;
    const int32_t step = std::max(s.coarse_step, 1);
    const int32_t d = s.direction;
    if (!af->region_statistics.has_filter2) return step_to(p, static_cast<int64_t>(1.35 * step), d);
    const float range =
        static_cast<float>(zo::af_range_position(*af, 9) - zo::af_range_position(*af, 1));
    const bool video = af->frame_use == af_use_video;
    // Nearer positions take shorter steps towards near, longer ones back.
    const float t = range != 0.0f
                        ? static_cast<float>(int64_t{p} - zo::af_range_position(*af, 1)) / range
                        : 0.0f;
    const float w = t < 0.0f ? 1.0f : t > 1.0f ? 0.4f : 1.0f - 0.6f * t;
    const float u = t < 0.0f ? 0.4f : t > 1.0f ? 1.0f : 1.4f - w;
    const float base = video ? (d == -1 ? 0.55f : 0.75f) : 1.0f;
    float limit = (video ? 0.14f : 0.32f) * range;
    if (s.reversal_pending)
        limit = std::min(limit, static_cast<float>(std::llabs(int64_t{s.previous_position} - p)));
    af_scene_descriptors &sc = af->scene_descriptors;
    const float ch = sc.next_focus_change;
    float q = std::min(ch, sc.in_focus_confidence * ch + base);
    float g = 2.0f;
    if (q < 0.0001f)
        q = 0.0001f;
    else
        g = std::clamp(base / q, 0.5f, 2.0f);
    // The regions' expected peaks, weighted by the trust in each, set the step.
    const int32_t n = zo::af_search_regions(*af);
    const float s_f = static_cast<float>(step);
    float sum = 1.0f, weights = 0.0f;
    for (int32_t r = 0; r < n; ++r) {
        float factor;
        if (sc.focus_class[r] == 0 && !s.reversal_pending) {
            const float b =
                video ? std::min(2.0f, 0.2f / std::max(std::fabs(sc.in_focus_ratio[r]), 0.001f))
                      : 1.0f;
            factor = b * g * (d == -1 ? w : u);
        } else {
            const int32_t ref =
                af->fv_descriptors.rise1[r] < 1 ? af->peak_state.peak1[r] : sc.expected_peak[r];
            const float e = d == -1 ? static_cast<float>(int64_t{ref} - p)
                                    : static_cast<float>((int64_t{p} - ref) * d);
            const float raise = video ? 0.65f : 1.0f;
            if (e < 2.0f * s_f)
                factor = d == -1 ? std::max(e / s_f, raise) : e / s_f;
            else if (e < 3.0f * s_f)
                factor = 2.0f;
            else
                factor = d == -1 ? std::max(e / s_f - 1.0f, raise) : e / s_f - 1.0f;
        }
        float c = 1.0f;
        if (d == 1 && sc.peak_distance[r] > 0)
            c = std::min(1.0f, static_cast<float>(sc.min_peak_distance) /
                                   static_cast<float>(sc.peak_distance[r]));
        sc.step_factor[r] = factor;
        sc.step_weight[r] = c;
        const float weight = c * sc.region_weight[r];
        sum += factor * weight;
        weights += weight;
    }
    float m = weights > 0.0f ? sum / weights : 1.0f;
    float length;
    if (m >= 1.0f) {
        if (video && d == 1 && p < zo::af_range_position(*af, 6)) m *= u;
        length = (video ? std::max(m, 0.65f) : m) * s_f;
    } else if (video && q > 0.5f) {
        const float k = std::max(0.0f, 1.0f - 2.0f * (q - 0.5f));
        length = ((1.0f - m) * k + m) * s_f;
    } else {
        length = s_f;
    }
    length = std::max(length, 0.024f * static_cast<float>(zo::af_range_position(*af, 9) -
                                                          zo::af_range_position(*af, 0)));
    length = std::max(std::min(length, limit), 1.0f);
    return step_to(p, static_cast<int64_t>(length), d);
}

extern "C" int8_t af_video_fine_step(af_state *af, int32_t p) {
    if (!af) return -1;
    af_search_state &s = af->search;
    const af_peak_state &pk = af->peak_state;
    s.fine_step = zo::af_fine_step_of(s.coarse_step);
    const int32_t unit = s.fine_step;
    auto take_count = [&](int64_t k) {
        if (k <= 0) {
            s.fine_step_count = 0;
            s.fine_step = 0;
        } else if (k <= 6) {
            s.fine_step_count = static_cast<uint8_t>(k);
        } else {
            s.fine_step_count = 6;
            s.fine_step = round_half_away(static_cast<double>(k) * unit / 6.0);
        }
    };
    const int32_t lux = zo::af_lux(*af);
    const int32_t c = pk.chosen_region;
    if (c < 0 || c >= zo::af_search_regions(*af)) {
        if (s.direction == 1) {
            if (p < zo::af_range_position(*af, 1)) {
                s.fine_step_count = 1;
            } else if (pk.near_limit > 0) {
                if (p <= pk.near_limit) {
                    s.direction = -1;
                    take_count(0);
                } else {
                    take_count(
                        round_half_away(static_cast<double>(int64_t{p} - pk.near_limit) / unit));
                    s.direction = -s.direction;
                }
            } else {
                s.direction = -1;
                s.fine_step_count = lux < 121 && p >= zo::af_range_position(*af, 5) ? 6 : 1;
            }
        } else {
            s.fine_step_count = lux < 121 && p >= zo::af_range_position(*af, 5) ? 6 : 3;
        }
        return 1;
    }
    if (!s.concluded) {
        if (s.direction == -1) {
            if (p < zo::af_range_position(*af, 3) &&
                s.candidate_count > 2 * af->fv_descriptors.falling_counts[2])
                s.fine_step_count = 1;
            else
                take_count(round_half_away(std::llabs(int64_t{p} - pk.peak1[c]) / double(unit)));
        } else {
            take_count(0);
        }
        return 1;
    }
    const int32_t target = s.use_filter2_peak ? pk.peak2[c] : pk.peak1[c];
    take_count(round_half_away(std::llabs(int64_t{p} - target) / double(unit)));
    return (int64_t{p} - s.previous_position) * (int64_t{p} - target) > 0 ? 1 : -1;
}

extern "C" int32_t do_out_of_range_check(af_state *af, int32_t p) {
    if (!af || p < 0) return 0;
    const int64_t two_steps = 2 * int64_t{af->search.coarse_step};
    const int32_t falling = af->fv_descriptors.falling_counts[2];
    const bool near_end = (p >= zo::af_range_position(*af, 9) && falling < af->window.half_count) ||
                          p + two_steps >= zo::lens_span(af->lens);
    if (near_end) return 1;
    if (af->focus_range_mode == 1) return p <= zo::af_range_position(*af, 5) ? -1 : 0;
    if (p < zo::af_range_position(*af, 0) && falling < af->window.third_count) return -1;
    return p <= two_steps ? -1 : 0;
}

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

// Beyond infinity focus (below P1) a far sweep has gone far enough when its
// last move reached past the end of travel, when near the end enough peaks
// or back-side regions are seen, or when the regions say focus lies behind.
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

}  // namespace

extern "C" uint8_t af_near_sweep_done(af_state *af, int32_t p, int32_t hint) {
    if (!af) return 0;
    if (near_sweep_fell(*af)) return 1;
    if (hint != -1 && few_risers_done(*af, p)) return 1;
    // Past the middle of the range with nothing in front of the lens and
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

namespace {

// A search that ends without a peak leaves the lens where it stands; the idle
// frames walk it back to the default position. A still search whose samples
// bracket a peak measures it with the fine pass instead: false then.
bool end_failed(af_state &af, int32_t p) {
    if (zo::af_refine_at_sharpest(af, p)) return false;
    af.search.stopped = 1;
    af.search.concluded = 0;
    af.next_position = p;
    af.results.status = af_status_failed;
    af.results.lens_action = 0;
    return true;
}

bool valid_region(const af_state &af, int32_t c) {
    return c >= 0 && c < zo::af_search_regions(af);
}

int32_t chosen_peak(const af_state &af, int32_t c) {
    return af.search.use_filter2_peak ? af.peak_state.peak2[c] : af.peak_state.peak1[c];
}

void video_fine_step(af_state &af, int32_t p) {
    af_search_state &s = af.search;
    s.direction = s.direction * (af_video_fine_step(&af, p) == -1 ? 1 : -1);
    af.next_position = zo::saturate_i32(int64_t{p} - int64_t{s.direction} * s.fine_step);
    af.results.lens_action = 1;
}

// The peak of the start phase is found. Video settles on it with fine steps;
// a still search measures it again with the fine pass, which ends the search.
void found_at(af_state &af, int32_t p, int32_t c, int32_t target) {
    af.search.concluded = 1;
    af.search.failure_count = 0;
    if (af.frame_use == af_use_video || !valid_region(af, c)) {
        af.results.status = af_status_success;
        af.search.stopped = 1;
        if (af.frame_use == af_use_video)
            video_fine_step(af, p);
        else
            af.next_position = target;
        return;
    }
    af.peak_state.chosen_region = c;
    zo::af_start_second_pass(af, p, zo::af_toward_sharpest(af, target));
}

// Enough regions swung and rose over the search for texture to be there.
bool success_test(const af_state &af) {
    const af_search_snapshots &sn = af.snapshots;
    const af_window &w = af.window;
    const float cc = af.search.candidate_count;
    const float half = std::min(static_cast<float>(w.half_count), 0.6f * cc);
    const float quarter = std::min(static_cast<float>(w.quarter_count), 0.5f * cc);
    return (static_cast<float>(sn.swing_level_counts[2]) > half ||
            static_cast<float>(sn.swing_level_counts[1]) > 0.25f * cc) &&
           static_cast<float>(sn.rise_level_counts[2]) > quarter;
}

void turn(af_state &af) {
    af.search.direction = -af.search.direction;
}

void zero_trends(af_state &af) {
    const int32_t n = zo::af_search_regions(af);
    std::fill_n(af.fv_descriptors.trend, n, 0);
    std::fill_n(af.fv_descriptors.previous_trend, n, 0);
}

void clear_edge_start(af_state &af) {
    std::fill_n(af.peak_state.edge_start, af.mask_words, 0u);
    af.peak_state.edge_start_count = 0;
}

// The first steps of a pass; a strong start (most regions swing and rise
// from the first frames) may not be stepped on again.
void first_step(af_state &af, int32_t p) {
    af_search_state &s = af.search;
    af.next_position = af_next_step_position(&af, p);
    s.search_flags = 2;
    const af_window &w = af.window;
    const float cc = s.candidate_count;
    const float n = static_cast<float>(zo::af_search_regions(af));
    const bool most =
        cc >= 0.8f * n || (s.candidate_count > w.half_count &&
                           (af.frame_use == af_use_still_request || af.frame_use == af_use_none));
    const af_search_snapshots &sn = af.snapshots;
    if (most && static_cast<float>(sn.swing_level_counts[2]) > 0.3f * cc &&
        static_cast<float>(sn.swing_level_counts[0]) > 0.5f * cc &&
        static_cast<float>(sn.rise_level_counts[2]) >= 0.3f * cc)
        s.search_flags = 6;
}

// The start phase ends on the peak it turned at, or without one.
void conclude_start(af_state &af, int32_t p) {
    af_search_state &s = af.search;
    af_peak_state &pk = af.peak_state;
    const int32_t c = pk.previous_chosen_region;
    if (!valid_region(af, c)) {
        if (s.failure_count < 255) ++s.failure_count;
        end_failed(af, p);
        return;
    }
    const int32_t target = s.previous_use_filter2_peak && af.region_statistics.has_filter2
                               ? pk.peak2_at_reversal[c]
                               : pk.peak1_at_reversal[c];
    pk.chosen_region = -1;
    found_at(af, p, c, target);
}

void phase0_sweeping(af_state &af, int32_t p) {
    af_search_state &s = af.search;
    const int32_t p0 = zo::af_range_position(af, 0), p8 = zo::af_range_position(af, 8);
    const int32_t near_far_end =
        p0 + static_cast<int32_t>(0.03 * static_cast<double>(int64_t{p8} - p0));
    if ((p >= near_far_end || s.direction != 1) && s.range_check != 1) {
        if (!(s.search_flags & 2)) return first_step(af, p);
        const int32_t r8 = zo::af_range_position(af, 8) - zo::af_range_position(af, 1);
        const int32_t mark =
            zo::af_range_position(af, 1) + static_cast<int32_t>(0.42f * static_cast<float>(r8));
        if ((s.direction == 1 && p < mark) || (s.direction == -1 && p >= mark))
            return conclude_start(af, p);
        if (af.frame_use != af_use_video &&
            (!(s.search_flags & 4) || s.candidate_count <= af.window.half_count))
            return first_step(af, p);
        return conclude_start(af, p);
    }
    if (s.search_flags == 1) {
        turn(af);
        af.next_position = zo::saturate_i32(
            int64_t{p} -
            static_cast<int64_t>(4 * int64_t{std::max(s.coarse_step, 1)} * s.direction / 3));
        s.phase = 0;
        s.search_flags = 0;
        zero_trends(af);
        return;
    }
    const int32_t target = s.range_check == 1 ? p : zo::af_range_position(af, 0);
    if (success_test(af)) {
        af.results.status = af_status_success;
        s.concluded = 1;
        s.failure_count = 0;
        s.stopped = 1;
        af.next_position = target;
        return;
    }
    if (!end_failed(af, p)) return;
    af.next_position = target;
    af.results.lens_action = target != p;
}

void phase0_turned(af_state &af, int32_t p) {
    af_search_state &s = af.search;
    af_peak_state &pk = af.peak_state;
    if (!af_select_peak_region(&af)) return af_finish_search(&af, p);
    if (!(s.search_flags & (2 | 8))) {
        turn(af);
        af.next_position = af_next_step_position(&af, p);
        s.search_flags = 8;
        return;
    }
    const int32_t c = pk.chosen_region;
    const bool video = af.frame_use == af_use_video;
    auto not_edge = [&] {
        if (af.fv_descriptors.reversal_marker[c] == -2 && s.direction == -1) {
            s.direction = 1;
            af.next_position = af_next_step_position(&af, p);
            return;
        }
        found_at(af, p, c, chosen_peak(af, c));
    };
    if (!zo::af_mask_test(pk.edge_start, c)) return not_edge();
    if (!video || s.changed_count < 3 * int64_t{pk.edge_start_count}) {
        const int64_t span =
            std::llabs(int64_t{zo::af_range_position(af, 8)} - zo::af_range_position(af, 1));
        const bool behind = int64_t{pk.peak1[c]} - pk.previous_peak1[c] >= span / 18 &&
                            af.scene_descriptors.focus_class[c] < 4;
        const bool near_start =
            s.started_near &&
            (pk.previous_peak1[c] <= pk.peak1[c] || zo::af_mask_test(af.layout.mask, c) ||
             s.reliable_candidate_count <= af.window.third_count);
        if (behind || near_start) {
            turn(af);
            af.next_position = af_next_step_position(&af, p);
            clear_edge_start(af);
            return;
        }
        return not_edge();
    }
    not_edge();
}

}  // namespace

extern "C" void af_finish_search(af_state *af, int32_t p) {
    if (!af) return;
    af_search_state &s = af->search;
    af->results.lens_action = 1;
    if (af->frame_use == af_use_video) {
        af_select_peak_region(af);
        s.stopped = 1;
        if (s.concluded) {
            af->results.status = af_status_success;
            video_fine_step(*af, p);
        } else {
            end_failed(*af, p);
        }
        return;
    }
    const int32_t c = af->peak_state.chosen_region;
    s.stopped = 1;
    if (s.concluded) {
        // A peak already concluded on is gone to; a search that concluded
        // without one ends where it was.
        if (valid_region(*af, c)) {
            af->next_position = chosen_peak(*af, c);
            af->results.status = af_status_success;
            s.failure_count = 0;
        } else {
            if (zo::af_refine_at_sharpest(*af, p)) return;
            af->next_position = s.previous_position;
            af->results.status = af_status_failed;
        }
        af->results.lens_action = af->next_position != p;
        return;
    }
    if (zo::af_restarts_after_stop(*af)) {
        // A stop that counted no failure (the exposure or the scene still
        // moving) says nothing of the focus: the search waits at status 0,
        // the lens where it stands unless it last moved towards far from
        // infinity or nearer, and the idle watch starts it again on the
        // scene it then sees.
        const int32_t back =
            s.direction != -1 && p > zo::af_range_position(*af, 1) ? p : s.previous_position;
        af_reinit(af);
        s.restart_after_stop = 1;
        ++s.stop_restarts;
        af->next_position = back;
        af->results.lens_action = back != p;
        return;
    }
    // A failed search: the lens goes back to default over the idle frames.
    end_failed(*af, p);
}

extern "C" void af_hill_climb_step(af_state *af, int32_t p) {
    if (!af) return;
    af_search_state &s = af->search;
    if (s.stopped) return af_finish_search(af, p);
    // Beyond the phases the frame keeps the lens request it has.
    if (s.phase < -2 || s.phase > 2) return;
    af->results.lens_action = 1;
    const int32_t c = af->peak_state.chosen_region;
    switch (s.phase) {
        case 1:
            af->next_position = af_next_step_position(af, p);
            return;
        case 0:
            return s.reversal_pending ? phase0_turned(*af, p) : phase0_sweeping(*af, p);
        case 2:
            if (s.range_check == 1 && s.direction == -1) {
                if (success_test(*af)) {
                    af->results.status = af_status_success;
                    s.concluded = 1;
                    s.stopped = 1;
                    af->next_position = p;
                } else {
                    end_failed(*af, p);
                }
                return;
            }
            if (s.direction == 1 && af_next_step_position(af, p) < 1) {
                if (success_test(*af)) {
                    found_at(*af, p, c, valid_region(*af, c) ? af->peak_state.peak1[c] : p);
                } else {
                    end_failed(*af, p);
                }
                return;
            }
            // The main sweep takes over.
            s.search_flags = 0;
            af->results.status = af_status_searching;
            af->next_position = af_next_step_position(af, p);
            return;
        case -2:
            if (s.direction == -1 ||
                (s.direction == 1 && (s.far_reasons & 14) != 0 &&
                 p < zo::af_range_position(*af, 2)) ||
                af->frame_use == af_use_video) {
                if (!af_select_peak_region(af)) return af_finish_search(af, p);
                const int32_t chosen = af->peak_state.chosen_region;
                return found_at(*af, p, chosen, chosen_peak(*af, chosen));
            }
            if (!(s.search_flags & 16)) {
                turn(*af);
                af->next_position = zo::saturate_i32(
                    int64_t{p} - int64_t{std::max(s.coarse_step, 1)} * s.direction);
                s.phase = 0;
                s.search_flags = 16;
                zero_trends(*af);
                clear_edge_start(*af);
                return;
            }
            af->next_position = p;
            if (success_test(*af) &&
                af->scene_descriptors.focus_class_counts[0] < af->window.third_count) {
                af->results.status = af_status_success;
                s.concluded = 1;
                s.stopped = 1;
                s.failure_count = 0;
            } else {
                end_failed(*af, p);
            }
            return;
        case -1:
            if (s.search_flags & 2) {
                if (!af_select_peak_region(af)) return af_finish_search(af, p);
                if (s.far_reasons & 14) {
                    const int32_t chosen = af->peak_state.chosen_region;
                    found_at(*af, p, chosen, chosen_peak(*af, chosen));
                }
                return;
            }
            turn(*af);
            af->next_position = af_next_step_position(af, p);
            {
                af_peak_state &pk = af->peak_state;
                const int32_t n = zo::af_search_regions(*af);
                std::copy_n(pk.peak1, n, pk.peak1_at_reversal);
                if (af->region_statistics.has_filter2)
                    std::copy_n(pk.peak2, n, pk.peak2_at_reversal);
                pk.previous_chosen_region = pk.chosen_region;
                s.previous_use_filter2_peak = s.use_filter2_peak;
            }
            return;
        default:
            return;
    }
}

namespace zo {

// An exposure that keeps moving (or an exposure jitter the stop tests read as
// a move) would stop and start the search for ever: after this many searches
// started again in a row the next stop ends as failed.
constexpr uint8_t stop_restart_limit = 2;

bool af_restarts_after_stop(const af_state &af) {
    return af.search.failure_count == 0 && af.search.stop_restarts < stop_restart_limit &&
           af.frame_use != af_use_still_request && af.frame_use != af_use_video;
}

bool af_sweep_ended(af_state &af, int32_t p) {
    af_search_state &s = af.search;
    if (s.direction == -1) return af_near_sweep_done(&af, p, af.depth.hint) != 0;
    s.far_reasons = af_far_sweep_reasons(&af, p, af.depth.hint);
    return s.far_reasons != 0 || af_far_sweep_done(&af, p, 0) != 0;
}

}  // namespace zo
