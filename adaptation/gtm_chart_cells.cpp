// Cell access of the test-chart detectors: grids whose every position is
// checked before a cell is read, and the exported grid helpers.
#include <cmath>
#include <limits>

#include "adaptation/gtm_chart.h"
#include "toolkit/saturating_cast.h"

namespace zo {

int32_t gtm_chart_floor(float v) {
    if (std::isnan(v)) return std::numeric_limits<int32_t>::min();
    return saturating_trunc<int32_t>(std::floor(v));
}

}  // namespace zo

namespace {

// A grid record's cells, when the record holds any.
zo::gtm_grid grid_of(const rgbs_grid *grid) {
    return grid ? zo::gtm_cell_grid(grid->cells, grid->width, grid->height) : zo::gtm_grid{};
}

}  // namespace

extern "C" {

int32_t getIndex(int32_t row, int32_t col, int32_t width) {
    return static_cast<int32_t>(int64_t{col} + int64_t{row} * width);
}

void getIndices(int32_t index, int32_t width, int32_t *row, int32_t *col) {
    if (!row || !col || width <= 0) return;
    *row = index / width;
    *col = index % width;
}

float getR(const rgbs_grid *grid, int32_t row, int32_t col) {
    const zo::gtm_grid g = grid_of(grid);
    return g.contains(row, col) ? static_cast<float>(g.at(row, col).r) : 0.0f;
}

float getB(const rgbs_grid *grid, int32_t row, int32_t col) {
    const zo::gtm_grid g = grid_of(grid);
    return g.contains(row, col) ? static_cast<float>(g.at(row, col).b) : 0.0f;
}

float getG(const rgbs_grid *grid, int32_t row, int32_t col) {
    const zo::gtm_grid g = grid_of(grid);
    if (!g.contains(row, col)) return 0.0f;
    const rgbs_cell &c = g.at(row, col);
    return (static_cast<float>(c.gr) + static_cast<float>(c.gb)) / 2.0f;
}

}  // extern "C"
