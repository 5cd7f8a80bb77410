// The colour variation's samples of one candidate light source: every
// exposure's cells re-shaded with the candidate's tables in place of the
// ISP's, one sample per usable cell from the longest exposure that gives one,
// and the grid's channel sums. The plain form re-shades whole grids first and
// then takes the samples; the fast one does both a chunk of cells at a time
// with the same operations in their order.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "analysis/atbx_lse_state.h"

inline constexpr uint8_t lse_cell_limit = 229;  // a byte at or above it is near saturation
inline constexpr float lse_min_value = 0.5f;

inline float lse_highlight_factor(float v) {
    return v >= 192.0f ? 1.0f + 3.0f * (v - 191.0f) / 38.0f : 1.0f;
}

// Only finite samples enter the sample grid and the sums: the window sums'
// fast and plain forms agree bit for bit on finite values, but a NaN's bits
// would follow the order in which each form's additions take their operands.
inline bool lse_sample_finite(const lse_rgb &s) {
    return std::isfinite(s.r) && std::isfinite(s.g) && std::isfinite(s.b);
}

// A sample's weight: more for brighter cells, less for cells whose channels
// near the top of the range differ.
inline float lse_sample_weight(const rgbs_cell &c, float g) {
    float w = std::max(1.0f, g * g / 1024.0f);
    if (uint32_t{c.gr} + c.gb > 382) {
        const float a = float(int32_t((float(c.gr) + float(c.gb)) / 2.0f + 0.5f));
        const float m = float(std::max(c.r, c.b));
        const float hi = lse_highlight_factor(std::max(a, m));
        const float lo = lse_highlight_factor(std::min(a, m));
        w = w * (1.0f + (hi - lo) / hi) * lo * lo;
    }
    return w;
}

// One exposure as the re-shading reads it; cells is NULL for an exposure
// that gives no samples.
struct lse_sample_exposure {
    const rgbs_cell *cells;
    const uint16_t *r, *gr, *gb, *b;  // the tables the ISP applied
    float scale;                      // 2^(f + 1) of those tables
    float ratio;                      // brings the exposure to the longest one's level
    // The fast form's planes of the cells (red, Gr, Gb, blue, and 1 where no
    // channel is near saturation), cells bytes each, split once for every
    // candidate; the plain form reads the cells.
    const uint8_t *planes;
};

struct lse_samples_pass {
    const lse_sample_exposure *exposures;
    uint32_t exposure_count;
    size_t cells;
    const float *t_r, *t_gr, *t_gb, *t_b;  // the candidate's gains, 1.0 = 1.0
    lse_rgb *const *reshaded;              // the plain form's grid per exposure
    lse_rgb *sample_grid;                  // each cell's sample, 0 without one
    polygon_vertex *samples;               // R/G, B/G, 0, in cell order
    int32_t *sample_index;                 // the last sample at or before each cell
    float *sample_weights;
    double *sums;  // three, added to in cell order
};

// The five planes of an exposure's cells, into 5 x cells bytes.
void lse_split_sample_planes(const rgbs_cell *cells, size_t count, uint8_t *planes);

void lse_take_samples_plain(const lse_samples_pass &p);
void lse_take_samples_fast(const lse_samples_pass &p);
