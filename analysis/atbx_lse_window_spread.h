// The colour variation's spread of one window: its samples (the runs of
// consecutive samples of its rows), the sum of their weights and their
// covariance around the window's chromaticity. The plain form gathers the
// samples into a list and sums it in two passes; the fast one reads the runs
// in place in one pass, each sum with its additions in the same order.
#pragma once

#include <cstdint>

#include "analysis/atbx_lse_state.h"

struct lse_window_spread_pass {
    const polygon_vertex *samples;
    const float *sample_weights;
    const int32_t *sample_index;  // the last sample at or before each cell
    uint32_t width;               // of the grid
    uint32_t x0, y0, x1, y1;      // the window, inclusive
    polygon_vertex mean;
    polygon_vertex *gathered;  // the plain form's list and its weights
    float *gathered_weights;
};

struct lse_window_spread {
    uint32_t count;  // samples in the window
    float weight_sum;
    covariance_2x2 covariance;
};

lse_window_spread lse_window_spread_plain(const lse_window_spread_pass &p);
lse_window_spread lse_window_spread_fast(const lse_window_spread_pass &p);
