// Focus self-calibration: what AF learns from its own searches about the
// grid resolutions, the lens-position bins where scenes lie, the final
// positions and the focus range. Private to af/ except the exported functions.
#pragma once

#include <cstdint>

#include "af/af_calibration_sections.h"
#include "af/af_state.h"

extern "C" {

// The calibration index of the frame's AF grid, registering a new grid while
// fewer than 16 are known; -1 (no calibration) once 16 others are; 0 without
// a frame or an AF grid.
ZO_KVO_API int16_t find_matching_resolution(const atbx_frame *frame, af_state *af);

// Per-frame sampling of the region sums into the resolution's histograms.
ZO_KVO_API void add_focus_calibration_data(af_state *af, int16_t resolution);

// Moves the resolution's in-focus offset and contrast toward the histograms'
// low percentiles and rescales the focus-value histogram.
ZO_KVO_API void update_calibration_parameters(af_state *af, int16_t resolution);

// The bin below which the histogram holds about `fraction` of its samples.
ZO_KVO_API uint16_t find_histogram_n_percent_min_ind(const af_state *af, uint32_t histogram,
                                                     int16_t resolution, float fraction);

// How far apart the in-focus ratios of the current resolution lie: 0 (no
// samples yet) to 1.
ZO_KVO_API float calculate_in_focus_ratio_confidence(const af_state *af);

// Sampling during a search: the focus-value change between the previous and
// the current position goes into the rings of both positions' bins.
ZO_KVO_API void add_calibration_data(af_state *af, int32_t p, int32_t previous_position);

// Keeps the bin lists after bin's average went from old_average to its
// current one.
ZO_KVO_API void calculate_calibration_parameters(af_state *af, uint16_t old_average, int32_t bin);

// Counts bin's new sample on its side of the infinity limit.
ZO_KVO_API void af_calibration_classify_bin(af_state *af, uint16_t old_average, int32_t bin);

// Records a final lens position; 0.
ZO_KVO_API int32_t add_flp(af_state *af, int32_t p, uint32_t step);

// Moves the learned base range by the evidence; flags 1 start moved to the
// far estimate, 2 infinity moved (start followed), 4 end moved.
ZO_KVO_API uint32_t update_focus_range_parameters(af_state *af);

// Moves the infinity estimate to the learned range's infinity.
ZO_KVO_API void update_infinity_position(af_state *af);

// The class-1 percentile estimates of the far and near ends; 0.
ZO_KVO_API int32_t estimate_percentile_parameters(af_state *af);
}

namespace zo {

// The sections of the state (read-only use of a const state is the caller's
// promise).
af_calibration_sections af_sections(const af_state &af);

// The calibration index of grid, registering it when there is room.
int16_t find_matching_resolution_in(af_state &af, const af_grid &grid);

// The frame's resolution and its calibrated thresholds; returns the scale
// of the region sums.
float af_apply_resolution_calibration(af_state &af, const af_grid *grid);

// After a successful search, once: the final position and the range.
void af_calibrate_after_success(af_state &af, int32_t p);

// The driver's sampling: every frame of a known resolution, and during a
// search.
void af_sample_calibration(af_state &af);
void af_sample_search_calibration(af_state &af, int32_t p);

// The list summaries of class k (weights, means and extremes).
void af_calibration_list_summary_far(af_calibration_sections &c, int k);
void af_calibration_list_summary_near(af_calibration_sections &c, int k);

// The start values of a newly registered resolution.
void register_resolution(af_state &af, uint32_t res, const af_grid &grid);

}  // namespace zo
