// The depth cells' mean saturation, plain: each cell's block of RGBS cells
// summed in turn.
#include "af/af_depth_saturation.h"

namespace zo {

uint8_t depth_cell_mean_saturation(const rgbs_grid &rgbs, uint32_t rr, uint32_t cc, double sx,
                                   double sy) {
    // With rr 2 and sy 4, y0 is 7 and y1 is 13 on a grid at least 13 rows high; a cell wholly past
    // the grid's edge gets an empty span and reads 0.
    uint32_t y0, y1, x0, x1;
    depth_saturation_span(rr, sy, rgbs.height, y0, y1);
    depth_saturation_span(cc, sx, rgbs.width, x0, x1);
    if (y0 >= y1 || x0 >= x1) return 0;
    uint64_t sum = 0;
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x) sum += rgbs.cells[size_t{y} * rgbs.width + x].saturation;
    // The early return keeps the divisor above zero; the division rounds down, as the form by rows
    // does.
    return static_cast<uint8_t>(sum / (uint64_t{y1 - y0} * (x1 - x0)));
}

void depth_mean_saturation_plain(const rgbs_grid &rgbs, uint32_t row0, uint32_t rows,
                                 uint32_t column0, uint32_t columns, double sx, double sy,
                                 int32_t *out) {
    // row0 and column0 shift only what is read: out is packed from index 0.
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < columns; ++c)
            out[size_t{r} * columns + c] =
                depth_cell_mean_saturation(rgbs, row0 + r, column0 + c, sx, sy);
}

}  // namespace zo
