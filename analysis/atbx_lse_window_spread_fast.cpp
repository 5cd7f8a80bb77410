// The windows' spread one window at a time, each row's run of samples read
// in place eight samples a step, lane k of a step adding to chain k: whole
// eights from the run's start, then one step over the eight samples that end
// on its last, of which only the lanes of samples not yet added count. The
// weight sum and the three covariance sums are so eight lanes of additions
// in the plain form's order, joined as the plain form joins them. A window
// whose sums end in NaN is measured again by the plain form, which then
// decides the NaN's bits.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "analysis/atbx_lse_window_spread.h"
#include "analysis/atbx_vector_lanes.h"
#include "toolkit/kernel_dispatch.h"

namespace {

constexpr uint32_t k_lanes = lse_spread_chains;
static_assert(k_lanes == 8);

typedef float f8 __attribute__((vector_size(32)));
typedef int32_t i8 __attribute__((vector_size(32)));

struct chains {
    f8 w, xx, xy, yy;
};

using atbx_lanes::load;

// Lanes from k on of the mask at k_masks + 8 - k.
constexpr int32_t k_masks[2 * k_lanes] = {0, 0, 0, 0, 0, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1};

// One step of a run over the eight samples from x, y and w, the lanes
// outside `keep` adding +0: a chain starts at +0 and never becomes -0, so +0
// leaves every chain's bits as they are.
ZO_KVO_KERNEL_BODY void add_step(chains &a, const float *x, const float *y, const float *w,
                                 const f8 &mx, const f8 &my, const i8 &keep) {
    const f8 dx = f8(i8(load<f8>(x) - mx) & keep), dy = f8(i8(load<f8>(y) - my) & keep);
    a.w += f8(i8(load<f8>(w)) & keep);
    a.xx += dx * dx;
    a.xy += dx * dy;
    a.yy += dy * dy;
}

// Whole steps of a run take every lane.
ZO_KVO_KERNEL_BODY void add_whole_step(chains &a, const float *x, const float *y, const float *w,
                                       const f8 &mx, const f8 &my) {
    const f8 dx = load<f8>(x) - mx, dy = load<f8>(y) - my;
    a.w += load<f8>(w);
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

// The steps of a run of n samples: whole eights from its start, then, for
// the n mod 8 samples left, the step that ends on its last sample, of which
// the last n mod 8 lanes count.
struct run_steps {
    int32_t whole;
    int32_t back;  // where the last step starts, before the eights' end; 8 for none
    i8 keep;
};

ZO_KVO_KERNEL_BODY run_steps steps_of(int32_t n) {
    const int32_t left = n % int32_t(k_lanes);
    return {n / int32_t(k_lanes), int32_t(k_lanes) - left, load<i8>(k_masks + left)};
}

// One row's run of n samples from `from` into a window's chains. Whole is
// the run's whole steps where the caller knows them (-1 where not), so that
// a narrow window's rows take their steps without a loop.
template <int Whole>
ZO_KVO_KERNEL_BODY void add_run(chains &a, const lse_window_spread_pass &p, const f8 &mx,
                                const f8 &my, int32_t from, int32_t n, const run_steps &s) {
    const float *x = p.samples_rg + from, *y = p.samples_bg + from, *w = p.sample_weights + from;
    const int32_t whole = Whole >= 0 ? Whole : s.whole;
    for (int32_t j = 0; j < whole; ++j, x += k_lanes, y += k_lanes, w += k_lanes)
        add_whole_step(a, x, y, w, mx, my);
    if (s.back == int32_t(k_lanes)) return;
    if (from + n >= int32_t(k_lanes)) {
        add_step(a, x - s.back, y - s.back, w - s.back, mx, my, s.keep);
        return;
    }
    // Near the list's start that step would begin before it: the samples go
    // into the same lanes of copies.
    float xs[k_lanes] = {}, ys[k_lanes] = {}, ws[k_lanes] = {};
    for (int32_t k = s.back; k < int32_t(k_lanes); ++k) {
        xs[k] = x[k - s.back];
        ys[k] = y[k - s.back];
        ws[k] = w[k - s.back];
    }
    add_step(a, xs, ys, ws, mx, my, s.keep);
}

// The rows of a window every cell of which gave a sample, from its first
// cell on: each row's run is whole, and the next starts a grid row later.
template <int Whole>
ZO_KVO_KERNEL_BODY void add_whole_rows(chains &a, const lse_window_spread_pass &p, const f8 &mx,
                                       const f8 &my, int32_t from, const run_steps &s) {
    const float *x = p.samples_rg + from, *y = p.samples_bg + from, *w = p.sample_weights + from;
    const size_t width = p.width;
    const int32_t whole = Whole >= 0 ? Whole : s.whole;
    const int32_t back = whole * int32_t(k_lanes) - s.back;
    const bool last_step = s.back != int32_t(k_lanes);
    for (uint32_t row = 0; row < p.zone_height; ++row, x += width, y += width, w += width) {
        for (int32_t j = 0; j < whole * int32_t(k_lanes); j += k_lanes)
            add_whole_step(a, x + j, y + j, w + j, mx, my);
        if (last_step) add_step(a, x + back, y + back, w + back, mx, my, s.keep);
    }
}

template <int Whole>
ZO_KVO_KERNEL_BODY lse_window_spread window_body(const lse_window_spread_pass &p,
                                                 const run_steps &whole_row, uint32_t b) {
    const size_t width = p.width, rows = p.zone_height;
    const int32_t zone = int32_t(p.zone_width);
    const f8 mx = f8{} + p.means[b].x, my = f8{} + p.means[b].y;
    chains a{};
    // Each row's run ends at the sample of its last cell and starts after
    // the sample of the cell before its first.
    const size_t first = size_t{p.y0[b]} * width + p.x0[b];
    const size_t end = first + (rows - 1) * width + size_t(zone) - 1;
    int32_t from = first == 0 ? 0 : p.sample_index[first - 1] + 1, count = 0;
    // Every cell from the window's first to its last gave a sample: the rows
    // are whole runs a grid row apart, unless the first run starts too near
    // the list's start for its last step.
    if (p.sample_index[end] - from == int32_t(end - first) && from + zone >= int32_t(k_lanes)) {
        add_whole_rows<Whole>(a, p, mx, my, from, whole_row);
        count = int32_t(rows) * zone;
    } else {
        const int32_t *last = p.sample_index + first + zone - 1;
        for (size_t row = 0; row < rows; ++row, last += width) {
            const int32_t n = *last - from + 1;
            if (n == zone)
                add_run<Whole>(a, p, mx, my, from, n, whole_row);
            else if (n > 0)
                add_run<-1>(a, p, mx, my, from, n, steps_of(n));
            count += std::max(n, 0);
            if (row + 1 < rows) from = last[width - zone] + 1;
        }
    }
    // covariance()'s scaling of the sums.
    const float scale = count > 1 ? 1.0f / float(count - 1) : 1.0f;
    const joined_sums j = joined(a);
    const float sxy = scale * j.xy;
    return {uint32_t(count), j.w, {scale * j.xx, sxy, sxy, scale * j.yy}};
}

ZO_KVO_KERNEL_BODY void spread_body(const lse_window_spread_pass &p) {
    const run_steps whole_row = steps_of(int32_t(p.zone_width));
    // Windows of 8 to 15 cells, the grids of up to 64 x 60 cells, take one
    // whole step a row.
    if (whole_row.whole == 1) {
        for (uint32_t b = 0; b < p.windows; ++b) p.out[b] = window_body<1>(p, whole_row, b);
        return;
    }
    for (uint32_t b = 0; b < p.windows; ++b) p.out[b] = window_body<-1>(p, whole_row, b);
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
