// The windows' spread four at a time, in one pass over each row's runs of
// samples read in place: the weight sum and the three covariance sums of the
// four windows are sixteen chains of additions that no longer wait on each
// other or on a copy, each in the order of the plain form's list. The runs
// of a row are walked together as far as the shortest goes, the rest of each
// after it. A window whose sums end in NaN is measured again by the plain
// form, which then decides the NaN's bits.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "analysis/atbx_lse_window_spread.h"
#include "toolkit/kernel_dispatch.h"

namespace {

constexpr uint32_t k_lanes = 4;

typedef float f4 __attribute__((vector_size(16)));
typedef int32_t i4 __attribute__((vector_size(16)));

// The four windows' sums, one window a lane, held in registers from the
// group's first row to its last: written back to memory between rows, a
// lane's scalar stores and the next row's vector loads would wait on each
// other.
struct lane_sums {
    f4 w, xx, xy, yy;
    f4 mx, my;
};

// Sample s added to lane l alone, as the plain form adds it (the product by
// 1 that covariance() writes changes no bit, so it is left out); the other
// lanes keep their values, whatever they hold.
ZO_KVO_KERNEL_BODY void add(const lse_window_spread_pass &p, lane_sums &a, uint32_t l, int32_t s) {
    const i4 lane = i4{0, 1, 2, 3} == int32_t(l);
    const f4 dx = (f4{} + p.samples[s].x) - a.mx, dy = (f4{} + p.samples[s].y) - a.my;
    a.w = lane ? a.w + p.sample_weights[s] : a.w;
    a.xx = lane ? a.xx + dx * dx : a.xx;
    a.xy = lane ? a.xy + dx * dy : a.xy;
    a.yy = lane ? a.yy + dy * dy : a.yy;
}

// The first n samples of the four windows' runs in lanes, one window a
// lane, each lane adding as add() does.
ZO_KVO_KERNEL_BODY void walk_together(const lse_window_spread_pass &p, lane_sums &a,
                                      const int32_t (&from)[k_lanes], int32_t n) {
    static_assert(k_lanes == 4);
    f4 w = a.w, xx = a.xx, xy = a.xy, yy = a.yy;
    const f4 mx = a.mx, my = a.my;
    const polygon_vertex *s0 = p.samples + from[0], *s1 = p.samples + from[1];
    const polygon_vertex *s2 = p.samples + from[2], *s3 = p.samples + from[3];
    const float *w0 = p.sample_weights + from[0], *w1 = p.sample_weights + from[1];
    const float *w2 = p.sample_weights + from[2], *w3 = p.sample_weights + from[3];
    // A sample's x and y in one load; four samples' pairs into the lanes of x
    // and of y by shuffles.
    typedef float f2 __attribute__((vector_size(8)));
    static_assert(offsetof(polygon_vertex, y) == offsetof(polygon_vertex, x) + sizeof(float));
    const auto pairs = [&](int32_t j) {
        f2 p0, p1, p2, p3;
        __builtin_memcpy(&p0, &s0[j].x, sizeof p0);
        __builtin_memcpy(&p1, &s1[j].x, sizeof p1);
        __builtin_memcpy(&p2, &s2[j].x, sizeof p2);
        __builtin_memcpy(&p3, &s3[j].x, sizeof p3);
        const f4 low = __builtin_shufflevector(p0, p1, 0, 1, 2, 3);
        const f4 high = __builtin_shufflevector(p2, p3, 0, 1, 2, 3);
        const f4 dx = __builtin_shufflevector(low, high, 0, 2, 4, 6) - mx;
        const f4 dy = __builtin_shufflevector(low, high, 1, 3, 5, 7) - my;
        xx += dx * dx;
        xy += dx * dy;
        yy += dy * dy;
    };
    // Each lane's next four weights in one load, turned into four steps'
    // lanes by a transpose.
    int32_t j = 0;
    for (; j + 4 <= n; j += 4) {
        f4 q0, q1, q2, q3;
        __builtin_memcpy(&q0, w0 + j, sizeof q0);
        __builtin_memcpy(&q1, w1 + j, sizeof q1);
        __builtin_memcpy(&q2, w2 + j, sizeof q2);
        __builtin_memcpy(&q3, w3 + j, sizeof q3);
        const f4 t0 = __builtin_shufflevector(q0, q1, 0, 4, 1, 5);
        const f4 t1 = __builtin_shufflevector(q0, q1, 2, 6, 3, 7);
        const f4 t2 = __builtin_shufflevector(q2, q3, 0, 4, 1, 5);
        const f4 t3 = __builtin_shufflevector(q2, q3, 2, 6, 3, 7);
        w += __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
        pairs(j);
        w += __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
        pairs(j + 1);
        w += __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
        pairs(j + 2);
        w += __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
        pairs(j + 3);
    }
    for (; j < n; ++j) {
        w += f4{w0[j], w1[j], w2[j], w3[j]};
        pairs(j);
    }
    a.w = w;
    a.xx = xx;
    a.xy = xy;
    a.yy = yy;
}

ZO_KVO_KERNEL_BODY void spread_body(const lse_window_spread_pass &p) {
    for (uint32_t b0 = 0; b0 < p.windows; b0 += k_lanes) {
        const uint32_t lanes = std::min(k_lanes, p.windows - b0);
        // Missing lanes measure the first window again and are dropped.
        size_t first[k_lanes];
        lane_sums a{};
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
            walk_together(p, a, from, common);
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
