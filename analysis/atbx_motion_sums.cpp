// The motion levels' sums cell by cell, the plain references of their
// families.
#include <cstdlib>

#include "analysis/atbx_motion_sums.h"

// Adds up cells one at a time into 64-bit totals, the results the fast forms must reproduce. The
// luminance form takes a flat run of bytes, while the grid form calls the single-block sum once
// per block.
atbx_luma_difference atbx_luma_difference_plain(const uint8_t *current, const uint8_t *previous,
                                                size_t n) {
    atbx_luma_difference out{0, 0};
    for (size_t k = 0; k < n; ++k) {
        out.sum += current[k];
        // Both bytes widen to int before subtracting, so 10 against 250 adds 240 instead of
        // wrapping.
        if (previous) out.sad += uint64_t(std::abs(int(current[k]) - int(previous[k])));
    }
    return out;
}

int64_t atbx_block_response_sum_plain(const int32_t *responses, uint32_t width, uint32_t x0,
                                      uint32_t x1, uint32_t y0, uint32_t y1) {
    int64_t sum = 0;
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x) sum += responses[y * width + x];
    return sum;
}

void atbx_block_response_sums_plain(const int32_t *responses, uint32_t width, uint32_t block_width,
                                    uint32_t block_height, uint32_t blocks_x, uint32_t blocks_y,
                                    int64_t *sums) {
    for (uint32_t by = 0; by < blocks_y; ++by)
        for (uint32_t bx = 0; bx < blocks_x; ++bx)
            sums[by * blocks_x + bx] = atbx_block_response_sum_plain(
                responses, width, bx * block_width, (bx + 1) * block_width, by * block_height,
                (by + 1) * block_height);
}
