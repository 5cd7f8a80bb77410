// When a frame's statistics are new, and when a running search must stop:
// the exposure moved too far, or too few regions are left to trust.
#include <algorithm>
#include <cstdlib>

#include "af/af_numeric.h"
#include "af/af_search.h"

extern "C" uint8_t verify_statistics(af_state *af) {
    if (!af) return 0;
    af_region_statistics &rs = af->region_statistics;
    // The second filter's arrays stay laid out for a later frame that has it;
    // only the flag says whether this frame's are valid, and a peak of that
    // filter cannot be used without them.
    rs.has_filter2 = rs.present && rs.fv2 != nullptr;
    if (!rs.has_filter2) {
        af->search.use_filter2_peak = 0;
        af->search.previous_use_filter2_peak = 0;
    }
    if (!rs.present) return 0;
    const int32_t n = zo::af_search_regions(*af);
    const int32_t k = zo::af_ring_slot(af->frame_count, 1) * af->work.regions;
    // The ring holds the last frame's values as the search read them,
    // brought to its reference exposure.
    for (int32_t r = 0; r < n; ++r)
        if (rs.fv1[r] == 0 || zo::at_exposure(rs.fv1[r], af->exposure_scale) != rs.fv1_ring[k + r])
            return 1;
    return 0;
}

namespace {

// An exposure that steps by its rounding alone turns no region, and regions
// that turned under it turned on the scene.
constexpr float exposure_rounding = static_cast<float>(zo::af_exposure_rounding);

struct stop_inputs {
    int32_t p;
    int32_t q, t, h, cc;
    bool video;
};

// A failed search: no peak, and in a still request one more failed try.
uint8_t fail(af_state &af) {
    af.search.concluded = 0;
    if (af.frame_use == af_use_still_request && af.search.failure_count < 255)
        ++af.search.failure_count;
    return 1;
}

uint8_t count_failure(af_state &af) {
    af.search.concluded = 0;
    if (af.search.failure_count < 255) ++af.search.failure_count;
    return 1;
}

uint8_t conclude(af_state &af) {
    af.search.concluded = 1;
    return 1;
}

uint8_t stop(af_state &af) {
    af.search.concluded = 0;
    return 1;
}

// The mark 0.42 of the way from infinity focus to the 85 mm position.
int32_t mark_042(const af_state &af) {
    const int32_t r8 = zo::af_range_position(af, 8) - zo::af_range_position(af, 1);
    return zo::af_range_position(af, 1) + static_cast<int32_t>(0.42f * static_cast<float>(r8));
}

// How alike this frame's luminance grid is to the last one's; 1.0 when the
// grid the window lays out does not fit the regions the search holds.
float luminance_similarity(af_state &af) {
    const af_window &w = af.window;
    const int32_t n = zo::af_search_regions(af);
    if (w.columns == 0 || w.rows == 0 || int32_t{w.columns} * w.rows > n) return 1.0f;
    af_fv_descriptors &fv = af.fv_descriptors;
    return zo::ssim_compare(fv.ssim, fv.luma_grid, fv.previous_luma_grid, w.columns, w.rows,
                            w.columns, 0.0f, w.rows, 3, nullptr);
}

// The start phase: few candidates fail it; video sweeping towards far may
// conclude on the in-focus evidence of its phase.
uint8_t start_phase(af_state &af, const stop_inputs &in) {
    const af_search_state &s = af.search;
    const int32_t *fc = af.scene_descriptors.focus_class_counts;
    const int32_t accepted = af.peak_state.accepted_count;
    const int32_t front = af.scene_descriptors.front_count;
    if (in.cc <= in.q && int64_t{af.unreliable_count} < in.h && in.q >= 2) return fail(af);
    if (!in.video || s.direction != 1) return 0;
    if (s.phase == 1 || s.phase == 2 || (s.phase == 0 && !s.reversal_pending)) {
        if ((fc[4] > in.h && fc[5] == 0) ||
            (in.p < zo::af_range_position(af, 4) && (s.search_flags & (2 | 8)) != 0 &&
             (accepted != 0 || fc[4] > in.q)))
            return conclude(af);
    } else if (s.phase == -1 && (s.search_flags & 2)) {
        if (fc[4] > in.h || (front > in.t && accepted > in.t)) return conclude(af);
    } else if (s.phase == -1) {
        const int32_t c = af.peak_state.chosen_region;
        if (c >= 0 && c < zo::af_search_regions(af) && accepted > in.t &&
            int64_t{s.coarse_step} >= int64_t{af.peak_state.peak1[c]} - in.p && front > in.t &&
            fc[4] > in.h && fc[5] < af.window.fifth_count)
            return conclude(af);
    }
    return 0;
}

// The main sweep: too few candidates, or none left at the centre, count a
// failure; video near its peak may conclude.
uint8_t main_sweep(af_state &af, const stop_inputs &in) {
    af_search_state &s = af.search;
    const int32_t *fc = af.scene_descriptors.focus_class_counts;
    const int32_t accepted = af.peak_state.accepted_count;
    if (in.cc <= in.q && s.changed_count > in.h && int64_t{af.unreliable_count} < in.h &&
        accepted == 0)
        return count_failure(af);
    const bool few = in.cc < in.t;
    if (in.video && few && s.range_check == 0) {
        count_failure(af);
        return 0;
    }
    if (in.cc < in.h && af.focus_mode != af_mode_auto_own_start_rules && s.failure_count == 0) {
        if ((af.search.candidate_mask[0] & af.layout.centre_cross_mask) == 0) {
            s.failure_count = 1;
            s.concluded = 0;
            return 1;
        }
        return 0;
    }
    if (!in.video || !s.reversal_pending || in.cc <= af.window.three_quarter_count) return 0;
    if (in.p < zo::af_range_position(af, 4)) return conclude(af);
    if ((fc[4] > in.t || accepted > in.h) && in.p < zo::af_range_position(af, 5))
        return conclude(af);
    if (in.p < zo::af_range_position(af, 6) && fc[4] > in.q) return conclude(af);
    if (fc[4] > in.h && fc[5] < in.q) return conclude(af);
    return 0;
}

}  // namespace

