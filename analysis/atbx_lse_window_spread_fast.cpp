// One window's spread in one pass over its rows' runs of samples, read in
// place: the weight sum and the three covariance sums are four chains of
// additions that no longer wait on each other or on a copy, each in the
// order of the plain form's list.
#include "analysis/atbx_lse_window_spread.h"
#include "toolkit/kernel_dispatch.h"

namespace {

ZO_KVO_KERNEL_BODY lse_window_spread spread_body(const lse_window_spread_pass &p) {
    uint32_t count = 0;
    float w = 0.0f, xx = 0.0f, xy = 0.0f, yy = 0.0f;
    const float mx = p.mean.x, my = p.mean.y;
    for (uint32_t row = p.y0; row <= p.y1; ++row) {
        const size_t first = size_t{row} * p.width + p.x0, last = size_t{row} * p.width + p.x1;
        const int32_t from = (first == 0 ? -1 : p.sample_index[first - 1]) + 1;
        const int32_t to = p.sample_index[last];
        for (int32_t s = from; s <= to; ++s, ++count) {
            w += p.sample_weights[s];
            const float dx = p.samples[s].x - mx, dy = p.samples[s].y - my;
            xx += 1.0f * (dx * dx);
            xy += 1.0f * (dx * dy);
            yy += 1.0f * (dy * dy);
        }
    }
    // covariance()'s scaling of the sums.
    const float scale = count > 1 ? 1.0f / float(int32_t(count) - 1) : 1.0f;
    return {count, w, {scale * xx, scale * xy, scale * xy, scale * yy}};
}

ZO_KVO_KERNEL_VARIANTS(lse_window_spread, spread, (const lse_window_spread_pass &p), (p))

}  // namespace

lse_window_spread lse_window_spread_fast(const lse_window_spread_pass &p) {
    return ZO_KVO_KERNEL_PICK(spread)(p);
}
