// The colour variation's window sums: each window's samples summed per
// channel in doubles, column by column (each column's cells top to bottom,
// then the columns left to right). The plain window-by-window form and a
// fast one with the same sums, bit for bit on finite samples (the only ones
// the sample pass lets into the grid).
#pragma once

#include <cstdint>

#include "analysis/atbx_lse_state.h"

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
