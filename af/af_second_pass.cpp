// The contrast search's status 2: the main sweep, then the fine pass.
//
// The start phase (status 1) hands over to the main sweep after its first
// steps. The main sweep:
// 1. Each frame the stop test runs first; a stop ends the search through
//    af_finish_search.
// 2. While the sweep decisions (af_near_sweep_done towards near, the far
//    sweep reasons towards far) say go on, the lens takes the next step
//    (af_next_step_position).
// 3. When they say the sweep has gone far enough, the peak choice
//    (af_select_peak_region) picks the region; with one the fine pass
//    begins, without one the search ends as failed.
// The fine pass (pass 2), also entered from the start phase when it finds its
// peak in a still search:
// 1. Entry: fine step = max(1, coarse step / 4) (the video fine step's unit);
//    the sweep starts two fine steps beyond the peak on the lens's side and
//    crosses it with samples on both sides (af_start_pass begins the pass's
//    extremes).
// 2. Each frame: the driver has tracked every region; the chosen region's
//    samples are in the rings. When its focus value fell after a maximum,
//    the three-point parabola over the last three samples places the peak;
//    the result is kept within one fine step of the sampled maximum. The
//    lens goes there and the search ends with status 3.
// 3. A sweep that ran eight fine steps without a fall, or left the lens range
//    (do_out_of_range_check), ends at its best sample: status 3.
// 4. A scene change (af_scene_changed_during_search) or a stop
//    (stop_focus_search) during the pass ends it at the peak it started from
//    (status 3); the driver's idle monitoring restarts the search on the
//    changed scene.
#include <algorithm>
#include <cstdlib>

#include "af/af_numeric.h"
#include "af/af_search.h"

namespace {

constexpr uint8_t fine_sweep_samples = 8;

int32_t ring(const af_state &af, const int32_t *values, int32_t age, int32_t r) {
    return values[zo::af_ring_slot(af.frame_count, age) * af.work.regions + r];
}

void conclude(af_state &af, int32_t p, int32_t target) {
    af.next_position = std::clamp(target, 0, zo::lens_span(af.lens));
    af.results.status = af_status_success;
    af.results.lens_action = af.next_position != p;
    af.search.concluded = 1;
    af.search.stopped = 1;
    af.search.failure_count = 0;
}

}  // namespace

namespace zo {

void af_start_second_pass(af_state &af, int32_t p, int32_t target) {
    af_search_state &s = af.search;
    const int32_t c = af.peak_state.chosen_region;
    af.peak_state.previous_chosen_region = c;
    af.peak_state.peak1[c] = target;
    s.pass = 2;
    s.pass_start = 1;
    s.fine_step = std::max(1, s.coarse_step >> 2);
    // Towards the target from the lens's side; at the target, back the way
    // the lens came.
    s.direction = p > target ? 1 : p < target ? -1 : -s.direction;
    if (s.direction == 0) s.direction = 1;
    s.fine_samples = 0;
    s.search_flags = 1;
    s.reversal_pending = 0;
    af.results.status = af_status_searching;
    af_start_pass(&af);
    const int64_t start = int64_t{target} + 2 * int64_t{s.fine_step} * s.direction;
    af.next_position = static_cast<int32_t>(std::clamp<int64_t>(start, 0, lens_span(af.lens)));
    af.results.lens_action = af.next_position != p;
    // The frame at the start position is the first sample.
    if (!af.results.lens_action) s.fine_samples = 1;
}

namespace {

void main_sweep_step(af_state &af, int32_t p) {
    af_search_state &s = af.search;
    s.stopped = stop_focus_search(&af, p);
    if (s.stopped) return af_finish_search(&af, p);
    if (!af_sweep_ended(af, p)) {
        af.next_position = af_next_step_position(&af, p);
        af.results.lens_action = 1;
        return;
    }
    if (!af_select_peak_region(&af)) return af_finish_search(&af, p);
    const int32_t c = af.peak_state.chosen_region;
    const bool filter2 = s.use_filter2_peak && af.region_statistics.has_filter2;
    af_start_second_pass(af, p, filter2 ? af.peak_state.peak2[c] : af.peak_state.peak1[c]);
}

}  // namespace

void af_second_pass_step(af_state &af, int32_t p) {
    af_search_state &s = af.search;
    af_peak_state &pk = af.peak_state;
    if (s.frames_in_search < 255) ++s.frames_in_search;
    if (s.pass != 2) return main_sweep_step(af, p);
    // The descriptors have marked the pass's first frame.
    s.pass_start = 0;
    const int32_t c = pk.previous_chosen_region;
    pk.chosen_region = c >= 0 && c < af_search_regions(af) ? c : -1;
    if (pk.chosen_region < 0) return af_finish_search(&af, p);
    if (af_scene_changed_during_search(&af) || stop_focus_search(&af, p))
        return conclude(af, p, pk.peak1[c]);
    ++s.fine_samples;
    if (s.fine_samples == 1) {
        // The first sample opens the pass's extremes.
        af.snapshots.pass_max1[c] = af.region_statistics.fv1[c];
    }
    const int32_t y0 = ring(af, af.region_statistics.fv1_ring, 0, c);
    const int32_t y1 = ring(af, af.region_statistics.fv1_ring, 1, c);
    const int32_t x1 = ring(af, af.region_statistics.position_ring, 1, c);
    if (s.fine_samples >= 3 && y1 > y0 && y1 == af.snapshots.pass_max1[c]) {
        s.previous_direction = s.direction;
        s.search_flags = 0;
        const int32_t vertex = af_detect_parabola_peak(&af, c, x1);
        const int64_t reach = s.fine_step;
        conclude(af, p,
                 static_cast<int32_t>(
                     std::clamp<int64_t>(vertex, int64_t{x1} - reach, int64_t{x1} + reach)));
        return;
    }
    if (af.region_statistics.fv1[c] >= af.snapshots.pass_max1[c]) pk.peak1[c] = p;
    const int32_t next = saturate_i32(int64_t{p} - int64_t{s.fine_step} * s.direction);
    if (s.fine_samples >= fine_sweep_samples || next < 0 || next > lens_span(af.lens)) {
        conclude(af, p, pk.peak1[c]);
        return;
    }
    af.next_position = next;
    af.results.lens_action = 1;
}

}  // namespace zo
