// The logarithms of the grid gamma's levels, clamp(cell x s, min_level, 1),
// for its power means. The plain reference takes every cell's in order; the
// fast form, where at most `most` levels differ, holds the distinct levels
// (in order of first appearance), each cell's entry among them and the
// distinct levels' logarithms instead, and otherwise takes the plain form.
// gtm_indexed_log_power_sum_fast over what the fast form holds gives
// gtm_log_power_sum over the plain form's logarithms, bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "toolkit/kernel_dispatch.h"

namespace zo {

// Where the fast form holds the levels by entry: at most this many, and at
// most half the cells.
inline constexpr int32_t gtm_max_distinct_levels = 2048;

struct gtm_cell_logs_pass {
    const float *cells;
    size_t count;
    float s;          // the exposure change
    float min_level;  // the levels' floor
    int32_t most;     // the most distinct levels the fast form holds
    double *logs;     // count logarithms (plain form)
    // The fast form's: each cell's entry, the distinct levels (most), their
    // number and their logarithms.
    uint16_t *index;
    float *distinct;
    int32_t *distinct_count;
    double *distinct_logs;
};

// True where the form held the levels by entry, false where it wrote every
// cell's logarithm.
bool gtm_cell_logs_plain(const gtm_cell_logs_pass &p);
bool gtm_cell_logs_fast(const gtm_cell_logs_pass &p);

// The form the kernels run.
extern kernel::family<decltype(&gtm_cell_logs_plain)> gtm_cell_logs;

}  // namespace zo
