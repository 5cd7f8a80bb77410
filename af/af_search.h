// The contrast (hill-climb) search: its records are in af_state.h; these are
// the steps the driver calls each frame. Private to af/ except the exported
// functions.
#pragma once

#include <cstdint>

#include "af/af_frame.h"
#include "af/af_state.h"

extern "C" {

// Per-region tracking and acceptance.
ZO_KVO_API void af_start_search(af_state *af, int32_t p);
ZO_KVO_API void af_start_pass(af_state *af);
ZO_KVO_API int32_t af_detect_parabola_peak(af_state *af, int32_t region, int32_t fallback);
ZO_KVO_API void af_track_region_peak(af_state *af, int32_t region, int32_t p);
ZO_KVO_API uint8_t af_prune_candidate_region(af_state *af, int32_t region);
ZO_KVO_API uint8_t af_accept_region_peak(af_state *af, int32_t region);
ZO_KVO_API void af_classify_scene(af_state *af);

// Descriptors of the frame's focus values.
ZO_KVO_API void calculate_common_statistics_descriptors(af_state *af);
ZO_KVO_API void calculate_search_state_statistics_descriptors(af_state *af, int32_t p,
                                                              int32_t region);

// In-focus ratio and expected peaks.
ZO_KVO_API void calculate_in_focus_ratio_descriptors(af_state *af, float offset, int32_t p);
ZO_KVO_API int32_t correct_dof_asymmetry(const lens_model *lens, int32_t a, int32_t b,
                                         focus_range range);

// Step size and sweeps.
ZO_KVO_API int32_t af_next_step_position(af_state *af, int32_t p);
ZO_KVO_API int8_t af_video_fine_step(af_state *af, int32_t p);
ZO_KVO_API int32_t do_out_of_range_check(af_state *af, int32_t p);
ZO_KVO_API uint8_t af_near_sweep_done(af_state *af, int32_t p, int32_t depth_hint);
ZO_KVO_API uint16_t af_far_sweep_reasons(af_state *af, int32_t p, int32_t depth_hint);
ZO_KVO_API uint8_t af_far_sweep_done(af_state *af, int32_t p, uint16_t reasons);
ZO_KVO_API void af_hill_climb_step(af_state *af, int32_t p);
ZO_KVO_API void af_finish_search(af_state *af, int32_t p);

// Peak choice.
ZO_KVO_API uint8_t af_select_peak_region(af_state *af);
ZO_KVO_API uint8_t analyze_second_filter_results(const af_state *af);
ZO_KVO_API uint8_t exclude_max_lens_position_peak(const af_state *af);

// Peak queries of the run's peak summary.
ZO_KVO_API uint8_t is_valid_peak(const af_state *af, int32_t region, int32_t *position);
ZO_KVO_API int32_t find_nearest_neighbor_peak(const af_state *af, int32_t region,
                                              int32_t default_position, int32_t *misses);

// Scene change while the lens moved, judged at the lens position the driver
// last saw (af_state::lens_position).
ZO_KVO_API uint8_t af_scene_changed_during_search(af_state *af);
ZO_KVO_API uint8_t find_closest_lens_position_index(const af_state *af, int32_t target,
                                                    uint8_t depth, uint8_t *age1, uint8_t *age2,
                                                    float *weight, int32_t region,
                                                    int32_t max_distance);

// Start, stop and restart.
ZO_KVO_API uint8_t verify_statistics(af_state *af);
ZO_KVO_API uint8_t stop_focus_search(af_state *af, int32_t p);
ZO_KVO_API uint8_t is_exposure_converging(const af_state *af);
ZO_KVO_API void calculate_search_pending_conditions(af_state *af, int32_t p);
ZO_KVO_API uint8_t scene_is_in_focus_idle(const af_state *af, uint32_t frame_use);

// The driver.
ZO_KVO_API bool get_lens_actuator_status(atbx_frame *frame, uint64_t move_start_us,
                                         int64_t duration_us);
ZO_KVO_API bool lens_move_finished(const af_state *af);
ZO_KVO_API void estimate_next_focus_change(af_state *af);
}

namespace zo {

inline constexpr int32_t af_ring_frames = 15;

// The slot of the frame k frames back in a ring of `length` frames (slot 0
// before the ring holds that many frames); frame_count never goes negative.
inline int32_t af_ring_slot(int32_t frame_count, int32_t k, uint32_t length = af_ring_frames) {
    if (frame_count < k) return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(frame_count - k) % length);
}

// Region r's entry in a per-frame ring of the region statistics, k frames
// back.
inline int32_t af_ring_value(const af_state &af, const int32_t *ring, int32_t k, int32_t r) {
    return ring[af_ring_slot(af.frame_count, k) * af.work.regions + r];
}

// Position i of range_a: 0 start of travel, 1 infinity, 2 the hyperfocal
// distance, 3 1200 mm, 4 950 mm, 5 500 mm, 6 300 mm, 7 100 mm, 8 85 mm, 9 end
// of travel.
inline int32_t af_range_position(const af_state &af, int i) {
    return af.range_a.lens_positions[i];
}

inline bool af_mask_test(const uint32_t *mask, int32_t r) {
    return (mask[r / 32] >> (r % 32)) & 1u;
}
inline void af_mask_set(uint32_t *mask, int32_t r) {
    mask[r / 32] |= 1u << (r % 32);
}
inline void af_mask_clear(uint32_t *mask, int32_t r) {
    mask[r / 32] &= ~(1u << (r % 32));
}

// The region count the search works on: the laid-out regions that the work
// block holds.
inline int32_t af_search_regions(const af_state &af) {
    return af.window.region_count < af.work.regions ? af.window.region_count : af.work.regions;
}

