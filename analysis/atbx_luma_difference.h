// The luminance motion's sums over a grid: the plain cell-by-cell form and a
// fast one with the same sums.
#pragma once

#include <cstddef>
#include <cstdint>

struct atbx_luma_difference {
    uint64_t sum;  // of the current cells
    uint64_t sad;  // of the absolute differences to the previous cells; 0 without them
};

// previous may be NULL: nothing to compare with.
atbx_luma_difference atbx_luma_difference_plain(const uint8_t *current, const uint8_t *previous,
                                                size_t n);
atbx_luma_difference atbx_luma_difference_fast(const uint8_t *current, const uint8_t *previous,
                                               size_t n);
