// The fast forms of the rectangular-object test's morphology.
//
// The 3 x 3 dilation without branches: a set cell keeps its value, a clear
// one becomes 1 when any neighbour shares a bit with its element byte; the
// cell-by-cell form decides both with branches that follow the mask.
//
// The 5 x 5 erosion in two passes: a cell's five cells of its own row, then
// five rows of that. The cell-by-cell form stops at the first clear cell, a
// branch that goes either way on an object's edges; here every cell is a few
// ands over a row, which the compiler vectorises. Both give 1 exactly where
// all 25 cells are set.
#include <cstring>

#include "analysis/dsd_detectors.h"

void dsd_dilate_mask_3x3_fast(const uint8_t *src, int32_t rows, int32_t cols, const uint8_t se[9],
                              uint8_t *dst) {
    const size_t width = static_cast<size_t>(cols);
    const uint8_t nw = se[0], n = se[1], ne = se[2], w = se[3], e = se[5], sw = se[6], s = se[7],
                  se_ = se[8];
    std::memset(dst, 0, width);
    for (int32_t r = 1; r + 1 < rows; ++r) {
        const uint8_t *mid = src + static_cast<size_t>(r) * width;
        const uint8_t *up = mid - width, *down = mid + width;
        uint8_t *out = dst + static_cast<size_t>(r) * width;
        out[0] = 0;
        for (size_t c = 1; c + 1 < width; ++c) {
            const uint8_t near = static_cast<uint8_t>(
                (up[c - 1] & nw) | (up[c] & n) | (up[c + 1] & ne) | (mid[c - 1] & w) |
                (mid[c + 1] & e) | (down[c - 1] & sw) | (down[c] & s) | (down[c + 1] & se_));
            out[c] = mid[c] ? mid[c] : static_cast<uint8_t>(near != 0);
        }
        if (width > 1) out[width - 1] = 0;
    }
    if (rows > 1) std::memset(dst + static_cast<size_t>(rows - 1) * width, 0, width);
}

ZO_KVO_KERNEL_TABLE_ENTRY(dsd_dilate_3x3, dsd_dilate_mask_3x3_plain, dsd_dilate_mask_3x3_fast,
                          dsd_dilate_mask_3x3_fast);

void dsd_erode_mask_5x5_fast(const uint8_t *src, int32_t rows, int32_t cols, uint8_t *dst) {
    if (rows <= 0 || cols <= 0) return;
    const size_t width = static_cast<size_t>(cols);
    const size_t cells = static_cast<size_t>(rows) * width;
    if (rows < 5 || cols < 5) {
        std::memset(dst, 0, cells);
        return;
    }
    // dst first holds the row pass: its five cells of the row all set.
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t *in = src + static_cast<size_t>(r) * width;
        uint8_t *out = dst + static_cast<size_t>(r) * width;
        out[0] = out[1] = out[width - 2] = out[width - 1] = 0;
        for (size_t c = 2; c + 2 < width; ++c)
            out[c] = (in[c - 2] != 0) & (in[c - 1] != 0) & (in[c] != 0) & (in[c + 1] != 0) &
                     (in[c + 2] != 0);
    }
    // Row r of the result needs the row pass of rows r - 2 .. r + 2, and is
    // the last to need row r - 2's: it is written there, then all the
    // results move down two rows at once.
    for (int32_t r = 2; r + 2 < rows; ++r) {
        uint8_t *up2 = dst + static_cast<size_t>(r - 2) * width;
        const uint8_t *up1 = up2 + width, *mid = up1 + width, *down1 = mid + width,
                      *down2 = down1 + width;
        for (size_t c = 0; c < width; ++c) up2[c] = up2[c] & up1[c] & mid[c] & down1[c] & down2[c];
    }
    const size_t results = static_cast<size_t>(rows - 4) * width;
    std::memmove(dst + 2 * width, dst, results);
    std::memset(dst, 0, 2 * width);
    std::memset(dst + cells - 2 * width, 0, 2 * width);
}

ZO_KVO_KERNEL_TABLE_ENTRY(dsd_erode_5x5, dsd_erode_mask_5x5_plain, dsd_erode_mask_5x5_fast,
                          dsd_erode_mask_5x5_fast);
