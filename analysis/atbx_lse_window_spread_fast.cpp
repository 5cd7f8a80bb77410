// The windows' spread four at a time, in one pass over each row's runs of
// samples read in place: the weight sum and the three covariance sums of the
// four windows are sixteen chains of additions that no longer wait on each
// other or on a copy, each in the order of the plain form's list. The runs
// of a row are walked together as far as the shortest goes, the rest of each
// after it. A window whose sums end in NaN is measured again by the plain
// form, which then decides the NaN's bits.
#include <algorithm>
#include <cmath>

#include "analysis/atbx_lse_window_spread.h"
#include "toolkit/kernel_dispatch.h"

namespace {

constexpr uint32_t k_lanes = 4;

struct lane_sums {
    float w[k_lanes] = {}, xx[k_lanes] = {}, xy[k_lanes] = {}, yy[k_lanes] = {};
    float mx[k_lanes], my[k_lanes];
};

ZO_KVO_KERNEL_BODY void add(const lse_window_spread_pass &p, lane_sums &a, uint32_t l, int32_t s) {
    a.w[l] += p.sample_weights[s];
    const float dx = p.samples[s].x - a.mx[l], dy = p.samples[s].y - a.my[l];
    a.xx[l] += 1.0f * (dx * dx);
    a.xy[l] += 1.0f * (dx * dy);
    a.yy[l] += 1.0f * (dy * dy);
}

ZO_KVO_KERNEL_BODY void spread_body(const lse_window_spread_pass &p) {
    for (uint32_t b0 = 0; b0 < p.windows; b0 += k_lanes) {
        const uint32_t lanes = std::min(k_lanes, p.windows - b0);
        // Missing lanes measure the first window again and are dropped.
        size_t first[k_lanes];
        lane_sums a;
        uint32_t count[k_lanes] = {};
        for (uint32_t l = 0; l < k_lanes; ++l) {
            const uint32_t b = b0 + (l < lanes ? l : 0);
            first[l] = size_t{p.y0[b]} * p.width + p.x0[b];
            a.mx[l] = p.means[b].x;
            a.my[l] = p.means[b].y;
        }
        for (uint32_t dy = 0; dy < p.zone_height; ++dy) {
            int32_t from[k_lanes], to[k_lanes];
            int32_t common = INT32_MAX;
            for (uint32_t l = 0; l < k_lanes; ++l) {
                const size_t start = first[l] + size_t{dy} * p.width;
                from[l] = (start == 0 ? -1 : p.sample_index[start - 1]) + 1;
                to[l] = p.sample_index[start + p.zone_width - 1];
                common = std::min(common, to[l] - from[l] + 1);
                count[l] += uint32_t(to[l] - from[l] + 1);
            }
            for (int32_t j = 0; j < common; ++j)
                for (uint32_t l = 0; l < k_lanes; ++l) add(p, a, l, from[l] + j);
            for (uint32_t l = 0; l < k_lanes; ++l)
                for (int32_t s = from[l] + std::max(common, 0); s <= to[l]; ++s) add(p, a, l, s);
        }
        for (uint32_t l = 0; l < lanes; ++l) {
            // covariance()'s scaling of the sums.
            const float scale = count[l] > 1 ? 1.0f / float(int32_t(count[l]) - 1) : 1.0f;
            p.out[b0 + l] = {count[l],
                             a.w[l],
                             {scale * a.xx[l], scale * a.xy[l], scale * a.xy[l], scale * a.yy[l]}};
        }
    }
}

ZO_KVO_KERNEL_VARIANTS(void, spread, (const lse_window_spread_pass &p), (p))

}  // namespace

void lse_window_spread_fast(const lse_window_spread_pass &p) {
    ZO_KVO_KERNEL_PICK(spread)(p);
    for (uint32_t b = 0; b < p.windows; ++b) {
        const lse_window_spread &s = p.out[b];
        if (std::isnan(s.weight_sum) || std::isnan(s.covariance.xx) ||
            std::isnan(s.covariance.xy) || std::isnan(s.covariance.yy))
            p.out[b] = lse_window_spread_plain_of(p, b);
    }
}
