// The colour variation's samples of one candidate light source, cell by
// cell: the plain reference, which re-shades whole grids first and then
// takes the samples.
#include <algorithm>

#include "analysis/atbx_lse_samples.h"

namespace {

// value x S x candidate / applied; no value where the ISP's gain is 0.
float reshade(uint8_t value, float scale, float candidate, uint16_t applied) {
    return applied == 0 ? 0.0f : float(value) * scale * candidate / float(applied);
}

}  // namespace

// The plain form reads the cells: it splits no planes.
const float *lse_sample_planes_plain(const lse_sample_exposure &, size_t, float *) {
    return nullptr;
}

void lse_take_samples_plain(const lse_samples_pass &p) {
    for (uint32_t e = 0; e < p.exposure_count; ++e) {
        const lse_sample_exposure &x = p.exposures[e];
        if (!x.cells) continue;
        lse_rgb *out = p.reshaded[e];
        for (size_t c = 0; c < p.cells; ++c) {
            const rgbs_cell &cell = x.cells[c];
            // A gain times a power of two is exact.
            const auto gain = [&](const uint16_t *t) { return float(t[c]) * p.unit; };
            out[c] = {reshade(cell.r, x.scale, gain(p.t_r), x.r[c]),
                      0.5f * (reshade(cell.gr, x.scale, gain(p.t_gr), x.gr[c]) +
                              reshade(cell.gb, x.scale, gain(p.t_gb), x.gb[c])),
                      reshade(cell.b, x.scale, gain(p.t_b), x.b[c])};
        }
    }
    std::fill_n(p.sample_grid, p.cells, lse_rgb{0.0f, 0.0f, 0.0f});
    double chains[3][lse_sum_chains] = {};
    int32_t count = 0;
    for (size_t c = 0; c < p.cells; ++c) {
        p.sample_index[c] = count - 1;
        for (uint32_t e = p.exposure_count; e-- > 0;) {
            const lse_sample_exposure &x = p.exposures[e];
            if (!x.cells) continue;
            const rgbs_cell &cell = x.cells[c];
            if (std::max(cell.gr, cell.r) >= lse_cell_limit ||
                std::max(cell.b, cell.gb) >= lse_cell_limit || cell.saturation != 0)
                continue;
            const lse_rgb &q = p.reshaded[e][c];
            if (!(std::min(q.r, q.b) > lse_min_value && q.g > lse_min_value)) continue;
            const lse_rgb s{q.r * x.ratio, q.g * x.ratio, q.b * x.ratio};
            if (!lse_sample_finite(s)) continue;
            p.sample_grid[c] = s;
            chains[0][c % lse_sum_chains] += s.r;
            chains[1][c % lse_sum_chains] += s.g;
            chains[2][c % lse_sum_chains] += s.b;
            p.samples.rg[count] = s.r / s.g;
            p.samples.bg[count] = s.b / s.g;
            p.sample_index[c] = count;
            p.sample_weights[count] = lse_sample_weight(lse_highlight_terms_of(cell), s.g);
            ++count;
            break;
        }
    }
    for (int k = 0; k < 3; ++k) p.sums[k] += zo::join_chains(chains[k]);
}
