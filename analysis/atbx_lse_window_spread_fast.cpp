// The windows' spread one window at a time, each row's run of samples read
// in place eight samples a step, lane k of a step adding to chain k: whole
// eights from the run's start, then one step over the eight samples that end
// on its last, of which only the lanes of samples not yet added count. The
// weight sum and the three covariance sums are so eight lanes of additions
// in the plain form's order, joined as the plain form joins them. The
// samples' x and y come out of their records by blends and one permutation
// each. A window whose sums end in NaN is measured again by the plain form,
// which then decides the NaN's bits.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "analysis/atbx_lse_window_spread.h"
#include "toolkit/kernel_dispatch.h"

namespace {

constexpr uint32_t k_lanes = lse_spread_chains;
static_assert(k_lanes == 8);

typedef float f8 __attribute__((vector_size(32)));
typedef int32_t i8 __attribute__((vector_size(32)));

struct chains {
    f8 w, xx, xy, yy;
};

// Eight consecutive records' x and y: of the three loads' 24 floats, x sits
// at 0, 3, ..., 21 and y at 1, 4, ..., 22; each blend keeps the lanes that
// hold one of them, and a permutation puts them in order.
struct pairs {
    f8 x, y;
};

ZO_KVO_KERNEL_BODY pairs split_records(const float *at) {
    static_assert(sizeof(polygon_vertex) == 3 * sizeof(float));
    f8 a, b, c;
    std::memcpy(&a, at, sizeof a);
    std::memcpy(&b, at + 8, sizeof b);
    std::memcpy(&c, at + 16, sizeof c);
    const f8 xs = __builtin_shufflevector(__builtin_shufflevector(a, b, 0, 9, 2, 3, 12, 5, 6, 15),
                                          c, 0, 1, 10, 3, 4, 13, 6, 7);
    const f8 ys = __builtin_shufflevector(__builtin_shufflevector(a, b, 0, 1, 10, 3, 4, 13, 6, 7),
                                          c, 8, 1, 2, 11, 4, 5, 14, 7);
    return {__builtin_shufflevector(xs, xs, 0, 3, 6, 1, 4, 7, 2, 5),
            __builtin_shufflevector(ys, ys, 1, 4, 7, 2, 5, 0, 3, 6)};
}

// Lanes from k on of the mask at k_masks + 8 - k.
constexpr int32_t k_masks[2 * k_lanes] = {0, 0, 0, 0, 0, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1};

// One step of a run over the eight samples from records, the lanes outside
// `keep` adding +0: a chain starts at +0 and never becomes -0, so +0 leaves
// every chain's bits as they are.
ZO_KVO_KERNEL_BODY void add_step(chains &a, const float *records, const float *weights,
                                 const f8 &mx, const f8 &my, const i8 &keep) {
    const pairs s = split_records(records);
    f8 w;
    std::memcpy(&w, weights, sizeof w);
    const f8 dx = f8(i8(s.x - mx) & keep), dy = f8(i8(s.y - my) & keep);
    a.w += f8(i8(w) & keep);
    a.xx += dx * dx;
    a.xy += dx * dy;
    a.yy += dy * dy;
}

// Whole steps of a run take every lane.
ZO_KVO_KERNEL_BODY void add_whole_step(chains &a, const float *records, const float *weights,
                                       const f8 &mx, const f8 &my) {
    const pairs s = split_records(records);
    f8 w;
    std::memcpy(&w, weights, sizeof w);
    const f8 dx = s.x - mx, dy = s.y - my;
    a.w += w;
    a.xx += dx * dx;
    a.xy += dx * dy;
    a.yy += dy * dy;
}

// The four sums, each one's chains joined as zo::join_chains joins
// them ((0 + 1) + (2 + 3)) + ((4 + 5) + (6 + 7)), all four in lanes.
struct joined_sums {
    float w, xx, xy, yy;
};

ZO_KVO_KERNEL_BODY joined_sums joined(const chains &a) {
    typedef float f4 __attribute__((vector_size(16)));
    const f8 p = __builtin_shufflevector(a.w, a.xx, 0, 2, 8, 10, 4, 6, 12, 14) +
                 __builtin_shufflevector(a.w, a.xx, 1, 3, 9, 11, 5, 7, 13, 15);
    const f8 q = __builtin_shufflevector(a.xy, a.yy, 0, 2, 8, 10, 4, 6, 12, 14) +
                 __builtin_shufflevector(a.xy, a.yy, 1, 3, 9, 11, 5, 7, 13, 15);
    const f8 h = __builtin_shufflevector(p, q, 0, 2, 8, 10, 4, 6, 12, 14) +
                 __builtin_shufflevector(p, q, 1, 3, 9, 11, 5, 7, 13, 15);
    const f4 sums =
        __builtin_shufflevector(h, h, 0, 1, 2, 3) + __builtin_shufflevector(h, h, 4, 5, 6, 7);
    return {sums[0], sums[1], sums[2], sums[3]};
}

// One row's run of n samples from `from` into a window's chains.
ZO_KVO_KERNEL_BODY void add_run(chains &a, const polygon_vertex *samples, const float *weights,
                                const f8 &mx, const f8 &my, int32_t from, int32_t n) {
    int32_t j = 0;
    for (; j + int32_t(k_lanes) <= n; j += k_lanes)
        add_whole_step(a, &samples[from + j].x, weights + from + j, mx, my);
    if (j == n) return;
    // The last few samples take the last lanes of the step that ends on the
    // run's last sample.
    const int32_t left = n - j, back = from + n - int32_t(k_lanes);
    i8 keep;
    std::memcpy(&keep, k_masks + left, sizeof keep);
    if (back >= 0) {
        add_step(a, &samples[back].x, weights + back, mx, my, keep);
        return;
    }
    // Near the list's start that step would begin before it: the samples go
    // into the same lanes of a copy.
    float records[3 * k_lanes] = {}, step_weights[k_lanes] = {};
    for (int32_t k = 0; k < left; ++k) {
        const int32_t lane = int32_t(k_lanes) - left + k;
        records[3 * lane] = samples[from + j + k].x;
        records[3 * lane + 1] = samples[from + j + k].y;
        step_weights[lane] = weights[from + j + k];
    }
    add_step(a, records, step_weights, mx, my, keep);
}

ZO_KVO_KERNEL_BODY lse_window_spread window_body(const lse_window_spread_pass &p, uint32_t b) {
    const polygon_vertex *const samples = p.samples;
    const float *const weights = p.sample_weights;
    const size_t width = p.width, rows = p.zone_height;
    const f8 mx = f8{} + p.means[b].x, my = f8{} + p.means[b].y;
    chains a{};
    // Each row's run ends at the sample of its last cell and starts after
    // the sample of the cell before its first.
    const size_t first = size_t{p.y0[b]} * width + p.x0[b];
    const int32_t *last = p.sample_index + first + p.zone_width - 1;
    int32_t from = first == 0 ? 0 : p.sample_index[first - 1] + 1, count = 0;
    for (size_t row = 0; row < rows; ++row, last += width) {
        const int32_t n = *last - from + 1;
        if (n > 0) {
            count += n;
            add_run(a, samples, weights, mx, my, from, n);
        }
        if (row + 1 < rows) from = last[width - p.zone_width] + 1;
    }
    // covariance()'s scaling of the sums.
    const float scale = count > 1 ? 1.0f / float(count - 1) : 1.0f;
    const joined_sums j = joined(a);
    const float sxy = scale * j.xy;
    return {uint32_t(count), j.w, {scale * j.xx, sxy, sxy, scale * j.yy}};
}

ZO_KVO_KERNEL_BODY void spread_body(const lse_window_spread_pass &p) {
    for (uint32_t b = 0; b < p.windows; ++b) p.out[b] = window_body(p, b);
}

ZO_KVO_KERNEL_VARIANTS(void, spread, (const lse_window_spread_pass &p), (p))

ZO_KVO_KERNEL_FAST_ENTRY(spread);

}  // namespace

void lse_window_spread_fast(const lse_window_spread_pass &p) {
    ZO_KVO_KERNEL_CHOSEN(spread)(p);
    for (uint32_t b = 0; b < p.windows; ++b) {
        const lse_window_spread &s = p.out[b];
        if (std::isnan(s.weight_sum) || std::isnan(s.covariance.xx) ||
            std::isnan(s.covariance.xy) || std::isnan(s.covariance.yy))
            p.out[b] = lse_window_spread_plain_of(p, b);
    }
}

ZO_KVO_KERNEL_TABLE_ENTRY(lse_spread_windows, lse_window_spread_plain, lse_window_spread_fast,
                          lse_window_spread_fast);
