// Reading RGBS cells for the image detectors: the cell under a cell of another
// grid, its luma, and its colour after white balance and colour correction.
#include <algorithm>

#include "analysis/dsd_detectors.h"
#include "toolkit/saturating_cast.h"

const rgbs_cell &dsd_rgbs_under(const rgbs_grid &rgbs, uint32_t rows, uint32_t cols, uint32_t row,
                                uint32_t col) {
    // Scaled by the ratio of the sizes, so the AF grid and the RGBS grid need
    // not have the same size; equal sizes read the cell at the same index.
    const uint64_t r = uint64_t{row} * rgbs.height / rows;
    const uint64_t c = uint64_t{col} * rgbs.width / cols;
    return rgbs.cells[r * rgbs.width + c];
}

uint8_t dsd_cell_luma(const rgbs_cell &cell) {
    return static_cast<uint8_t>((uint32_t{cell.gr} + cell.r + cell.b + cell.gb) >> 2);
}

std::array<int32_t, 3> dsd_corrected_rgb(const rgbs_cell &cell, const float gains[3],
                                         const float ccm[9]) {
    const float g =
        std::min(static_cast<float>((uint32_t{cell.gr} + cell.gb) >> 1) * gains[0], 255.0f);
    const float r = std::min(static_cast<float>(cell.r) * gains[1], 255.0f);
    const float b = std::min(static_cast<float>(cell.b) * gains[2], 255.0f);
    std::array<int32_t, 3> out{};
    for (int k = 0; k < 3; ++k) {
        const float v = ccm[3 * k] * r + ccm[3 * k + 1] * g + ccm[3 * k + 2] * b + 0.5f;
        // The gains and the matrix come with the statistics: a NaN reads as 0.
        out[k] = std::clamp(zo::saturating_trunc<int32_t>(v), 0, 255);
    }
    return out;
}
