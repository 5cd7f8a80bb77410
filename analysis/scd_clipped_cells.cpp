// The clipped flags cell by cell, the plain reference of their family.
#include <algorithm>

#include "analysis/scd_clipped_cells.h"

namespace zo {

void scd_mark_clipped_plain(const rgbs_grid &grid, uint8_t *clipped) {
    const size_t cells = size_t(grid.width) * grid.height;
    for (size_t k = 0; k < cells; ++k) {
        const rgbs_cell &c = grid.cells[k];
        clipped[k] = c.saturation > 0 || std::max({c.gr, c.r, c.b, c.gb}) >= scd_clipped_level;
    }
}

}  // namespace zo
