// The per-frame driver of the automatic modes: rings, exposure
// compensation, descriptors, then either the running search's step or, while
// idle, the watch for a changed scene, the start of a new search with its
// first step, and the return of the lens to its default position.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "af/af_depth.h"
#include "af/af_lens_model.h"
#include "af/af_numeric.h"
#include "af/af_search.h"
#include "af/af_self_calibration.h"

namespace {

constexpr int32_t frame_count_limit = std::numeric_limits<int32_t>::max() - 1;
// A multiple of every ring's length (2, 4, 5 and 15 frames): stepping the
// count back by it keeps every ring slot where it was.
constexpr int32_t ring_period = 60;

bool searching(const af_state &af) {
    return af.results.status == af_status_search_started ||
           af.results.status == af_status_searching;
}

// The frames whose sums the driver compensates for the exposure: a search's,
// and those until its lens has come to rest.
bool watched(const af_state &af) {
    return searching(af) || af.return_countdown != 0 || af.results.final_position_reached == 0;
}

void take_rings(af_state &af, const zo::af_frame_view &view) {
    const uint32_t c = static_cast<uint32_t>(af.frame_count);
    af.lux_ring[c % 4] = zo::saturate_i32(static_cast<double>(view.lux));
    af.motion_ring[c % 2] = view.motion_level;
    af.ae_distance_ring[c % 5] =
        zo::saturate_i32(static_cast<double>(1000.0f * view.ae_convergence_distance));
    af.exposure_ring[c % 5] = view.total_exposure_us;
    const int32_t before =
        af.frame_count == 0 ? af.exposure_ring[0] : af.exposure_ring[(c - 1) % 5];
    af.exposure_change = zo::saturate_i32(int64_t{view.total_exposure_us} - before);
}

// Brings the sums of a frame whose exposure changed to the previous frame's
// exposure; a frame without a known exposure has nothing to compensate.
void compensate_exposure(af_state &af) {
    af_region_statistics &rs = af.region_statistics;
    const int32_t n = zo::af_search_regions(af);
    const int64_t e = af.exposure_ring[static_cast<uint32_t>(af.frame_count) % 5];
    const int64_t change = af.exposure_change;
    if (!watched(af) || e <= 0 || std::llabs(change) <= static_cast<int64_t>(0.05 * e)) {
        af.search.exposure_state = 0;
        return;
    }
    const double scale = 1.0 - static_cast<double>(change) / static_cast<double>(e);
    for (int32_t r = 0; r < n; ++r) {
        rs.fv1_scaled[r] = zo::saturate_i32(rs.fv1[r] * scale);
        if (rs.has_filter2) rs.fv2_scaled[r] = zo::saturate_i32(rs.fv2[r] * scale);
    }
    const uint8_t previous = af.search.exposure_state;
    af.search.exposure_state = change < 0 ? 1 : previous == 1 ? 0 : 2;
    if (af.search.exposure_state != 0) {
        for (int32_t r = 0; r < n; ++r) {
            rs.fv1_scaled[r] = rs.fv1[r];
            if (rs.has_filter2) rs.fv2_scaled[r] = rs.fv2[r];
        }
    }
}

// The frames the idle watch compares the next ones with (the last four the
// rings hold) go back to their own exposures once the watch ends: a frame
// read as measured beside one brought to the search's reference would show
// the ramp the search ran through as a change of the scene, and the restart
// after a stopped search would wait for it to pass.
void read_last_frames_as_measured(af_state &af) {
    af_region_statistics &rs = af.region_statistics;
    const int32_t n = zo::af_search_regions(af);
    for (int32_t k = 1; k < 5; ++k) {
        double &scale = af.exposure_scale_ring[static_cast<uint32_t>(af.frame_count - k) % 5];
        if (scale <= 0.0 || scale == 1.0) continue;
        const double own = 1.0 / scale;
        const int32_t at = zo::af_ring_slot(af.frame_count, k) * af.work.regions;
        for (int32_t r = 0; r < n; ++r) {
            rs.fv1_ring[at + r] = zo::at_exposure(rs.fv1_ring[at + r], own);
            rs.luma_ring[at + r] = zo::at_exposure(rs.luma_ring[at + r], own);
            if (rs.has_filter2 && rs.fv2_ring)
                rs.fv2_ring[at + r] = zo::at_exposure(rs.fv2_ring[at + r], own);
        }
        scale = 1.0;
    }
}

// Brings the sums of every frame the search reads to one reference exposure,
// whatever the size of the step: the search compares samples taken many
// frames apart, and an exposure that ramps by a percent or two a frame (auto
// exposure following white balance's correction) tilts the curve it reads
// towards the brighter frames. The luminance sums go with the focus values,
// so that a value per unit of brightness stays as measured. A step of more
// than 5 % in one frame is left to the tests that stop or hold the search
// under it: its frame is read as measured and becomes the reference. An
// exposure that steps by its rounding alone moves no value by more than the
// noise: it is read as measured.
void read_at_reference_exposure(af_state &af) {
    af_region_statistics &rs = af.region_statistics;
    const int32_t n = zo::af_search_regions(af);
    const uint32_t slot = static_cast<uint32_t>(af.frame_count) % 5;
    const int64_t e = af.exposure_ring[slot];
    const int64_t change = af.exposure_change;
    af.exposure_scale = 1.0;
    af.exposure_scale_ring[slot] = 1.0;
    if (!watched(af) || e <= 0) {
        if (af.reference_exposure > 0) read_last_frames_as_measured(af);
        af.reference_exposure = 0;
        return;
    }
    if (std::llabs(change) > static_cast<int64_t>(0.05 * e))
        af.reference_exposure = zo::saturate_i32(e);
    else if (af.reference_exposure <= 0)
        af.reference_exposure = zo::saturate_i32(e - change > 0 ? e - change : e);
    const double scale = static_cast<double>(af.reference_exposure) / static_cast<double>(e);
    if (std::fabs(scale - 1.0) <= zo::af_exposure_rounding) return;
    af.exposure_scale = scale;
    af.exposure_scale_ring[slot] = scale;
    for (int32_t r = 0; r < n; ++r) {
        rs.fv1[r] = zo::at_exposure(rs.fv1[r], scale);
        if (rs.has_filter2) rs.fv2[r] = zo::at_exposure(rs.fv2[r], scale);
        rs.luma[r] = zo::at_exposure(rs.luma[r], scale);
    }
}

void clear_frame_counts(af_state &af) {
    af_fv_descriptors &fv = af.fv_descriptors;
    for (int32_t *counts : {fv.rising_counts, fv.falling_counts, fv.luma_change_counts})
        std::fill_n(counts, 5, 0);
    fv.clear_rise_count = 0;
    std::fill_n(fv.fv_class_counts, 6, 0);
    std::fill_n(af.scene_descriptors.focus_class_counts, 6, 0);
    af_search_snapshots &sn = af.snapshots;
    for (int32_t *counts : {sn.rise_level_counts, sn.drop_level_counts, sn.swing_level_counts})
        std::fill_n(counts, 5, 0);
    af.scene_descriptors.mean_in_focus_ratio = 0.0f;
    af.scene_descriptors.min_in_focus_ratio = 6.0f;
    af.scene_descriptors.max_in_focus_ratio = 0.0f;
}

void clear_search_frame(af_state &af, int32_t p) {
    af_peak_state &pk = af.peak_state;
    std::fill_n(pk.accepted, af.mask_words, 0u);
    std::fill_n(pk.disturbed, af.mask_words, 0u);
    pk.accepted_count = 0;
    pk.behind_count = pk.far_peak_count = pk.near_edge_count = pk.low_row_count = 0;
    af.scene_descriptors.front_central_count = 0;
    af.search.reversal_drop_count = af.search.reversal_turn_count = 0;
    af.scene_descriptors.front_count = 0;
    af.scene_descriptors.late_rise_count = af.scene_descriptors.late_rise_changes = 0;
    pk.chosen_region = -1;
    pk.lowest_peak = zo::lens_span(af.lens);
    pk.highest_peak = 0;
    std::fill_n(af.scene_descriptors.expected_peak, zo::af_search_regions(af), p);
}

// The coarse step of the search to come: a share of the travel, never 0.
int32_t coarse_step(const af_state &af) {
    const int32_t span = zo::lens_span(af.lens);
    const int32_t r =
        std::min(static_cast<int32_t>(0.4 * span),
                 std::max(static_cast<int32_t>(0.1667 * span),
                          zo::af_range_position(af, 9) - zo::af_range_position(af, 1)));
    const af_tuning_values &t = af.tuning;
    double divisor = t.step_divisor_af;
    if (af.frame_use == af_use_video)
        divisor = af.search.failure_count
                      ? (t.step_divisor_caf_video + t.step_divisor_caf_still) / 2
                      : t.step_divisor_caf_video;
    else if (af.frame_use == af_use_continuous_still && af.search.failure_count == 0)
        divisor = t.step_divisor_caf_still;
    int32_t step = zo::saturate_i32(std::round(r / std::max(divisor, 1.0)));
    if (zo::af_lux(af) <= 50 && af.scene_class <= 1)
        step = zo::saturate_i32(std::round(step * 1.5));
    return std::max(step, 1);
}

// Stores the frame as the settled scene the idle watch compares against, at
// the frame's own exposure: the idle frames after it are read as measured.
void store_settled(af_state &af) {
    const int32_t n = zo::af_search_regions(af);
    af_search_counters &c = af.search_counters;
    const double own = af.exposure_scale > 0.0 ? 1.0 / af.exposure_scale : 1.0;
    for (int32_t r = 0; r < n; ++r) {
        c.stored_fv1[r] = zo::at_exposure(af.region_statistics.fv1[r], own);
        c.stored_luma[r] = zo::at_exposure(af.region_statistics.luma[r], own);
        if (af.region_statistics.has_filter2)
            c.stored_fv2[r] = zo::at_exposure(af.region_statistics.fv2[r], own);
        c.max_fv_swing[r] = 0;
    }
}

bool lens_still_moving(uint64_t now, uint64_t move_start_us, int64_t duration_us) {
    const uint64_t elapsed = now > move_start_us ? now - move_start_us : 0;
    return duration_us >= 0 && elapsed <= static_cast<uint64_t>(duration_us);
}

// The first idle frame after a search: the scene at the lens's final position
// becomes the settled one. While the focus values still change from a move
// that may not have finished, it waits; a scene that changed under the
// search resets it. False when the frame ends here.
bool settle(af_state &af, const zo::af_frame_view &view, uint64_t move_time_us, int32_t p,
            bool forced) {
    af_search_state &s = af.search;
    s.status_copy = af.results.status;
    // Failed searches count towards the video's suspension; after too many
    // of them in a row the count starts again.
    if (forced) s.failure_count = 0;
    const int32_t c = af.peak_state.chosen_region;
    if (c >= 0 && c < zo::af_search_regions(af)) {
        const bool changed = af_scene_changed_during_search(&af) != 0;
        constexpr uint64_t longest = std::numeric_limits<int64_t>::max() / 3;
        const int64_t wait = static_cast<int64_t>(std::min(af.lens.movement_time_us, longest) * 3);
        if (af.frame_use != af_use_video && !lens_move_finished(&af) &&
            lens_still_moving(view.timestamp_us, move_time_us, wait) &&
            2 * std::llabs(int64_t{p} - s.previous_position) >= s.coarse_step) {
            af.results.final_position_reached = 0;
            return false;
        }
        if (changed) {
            af_reinit(&af);
            s.focus_change_factor = 1.0f;
            af.search_counters.stored_lux = zo::af_lux(af);
            return false;
        }
    }
    store_settled(af);
    s.stopped = 0;
    s.stop_restarts = 0;
    af.restart_pending_count = 0;
    af.stable_frames = 0;
    s.focus_change_factor = 1.0f;
    af.search_counters.stored_lux = zo::af_lux(af);
    return true;
}

// Walks the lens back to its default position in four steps.
bool return_to_default(af_state &af, int32_t p) {
    const int64_t d = std::llabs(int64_t{p} - af.default_position);
    if (d <= 4) {
        af.next_position = p;
        af.results.lens_action = 0;
        return false;
    }
    af.return_countdown = 4;
    af.search.fine_step = static_cast<int32_t>(d / 4);
    af.search.direction = p > af.default_position ? 1 : -1;
    af.next_position =
        zo::saturate_i32(int64_t{p} - int64_t{af.search.direction} * af.search.fine_step);
    af.results.lens_action = 1;
    af.depth_layout_changed = 1;
    af.depth.reset = 1;
    if (af.results.status != af_status_failed) af.results.status = af_status_idle;
    return true;
}

void run_search(af_state &af, int32_t p) {
    af_search_state &s = af.search;
    // The direction this frame's lens move was made in: a turn decided below
    // shows on the next frame as a change of direction.
    const int32_t frame_direction = s.direction;
    // Only a fine step taken in this frame leaves steps for the idle frames.
    s.fine_step_count = 0;
    const int32_t n = zo::af_search_regions(af);
    for (int32_t r = 0; r < n; ++r) {
        calculate_search_state_statistics_descriptors(&af, p, r);
        af_track_region_peak(&af, r, p);
    }
    af_classify_scene(&af);
    zo::af_log_sample(af, p);
    zo::af_sample_search_calibration(af, p);
    s.range_check = do_out_of_range_check(&af, p);
    zo::af_depth_search_hint(af, p);
    if (af.results.status == af_status_searching) {
        zo::af_second_pass_step(af, p);
    } else {
        const bool ended = zo::af_sweep_ended(af, p);
        s.reversal_pending = ended;
        s.phase = std::clamp(s.phase + (ended ? -1 : 1), -64, 64);
        s.stopped = stop_focus_search(&af, p);
        af_hill_climb_step(&af, p);
        if (s.reversal_pending && af.results.status == af_status_search_started) af_start_pass(&af);
    }
    // Video ends a search with the first of its fine steps towards the peak;
    // the idle frames take the others, watching the scene as they go.
    if (af.frame_use == af_use_video && af.results.status == af_status_success &&
        af.results.lens_action && s.fine_step_count > 1)
        af.return_countdown = s.fine_step_count;
    s.previous_direction = frame_direction;
    if (s.search_flags == 1 && s.previous_direction != 0) s.search_flags = 0;
}

// Video stops searching below the tuned lux and resumes at twice that (at
// least 80 lux) or after a rise of a quarter; true while suspended.
bool suspend_video(af_state &af) {
    const int32_t lux = zo::af_lux(af);
    const int64_t limit = af.tuning.min_lux_caf_suspend_video;
    const int32_t status = af.results.status;
    af_search_counters &c = af.search_counters;
    if (lux < limit && (status == af_status_idle || status == af_status_depth_search)) {
        af.video_suspended = 1;
        c.stored_lux = lux;
        af.search.failure_count = 0;
    } else if (lux < std::max<int64_t>(2 * limit, 80)) {
        if (!af.video_suspended) {
            if (af.search.failure_count >= af.tuning.max_failed_search_iterations)
                af.video_suspended = 1;
        } else if (4 * int64_t{lux} > 5 * int64_t{c.stored_lux}) {
            af.video_suspended = 0;
        }
    } else {
        af.video_suspended = 0;
    }
    return af.video_suspended != 0;
}

void run_idle(af_state &af, const zo::af_frame_view &view, uint64_t move_time_us, int32_t p) {
    af_search_state &s = af.search;
    if (p == 0 || p == zo::lens_span(af.lens)) {
        af.next_position = af.default_position;
        af.results.lens_action = 1;
        return;
    }
    if (af.return_countdown > 1) {
        --af.return_countdown;
        af.next_position = zo::saturate_i32(int64_t{p} - int64_t{s.direction} * s.fine_step);
        af.results.lens_action = 1;
        if (s.concluded && af_scene_changed_during_search(&af)) af_reinit(&af);
        return;
    }
    af.return_countdown = 0;
    af_classify_scene(&af);
    bool suspended = false, forced = false;
    if (af.frame_use == af_use_video) {
        suspended = suspend_video(af);
        if (s.failure_count > af.tuning.max_failed_search_iterations) {
            // Too many failed searches in a row: this one ends as failed too.
            s.stopped = 1;
            af.results.status = af_status_failed;
            forced = true;
        }
    }
    if (s.stopped) {
        if (!settle(af, view, move_time_us, p, forced)) return;
        if (af.results.status == af_status_failed && return_to_default(af, p)) return;
        af.results.final_position_reached = 1;
        return;
    }
    if (suspended) {
        // Too dark to search: the lens waits at its default position.
        return_to_default(af, p);
        return;
    }
    if (af.frame_use == af_use_still_request && af.still_done) return;
    s.coarse_step = coarse_step(af);
    // After a stop the contrast search starts again first: the depth grid's
    // idle step would otherwise take the stopped search's status 0 as a
    // settled scene and report focus where the lens stands.
    const bool depth_active = !s.restart_after_stop && zo::af_depth_idle_step(af, view, p);
    // The depth grid already sees focus near (it converges under a caller's
    // window): the contrast search steps shorter.
    if (af.depth.converging)
        s.coarse_step = std::max(zo::saturate_i32(std::round(s.coarse_step * 0.75)), 1);
    if (depth_active) return;
    zo::af_watch_idle_scene(af, p);
}

void end_frame(af_state &af) {
    af.frame_count = af.frame_count >= frame_count_limit ? af.frame_count - ring_period * 1000
                                                         : af.frame_count + 1;
    if (af.frame_use == af_use_still_request) {
        const int32_t st = af.results.status;
        if (st == af_status_success || st == af_status_failed) {
            af.still_done = 1;
            if (af.assist_requested) af.results.final_position_reached = 1;
        } else if (st == af_status_search_started || st == af_status_searching ||
                   st == af_status_depth_search) {
            // Frames of a still settling exposure do not count.
            if ((af.pending_conditions & 1u) == 0 && af.still_iterations < 255)
                ++af.still_iterations;
        }
    } else {
        af.still_iterations = 0;
    }
}

// Statistics that repeat the last frame's say nothing new, yet a still
// request's frames run out all the same: a camera waiting for its outcome
// gets one. Nothing was measured to focus by, so it is a failure, with the
// lens where it stands.
void count_unchanged_frame(af_state &af, int32_t p) {
    if (af.frame_use != af_use_still_request || af.still_done) return;
    if (af.still_iterations < 255) ++af.still_iterations;
    if (af.still_iterations <= af.tuning.max_af_iter_still_request) return;
    af.results.status = af_status_failed;
    af.results.lens_action = 0;
    af.results.final_position_reached = 1;
    af.search.stopped = 1;
    af.search.concluded = 0;
    af.next_position = p < 0 ? af.next_position : p;
    af.still_iterations = 0;
    af.still_done = 1;
}

// The second filter's sums moved since the last frame taken: new
// statistics, even where the first filter's repeat. On the flat tail of a
// steep focus curve the first filter reads its floor at every position, while
// the second, an octave lower and so wider, already climbs.
bool second_filter_moved(const af_state &af) {
    const af_region_statistics &rs = af.region_statistics;
    if (!rs.present || !rs.has_filter2 || !rs.fv2_ring) return false;
    const int32_t n = zo::af_search_regions(af);
    const int32_t k = zo::af_ring_slot(af.frame_count, 1) * af.work.regions;
    for (int32_t r = 0; r < n; ++r)
        if (zo::at_exposure(rs.fv2[r], af.exposure_scale) != rs.fv2_ring[k + r]) return true;
    return false;
}

// The search has seen its focus values move since it started.
bool search_saw_change(const af_state &af) {
    const af_search_snapshots &sn = af.snapshots;
    const int32_t n = zo::af_search_regions(af);
    for (int32_t r = 0; r < n; ++r)
        if (sn.search_max1[r] != sn.search_min1[r]) return true;
    return false;
}

// A later frame with the lens where the search asked for it is a measurement
// of its own, even when its sums repeat the last frame's exactly, as they do
// without noise: when the search asked the lens to stay, and when it moved the
// lens across a peak to the place of equal sharpness on its other side.
// Taking either for a repeated frame would leave the request waiting for its
// frame limit. A lens moved over a scene whose sums have never changed in
// this search has measured nothing yet, and its frames count as repeats.
bool measured_again(const af_state &af, const zo::af_frame_view &view, int32_t p) {
    if (second_filter_moved(af)) return true;
    if (!searching(af) || p < 0 || af.next_position != p ||
        view.timestamp_us <= af.statistics_time_us)
        return false;
    return p == af.lens_position || search_saw_change(af);
}

// A still request whose search has not started yet: a later frame with the
// lens where the driver left it shows the scene holding still, which the idle
// watch must see to start the search. Without noise its sums repeat the last
// frame's exactly, as after a lens sent from the end of its travel to its
// default position; taken for a repeat only, the request would wait out its
// frame limit there. It counts towards that limit as a repeated frame does.
bool waits_for_its_search(const af_state &af, const zo::af_frame_view &view, int32_t p) {
    return af.frame_use == af_use_still_request && !af.still_done &&
           af.results.status == af_status_idle && p >= 0 && p == af.next_position &&
           view.timestamp_us > af.statistics_time_us;
}

}  // namespace

