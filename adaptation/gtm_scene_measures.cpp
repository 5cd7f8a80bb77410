// Measures of the grid and the histogram that the white search and the WDR
// hand-over share: pseudo-luma means, saturation, the power-moment ratio.
#include <algorithm>
#include <cmath>

#include "adaptation/gtm_numeric.h"
#include "adaptation/gtm_power_kernel.h"
#include "adaptation/gtm_saturation_kernel.h"
#include "adaptation/gtm_steps.h"
#include "toolkit/kernel_dispatch.h"

namespace zo {

// Averages a clamped power of each cell's level, with red weighted twice against the mean of the
// two greens. For gr = 100, gb = 200, r = 75 and shift 8, the luma is (150 + 150) / 3 / 256 =
// 0.39.
float gtm_pseudoluma(const gtm_grid &grid, uint32_t shift, float offset, float scale, float power) {
    if (grid.empty()) return 0.0f;
    // A scale that is no span reads every cell above the offset as white.
    if (!(scale >= gtm_min_span)) scale = gtm_min_span;
    const float unit = std::ldexp(1.0f, -static_cast<int>(std::min(shift, 31u)));
    double sum = 0.0;
    for (int32_t i = 0; i < grid.size(); ++i) {
        const rgbs_cell &c = grid.cells[i];
        const float green = (static_cast<float>(c.gr) + static_cast<float>(c.gb)) / 2.0f;
        const float luma = (green + 2.0f * static_cast<float>(c.r)) / 3.0f * unit;
        // Clamping first keeps the base from going negative, where a fractional power would give
        // NaN.
        sum += std::pow(gtm_clamp((luma - offset) / scale, 0.0f, 1.0f), power);
    }
    return static_cast<float>(sum / grid.size());
}

float gtm_saturation_percentage(const gtm_grid &grid) {
    if (grid.empty()) return 0.0f;
    const uint64_t saturated = gtm_saturation_sum(grid.cells, grid.size());
    // A count of 255 stands for a fully saturated cell: four cells with 255, 255, 0 and 0 give 50.
    // The product is formed in double, so large grids cannot overflow it.
    return static_cast<float>(static_cast<double>(saturated) * 100.0 /
                              (static_cast<double>(grid.width) * 255.0 * grid.height));
}

}  // namespace zo

extern "C" {

float get_closeness_to_target_coeff(float a, float b, float k) {
    return std::min(1.0f, std::max(0.0f, b - a) * k);
}

float get_average_pseudoluma_msb(const rgbs_grid *grid, uint32_t shift, float offset, float scale,
                                 float power) {
    if (!grid) return 0.0f;
    return zo::gtm_pseudoluma(zo::gtm_cell_grid(grid->cells, grid->width, grid->height), shift,
                              offset, scale, power);
}

// Returns (high moment / low moment)^(1 / p1), or 0 when there is too little histogram to measure.
float gamma_restr_from_histo(const uint32_t *bins, uint32_t n, float *out, float p1, float p2) {
    float r = 0.0f;
    if (bins && n >= 2) {
        uint32_t highest = n - 1;
        while (highest > 0 && bins[highest] == 0) --highest;
        // The moments stop short of the highest filled bin, so it must be at least 2 to leave bin
        // 1 in the sum.
        if (highest > 1) {
            double low_moment, high_moment;
            zo::gtm_power_moments(bins, highest, static_cast<double>(n - 1), p1, p2, &low_moment,
                                  &high_moment);
            // A p1 near zero or negative gets a fixed large exponent in place of the division.
            // With n = 5, bins 0, 4, 0, 0, 1, p1 = 1 and p2 = 2, only level 0.25 counts: the
            // moments are 1 and 0.25, so r = 0.25.
            const double outer = p1 <= 1e-4f ? 10000.0 : 1.0 / p1;
            r = static_cast<float>(std::pow(high_moment / std::max(low_moment, 1e-4), outer));
        }
    }
    if (out) *out = r;
    return r;
}

}  // extern "C"
