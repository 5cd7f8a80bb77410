// The colour variation's window sums: each window's samples summed per
// channel in doubles, column by column: each column's cells top to bottom in
// two halves, from the window's first row and from the row where the window
// half a zone further down starts, the two halves added, then the columns
// left to right. Windows overlap by half a zone, so a half of one window's
// column is a half of its neighbour's too, and each cell is summed once. The
// plain window-by-window form and a fast one with the same sums, bit for bit
// on finite samples (the only ones the sample pass lets into the grid).
#pragma once

#include <cstdint>

#include "analysis/atbx_lse_state.h"
#include "toolkit/kernel_dispatch.h"

// The first row of a window's lower half: where the window half a zone
// further down starts. The traversal steps by half a zone and cuts each
// origin to a whole row, so for an odd zone the upper half is a row shorter
// in a window whose origin lies on a whole zone, a row longer in the others.
inline uint32_t lse_window_half_row(uint32_t y0, uint32_t zone_height) {
    if (zone_height == 0) return y0;
    const uint32_t half = zone_height / 2;
    return y0 + (y0 % zone_height == 0 ? half : zone_height - half);
}

struct lse_channel_sums {
    double r;
    double g;
    double b;
};

struct lse_window_sums_pass {
    const lse_rgb *grid;  // the sample grid, width cells a row
    uint32_t width;
    const uint16_t *x0;  // each window's first column and row
    const uint16_t *y0;
    uint32_t windows;
    uint32_t zone_width;  // every window's columns and rows, at least 1
    uint32_t zone_height;
    lse_channel_sums *out;  // one per window
};

void lse_window_sums_plain(const lse_window_sums_pass &p);
void lse_window_sums_fast(const lse_window_sums_pass &p);

// The form the kernels run.
extern zo::kernel::family<decltype(&lse_window_sums_plain)> lse_sum_windows;
