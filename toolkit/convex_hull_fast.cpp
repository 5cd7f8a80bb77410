// The convex hull's fast forms: the corners with the current extremes'
// coordinates held in registers, and the coarse hull in one pass over the
// points, with AVX2 all the walk's segments of a point at once.
#include <algorithm>

#include "toolkit/convex_hull_kernel.h"

#if ZO_KVO_KERNEL_AVX2
#include <immintrin.h>
#endif

namespace zo::hull {

// The same corners with the current extremes' coordinates held in registers
// rather than loaded through their indices, which makes each point wait for
// the one before: the same comparisons, so the same corners, with the points
// that can change none of them passed over first.
extremes find_extremes_fast(const polygon_vertex *p, int32_t n) {
    extremes e;
    int32_t k = 0;
    while (k < n && !finite(p[k])) ++k;
    if (k == n) return e;
    e.left = e.top = e.right = e.bottom = k;
    float lx = p[k].x, ly = p[k].y, tx = lx, ty = ly, rx = lx, ry = ly, bx = lx, by = ly;
    for (++k; k < n; ++k) {
        const float x = p[k].x, y = p[k].y;
        // A point strictly inside the box of the extremes so far moves none
        // of them; most points are, and a non-finite one never is.
        if (x > lx && x < rx && y > by && y < ty) continue;
        if (!finite(p[k])) continue;
        if (x < lx || (x == lx && y > ly)) e.left = k, lx = x, ly = y;
        if (y > ty || (y == ty && x > tx)) e.top = k, tx = x, ty = y;
        if (x > rx || (x == rx && y < ry)) e.right = k, rx = x, ry = y;
        if (y < by || (y == by && x < bx)) e.bottom = k, bx = x, by = y;
    }
    return e;
}

namespace {

// The coarse hull in one pass over the points: each point goes down the
// walk's segments for as long as it lies strictly inside the segment before,
// which is the list the walk's next search takes, and each segment keeps the
// first of its farthest outside points. Side values take the exact side's
// operations, the segment's own differences computed once. The walk starts a
// segment's search from all points again when the segment before left none
// inside; that case is the walk's own (false, nothing written).
struct one_pass_segment {
    double ax, ay, dx, dy;
    double best = 1e-4;
    int32_t best_k = -1;
    int32_t searched = 0;
};

template <int32_t S>
void one_pass(const polygon_vertex *points, int32_t n, one_pass_segment *walk) {
    double ax[S], ay[S], dx[S], dy[S], best[S];
    int32_t best_k[S], searched[S];
    for (int32_t s = 0; s < S; ++s) {
        ax[s] = walk[s].ax, ay[s] = walk[s].ay, dx[s] = walk[s].dx, dy[s] = walk[s].dy;
        best[s] = walk[s].best, best_k[s] = -1, searched[s] = 0;
    }
    for (int32_t k = 0; k < n; ++k) {
        const polygon_vertex &p = points[k];
        if (!finite(p)) continue;
        const double px = p.x, py = p.y;
        for (int32_t s = 0; s < S; ++s) {
            ++searched[s];
            const double v = dx[s] * (py - ay[s]) - dy[s] * (px - ax[s]);
            if (v > best[s]) {
                best[s] = v;
                best_k[s] = k;
            }
            if (!(v < 0.0)) break;
        }
    }
    for (int32_t s = 0; s < S; ++s) walk[s].best_k = best_k[s], walk[s].searched = searched[s];
}

void one_pass_scalar(const polygon_vertex *points, int32_t n, one_pass_segment *walk,
                     int32_t segments) {
    switch (segments) {
        case 1:
            one_pass<1>(points, n, walk);
            break;
        case 2:
            one_pass<2>(points, n, walk);
            break;
        case 3:
            one_pass<3>(points, n, walk);
            break;
        case 4:
            one_pass<4>(points, n, walk);
            break;
        default:
            break;
    }
}

#if ZO_KVO_KERNEL_AVX2
// The same pass with the segments side by side in the lanes of one register:
// a point's side values for all four at once, each lane's the same double
// operations as the scalar pass's, and the segments it goes down the prefix
// of lanes whose segment before holds it strictly inside. A lane beyond the
// walk's segments is never gone down.
ZO_KVO_TARGET_AVX2 void one_pass_avx2(const polygon_vertex *points, int32_t n,
                                      one_pass_segment *walk, int32_t segments) {
    alignas(32) double ax[4] = {}, ay[4] = {}, dx[4] = {}, dy[4] = {}, best[4] = {};
    for (int32_t s = 0; s < segments; ++s)
        ax[s] = walk[s].ax, ay[s] = walk[s].ay, dx[s] = walk[s].dx, dy[s] = walk[s].dy,
        best[s] = walk[s].best;
    // The lanes gone down, by how many lanes' values are negative from the
    // first on: the first lane always, then one more for each.
    alignas(32) static constexpr int64_t gone_down[5][4] = {
        {0, 0, 0, 0}, {-1, 0, 0, 0}, {-1, -1, 0, 0}, {-1, -1, -1, 0}, {-1, -1, -1, -1}};
    static constexpr uint8_t lanes_down[16] = {1, 2, 1, 3, 1, 2, 1, 4, 1, 2, 1, 3, 1, 2, 1, 4};
    const __m256d vax = _mm256_load_pd(ax), vay = _mm256_load_pd(ay), vdx = _mm256_load_pd(dx),
                  vdy = _mm256_load_pd(dy), zero = _mm256_setzero_pd();
    __m256d vbest = _mm256_load_pd(best);
    __m256i vbest_k = _mm256_set1_epi64x(-1), vsearched = _mm256_setzero_si256();
    const uint32_t cap = uint32_t(segments);
    for (int32_t k = 0; k < n; ++k) {
        const polygon_vertex &p = points[k];
        if (!finite(p)) continue;
        const __m256d px = _mm256_set1_pd(p.x), py = _mm256_set1_pd(p.y);
        const __m256d v = _mm256_sub_pd(_mm256_mul_pd(vdx, _mm256_sub_pd(py, vay)),
                                        _mm256_mul_pd(vdy, _mm256_sub_pd(px, vax)));
        const uint32_t inside = uint32_t(_mm256_movemask_pd(_mm256_cmp_pd(v, zero, _CMP_LT_OQ)));
        const uint32_t down = std::min<uint32_t>(lanes_down[inside], cap);
        const __m256i mask = _mm256_load_si256(reinterpret_cast<const __m256i *>(gone_down[down]));
        vsearched = _mm256_sub_epi64(vsearched, mask);
        const __m256d better =
            _mm256_and_pd(_mm256_cmp_pd(v, vbest, _CMP_GT_OQ), _mm256_castsi256_pd(mask));
        vbest = _mm256_blendv_pd(vbest, v, better);
        vbest_k = _mm256_castpd_si256(_mm256_blendv_pd(
            _mm256_castsi256_pd(vbest_k), _mm256_castsi256_pd(_mm256_set1_epi64x(k)), better));
    }
    alignas(32) int64_t best_k[4], searched[4];
    _mm256_store_si256(reinterpret_cast<__m256i *>(best_k), vbest_k);
    _mm256_store_si256(reinterpret_cast<__m256i *>(searched), vsearched);
    for (int32_t s = 0; s < segments; ++s)
        walk[s].best_k = int32_t(best_k[s]), walk[s].searched = int32_t(searched[s]);
}
#endif

template <void (*Pass)(const polygon_vertex *, int32_t, one_pass_segment *, int32_t)>
bool coarse_hull_one_pass(const polygon_vertex *points, int32_t n, const extremes &corners,
                          hull_lists lists, int32_t &h) {
    const int32_t ends[5] = {corners.left, corners.top, corners.right, corners.bottom,
                             corners.left};
    one_pass_segment walk[4];
    int32_t start[4];
    int32_t segments = 0;
    for (int s = 0; s < 4; ++s) {
        const polygon_vertex &a = points[ends[s]], &e = points[ends[s + 1]];
        if (zo::same_position(a, e)) continue;
        start[segments] = ends[s];
        walk[segments++] = {a.x, a.y, static_cast<double>(e.x) - a.x,
                            static_cast<double>(e.y) - a.y};
    }
    Pass(points, n, walk, segments);
    for (int32_t s = 1; s < segments; ++s)
        if (walk[s].searched == 0) return false;
    h = 0;
    for (int32_t s = 0; s < segments; ++s) {
        const one_pass_segment &g = walk[s];
        if (h + (g.best_k >= 0 ? 2 : 1) > n) {
            h = 0;
            return true;
        }
        lists.hull[h++] = points[start[s]];
        if (g.best_k >= 0) lists.hull[h++] = points[g.best_k];
    }
    return true;
}

template <void (*Pass)(const polygon_vertex *, int32_t, one_pass_segment *, int32_t)>
int32_t coarse_hull_with(const polygon_vertex *points, int32_t n, const extremes &corners,
                         hull_lists lists) {
    int32_t h = 0;
    if (!coarse_hull_one_pass<Pass>(points, n, corners, lists, h))
        h = coarse_hull_plain(points, n, corners, lists);
    return h;
}

#if ZO_KVO_KERNEL_AVX2
int32_t coarse_hull_avx2(const polygon_vertex *points, int32_t n, const extremes &corners,
                         hull_lists lists) {
    return coarse_hull_with<one_pass_avx2>(points, n, corners, lists);
}
#else
constexpr auto coarse_hull_avx2 = coarse_hull_fast;
#endif

}  // namespace

int32_t coarse_hull_fast(const polygon_vertex *points, int32_t n, const extremes &corners,
                         hull_lists lists) {
    return coarse_hull_with<one_pass_scalar>(points, n, corners, lists);
}

ZO_KVO_KERNEL_TABLE_ENTRY(find_extremes, find_extremes_plain, find_extremes_fast,
                          find_extremes_fast);
ZO_KVO_KERNEL_TABLE_ENTRY(coarse_hull, coarse_hull_plain, coarse_hull_fast, coarse_hull_avx2);

}  // namespace zo::hull
