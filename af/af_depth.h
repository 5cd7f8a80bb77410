// The depth (phase-detection) focus search: the sub-grid over the focus
// window, the cells of each frame, the per-region statistics and estimates,
// and the search that moves the lens or hints the contrast search's direction.
// Private to af/ except the exported functions.
#pragma once

#include <cstdint>

#include "af/af_frame.h"
#include "af/af_state.h"

extern "C" {

// One zero-filled allocation: the record and its five arrays of 192 cells.
ZO_KVO_API depth_statistics *depth_statistics_init(void);
ZO_KVO_API void depth_statistics_deinit(depth_statistics *statistics);

// Lays the sub-grid over the window from the frame's first depth grid (none:
// every sub-grid field 0).
ZO_KVO_API void set_depth_grid_parameters(atbx_frame *frame, af_window *window);

// The sub-grid's cells of the frame's depth grid, with the saturation of the
// RGBS cells under them.
ZO_KVO_API void calculate_depth_statistics(atbx_frame *frame, depth_statistics *statistics,
                                           af_window window);

// The depth regions' statistics from the current cells (scratch receives them
// sorted); the number of regions, at most 28.
ZO_KVO_API uint16_t analyze_depth_grid(af_window *window, depth_statistics *current,
                                       depth_statistics *scratch, af_depth_search *search);

// A region's estimate: the status (0 none, 1 weak, 2 confident), its defocus
// and weight. depth_values are the three tuned depth-search values.
ZO_KVO_API uint32_t get_defocus_result(const depth_region *region, uint16_t cells,
                                       const focus_range *range, const float *depth_values,
                                       float *defocus, float *weight);

// The search step of one frame at lens position p (internal units); hint is
// 0 or the contrast search's direction. The direction -1, 0 or 1.
ZO_KVO_API int32_t do_depth_search(af_state *af, int32_t p, int32_t hint);
}

namespace zo {

// The forms the run works on: the view's grids instead of the toolbox frame.
void set_depth_grid_parameters(const depth_grid *grid, af_window &window);
void calculate_depth_statistics(const depth_grid *grid, const rgbs_grid *rgbs,
                                depth_statistics &statistics, const af_window &window);

// True when the sub-grid was laid out for another grid size than this one
// (or for a grid where there is none now).
bool depth_layout_stale(const depth_grid *grid, const af_window &window);

// Creation and destruction of the depth search's statistics and filters;
// result_out_of_memory leaves nothing allocated.
result_code af_depth_create(af_state &af);
void af_depth_destroy(af_state &af);

// The run's part: the sub-grid laid out again after a region-layout change or
// for a grid of another size, and this frame's cells.
void af_depth_take_frame(af_state &af, const af_frame_view &view, bool layout_changed);

// The driver's part after the descriptors: the regions' statistics.
void af_depth_analyze(af_state &af);

// A searching frame's depth step: the direction the depth grid sees.
int32_t af_depth_search_hint(af_state &af, int32_t p);

// The defocus, lens positions, at which two readings of the depth grid tell
// of two depths rather than of one: 3 % of the lens's span from infinity to
// 100 mm.
float depth_disagreement(const focus_range &range);

// Class of region i of a c x r grid of regions: 2 for the centre one (or two
// per axis for an even count), 0 for the four corners, 1 otherwise.
int depth_cell_class(uint32_t i, uint32_t c, uint32_t r);

// The order of the candidates: targets descending, a target that is not a
// number last, equal targets by region.
bool depth_candidate_before(const depth_candidate &a, const depth_candidate &b);

// The idle frame's depth step of the driver; true when the depth search has
// the lens this frame (the contrast search's idle watch stands aside).
bool af_depth_idle_step(af_state &af, const af_frame_view &view, int32_t p);

}  // namespace zo
