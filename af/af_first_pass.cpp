// The decisions of the first pass: its phases, how a search ends and when a
// stopped search starts again.
#include <algorithm>
#include <cstdlib>

#include "af/af_numeric.h"
#include "af/af_search.h"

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

}  // namespace zo
