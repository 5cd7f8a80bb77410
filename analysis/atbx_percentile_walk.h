// The percentile walk over a histogram's bins: for each of the slot's
// fractions the fractional bin position where the running count reaches that
// share of `total`, and the mean bin. The plain reference walks bin by bin;
// the fast form skips runs of bins that cannot hold the next target and sums
// the mean apart. Both give the same bits; analyze_histogram runs the one the
// kernel dispatch selects.
#pragma once

#include <stdint.h>

#include "analysis/percentile_registry.h"
#include "toolkit/kernel_dispatch.h"

// The running count a fraction of `total` asks for: the float product,
// truncated; a negative or NaN product asks for 0.
inline uint64_t atbx_percentile_target(float fraction, uint32_t total) {
    const float p = fraction * float(total);
    if (!(p > 0.0f)) return 0;
    return p >= 1.8e19f ? UINT64_MAX : uint64_t(p);
}

// The position of a target reached in bin i of count h after `below`. An
// empty bin can only be reached by a target of 0 with every bin so far
// empty: the position is its start, not 0 / 0.
inline float atbx_percentile_position(uint32_t i, uint32_t h, uint64_t target, uint64_t below) {
    return h ? float(i) + float(target - below) / float(h) : float(i);
}

// fractions: how many of the slot's fractions to place (0 without slot or
// output); bins is not NULL.
void atbx_percentile_walk_plain(const percentile_registry_slot *slot, uint32_t fractions,
                                const uint32_t *bins, uint32_t total, uint32_t bin_count,
                                float *percentiles, float *mean);
void atbx_percentile_walk_fast(const percentile_registry_slot *slot, uint32_t fractions,
                               const uint32_t *bins, uint32_t total, uint32_t bin_count,
                               float *percentiles, float *mean);

// The form the kernels run.
extern zo::kernel::family<decltype(&atbx_percentile_walk_plain)> atbx_percentile_walk;
