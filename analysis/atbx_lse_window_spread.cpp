// The spread of each window's samples sample by sample, the plain reference
// of its family.
#include "analysis/atbx_lse_window_spread.h"

// The weights are only summed: the covariance counts every sample equally, around the mean the
// caller gives.
lse_window_spread lse_window_spread_plain_of(const lse_window_spread_pass &p, uint32_t b) {
    float w[lse_spread_chains] = {}, xx[lse_spread_chains] = {}, xy[lse_spread_chains] = {},
          yy[lse_spread_chains] = {};
    uint32_t count = 0;
    const polygon_vertex m = p.means[b];
    const uint32_t x0 = p.x0[b], y0 = p.y0[b];
    const uint32_t x1 = x0 + p.zone_width - 1, y1 = y0 + p.zone_height - 1;
    for (uint32_t row = y0; row <= y1; ++row) {
        const size_t first = size_t{row} * p.width + x0, last = size_t{row} * p.width + x1;
        // The index follows grid order, so the cell before may be the previous grid row's last;
        // cell 0 has none. With 4 there and 9 at the row's last cell, the run is samples 5 to 9;
        // equal entries leave it empty.
        const int32_t from = (first == 0 ? -1 : p.sample_index[first - 1]) + 1;
        const int32_t to = p.sample_index[last];
        for (int32_t s = from; s <= to; ++s, ++count) {
            // In a run of 11, samples 8 to 10 go to chains 5 to 7.
            const uint32_t k = lse_spread_chain(s - from, to - from + 1);
            const float dx = p.samples_rg[s] - m.x, dy = p.samples_bg[s] - m.y;
            w[k] += p.sample_weights[s];
            xx[k] += dx * dx;
            xy[k] += dx * dy;
            yy[k] += dy * dy;
        }
    }
    // With no sample or one, a scale of 1 keeps the divisor from being -1 or 0.
    const float scale = count > 1 ? 1.0f / float(int32_t(count) - 1) : 1.0f;
    const float sxy = scale * zo::join_chains(xy);
    return {count,
            zo::join_chains(w),
            {scale * zo::join_chains(xx), sxy, sxy, scale * zo::join_chains(yy)}};
}

void lse_window_spread_plain(const lse_window_spread_pass &p) {
    for (uint32_t b = 0; b < p.windows; ++b) p.out[b] = lse_window_spread_plain_of(p, b);
}
