// The region histograms' counting, cell by cell: the plain reference.
#include "analysis/atbx_region_counts.h"

#include "analysis/atbx_region_cells.h"

// Each cell that for_each_cell hands on becomes an output colour on the 0 to top scale; its weight
// w goes to its bins through count_cell and to the returned total.
uint32_t atbx_count_region_plain(const rgbs_grid &grid, const zo_coordinate_rect &r,
                                 const atbx_byte_grid *mask, const atbx_byte_grid *weights,
                                 const atbx_colour &colour, kvo_histogram &out) {
    constexpr uint32_t top = atbx_histogram_bins - 1;
    uint32_t count = 0;
    atbx_region::for_each_cell(
        grid.cells, grid.width, r, mask, weights, [&](const rgbs_cell &c, uint32_t w) {
            // The greens are summed as int and halved downwards: 10 and 13 give 11.
            const atbx_rgb o =
                atbx_colour_outputs(colour, c.r, (c.gr + c.gb) >> 1, c.b, float(top));
            atbx_region::count_cell(out, atbx_bin(o.r, top), atbx_bin(o.g, top), atbx_bin(o.b, top),
                                    w);
            count += w;
        });
    return count;
}
