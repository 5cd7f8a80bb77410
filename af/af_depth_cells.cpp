// The depth sub-grid's cells, plain: every reader cell's block of grid cells
// in turn.
#include "af/af_depth_cells.h"

namespace zo {

void depth_read_cells_plain(const depth_reader &r, const af_depth_layout &d, depth_statistics &s) {
    int32_t k = 0;
    for (uint32_t rr = d.origin_y; rr < uint32_t{d.origin_y} + d.rows; ++rr) {
        const auto row = static_cast<int32_t>(rr - d.origin_y);
        for (uint32_t c = 0; c < d.columns; ++c) {
            r.cell(d.origin_x + c, rr, s.cells[k + c].value, s.confidence[k + c]);
            s.cells[k + c].index = k + int32_t(c);
            s.row[k + c] = row;
            s.column[k + c] = int32_t(c);
        }
        k += d.columns;
    }
}

}  // namespace zo
