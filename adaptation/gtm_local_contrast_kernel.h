// The hot loops of local contrast, each as its plain reference and a fast
// form that gives the same bits: the cells' gradients to their neighbours,
// the box smoothing of the level ratios and the detail curve's convolution
// with the smoothing kernel.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "adaptation/gtm_state.h"
#include "toolkit/kernel_dispatch.h"

namespace zo {

inline constexpr int32_t gtm_levels = static_cast<int32_t>(gtm_table_size);
inline constexpr int32_t gtm_kernel_half = static_cast<int32_t>(gtm_kernel_taps / 2);
// The box takes five levels before each and four after it.
inline constexpr int32_t gtm_box_before = 5, gtm_box_after = 4;
inline constexpr int32_t gtm_box_width = gtm_box_before + gtm_box_after + 1;

// A sampled Gaussian of 10 levels standard deviation, left unnormalised.
extern const std::array<float, gtm_kernel_taps> gtm_smoothing_kernel;
// Each of its taps repeated across the widest lanes, so that a tap loads as
// a vector.
inline constexpr int32_t gtm_kernel_lanes = 8;
extern const std::array<float, gtm_kernel_taps * gtm_kernel_lanes> gtm_smoothing_kernel_lanes;

// An index reflected about the ends of the level axis: -1 is 0, 2048 is 2047.
inline int32_t gtm_reflect_level(int32_t k) {
    if (k < 0) return -k - 1;
    if (k >= gtm_levels) return 2 * gtm_levels - k - 1;
    return k;
}

// Per cell of a width x height grid of values, the summed absolute difference
// to its eight neighbours, taken row above to row below and left to right;
// the border's missing neighbours are the nearest cells of the grid.
void gtm_cell_gradients_plain(const float *values, int32_t width, int32_t height, float *out);
void gtm_cell_gradients_fast(const float *values, int32_t width, int32_t height, float *out);

// Per level the share of cells and of their gradients: both cleared, then for
// each cell in order counts[bin] += share and sums[bin] += gradient x share,
// bin the cell's value's position on the table.
void gtm_level_histograms_plain(const float *values, const float *gradients, int32_t count,
                                float share, float *counts, float *sums);
void gtm_level_histograms_fast(const float *values, const float *gradients, int32_t count,
                               float share, float *counts, float *sums);

// The counts alone: counts[bin] += share for each cell.
void gtm_level_counts_plain(const float *values, int32_t count, float share, float *counts);
void gtm_level_counts_fast(const float *values, int32_t count, float share, float *counts);

// The counts of a single exposure's cells as the curve renders them:
// gtm_level_counts over what gtm_rendered_cells gives, the same bits, without
// the cells' own levels. `rendered` receives the levels of the 511 channel
// sums, so that a cell's level is still rendered[gtm_cell_top(cell)].
inline constexpr int32_t gtm_cell_sums = 511;
void gtm_rendered_level_counts_fast(const rgbs_cell *cells, int32_t count, float black, float span,
                                    const float *lut, float share, float *rendered, float *counts);

// The number of cells at each largest channel sum (gtm_cell_top), the 511
// of cells_at set.
void gtm_cell_sum_counts_plain(const rgbs_cell *cells, int32_t count, uint32_t *cells_at);
void gtm_cell_sum_counts_fast(const rgbs_cell *cells, int32_t count, uint32_t *cells_at);

// The form the kernels run.
extern kernel::family<decltype(&gtm_cell_sum_counts_plain)> gtm_cell_sum_counts;

// The curve's entries 1..2046 each times the gain at its own output level,
// clamp(i x entry, 0, 2047), linear between neighbouring gains; entry 0
// times gain 0, entry 2047 kept.
void gtm_apply_local_gain_plain(float *lut, const float *gain);
void gtm_apply_local_gain_fast(float *lut, const float *gain);

// The form the kernels run.
extern kernel::family<decltype(&gtm_apply_local_gain_plain)> gtm_apply_local_gain;

// The detail ratio of levels 0..2046: min(count, 100) / max(gradient
// share, 2) x 0.0625, in that order.
void gtm_detail_ratios_plain(const float *counts, const float *gradients, float *ratio);
void gtm_detail_ratios_fast(const float *counts, const float *gradients, float *ratio);

// The form the kernels run.
extern kernel::family<decltype(&gtm_detail_ratios_plain)> gtm_detail_ratios;

// The local gain of each level from the detail curve: 1 at both ends, and at
// level i of 1..2046 1 + (0.5 - i / 2047) x detail[i - 1] x strength x 2047
// / i, multiplied and divided in that order.
void gtm_local_gain_plain(const float *detail, float strength, float *gain);
void gtm_local_gain_fast(const float *detail, float strength, float *gain);

// The form the kernels run.
extern kernel::family<decltype(&gtm_local_gain_plain)> gtm_local_gain;

// out[k] = the sum of in[reflect(j)] over j = k - 5 .. k + 4, in that order,
// over 10, for the 2048 levels.
void gtm_box_smooth_plain(const float *in, float *out);
void gtm_box_smooth_fast(const float *in, float *out);

// The form the kernels run.
extern kernel::family<decltype(&gtm_box_smooth_plain)> gtm_box_smooth;

// out[i] = the sum over j = 0..119, in that order, of kernel[j] x
// in[reflect(i + j - 60)], for the 2048 levels. The plain form slides its
// window through the delay line, which the fast one does not read.
void gtm_detail_curve_plain(const float *in, float *delay_line, float *out);
void gtm_detail_curve_fast(const float *in, float *out);

// The form the kernels run.
extern kernel::family<decltype(&gtm_detail_curve_plain)> gtm_detail_curve;

// Whether any of the n values is at least `floor`, four at a time.
inline bool gtm_any_at_least(const float *x, uint32_t n, float floor) {
    typedef float lanes __attribute__((vector_size(16)));
    typedef int32_t flags __attribute__((vector_size(16)));
    flags found{};
    uint32_t k = 0;
    for (; k + 4 <= n; k += 4) {
        lanes v;
        std::memcpy(&v, x + k, sizeof v);
        found |= v >= floor;
    }
    bool any = (found[0] | found[1] | found[2] | found[3]) != 0;
    for (; k < n; ++k) any |= x[k] >= floor;
    return any;
}

// Whether the form the kernels run renders a single exposure's cells by their
// largest channel sum (the fast one, on grids of at least as many cells as
// there are sums, gtm_cell_sums), so that the cells' own levels are not needed before the
// local contrast.
bool gtm_renders_by_sum_plain(int32_t cells);
bool gtm_renders_by_sum_fast(int32_t cells);

// The form the kernels run.
extern kernel::family<decltype(&gtm_renders_by_sum_plain)> gtm_renders_by_sum;

// The local contrast's levels of the cells through the curve and, per level,
// the share of cells and of their gradients (gtm_level_histograms).
struct gtm_level_shares_pass {
    const rgbs_cell *cells;
    int32_t width, height;
    float black, span;
    const float *lut;
    // The cells' levels come from the grid through the curve (else they are
    // the values, mapped through it in place).
    bool from_grid;
    // Each cell's level depends on its largest channel sum alone.
    bool by_sum;
    float *values;     // the cells' levels
    float *rendered;   // room for the levels of the 511 channel sums
    float *gradients;  // the cells' gradients
    float *counts, *sums;
};

// The plain form renders or maps every cell, then takes every gradient. The
// fast one renders by channel sum where it can (gtm_renders_by_sum),
// and where no level holds a quarter of the cells it leaves the gradients
// out, their shares reading 0 (a gradient is at most 8, so such a level's
// share of them never reaches the 2 that the detail ratio divides by above).
void gtm_level_shares_plain(const gtm_level_shares_pass &p);
void gtm_level_shares_fast(const gtm_level_shares_pass &p);

// The form the kernels run.
extern kernel::family<decltype(&gtm_level_shares_plain)> gtm_level_shares;

}  // namespace zo
