// The HDR counting pass cell by cell, the plain reference of its family.
#include "analysis/atbx_hdr_counts.h"
#include "analysis/atbx_analysis.h"

// The bins cell by cell: the reference the fast form matches. Returns the
// weight total.
uint32_t atbx_count_hdr_plain(const hdr_rgbs_grid &grid, const atbx_hdr_levels &levels,
                              const atbx_colour &colour, const uint8_t *weights,
                              kvo_histogram &plain, kvo_histogram &weighted) {
    const size_t n = size_t(grid.width) * grid.height;
    const uint32_t top = levels.top();
    uint32_t weighted_total = 0;
    for (size_t i = 0; i < n; ++i) {
        const hdr_rgbs_cell &c = grid.cells[i];
        const uint32_t r = levels.reduce(c.r);
        const uint32_t g = levels.reduce((uint64_t{c.gr} + c.gb) >> 1);
        const uint32_t b = levels.reduce(c.b);
        const uint32_t luma = levels.reduce((uint64_t{c.r} + c.gr + c.gb + c.b) >> 2);
        ++plain.r[r];
        ++plain.g[g];
        ++plain.b[b];
        ++plain.luma[luma];

        const uint32_t w = weights[i];
        const atbx_rgb o = atbx_colour_outputs(colour, float(r), float(g), float(b), float(top));
        const uint32_t ro = atbx_bin(o.r, top), go = atbx_bin(o.g, top), bo = atbx_bin(o.b, top);
        weighted.r[ro] += w;
        weighted.g[go] += w;
        weighted.b[bo] += w;
        weighted.sum[(ro + go + bo) / 3] += w;
        weighted.luma[luma] += w;
        weighted_total += w;
    }
    return weighted_total;
}
