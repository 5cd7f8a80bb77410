// The colour variation's spread of every window: its samples (the runs of
// consecutive samples of its rows), the sum of their weights and their
// covariance around the window's chromaticity. The sums have no order of
// their own: each row's run of n samples adds in lse_spread_chains chains,
// sample j of the run to chain j mod 8 while a whole eight remain from j on
// and each of the last n mod 8 samples to the last chains (chain j - n + 8),
// and the chains join pairwise at the end. So the fast form adds a run's
// samples eight lanes at a time in place, its last few by one step that
// ends on the run's last sample, with the plain form's additions. Where two
// NaNs meet, which one an addition keeps is the compiler's choice of
// operands, so a window whose sums end in NaN (never one of the analysis's,
// whose samples are finite) is measured again by the plain form.
#pragma once

#include <cstdint>

#include "analysis/atbx_lse_state.h"
#include "toolkit/chain_sums.h"
#include "toolkit/kernel_dispatch.h"

inline constexpr uint32_t lse_spread_chains = zo::chain_count;

// The chain of sample j of a row's run of n samples.
inline uint32_t lse_spread_chain(int32_t j, int32_t n) {
    const int32_t whole = n - n % int32_t{lse_spread_chains};
    return uint32_t(j < whole ? j % int32_t{lse_spread_chains}
                              : j - n + int32_t{lse_spread_chains});
}

struct lse_window_spread {
    uint32_t count;  // samples in the window
    float weight_sum;
    covariance_2x2 covariance;
};

struct lse_window_spread_pass {
    const float *samples_rg;  // each sample's R/G and B/G
    const float *samples_bg;
    const float *sample_weights;
    const int32_t *sample_index;  // the last sample at or before each cell
    uint32_t width;               // of the grid
    const uint16_t *x0;           // each window's first column and row
    const uint16_t *y0;
    uint32_t windows;
    uint32_t zone_width;  // every window's columns and rows, at least 1
    uint32_t zone_height;
    const polygon_vertex *means;  // one per window
    lse_window_spread *out;       // one per window
};

void lse_window_spread_plain(const lse_window_spread_pass &p);
// The plain form of window b alone.
lse_window_spread lse_window_spread_plain_of(const lse_window_spread_pass &p, uint32_t b);
void lse_window_spread_fast(const lse_window_spread_pass &p);

// The form the kernels run.
extern zo::kernel::family<decltype(&lse_window_spread_plain)> lse_spread_windows;
