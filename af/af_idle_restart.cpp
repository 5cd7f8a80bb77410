// While the lens rests: enough frames of changed focus values make a restart
// pending; it starts a search once the changed scene holds still, or once the
// brightness jumped under motion, and nothing else holds it back. The first
// step of the new search follows how near focus the regions read.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "af/af_numeric.h"
#include "af/af_search.h"
#include "analysis/lux_scaling.h"

namespace {

constexpr uint32_t restart_frames = 6;

int32_t motion(const af_state &af, int32_t age) {
    const uint32_t c = static_cast<uint32_t>(af.frame_count);
    return af.motion_ring[(age == 0 || c == 0 ? c : c - 1) % 2];
}

int32_t lux(const af_state &af, int32_t age) {
    return af.lux_ring[zo::af_ring_slot(af.frame_count, age, 4)];
}

bool video(const af_state &af) {
    return af.frame_use == af_use_video;
}

// The restart has been pending since the first frames (a reset sets it).
bool pending_from_start(const af_state &af) {
    return int64_t{af.restart_pending_count} > int64_t{af.frame_count} - 1;
}

// How much the idle limits widen: 1.0 on a fresh restart, else the factor
// the stable frames have built.
float idle_factor(const af_state &af) {
    return af.stable_frames == 0 && !pending_from_start(af) ? 1.0f : af.search.focus_change_factor;
}

void end_still_request(af_state &af, int32_t p) {
    af.results.status = af_status_success;
    af.next_position = p;
    af.results.lens_action = 0;
    af.still_iterations = 0;
}

// A still request that has had its frames, or whose scene moves on after a
// preview, ends where the lens stands; true when it ended.
bool still_frame_limit(af_state &af, int32_t p) {
    const uint32_t n = af.still_iterations;
    const bool user = af.window.user_window != 0;
    if (n > af.tuning.max_af_iter_still_request && (n < 3 || !user || n >= 31)) {
        end_still_request(af, p);
        return true;
    }
    const float f = n < 3 ? 1.0f : std::log(static_cast<float>(n));
    if (af.frame_use == af_use_still_request && af.last_frame_use == af_use_none &&
        !af.window.face_window && !user && !af.assist_requested &&
        static_cast<float>(motion(af, 0)) > 36.0f / f) {
        if (motion(af, 1) - motion(af, 0) < 7) {
            end_still_request(af, p);
            return true;
        }
        return false;
    }
    af.results.status = af_status_idle;
    return false;
}

int64_t share(int64_t v, float factor, int32_t divisor) {
    return zo::saturate_i32(static_cast<double>(v) * factor) / std::max(divisor, 1);
}

// A filter's focus value holds still when it neither rose beyond its share
// nor moved by more than its other share; a region that measures nothing, now
// as on the last frame, holds as still as any.
bool holds_still(int64_t rise, int64_t v, bool empty, float f, int32_t rise_divisor,
                 int32_t move_divisor) {
    if (empty) return true;
    return rise < share(v, f, rise_divisor) &&
           static_cast<float>(std::llabs(rise)) <
               static_cast<float>(v) * f / static_cast<float>(std::max(move_divisor, 1));
}

// Regions whose settled focus values were low for their brightness, and
// regions whose focus values hold still now: those join the candidates of the
// search to come.
void count_settled_regions(af_state &af, float f) {
    const int32_t n = zo::af_search_regions(af);
    const int32_t *t = af.tuning.af_search_start_rows[video(af) ? 1 : 0];
    const af_region_statistics &rs = af.region_statistics;
    const af_fv_descriptors &fv = af.fv_descriptors;
    af_search_counters &c = af.search_counters;
    const bool filter2 = rs.has_filter2 != 0;
    int32_t in_focus = 0, changed = 0, unstable = 0;
    for (int32_t r = 0; r < n; ++r) {
        const int32_t luma = rs.luma[r];
        const float w = calculate_luminance_scaling_coeff(luma);
        const int64_t bright = zo::saturate_i32(static_cast<double>(luma) * w * f);
        bool low = c.stored_fv1[r] <= bright / std::max(t[0], 1);
        if (video(af) && filter2) low = low && c.stored_fv2[r] <= bright / std::max(t[1], 1);
        if (low) ++in_focus;
        const int64_t rise = fv.rise1[r], v = rs.fv1[r];
        const bool empty = v == 0 && fv.previous_fv1[r] == 0;
        const bool steady_rise = rise < share(v, f, t[4]) || empty;
        bool steady = holds_still(rise, v, empty, f, t[4], t[2]);
        if (filter2)
            steady =
                steady && holds_still(fv.rise2[r], rs.fv2[r],
                                      rs.fv2[r] == 0 && fv.previous_fv2[r] == 0, f, t[5], t[3]);
        if (steady) {
            ++changed;
            zo::af_mask_set(af.search.excluded_mask, r);
            if (!zo::af_mask_test(af.search.candidate_mask, r)) {
                zo::af_mask_set(af.search.candidate_mask, r);
                ++af.search.candidate_count;
            }
        }
        if (!steady_rise) ++unstable;
    }
    af.regions_in_focus = static_cast<uint16_t>(in_focus);
    af.regions_changed = static_cast<uint16_t>(changed);
    c.unstable_count = static_cast<uint16_t>(unstable);
}

// Whether the scene has changed and settled enough for a search: +1 a
// change, -1 a stable frame, 0 neither.
int32_t settled_decision(af_state &af, int32_t p) {
    const int32_t n = zo::af_search_regions(af);
    const af_window &w = af.window;
    const int32_t in_focus = af.regions_in_focus, changed = af.regions_changed;
    const int32_t l0 = lux(af, 0);
    const bool still = af.frame_use == af_use_still_request;
    const uint32_t iterations = af.still_iterations;
    const bool late = 2 * iterations >= af.tuning.max_af_iter_still_request;
    bool settled = in_focus == n || (in_focus > w.three_quarter_count && l0 > 300 &&
                                     (!video(af) || l0 - lux(af, 1) == lux(af, 1) - lux(af, 2)));
    // The frames of a still request count only once its search runs, and
    // until then every frame under the assist light resets the request: were
    // its first frames only stable ones, it would never start.
    if (!settled && in_focus > w.half_count && still && late &&
        (!af.assist_requested || iterations > 1))
        settled = true;
    if (!settled) {
        if (motion(af, 0) >= 37) af.stable_frames = 0;
        return 0;
    }
    if (changed > 0.8f * static_cast<float>(n)) return 1;
    if (changed > w.two_thirds_count) {
        if (!video(af)) return 1;
        const af_search_counters &c = af.search_counters;
        return n > 8 && p > zo::af_range_position(af, 6) &&
                       c.up_counts[5] + c.down_counts[5] > w.quarter_count
                   ? 1
                   : -1;
    }
    if (changed > w.half_count && still)
        return n > 8 && (late || (l0 <= 79 && !af.assist_requested)) ? 1 : -1;
    return -1;
}

void update_focus_change_factor(af_state &af) {
    float &f = af.search.focus_change_factor;
    if (pending_from_start(af))
        f = std::clamp(
            std::exp(std::log10(static_cast<float>(af.restart_pending_count))) - 2.3025851f, 1.0f,
            2.5f);
    else if (af.stable_frames > 0)
        f = std::clamp(std::log10(static_cast<float>(af.stable_frames)), 1.0f, 2.5f);
}

// A brightness jump under strong motion, away from the near end, while the
// idle scene no longer counts as in focus.
bool lux_changed(af_state &af, int32_t p) {
    if (p <= zo::af_range_position(af, 7) || af.frame_use == af_use_still_request ||
        scene_is_in_focus_idle(&af, af.frame_use) || motion(af, 0) < 76)
        return false;
    const int32_t l0 = lux(af, 0);
    const float q = std::min(12.0f, calculate_luminance_scaling_coeff(l0));
    const int64_t stored = af.search_counters.stored_lux;
    const int64_t limit = zo::saturate_i32(static_cast<double>(stored) / (6.0 / q));
    return af.restart_pending_count >= 21 && std::llabs(stored - l0) > limit;
}

// Six frames in a row unlike the settled scene: that scene is gone, and the
// regions are counted again as after a reset, which clears it too.
void forget_settled_scene(af_state &af) {
    const int32_t n = zo::af_search_regions(af);
    af_search_counters &c = af.search_counters;
    std::fill_n(c.stored_fv1, n, 0);
    if (c.stored_fv2) std::fill_n(c.stored_fv2, n, 0);
}

// A pending restart: true when a search start is flagged.
bool pending_restart(af_state &af, int32_t p) {
    if (still_frame_limit(af, p)) return false;
    count_settled_regions(af, idle_factor(af));
    bool start = false;
    const int32_t decision = settled_decision(af, p);
    if (decision > 0) {
        ++af.change_frames;
        start = true;
    } else if (decision < 0) {
        ++af.stable_frames;
    }
    update_focus_change_factor(af);
    if (lux_changed(af, p)) {
        ++af.change_frames;
        af.restart_pending = 1;
        start = true;
    }
    return start;
}

// The first step: the coarse step, longer while the regions read far from
// focus and shorter (in video) while they read near it, widened by the idle
// factor.
int32_t first_step(const af_state &af, float f) {
    const af_search_state &s = af.search;
    const af_scene_descriptors &sc = af.scene_descriptors;
    const int32_t coarse = std::max(s.coarse_step, 1);
    const float k = !video(af) ? 1.0f : s.direction == 1 ? 0.75f : 0.55f;
    const float a = sc.next_focus_change;
    float x = std::max(a * sc.in_focus_confidence, sc.contrast_level);
    if (!std::isfinite(x)) x = k;
    int64_t candidate;
    if (!af.region_statistics.has_filter2 || !(a > 0.0f)) {
        // Far from focus by the ratios a first step of twice the coarse step
        // would be due; with one region on the hand-rolled model it lands
        // the sweep's samples on both shoulders of the peak, and the search
        // ends on a fall too small to accept. The step stays as with one
        // filter.
        candidate = static_cast<int64_t>(1.35 * coarse);
    } else {
        double step = coarse;
        if (x < k)
            step = std::round(coarse / ((x + 0.5 * (k - x)) / k));
        else if (video(af) && x > k)
            step = std::round(coarse * std::max(0.65, k / (k + 0.5 * (x - k))));
        candidate = zo::saturate_i32(std::sqrt(f) * step);
    }
    const int64_t least = static_cast<int64_t>(
        0.024 * (int64_t{zo::af_range_position(af, 9)} - zo::af_range_position(af, 0)));
    return zo::saturate_i32(
        std::max<int64_t>({least, std::min(2 * int64_t{coarse}, candidate), 1}));
}

void start_search(af_state &af, int32_t p, float f) {
    af_search_state &s = af.search;
    // The depth search of this idle frame may have given the direction.
    if (s.direction == 0) {
        const int64_t mark = zo::af_range_position(af, 1) +
                             static_cast<int64_t>(0.35 * (int64_t{zo::af_range_position(af, 8)} -
                                                          zo::af_range_position(af, 1)));
        s.direction = p > mark ? 1 : -1;
    }
    s.started_near = p >= zo::af_range_position(af, 6);
    const int32_t step = first_step(af, f);
    af_start_search(&af, p);
    af.next_position = zo::saturate_i32(int64_t{p} - int64_t{step} * s.direction);
    af.results.lens_action = 1;
    af.restart_pending_count = 0;
    af.search_counters.max_motion = 0;
}

}  // namespace

namespace zo {

void af_watch_idle_scene(af_state &af, int32_t p) {
    const bool evidence = af_count_restart_evidence(af);
    if (evidence && af.restart_pending_count < 255) ++af.restart_pending_count;
    if (evidence && af.restart_pending_count == restart_frames) forget_settled_scene(af);
    const uint32_t change_frames = af.change_frames;
    const af_window &w = af.window;
    const bool window =
        (w.face_window && af.frame_use == af_use_still_request) || w.user_window != 0;
    const uint32_t count = af.restart_pending_count;
    bool start = false;
    // The factor of the first step is the one the restart was decided with.
    const float f = idle_factor(af);
    if (!(count < restart_frames && (count == 0 || !window))) start = pending_restart(af, p);
    if (af.change_frames == change_frames) af.change_frames = 0;
    if (!evidence) af.restart_pending_count = 0;
    if (!start || af.results.lens_action != 0) return;
    if (!af.restart_pending) calculate_search_pending_conditions(&af, p);
    if (af.change_frames != 0 && af.pending_conditions == 0) start_search(af, p, f);
}

}  // namespace zo
