// Local contrast: levels that many cells share but few edges cross are flat
// areas of the scene; the curve is steepened there (and flattened at the
// levels full of detail) by a gain drawn from the level histogram of the
// cells as the curve renders them.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "adaptation/gtm_cells_kernel.h"
#include "adaptation/gtm_local_contrast_kernel.h"
#include "adaptation/gtm_numeric.h"
#include "adaptation/gtm_steps.h"
#include "toolkit/kernel_dispatch.h"

namespace zo {

namespace {

constexpr float table_top = static_cast<float>(gtm_table_top);
constexpr int32_t levels = gtm_levels;

// The sum of n ratios: ratio k goes into running sum k mod 8, and the eight
// are joined pairwise, an order of addition that runs in lanes.
[[gnu::noinline]] float sum_of_ratios(const float *ratio, uint32_t n) {
    constexpr uint32_t runs = 8;
    // The running sums in two registers of four, in a function of its own:
    // inlined, the compiler put off joining them past the next call and kept
    // half of them in memory, every step waiting on its own store.
    typedef float lanes __attribute__((vector_size(16)));
    lanes low{}, high{};
    uint32_t k = 0;
    for (; k + runs <= n; k += runs) {
        lanes a, b;
        std::memcpy(&a, ratio + k, sizeof a);
        std::memcpy(&b, ratio + k + runs / 2, sizeof b);
        low += a;
        high += b;
    }
    std::array<float, runs> sums;
    std::memcpy(sums.data(), &low, sizeof low);
    std::memcpy(sums.data() + runs / 2, &high, sizeof high);
    for (uint32_t c = 0; k + c < n; ++c) sums[c] += ratio[k + c];
    std::array<float, runs / 2> pairs;
    for (uint32_t c = 0; c < runs / 2; ++c) pairs[c] = sums[c] + sums[c + runs / 2];
    return (pairs[0] + pairs[2]) + (pairs[1] + pairs[3]);
}

// The detail ratios of the levels, box-smoothed, less their mean share; false
// when none stands out.
bool detail_ratios(gtm_state *g, int32_t cells) {
    float *ratio = g->detail;
    // The ratios first, in lanes; their sum after them.
    gtm_detail_ratios(g->level_counts, g->level_gradients, ratio);
    const float sum = sum_of_ratios(ratio, gtm_table_top);
    // The top level is never measured on its own: it continues its neighbour.
    ratio[gtm_table_top] = ratio[gtm_table_top - 1];
    float *smoothed = g->level_counts;
    gtm_box_smooth(ratio, smoothed);
    const float mean = sum / static_cast<float>(cells);
    for (uint32_t k = 0; k < gtm_table_top; ++k) smoothed[k] = std::max(smoothed[k] - mean, 0.0f);
    return gtm_any_at_least(smoothed, gtm_table_top, 1e-4f);
}

}  // namespace

void gtm_detail_ratios_plain(const float *counts, const float *gradients, float *ratio) {
    for (uint32_t k = 0; k < gtm_table_top; ++k)
        ratio[k] = std::min(counts[k], 100.0f) / std::max(gradients[k], 2.0f) * 0.0625f;
}

void gtm_local_gain_plain(const float *detail, float strength, float *gain) {
    gain[0] = 1.0f;
    for (uint32_t i = 1; i < gtm_table_top; ++i) {
        const float at = static_cast<float>(i);
        gain[i] = 1.0f + (0.5f - gtm_entry_levels[i]) * detail[i - 1] * strength * table_top / at;
    }
    gain[gtm_table_top] = 1.0f;
}

const std::array<float, gtm_kernel_taps> gtm_smoothing_kernel = [] {
    std::array<float, gtm_kernel_taps> k{};
    const double pi = std::acos(-1.0);
    for (uint32_t j = 0; j < gtm_kernel_taps; ++j) {
        const double d = static_cast<double>(j) - 59.5;
        k[j] = static_cast<float>(std::exp(-d * d / 200.0) / (200.0 * pi));
    }
    return k;
}();

// Defined after the kernel in this file, so that it is built from it.
const std::array<float, gtm_kernel_taps *gtm_kernel_lanes> gtm_smoothing_kernel_lanes = [] {
    std::array<float, gtm_kernel_taps * gtm_kernel_lanes> k{};
    for (size_t j = 0; j < k.size(); ++j) k[j] = gtm_smoothing_kernel[j / gtm_kernel_lanes];
    return k;
}();

void gtm_level_histograms_plain(const float *values, const float *gradients, int32_t count,
                                float share, float *counts, float *sums) {
    std::fill_n(counts, gtm_table_size, 0.0f);
    std::fill_n(sums, gtm_table_size, 0.0f);
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t bin = gtm_position(table_top * values[i], gtm_table_top);
        counts[bin] += share;
        sums[bin] += gradients[i] * share;
    }
}