extern "C" bool get_lens_actuator_status(atbx_frame *frame, uint64_t move_start_us,
                                         int64_t duration_us) {
    return lens_still_moving(zo::frame_view(frame).timestamp_us(), move_start_us, duration_us);
}

namespace zo {

void do_autofocus(const af_frame_view &view, af_state &af, uint64_t lens_move_time_us, int32_t p) {
    if (!verify_statistics(&af) && !measured_again(af, view, p)) {
        count_unchanged_frame(af, p);
        if (!waits_for_its_search(af, view, p)) return;
    }
    af.statistics_time_us = view.timestamp_us;
    af.search.previous_position = af.lens_position;
    if (p < 0) {
        p = af.next_position;
    } else {
        af.lens_position = p;
    }
    af.results.lens_action = 0;
    af.next_position = af.lens_position;
    clear_frame_counts(af);
    // The descriptors count the candidates of this frame again.
    af.search.candidate_count = 0;
    af.search.reliable_candidate_count = 0;
    if (searching(af)) {
        clear_search_frame(af, p);
    } else {
        if (af.results.status == af_status_idle) {
            std::fill_n(af.search.excluded_mask, af.mask_words, 0u);
            std::fill_n(af.search.candidate_mask, af.mask_words, 0u);
        }
        af.regions_in_focus = af.regions_changed = 0;
        af.pending_conditions = 0;
        af.search_counters.max_fv_region = -1;
        if (af.results.status != af_status_depth_search) af.results.final_position_reached = 1;
        if (af.frame_use != af_use_video) af.video_suspended = 0;
        af.restart_pending = 0;
        af.unreliable_count = 0;
        std::fill_n(af.layout.mask, af.mask_words, 0u);
    }
    take_rings(af, view);
    compensate_exposure(af);
    read_at_reference_exposure(af);
    calculate_common_statistics_descriptors(&af);
    zo::af_depth_analyze(af);
    if (af.region_statistics.has_filter2) {
        af.scene_descriptors.in_focus_confidence = calculate_in_focus_ratio_confidence(&af);
        calculate_in_focus_ratio_descriptors(&af, af_in_focus_offset(af), p);
        estimate_next_focus_change(&af);
    } else {
        // One filter gives no in-focus ratios to estimate from.
        af.scene_descriptors.next_focus_change = 0.0f;
        af.scene_descriptors.contrast_level = 0.0f;
    }
    af_sample_calibration(af);
    if (searching(af) && af.frame_use == af_use_still_request &&
        af.still_iterations > af.tuning.max_af_iter_still_request) {
        // The request has had its frames. A peak its samples bracket is gone
        // to; without one nothing was found, wherever the lens stands.
        const zo::af_sharpest top = zo::af_sharpest_sample(af, zo::af_sample_margin(af));
        af.results.status = top.bracketed ? af_status_success : af_status_failed;
        af.search.stopped = 1;
        af.search.concluded = top.bracketed;
        af.next_position = top.bracketed ? top.vertex : p;
        af.results.lens_action = af.next_position != p;
        af.still_iterations = 0;
    } else if (searching(af))
        run_search(af, p);
    else
        run_idle(af, view, lens_move_time_us, p);
    end_frame(af);
}

}  // namespace zo
