// The motion levels' sums over a grid: the luminance sums and the AF
// responses of a block, each in a plain cell-by-cell form and a fast one with
// the same sums.
#pragma once

#include <cstddef>
#include <cstdint>
#include "toolkit/kernel_dispatch.h"

struct atbx_luma_difference {
    uint64_t sum;  // of the current cells
    uint64_t sad;  // of the absolute differences to the previous cells; 0 without them
};

// previous may be NULL: nothing to compare with.
atbx_luma_difference atbx_luma_difference_plain(const uint8_t *current, const uint8_t *previous,
                                                size_t n);
atbx_luma_difference atbx_luma_difference_fast(const uint8_t *current, const uint8_t *previous,
                                               size_t n);

// The form the kernels run.
extern zo::kernel::family<decltype(&atbx_luma_difference_plain)> atbx_luma_difference_of;

// The sums of `runs` runs of `run` bytes, one after another from `bytes`,
// into sums: atbx_luma_difference_fast's sum of each run, with one choice of
// form for all of them (a grid's rows are short runs, and many).
void atbx_luma_run_sums_fast(const uint8_t *bytes, size_t run, size_t runs, uint64_t *sums);

// The sum of the responses in columns [x0, x1) of rows [y0, y1) of a grid
// `width` cells wide.
int64_t atbx_block_response_sum_plain(const int32_t *responses, uint32_t width, uint32_t x0,
                                      uint32_t x1, uint32_t y0, uint32_t y1);

// The response sums of blocks_x x blocks_y blocks of block_width x
// block_height cells, the first at the grid's top left corner, row by row
// into sums (blocks_x x blocks_y entries). blocks_x x block_width must not
// exceed width, nor blocks_y x block_height the grid's height.
void atbx_block_response_sums_plain(const int32_t *responses, uint32_t width, uint32_t block_width,
                                    uint32_t block_height, uint32_t blocks_x, uint32_t blocks_y,
                                    int64_t *sums);
void atbx_block_response_sums_fast(const int32_t *responses, uint32_t width, uint32_t block_width,
                                   uint32_t block_height, uint32_t blocks_x, uint32_t blocks_y,
                                   int64_t *sums);

// The form the kernels run.
extern zo::kernel::family<decltype(&atbx_block_response_sums_plain)> atbx_block_response_sums;