void gtm_cell_sum_counts_plain(const rgbs_cell *cells, int32_t count, uint32_t *cells_at) {
    std::fill_n(cells_at, gtm_cell_sums, 0u);
    for (int32_t i = 0; i < count; ++i) ++cells_at[gtm_cell_top(cells[i])];
}

void gtm_level_counts_plain(const float *values, int32_t count, float share, float *counts) {
    std::fill_n(counts, gtm_table_size, 0.0f);
    for (int32_t i = 0; i < count; ++i)
        counts[gtm_position(table_top * values[i], gtm_table_top)] += share;
}

void gtm_apply_local_gain_plain(float *lut, const float *gain) {
    lut[0] *= gain[0];
    for (uint32_t i = 1; i < gtm_table_top; ++i) {
        const float y = gtm_clamp(static_cast<float>(i) * lut[i], 0.0f, table_top);
        lut[i] *= gtm_table_at(gain, gtm_table_size, y);
    }
}

void gtm_cell_gradients_plain(const float *v, int32_t width, int32_t height, float *out) {
    for (int32_t row = 0; row < height; ++row) {
        for (int32_t col = 0; col < width; ++col) {
            const float centre = v[row * width + col];
            float gradient = 0.0f;
            for (int32_t dr = -1; dr <= 1; ++dr) {
                for (int32_t dc = -1; dc <= 1; ++dc) {
                    if (dr == 0 && dc == 0) continue;
                    const int32_t r = std::clamp(row + dr, 0, height - 1);
                    const int32_t c = std::clamp(col + dc, 0, width - 1);
                    gradient += std::fabs(centre - v[r * width + c]);
                }
            }
            out[row * width + col] = gradient;
        }
    }
}

void gtm_box_smooth_plain(const float *in, float *out) {
    for (int32_t k = 0; k < levels; ++k) {
        float box = 0.0f;
        for (int32_t j = k - gtm_box_before; j <= k + gtm_box_after; ++j)
            box += in[gtm_reflect_level(j)];
        out[k] = box / static_cast<float>(gtm_box_width);
    }
}

void gtm_detail_curve_plain(const float *in, float *window, float *out) {
    for (int32_t j = 0; j < static_cast<int32_t>(gtm_kernel_taps); ++j)
        window[j] = in[gtm_reflect_level(j - gtm_kernel_half)];
    uint32_t oldest = 0;
    for (int32_t i = 0; i < levels; ++i) {
        float sum = 0.0f;
        for (uint32_t j = 0; j < gtm_kernel_taps; ++j)
            sum += gtm_smoothing_kernel[j] * window[(oldest + j) % gtm_kernel_taps];
        out[i] = sum;
        window[oldest] = in[gtm_reflect_level(i + gtm_kernel_half)];
        oldest = (oldest + 1) % gtm_kernel_taps;
    }
}

bool gtm_renders_by_sum_plain(int32_t) {
    return false;
}

bool gtm_cells_rendered_by_sum(const gtm_grid &grid) {
    return gtm_renders_by_sum(grid.size());
}

void gtm_level_shares_plain(const gtm_level_shares_pass &p) {
    const int32_t n = p.width * p.height;
    if (p.from_grid)
        gtm_rendered_cells_plain(p.cells, n, p.black, p.span, p.lut, p.values);
    else
        gtm_mapped_cells_plain(p.values, n, p.lut);
    const float share = 1.0f / static_cast<float>(n);
    gtm_cell_gradients_plain(p.values, p.width, p.height, p.gradients);
    gtm_level_histograms_plain(p.values, p.gradients, n, share, p.counts, p.sums);
}

void gtm_local_contrast(gtm_state *g, const gtm_frame_view &view, const gtm_frame_values &v) {
    const gtm_grid &grid = view.grid;
    std::span<float, gtm_table_size> lut(g->working_lut);
    std::array<float, gtm_cell_sums> by_sum;
    // A single exposure's cells, the gamma estimate's normalised levels of
    // the grid, have their level from their largest channel sum alone, as
    // have the cells the histogram's gamma left unvalued.
    const bool levels_by_sum = v.gamma_from_histogram || view.exposures != 2;
    gtm_level_shares({grid.cells, grid.width, grid.height, v.black, v.span, lut.data(),
                      v.gamma_from_histogram, levels_by_sum, g->cell_values, by_sum.data(),
                      g->cell_gradients, g->level_counts, g->level_gradients});
    if (!detail_ratios(g, grid.size())) return;
    gtm_detail_curve(g->level_counts, g->delay_line, g->detail);
    gtm_local_gain(g->detail, g->config.local_contrast_strength, g->local_gain);
    gtm_apply_local_gain(lut.data(), g->local_gain);
}

}  // namespace zo
