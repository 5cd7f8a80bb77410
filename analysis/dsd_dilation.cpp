// 3 x 3 dilation of a mask, the border of the result cleared, and the 5 x 5
// erosion: the plain cell-by-cell forms and the choice of form.
#include "analysis/dsd_detectors.h"
#include "toolkit/kernel_dispatch.h"

// Holds the plain forms of the dilation and the erosion, and the entry points that run whichever
// form the kernel tables select. The dilation's entry point turns away null pointers and empty
// sizes first, while the erosion's passes its arguments straight on. Both plain forms read
// neighbours from src while writing dst, so the two must not overlap.
void dsd_dilate_mask_3x3_plain(const uint8_t *src, int32_t rows, int32_t cols, const uint8_t se[9],
                               uint8_t *dst) {
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < cols; ++c) {
            const int64_t i = int64_t{r} * cols + c;
            if (r == 0 || c == 0 || r == rows - 1 || c == cols - 1) {
                dst[i] = 0;
            } else if (src[i]) {
                dst[i] = src[i];
            } else {
                // Element bytes are bit masks: a neighbour of 2 under an element byte of 1 gives
                // no hit. The centre byte, se[4], is not read.
                bool hit = false;
                for (int dr = -1; dr <= 1; ++dr)
                    for (int dc = -1; dc <= 1; ++dc)
                        if (dr || dc)
                            hit |= (src[i + dr * cols + dc] & se[(dr + 1) * 3 + dc + 1]) != 0;
                dst[i] = hit ? 1 : 0;
            }
        }
}

extern "C" void dsd_dilate_mask_3x3(const uint8_t *src, int32_t rows, int32_t cols,
                                    const uint8_t se[9], uint8_t *dst) {
    if (!src || !dst || !se || rows <= 0 || cols <= 0) return;
    dsd_dilate_3x3(src, rows, cols, se, dst);
}

void dsd_erode_mask_5x5_plain(const uint8_t *src, int32_t rows, int32_t cols, uint8_t *dst) {
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < cols; ++c) {
            // Keeps the offsets below inside the grid. With 4 rows, r >= 2 and r <= 1 cannot both
            // hold, so the result is all 0.
            bool all = r >= 2 && c >= 2 && r <= rows - 3 && c <= cols - 3;
            for (int32_t dr = -2; all && dr <= 2; ++dr)
                for (int32_t dc = -2; all && dc <= 2; ++dc)
                    all = src[(r + dr) * cols + (c + dc)] != 0;
            dst[r * cols + c] = all ? 1 : 0;
        }
}

void dsd_erode_mask_5x5(const uint8_t *src, int32_t rows, int32_t cols, uint8_t *dst) {
    dsd_erode_5x5(src, rows, cols, dst);
}
