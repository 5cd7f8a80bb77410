// Each window's sums cell by cell, the plain reference of its family.
#include "analysis/atbx_lse_window_sums.h"

void lse_window_sums_plain(const lse_window_sums_pass &p) {
    for (uint32_t b = 0; b < p.windows; ++b) {
        const uint32_t x0 = p.x0[b], y0 = p.y0[b];
        const uint32_t x1 = x0 + p.zone_width - 1, y1 = y0 + p.zone_height - 1;
        const uint32_t middle = lse_window_half_row(y0, p.zone_height);
        double sums[3] = {0.0, 0.0, 0.0};
        const auto half = [&](uint32_t x, uint32_t from, uint32_t to, double(&out)[3]) {
            for (uint32_t row = from; row < to; ++row) {
                const lse_rgb &c = p.grid[size_t{row} * p.width + x];
                out[0] += c.r;
                out[1] += c.g;
                out[2] += c.b;
            }
        };
        for (uint32_t x = x0; x <= x1; ++x) {
            // Each column's halves are summed from zero and joined before they reach the window's
            // sums, columns left to right. Floating-point rounding depends on this grouping, so
            // regrouping the additions can change the last bits of the result.
            double top[3] = {0.0, 0.0, 0.0}, bottom[3] = {0.0, 0.0, 0.0};
            half(x, y0, middle, top);
            // The end row is exclusive, hence y1 + 1; both halves meet at middle, so no row counts
            // twice.
            half(x, middle, y1 + 1, bottom);
            for (int k = 0; k < 3; ++k) sums[k] += top[k] + bottom[k];
        }
        p.out[b] = {sums[0], sums[1], sums[2]};
    }
}
