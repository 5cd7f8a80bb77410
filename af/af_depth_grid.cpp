// The depth sub-grid over the focus window and the cells it takes from each
// frame's depth grid.
//
// The search's arrays hold 192 cells and 28 regions. A grid wider than 16 or
// taller than 12 cells is read in blocks (each block cell the
// confidence-weighted mean of the cells under it, with their mean
// confidence), so any grid size lays out within those bounds; every length
// and step is at least one cell, and the sub-grid never leaves the grid.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "af/af_depth.h"
#include "af/af_depth_cells.h"
#include "af/af_depth_saturation.h"
#include "af/af_focus_window.h"

namespace zo {

namespace {

constexpr uint16_t chart_window_pct = 40;
constexpr uint32_t small_window_width = 2048;
constexpr uint32_t small_window_height = 3276;

uint16_t rounded(double v) {
    return static_cast<uint16_t>(std::clamp<long>(std::lround(v), 0, UINT16_MAX));
}

// Region positions along one axis: starts 0, step, ... while the region fits.
uint32_t positions(uint32_t cells, uint32_t window, uint32_t step) {
    return cells < window ? 0 : (cells - window) / step + 1;
}

// Origin of the sub-grid along one axis: centred on the window's centre,
// inside the grid.
uint16_t origin_of(uint32_t start, uint32_t length, uint32_t cells, uint32_t extent) {
    const uint32_t centre = static_cast<uint32_t>((uint64_t{start + length / 2} * cells) >> 13);
    const uint32_t half = extent / 2;
    uint32_t origin = centre < half ? 0 : centre - half;
    if (centre + half >= cells) origin = cells > extent ? cells - extent : 0;
    return static_cast<uint16_t>(std::min(origin, cells - extent));
}

}  // namespace

bool depth_layout_stale(const depth_grid *grid, const af_window &window) {
    const depth_reader r = depth_reader_of(grid);
    const af_depth_layout &d = window.depth;
    if (!r.usable()) return d.cell_count != 0;
    return d.cell_count == 0 || d.grid_width != grid->width || d.grid_height != grid->height;
}

void set_depth_grid_parameters(const depth_grid *grid, af_window &window) {
    af_depth_layout &d = window.depth;
    d = af_depth_layout{};
    const depth_reader r = depth_reader_of(grid);
    if (!r.usable()) return;
    const uint32_t W = r.width, H = r.height;
    d.window_columns = std::max<uint16_t>(1, rounded(0.25 * W));
    d.window_rows = std::max<uint16_t>(1, rounded(0.4 * H));
    uint32_t columns, rows;
    if (!is_valid_roi(&window)) {
        const uint32_t wp = window.bw_chart ? chart_window_pct : window.width_pct;
        const uint32_t hp = window.bw_chart ? chart_window_pct : window.height_pct;
        columns = std::max<uint32_t>(d.window_columns, rounded(wp * W / 100.0));
        rows = std::max<uint32_t>(d.window_rows, rounded(hp * H / 100.0));
        set_default_woi_coordinates(&window);
    } else {
        const af_window_rect &w = window.rect;
        columns = w.width < small_window_width ? rounded(0.25 * W)
                                               : rounded(double(w.width) * W / 8192.0);
        rows = w.height < small_window_height ? rounded(0.4 * H)
                                              : rounded(double(w.height) * H / 8192.0);
    }
    columns = std::clamp<uint32_t>(columns, d.window_columns, W);
    rows = std::clamp<uint32_t>(rows, d.window_rows, H);
    uint32_t column_step = std::max<uint16_t>(1, rounded(0.4 * d.window_columns));
    uint32_t row_step = std::max<uint16_t>(1, rounded(0.4 * d.window_rows));
    if ((columns - d.window_columns) % column_step != 0 && columns < af_depth_max_columns)
        columns = std::min(columns + 1, W);
    if ((rows - d.window_rows) % row_step != 0 && rows < af_depth_max_rows)
        rows = std::min(rows + 1, H);
    // Small windows with short steps would lay out more regions than there
    // are: the axis with more positions steps further until they fit.
    while (positions(columns, d.window_columns, column_step) *
               positions(rows, d.window_rows, row_step) >
           af_depth_max_regions) {
        if (positions(columns, d.window_columns, column_step) >=
            positions(rows, d.window_rows, row_step))
            ++column_step;
        else
            ++row_step;
    }
    d.columns = static_cast<uint16_t>(columns);
    d.rows = static_cast<uint16_t>(rows);
    d.window_cells = static_cast<uint16_t>(d.window_columns * d.window_rows);
    d.column_step = static_cast<uint16_t>(column_step);
    d.row_step = static_cast<uint16_t>(row_step);
    const af_window_rect &w = window.rect;
    d.origin_x = origin_of(w.x, w.width, W, columns);
    d.origin_y = origin_of(w.y, w.height, H, rows);
    d.cell_count = static_cast<uint16_t>(columns * rows);
    d.grid_width = grid->width;
    d.grid_height = grid->height;
}

void calculate_depth_statistics(const depth_grid *grid, const rgbs_grid *rgbs, depth_statistics &s,
                                const af_window &window) {
    const af_depth_layout &d = window.depth;
    const depth_reader r = depth_reader_of(grid);
    // A sub-grid laid out for another grid is not read, nor one (from a
    // caller's window) that leaves the grid or holds more cells than the
    // arrays.
    if (!r.usable() || d.cell_count == 0 || depth_layout_stale(grid, window)) return;
    if (uint32_t{d.origin_x} + d.columns > r.width || uint32_t{d.origin_y} + d.rows > r.height ||
        uint32_t{d.columns} * d.rows > af_depth_max_cells)
        return;
    const double sx = rgbs ? double(rgbs->width) / r.width : 0.0;
    const double sy = rgbs ? double(rgbs->height) / r.height : 0.0;
    std::memset(s.saturation, 0, sizeof(int32_t) * af_depth_max_cells);
    const bool light = rgbs && rgbs->cells;
    if (light)
        depth_mean_saturation(*rgbs, d.origin_y, d.rows, d.origin_x, d.columns, sx, sy,
                              s.saturation);
    depth_read_cells(r, d, s);
}

}  // namespace zo

