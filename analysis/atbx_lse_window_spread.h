// The colour variation's spread of every window: its samples (the runs of
// consecutive samples of its rows), the sum of their weights and their
// covariance around the window's chromaticity. The plain form gathers each
// window's samples into a list and sums it in two passes; the fast one reads
// the runs in place in one pass, four windows at once, each sum with its
// additions in the same order. Where two NaNs meet, which one an addition
// keeps is the compiler's choice of operands, so a window whose sums end in
// NaN (never one of the analysis's, whose samples are finite) is measured
// again by the plain form.
#pragma once

#include <cstdint>

#include "analysis/atbx_lse_state.h"

struct lse_window_spread {
    uint32_t count;  // samples in the window
    float weight_sum;
    covariance_2x2 covariance;
};

struct lse_window_spread_pass {
    const polygon_vertex *samples;
    const float *sample_weights;
    const int32_t *sample_index;  // the last sample at or before each cell
    uint32_t width;               // of the grid
    const uint16_t *x0;           // each window's first column and row
    const uint16_t *y0;
    uint32_t windows;
    uint32_t zone_width;  // every window's columns and rows, at least 1
    uint32_t zone_height;
    const polygon_vertex *means;  // one per window
    polygon_vertex *gathered;     // the plain form's list and its weights
    float *gathered_weights;
    lse_window_spread *out;  // one per window
};

void lse_window_spread_plain(const lse_window_spread_pass &p);
// The plain form of window b alone.
lse_window_spread lse_window_spread_plain_of(const lse_window_spread_pass &p, uint32_t b);
void lse_window_spread_fast(const lse_window_spread_pass &p);
