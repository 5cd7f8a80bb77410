// The convex hull's fast forms: the corners with the current extremes'
// coordinates held in registers, and the coarse hull in one pass over the
// points.
#include <algorithm>

#include "toolkit/convex_hull_kernel.h"

namespace zo::hull {

// The same corners with the current extremes' coordinates held in registers
// rather than loaded through their indices, which makes each point wait for
// the one before: the same comparisons, so the same corners.
extremes find_extremes_fast(const polygon_vertex *p, int32_t n) {
    extremes e;
    int32_t k = 0;
    while (k < n && !finite(p[k])) ++k;
    if (k == n) return e;
    e.left = e.top = e.right = e.bottom = k;
    float lx = p[k].x, ly = p[k].y, tx = lx, ty = ly, rx = lx, ry = ly, bx = lx, by = ly;
    for (++k; k < n; ++k) {
        if (!finite(p[k])) continue;
        const float x = p[k].x, y = p[k].y;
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

}  // namespace

int32_t coarse_hull_fast(const polygon_vertex *points, int32_t n, const extremes &corners,
                         hull_lists lists) {
    int32_t h = 0;
    if (!coarse_hull_one_pass(points, n, corners, lists, h))
        h = coarse_hull_plain(points, n, corners, lists);
    return h;
}

ZO_KVO_KERNEL_TABLE_ENTRY(find_extremes, find_extremes_plain, find_extremes_fast,
                          find_extremes_fast);
ZO_KVO_KERNEL_TABLE_ENTRY(coarse_hull, coarse_hull_plain, coarse_hull_fast, coarse_hull_fast);

}  // namespace zo::hull
