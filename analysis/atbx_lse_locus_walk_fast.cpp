// The walk along the isotemperature lines a vector of lines at a time. The
// side test is (x1 - x0)(py - y0) - (y1 - y0)(px - x0) <= 1e-12 in floats,
// products first: each lane computes it so, with the runs held as computed
// once.
#include <cmath>
#include <limits>

#include "analysis/atbx_lse_lanes.h"
#include "analysis/atbx_lse_locus_walk.h"
#include "analysis/atbx_vector_lanes.h"
#include "core/config/colour_science.h"
#include "toolkit/kernel_dispatch.h"

namespace {

constexpr float k_right_side = 1e-12f;

using atbx_lanes::lanes;
using atbx_lanes::load;

// The first line at or after 0 whose test passes, count when none does.
template <typename L>
ZO_KVO_KERNEL_BODY uint32_t first_body(const lse_locus_walk &w, float px, float py) {
    using F = typename L::f;
    using I = typename L::i;
    for (uint32_t j = 0; j < w.count; j += L::n) {
        const F side = load<F>(w.dx + j) * (py - load<F>(w.y0 + j)) -
                       load<F>(w.dy + j) * (px - load<F>(w.x0 + j));
        const I right = side <= k_right_side;
        const uint32_t lanes = lse_lane_bits<L>(right);
        if (lanes != 0) {
            const uint32_t at = j + uint32_t(__builtin_ctz(lanes));
            return at < w.count ? at : w.count;
        }
    }
    return w.count;
}

uint32_t first_baseline(const lse_locus_walk &w, float px, float py) {
    return first_body<lanes<4>>(w, px, py);
}

#if ZO_KVO_KERNEL_AVX2
ZO_KVO_TARGET_AVX2 uint32_t first_avx2(const lse_locus_walk &w, float px, float py) {
    return first_body<lanes<8>>(w, px, py);
}
#endif

ZO_KVO_KERNEL_FAST_ENTRY(first);

}  // namespace

void lse_hold_locus_walk(const locus_point *points, int32_t count, lse_locus_walk &walk) {
    walk.count = 0;
    if (!points || count <= 0 || uint32_t(count) > lse_locus_walk_limit) return;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (uint32_t j = 0; j < lse_locus_walk_limit; ++j) {
        const bool held = j < uint32_t(count);
        const directed_edge &e = points[held ? j : 0].isotemperature;
        walk.x0[j] = held ? e.x0 : nan;
        walk.y0[j] = held ? e.y0 : nan;
        walk.dx[j] = held ? e.x1 - e.x0 : 0.0f;
        walk.dy[j] = held ? e.y1 - e.y0 : 0.0f;
    }
    walk.count = uint32_t(count);
}

result_code lse_place_on_locus_fast(const lse_locus_walk &walk, const locus_point *points,
                                    const float point[2], int32_t count, float *index,
                                    uint32_t *cct, float *weight) {
    if (walk.count == 0 || walk.count != uint32_t(count) || !points || !point || !index || !cct ||
        !weight)
        return lse_place_on_locus_plain(walk, points, point, count, index, cct, weight);
    const uint32_t j = ZO_KVO_KERNEL_CHOSEN(first)(walk, point[0], point[1]);
    return zo::awb_place_before_locus_point(points, point, count, int32_t(j), index, cct, weight);
}

ZO_KVO_KERNEL_TABLE_ENTRY(lse_place_on_locus, lse_place_on_locus_plain, lse_place_on_locus_fast,
                          lse_place_on_locus_fast);