extern "C" uint8_t stop_focus_search(af_state *af, int32_t p) {
    if (!af) return 0;
    af_search_state &s = af->search;
    const af_window &w = af->window;
    const stop_inputs in{p,
                         w.quarter_count,
                         w.third_count,
                         w.half_count,
                         s.candidate_count,
                         af->frame_use == af_use_video};
    const float f = s.focus_change_factor;
    const float e =
        static_cast<float>(af->exposure_ring[static_cast<uint32_t>(af->frame_count) % 5]);
    const float x = static_cast<float>(std::llabs(int64_t{af->exposure_change}));
    const af_fv_descriptors &fv = af->fv_descriptors;
    if (in.video && fv.luma_change_counts[1] > in.q && fv.rising_counts[0] == 0) return stop(*af);

    // The scene must hold still under the search: a moving scene that no
    // longer looks like the last frame, or an exposure that moved while a
    // restart waits or the assist light shines, stops it.
    const int32_t m =
        static_cast<int8_t>(af->motion_ring[static_cast<uint32_t>(af->frame_count) % 2]);
    const bool exposure_moved = x > 0.01f * e * f;
    const bool exposure_stops = exposure_moved && (af->restart_pending || af->assist_requested);
    if (static_cast<float>(m) > 75.0f * f) {
        if (luminance_similarity(*af) < 0.98f || exposure_stops) return stop(*af);
    } else if (m <= 36) {
        if (exposure_stops) return stop(*af);
    } else if (af->restart_pending) {
        if (luminance_similarity(*af) < 0.98f || exposure_stops) return stop(*af);
    } else if (exposure_moved && af->assist_requested) {
        return stop(*af);
    }

    if (x > 0.08f * e * f && s.direction == 1 && p > zo::af_range_position(*af, 5))
        return stop(*af);
    if (x > 0.1f * e * f) return stop(*af);

    const int32_t rising = fv.rising_counts[0];
    if (x > exposure_rounding * e && s.reversal_turn_count > in.q &&
        !(in.cc >= in.h && rising != 0 && s.direction != 1))
        return fail(*af);
    if (s.reversal_drop_count > in.q && af->focus_mode != af_mode_auto_own_start_rules &&
        s.direction == 1 && rising < in.q && p < mark_042(*af))
        return fail(*af);
    if (s.reversal_drop_count > in.t) return fail(*af);
    if (in.cc < w.sixth_count) return count_failure(*af);

    if (af->results.status == af_status_search_started) return start_phase(*af, in);
    if (af->results.status == af_status_searching) return main_sweep(*af, in);
    return 0;
}