inline int32_t af_lux(const af_state &af) {
    return af.lux_ring[static_cast<uint32_t>(af.frame_count) % 4];
}

// The contrast driver of the automatic modes; p is the lens position in
// internal units.
void do_autofocus(const af_frame_view &view, af_state &af, uint64_t lens_move_time_us, int32_t p);

// The second pass (status 2) of one frame.
void af_second_pass_step(af_state &af, int32_t p);

}  // namespace zo

namespace zo {

// Turns a search whose peak region is chosen into the fine pass across
// target.
void af_start_second_pass(af_state &af, int32_t p, int32_t target);

// The fine step: a quarter of the coarse one, never below one position.
inline int32_t af_fine_step_of(int32_t coarse_step) {
    const int32_t quarter = coarse_step >> 2;
    return quarter > 1 ? quarter : 1;
}

// The vertex of the parabola through three samples, or x1 when they do not
// bend down.
int32_t af_parabola_vertex(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t x2, int64_t y2);

// The frame's sample: the lens position and the search regions' summed
// first-filter value.
void af_log_sample(af_state &af, int32_t p);

// The sharpest sample of the search and whether samples on both sides of it
// measured less by more than margin: the peak lies between them.
struct af_sharpest {
    bool bracketed = false;
    int32_t position = 0;  // of the sharpest sample
    int64_t value = 0;
    // Where the peak lies: the vertex of the parabola through the sharpest
    // sample and the nearest lesser one on each side, kept within half their
    // spacing and within a fine step of it; the sharpest sample's position
    // when not bracketed.
    int32_t vertex = 0;
    // The middle of the samples within the margin of the sharpest, each
    // weighted by how far it stands above the margin's floor; the sharpest
    // sample's position when not bracketed. Where the top of the curve is as
    // flat as the noise, the sharpest sample is one lucky draw of it, and the
    // samples around it place the peak better.
    int32_t middle = 0;
    // A lesser place lies within half a fine step of the sharpest: the
    // parabola's bend between them is the noise's, and the vertex stays on
    // the near side of that place.
    bool crowded = false;
};
af_sharpest af_sharpest_sample(const af_state &af, int64_t margin);

// The same reading of any count samples (value at lens position where): the
// first largest, whether samples on both sides lie below it by more than
// margin, and the weighted middle of those within it (as vertex and middle).
af_sharpest af_top_of_samples(const int64_t *value, const int64_t *where, int32_t count,
                              double margin);

// A still search about to fail, or to give up at its frame limit, whose own
// samples bracket a peak: the fine pass measures around the sharpest sample
// instead (once per search). True when it took over.
bool af_refine_at_sharpest(af_state &af, int32_t p);

// Continuous focus calls a place sharp only where the search measured it so:
// the place it measured nearest target (within a fine step of it) reads
// sharper than places on both sides by more than the noise, or stands at an
// end of the travel with the place beside it reading less sharp by that much.
// The noise must have been measured in this fine pass. Each side may show in
// the summed regions' samples or in the chosen region's own: the sides shown
// (af_falls_below | af_falls_above is the evidence).
inline constexpr uint8_t af_falls_below = 1;  // towards lower positions
inline constexpr uint8_t af_falls_above = 2;
inline constexpr uint8_t af_falls_both = af_falls_below | af_falls_above;
uint8_t af_success_evidence(const af_state &af, int32_t target);
// The sides any samples (value at lens position where) show, floor the
// margin the measured noise gives them.
uint8_t af_sides_shown(const af_state &af, const int64_t *where, const int64_t *value,
                       int32_t count, int32_t target, double floor);

// A search stopped without a failure counted, outside a still request (which
// has a frame limit to keep): it waits at status 0 and starts again.
bool af_restarts_after_stop(const af_state &af);

// A peak to measure with the fine pass: target, or the sharpest sample when
// the samples bracket that and it lies beyond the fine pass's reach of
// target.
int32_t af_toward_sharpest(const af_state &af, int32_t target);

// The margin a sample must stand above another's to count as sharper: the
// noise of the summed value, once the fine pass has measured it.
int64_t af_sample_margin(const af_state &af);
// The standard deviation from frame to frame of one region's focus value
// near value, as the fine pass measured it: the region's own noise and the
// change common to every region, which moves it in step with its value.
double af_region_noise(const af_state &af, double value);

// The peak choice's region c weighed by its own noise, once the main sweep's
// hold has measured it: c when its swing over the search stands beyond its
// own noise, or when no other accepted region's does; else, of the accepted
// regions whose swing does, the one that swung the most for its noise.
int32_t af_noise_choice(const af_state &af, int32_t c);

// Whether the sweep in the search's direction has gone far enough; a far
// sweep keeps its reasons.
bool af_sweep_ended(af_state &af, int32_t p);

// The saturation test of region r; counts the region in the candidate counts
// when it is (still) a candidate.
void af_region_reliability(af_state &af, int32_t r);

// Takes a region out of the search's candidates, and out of the reliable
// ones when it is not in the unreliable mask.
void af_drop_candidate(af_state &af, int32_t r);

// Counts the idle frame's changes against the settled scene; true when they
// are evidence enough for a restart.
bool af_count_restart_evidence(af_state &af);

// The idle frame's watch: restart evidence, a pending restart, and the start
// of a new search with its first step.
void af_watch_idle_scene(af_state &af, int32_t p);

// The in-focus offset of the grid's resolution: its neutral value until a
// calibration of the resolution is learned.
float af_in_focus_offset(const af_state &af);

}  // namespace zo
