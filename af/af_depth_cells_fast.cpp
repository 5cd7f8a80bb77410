// A grid the reader sees whole has one cell under each of its cells, whose
// weighted mean is its own value exactly (a product below 2^40 divided by its
// factor, or the value divided by 1): the fast form takes it as it is, a run
// of the grid's row at a time in a loop the compiler vectorises.
#include "af/af_depth_cells.h"

namespace zo {

void depth_read_cells_fast(const depth_reader &r, const af_depth_layout &d, depth_statistics &s) {
    const depth_grid *grid = r.grid;
    if (r.width != grid->width || r.height != grid->height) return depth_read_cells_plain(r, d, s);
    int32_t k = 0;
    for (uint32_t rr = d.origin_y; rr < uint32_t{d.origin_y} + d.rows; ++rr) {
        const auto row = static_cast<int32_t>(rr - d.origin_y);
        const size_t line = size_t{rr} * grid->width + d.origin_x;
        const int32_t *defocus = grid->defocus + line;
        const uint32_t *confidence = grid->confidence + line;
        for (uint32_t c = 0; c < d.columns; ++c) {
            s.cells[k + c] = {defocus[c], k + int32_t(c)};
            s.confidence[k + c] =
                static_cast<uint8_t>(std::min(confidence[c], depth_max_confidence));
            s.row[k + c] = row;
            s.column[k + c] = int32_t(c);
        }
        k += d.columns;
    }
}

ZO_KVO_KERNEL_TABLE_ENTRY(depth_read_cells, depth_read_cells_plain, depth_read_cells_fast,
                          depth_read_cells_fast);

}  // namespace zo
