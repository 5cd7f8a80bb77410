// The gamma that brings the frame's mean brightness, as the curve would render
// it, to the target. Taken from the weighted histogram when the
// tuning asks for it and the frame has one, else from the grid's cells.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "adaptation/gtm_cell_logs.h"
#include "adaptation/gtm_cells_kernel.h"
#include "adaptation/gtm_local_contrast_kernel.h"
#include "adaptation/gtm_numeric.h"
#include "adaptation/gtm_power_kernel.h"
#include "adaptation/gtm_steps.h"
#include "toolkit/kernel_dispatch.h"

namespace zo {

namespace {

constexpr float min_level = 1.0f / 65536.0f;
constexpr uint32_t max_iterations = 8;
constexpr float target_tolerance = 0.001f;
constexpr float display_gamma = 0.45f;

// Moves g until the mean that `mean_at` gives for it meets the target; stops
// early where a step would leave the positive finite gammas. `first_mean` is
// the mean of the starting gamma.
template <typename MeanAt>
float iterate_gamma(float g, float target, MeanAt mean_at, float *first_mean) {
    for (uint32_t pass = 0; pass < max_iterations; ++pass) {
        const float m = mean_at(g);
        if (pass == 0) *first_mean = m;
        if (std::fabs(target - m) <= target_tolerance) break;
        const float step = gtm_log(target) / gtm_log(m);
        const float next = g * step;
        if (!(step > 0.0f) || !std::isfinite(next)) break;
        g = next;
    }
    return g;
}

float knee_of(const gtm_config &c, float mean) {
    return gtm_clamp(c.knee_gain * mean, c.knee_min, c.knee_max);
}

// The sum over i < n of the weighted powers of the levels (no weights: 1).
double sum_of_powers(const float *levels, uint32_t n, float p, const uint32_t *weights) {
    return gtm_power_sum(levels, weights, static_cast<int32_t>(n), p);
}

// `levels` holds the bins' levels, a work area of the histogram's size;
// `logs` their logarithms, which every pass shares, where its `log_room`
// doubles hold them (the passes take them level by level otherwise: the
// same bits).
void gamma_from_histogram(const gtm_config &c, const kvo_histogram &h, float *levels, double *logs,
                          uint32_t log_room, gtm_frame_values *v) {
    const uint32_t n = h.bins;
    const double nd = static_cast<double>(n);
    const int64_t lo = std::llround(static_cast<double>(v->black) * nd + 0.5) - 1;
    const int64_t hi = std::llround(static_cast<double>(v->black + v->span) * nd + 0.5) - 1;
    const uint32_t first = static_cast<uint32_t>(std::clamp<int64_t>(lo, 0, n));
    const uint32_t end = static_cast<uint32_t>(std::clamp<int64_t>(hi, first, n));
    double pixels = 0.0;
    for (uint32_t i = first; i < end; ++i) pixels += h.luma[i];
    const float top = static_cast<float>(n - 1);
    const uint32_t count = end - first;
    for (uint32_t k = 0; k < count; ++k) {
        const float x = std::min(static_cast<float>(first + k) / top * v->change_factor, 1.0f);
        levels[k] = std::max((x - v->black) / v->span, min_level);
    }
    const uint32_t *bins = h.luma + first;
    const auto mean_of = [&](double sum) {
        return static_cast<float>(pixels > 1.0 ? sum / pixels : sum);
    };
    double linear = 0.0;
    for (uint32_t k = 0; k < count; ++k) linear += bins[k] * static_cast<double>(levels[k]);
    v->linear_mean = mean_of(linear);
    const bool logs_kept = count <= log_room;
    if (logs_kept) gtm_level_logs(levels, static_cast<int32_t>(count), logs);
    const auto power_mean = [&](float p) {
        return mean_of(logs_kept
                           ? gtm_log_power_sum(levels, logs, bins, static_cast<int32_t>(count), p)
                           : sum_of_powers(levels, count, p, bins));
    };
    v->power_mean = power_mean(display_gamma);
    float first_mean = 0.0f;
    v->gamma = iterate_gamma(
        v->gamma, v->target, [&](float g) { return power_mean(display_gamma * g); }, &first_mean);
    v->knee = knee_of(c, first_mean);
}

// `levels` is a work area of the cells' size.
void gamma_from_cells(const gtm_config &c, std::span<const float> cells, float *levels,
                      gtm_frame_values *v) {
    const uint32_t n = static_cast<uint32_t>(cells.size());
    const auto mean_of = [&](double sum) {
        return static_cast<float>(sum / static_cast<double>(n));
    };
    double linear;
    const int32_t count = static_cast<int32_t>(n);
    const bool within_unit = gtm_floored_levels(cells.data(), count, min_level, levels, &linear);
    v->linear_mean = mean_of(linear);
    const float s = v->change_factor;
    // Every level is ordinary: where the area holds their logarithms the
    // passes need only those (the same bits as the levels' powers).
    const bool logs_kept = n <= gtm_cell_area_size / sizeof(double);
    // Without an exposure change the passes' levels are the first mean's
    // (cells lie in 0..1), so their logarithms serve it too.
    const bool first_from_logs = logs_kept && s == 1.0f && within_unit;
    if (!first_from_logs) v->power_mean = mean_of(sum_of_powers(levels, n, display_gamma, nullptr));
    double *logs = reinterpret_cast<double *>(levels);
    // Where few levels differ, the area holds each cell's entry and the
    // distinct levels' logarithms after the entries.
    std::array<float, gtm_max_distinct_levels> distinct;
    const auto index = reinterpret_cast<uint16_t *>(levels);
    const size_t index_room = (n * sizeof(uint16_t) + sizeof(double) - 1) / sizeof(double);
    double *distinct_logs = logs + index_room;
    static_assert(gtm_cell_area_size / sizeof(double) * sizeof(uint16_t) +
                      gtm_max_distinct_levels * sizeof(double) + sizeof(double) <=
                  gtm_cell_area_size);
    int32_t distinct_count = 0;
    bool by_index = false;
    if (logs_kept) {
        by_index =
            gtm_cell_logs({cells.data(), cells.size(), s, min_level,
                           std::min<int32_t>(gtm_max_distinct_levels, static_cast<int32_t>(n / 2)),
                           logs, index, distinct.data(), &distinct_count, distinct_logs});
    } else {
        for (uint32_t i = 0; i < n; ++i) levels[i] = gtm_clamp(cells[i] * s, min_level, 1.0f);
    }
    const auto power_mean = [&](float p) {
        if (by_index)
            return mean_of(gtm_indexed_log_power_sum_fast(
                distinct_logs, distinct_count, index, static_cast<int32_t>(n), p, distinct.data()));
        return mean_of(logs_kept
                           ? gtm_log_power_sum(nullptr, logs, nullptr, static_cast<int32_t>(n), p)
                           : sum_of_powers(levels, n, p, nullptr));
    };
    if (first_from_logs) v->power_mean = power_mean(display_gamma);
    float first_mean = 0.0f;
    v->gamma = iterate_gamma(
        v->gamma, v->target, [&](float g) { return power_mean(display_gamma * g); }, &first_mean);
    v->knee = knee_of(c, first_mean);
}

// One exposure's cell values depend on their largest channel sum alone, so
// the means over the cells are means over the channel sums that some cell
// has, each sum's level weighted by its count of cells (whole numbers): the
// same mathematics at a ninth of the powers on an 80 x 60 grid. The sums'
// levels go in rising order of the channel sum, term k into running sum
// k mod 8 as every power sum does; the linear sum adds them in that order.
void gamma_from_cell_sums(const gtm_config &c, const gtm_grid &grid, gtm_frame_values *v) {
    std::array<uint32_t, gtm_cell_sums> cells_at;
    gtm_cell_sum_counts(grid.cells, grid.size(), cells_at.data());
    std::array<float, gtm_cell_sums> levels, scaled;
    std::array<uint32_t, gtm_cell_sums> weights;
    std::array<double, gtm_cell_sums> logs;
    int32_t n = 0;
    double linear = 0.0;
    const float s = v->change_factor;
    for (int32_t t = 0; t < gtm_cell_sums; ++t) {
        if (cells_at[t] == 0) continue;
        // The level every cell of this sum was given, at least the smallest.
        levels[n] = std::max(gtm_normalised_level(t, v->black, v->span), min_level);
        scaled[n] = gtm_clamp(levels[n] * s, min_level, 1.0f);
        weights[n] = cells_at[t];
        linear += static_cast<double>(weights[n]) * static_cast<double>(levels[n]);
        ++n;
    }
    const auto mean_of = [&](double sum) {
        return static_cast<float>(sum / static_cast<double>(grid.size()));
    };
    v->linear_mean = mean_of(linear);
    gtm_level_logs(scaled.data(), n, logs.data());
    const auto power_mean = [&](float p) {
        return mean_of(gtm_log_power_sum(scaled.data(), logs.data(), weights.data(), n, p));
    };
    // Levels lie in 0..1: without an exposure change they are the passes'.
    v->power_mean = s == 1.0f ? power_mean(display_gamma)
                              : mean_of(sum_of_powers(levels.data(), static_cast<uint32_t>(n),
                                                      display_gamma, weights.data()));
    float first_mean = 0.0f;
    v->gamma = iterate_gamma(
        v->gamma, v->target, [&](float g) { return power_mean(display_gamma * g); }, &first_mean);
    v->knee = knee_of(c, first_mean);
}

// Exposure 0 carries the most significant byte of each 16-bit channel, the
// default exposure the least significant one.
void split_byte_cells(gtm_state *g, const gtm_grid &msb, const gtm_grid &lsb, float black,
                      float span) {
    for (int32_t i = 0; i < msb.size(); ++i) {
        const rgbs_cell &h = msb.cells[i], &l = lsb.cells[i];
        const uint32_t r = 256u * h.r + l.r, b = 256u * h.b + l.b;
        const uint32_t gr = (256u * h.gr + l.gr + 256u * h.gb + l.gb) / 2u;
        const float top = static_cast<float>(std::max({gr, b, r}));
        g->cell_values[i] = gtm_normalised(top / 65535.0f, black, span);
    }
}

// Long over short total exposure; 1 where either is unknown.
float exposure_ratio(const gtm_frame_view &view) {
    if (view.exposures != 2) return 1.0f;
    const uint32_t t0 = view.frame->total_exposure(0);
    const uint32_t t1 = view.frame->total_exposure(1);
    if (t0 == 0 || t1 == 0) return 1.0f;
    return static_cast<float>(t1) / static_cast<float>(t0);
}

}  // namespace

void gtm_single_exposure_cells(gtm_state *g, const gtm_grid &grid, float black, float span) {
    gtm_normalised_cells(grid.cells, grid.size(), black, span, g->cell_values);
}

void gtm_estimate_gamma(gtm_state *g, const gtm_frame_view &view, gtm_frame_values *v) {
    const gtm_config &c = g->config;
    v->exposure_ratio = exposure_ratio(view);
    if (c.histogram_gamma_on && view.weighted) {
        v->gamma_from_histogram = true;
        // The cells' values are taken again by local contrast: their area is
        // free until then.
        gamma_from_histogram(c, *view.weighted, g->cell_gradients,
                             reinterpret_cast<double *>(g->cell_values),
                             gtm_cell_area_size / sizeof(double), v);
        return;
    }
    const bool two_exposure = view.exposures == 2 && gtm_two_exposure_mode(view);
    if (two_exposure && !c.highlight_extension_off) gtm_white_search(g, view, v);
    if (!c.highlight_extension_off) {
        // A weight that reaches the whole divisor would turn the target over.
        const float divisor = 1.0f - 0.25f * c.extension_target_weight * (1.0f - v->white_search);
        if (divisor > 1e-4f) v->target /= divisor;
    }
    if (view.exposures != 2) {
        // Local contrast reads the cells' own values later, where it does not
        // render them from the grid.
        if (!gtm_cells_rendered_by_sum(view.grid))
            gtm_single_exposure_cells(g, view.grid, v->black, v->span);
        gamma_from_cell_sums(c, view.grid, v);
        return;
    }
    // The short exposure scaled to the long one's, each channel the larger of
    // the two, in the short exposure's range.
    if (two_exposure)
        gtm_two_exposure_cells(view.grid0.cells, view.grid.cells, view.grid0.size(),
                               v->exposure_ratio, v->black, v->span, g->cell_values);
    else
        split_byte_cells(g, view.grid0, view.grid, v->black, v->span);
    gamma_from_cells(c, {g->cell_values, static_cast<size_t>(view.grid.size())}, g->cell_gradients,
                     v);
}

}  // namespace zo
