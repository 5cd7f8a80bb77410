// The convex hull's kernels: the corners of the walk and the coarse hull,
// each a plain reference (convex_hull.cpp) and a fast form
// (convex_hull_fast.cpp) that gives the same corners and the same hull, with
// the family's dispatch-table entry; and what they share.
#pragma once

#include <cmath>
#include <cstdint>

#include "toolkit/kernel_dispatch.h"
#include "toolkit/polygon.h"

namespace zo::hull {

// Working memory of one hull: three lists of count vertices, contiguous.
struct hull_lists {
    polygon_vertex *candidates;
    polygon_vertex *work;
    polygon_vertex *hull;
};

inline bool finite(const polygon_vertex &p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// The four corners the clockwise walk runs between, as input indices: each
// is the last point of its side of the bounding box in walk order (L the
// top-most of the left-most, T the right-most of the top-most, R the
// bottom-most of the right-most, B the left-most of the bottom-most), and
// the first of equal points. Any other point of equal extreme value could
// leave a stretch of a box side beyond the walk's segment, and the points
// there outside. L, where the walk starts and ends, is the vertex the union
// starts from. Non-finite points take no part; left is -1 when no point is
// finite.
struct extremes {
    int32_t left = -1, top = -1, right = -1, bottom = -1;
};

extremes find_extremes_plain(const polygon_vertex *p, int32_t n);
extremes find_extremes_fast(const polygon_vertex *p, int32_t n);
extern kernel::family<decltype(&find_extremes_plain)> find_extremes;

// The coarse hull, at most eight vertices, into lists.hull: its length, 0
// where it would not fit count vertices. The fast form goes over the points
// once where the walk allows it and otherwise takes the plain form.
int32_t coarse_hull_plain(const polygon_vertex *points, int32_t n, const extremes &corners,
                          hull_lists lists);
int32_t coarse_hull_fast(const polygon_vertex *points, int32_t n, const extremes &corners,
                         hull_lists lists);
extern kernel::family<decltype(&coarse_hull_plain)> coarse_hull;

}  // namespace zo::hull