extern "C" depth_statistics *depth_statistics_init(void) {
    using zo::af_depth_max_cells;
    constexpr size_t n = af_depth_max_cells;
    constexpr size_t bytes = sizeof(depth_statistics) + n * sizeof(depth_cell) +
                             n * sizeof(int32_t) * 3 + n * sizeof(uint8_t);
    auto *base = static_cast<uint8_t *>(std::calloc(1, bytes));
    if (!base) return nullptr;
    auto *s = new (base) depth_statistics{};
    uint8_t *at = base + sizeof(depth_statistics);
    s->cells = reinterpret_cast<depth_cell *>(at);
    at += n * sizeof(depth_cell);
    s->saturation = reinterpret_cast<int32_t *>(at);
    at += n * sizeof(int32_t);
    s->row = reinterpret_cast<int32_t *>(at);
    at += n * sizeof(int32_t);
    s->column = reinterpret_cast<int32_t *>(at);
    at += n * sizeof(int32_t);
    s->confidence = at;
    return s;
}

extern "C" void depth_statistics_deinit(depth_statistics *statistics) {
    std::free(statistics);
}

extern "C" void set_depth_grid_parameters(atbx_frame *frame, af_window *window) {
    if (!window) return;
    zo::set_depth_grid_parameters(zo::frame_view(frame).depth(), *window);
}

extern "C" void calculate_depth_statistics(atbx_frame *frame, depth_statistics *statistics,
                                           af_window window) {
    if (!frame || !statistics) return;
    const zo::af_frame_view view = zo::af_read_frame(zo::frame_view(frame), 0);
    zo::calculate_depth_statistics(view.depth, view.rgbs, *statistics, window);
}
