// Where the run and the contrast driver hand the frame to the depth search:
// the sub-grid follows the window and the grid's size, the cells are taken
// from every frame, and on idle frames the depth search may take the lens.
#include <algorithm>
#include <cstdlib>

#include "af/af_depth.h"

namespace zo {

void af_depth_take_frame(af_state &af, const af_frame_view &view, bool layout_changed) {
    if (layout_changed || depth_layout_stale(view.depth, af.window)) {
        set_depth_grid_parameters(view.depth, af.window);
        af.depth.reset = 1;
    }
    depth_statistics &s = *af.depth.current;
    calculate_depth_statistics(view.depth, view.rgbs, s, af.window);
    // A defocus beyond the lens's whole travel is no lens move any start could
    // make: such a cell is as unsure as one that measured nothing, so a broken
    // grid proposes nothing and the contrast search runs.
    const int64_t travel = lens_span(af.lens);
    const uint32_t n = std::min<uint32_t>(af.window.depth.cell_count, af_depth_max_cells);
    for (uint32_t k = 0; k < n; ++k)
        if (std::llabs(int64_t{s.cells[k].value}) > travel) s.confidence[k] = 0;
}

void af_depth_analyze(af_state &af) {
    af.depth.two_depth_gap = depth_disagreement(af.range_a);
    analyze_depth_grid(&af.window, af.depth.current, af.depth.scratch, &af.depth);
}

bool af_depth_idle_step(af_state &af, const af_frame_view &view, int32_t p) {
    af_results &r = af.results;
    if (r.status == af_status_success || r.status == af_status_failed) af.depth.converging = 0;
    // A frame the lux filter must not see, and the first frames of a still
    // request under the assist light, leave the lens to the contrast search.
    const bool assisted =
        r.use_assist_light && af.frame_use == af_use_still_request && af.still_iterations <= 1;
    if (view.no_lux_update || assisted) {
        af.search.direction = 0;
        return r.status == af_status_depth_search;
    }
    const uint8_t action_before = r.lens_action;
    // A search that starts from this frame starts in the depth grid's direction
    // when it has one.
    af.depth.hint = do_depth_search(&af, p, 0);
    af.search.direction = af.depth.hint;
    // While it converges under a caller's window the contrast search may
    // still start.
    return r.status == af_status_depth_search || (r.lens_action && !action_before);
}

int32_t af_depth_search_hint(af_state &af, int32_t p) {
    af.depth.hint = do_depth_search(&af, p, af.search.direction);
    return af.depth.hint;
}

}  // namespace zo
