// Reading RGBS cells for the image detectors: the cell under a cell of another
// grid, its luma, and its colour after white balance and colour correction.
#include "analysis/atbx_analysis.h"
#include "analysis/dsd_detectors.h"

const rgbs_cell &dsd_rgbs_under(const rgbs_grid &rgbs, uint32_t rows, uint32_t cols, uint32_t row,
                                uint32_t col) {
    // Scaled by the ratio of the sizes, so the AF grid and the RGBS grid need
    // not have the same size; equal sizes read the cell at the same index.
    const uint64_t r = uint64_t{row} * rgbs.height / rows;
    const uint64_t c = uint64_t{col} * rgbs.width / cols;
    return rgbs.cells[r * rgbs.width + c];
}

std::array<int32_t, 3> dsd_corrected_rgb(const rgbs_cell &cell, const float gains[3],
                                         const float ccm[9]) {
    // The toolbox's colour step and bins, as its weighted histogram takes
    // them: a product the gains and the matrix make NaN reads as 0 after the
    // matrix and as the top before it.
    constexpr uint32_t top = 255;
    const atbx_colour colour{gains[0], gains[1], gains[2], ccm};
    const atbx_rgb o =
        atbx_colour_outputs(colour, cell.r, (uint32_t{cell.gr} + cell.gb) >> 1, cell.b, float(top));
    return {int32_t(atbx_bin(o.r, top)), int32_t(atbx_bin(o.g, top)), int32_t(atbx_bin(o.b, top))};
}
