// Where the run and the contrast driver hand the frame to the depth search:
// the sub-grid follows the window and the grid's size, the cells are taken
// from every frame, and on idle frames the depth search may take the lens.
#include <algorithm>
#include <cstdlib>

#include "af/af_depth.h"
#include "af/af_focus_window.h"

namespace zo {

namespace {

// A face fills the oval inside its box; the box's corners, about a fifth of
// it, show what lies behind the face. A cell whose centre lies outside that
// oval reads the background, or the face's edge against it, and would pull
// the estimate off the face towards the background's depth: it lies in no
// depth region.
void drop_cells_beside_the_face(const af_window &window, depth_statistics &s) {
    const af_depth_layout &d = window.depth;
    const af_window_rect &face = window.rect;
    // A box the sub-grid was not laid over (one outside the frame) tells
    // nothing of where the face is.
    if (!is_valid_roi(&window) || face.width == 0 || face.height == 0 || d.grid_width == 0 ||
        d.grid_height == 0)
        return;
    // The cells the sub-grid reads: a large grid is read in blocks.
    const double W = std::min(d.grid_width, af_depth_max_columns);
    const double H = std::min(d.grid_height, af_depth_max_rows);
    const double cx = double(face.x) + 0.5 * face.width, cy = double(face.y) + 0.5 * face.height;
    const double rx = 0.5 * face.width, ry = 0.5 * face.height;
    const uint32_t n = std::min<uint32_t>(d.cell_count, af_depth_max_cells);
    for (uint32_t k = 0; k < n; ++k) {
        const double x = (double(d.origin_x + s.column[k]) + 0.5) * 8192.0 / W;
        const double y = (double(d.origin_y + s.row[k]) + 0.5) * 8192.0 / H;
        const double u = (x - cx) / rx, v = (y - cy) / ry;
        if (u * u + v * v > 1.0) s.cells[k].index = -1;
    }
}

}  // namespace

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
    if (af.window.face_window) drop_cells_beside_the_face(af.window, s);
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
