/*
 * Builds a convex hull by gift wrapping and provides the predicates to check one: a containment
 * test and a signed area. orientation decides each turn, both in the wrapping and in the
 * containment test, so the two share one sign convention: positive means left, and a clockwise
 * polygon has its inside on the right.
 */
#include "tests/support/reference_hull.h"

#include <cmath>

namespace zo_test {

double orientation(const polygon_vertex &o, const polygon_vertex &a, const polygon_vertex &b) {
    return (double(a.x) - o.x) * (double(b.y) - o.y) - (double(a.y) - o.y) * (double(b.x) - o.x);
}

namespace {

double distance2(const polygon_vertex &a, const polygon_vertex &b) {
    const double dx = double(a.x) - b.x, dy = double(a.y) - b.y;
    return dx * dx + dy * dy;
}

bool finite(const polygon_vertex &p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

}  // namespace

std::vector<polygon_vertex> reference_hull(const std::vector<polygon_vertex> &points) {
    std::vector<polygon_vertex> p;
    for (const polygon_vertex &v : points)
        if (finite(v)) p.push_back(v);
    std::vector<polygon_vertex> hull;
    if (p.empty()) return hull;
    size_t start = 0;
    for (size_t i = 1; i < p.size(); ++i)
        if (p[i].x < p[start].x || (p[i].x == p[start].x && p[i].y > p[start].y)) start = i;
    size_t cur = start;
    // Each step takes the point that leaves every other one right of (or
    // on) the step, the farthest of a collinear run.
    while (hull.size() <= p.size()) {
        hull.push_back(p[cur]);
        size_t next = cur;
        for (size_t i = 0; i < p.size(); ++i) {
            // Duplicates of the current point are skipped, since a step of zero length has no
            // direction and would make every orientation zero.
            if (zo::same_position(p[i], p[cur])) continue;
            if (next == cur) {
                next = i;
                continue;
            }
            const double o = orientation(p[cur], p[next], p[i]);
            if (o > 0 || (o == 0 && distance2(p[cur], p[i]) > distance2(p[cur], p[next]))) next = i;
        }
        // Either no other position exists, or the wrap is back at the start. Points on one line
        // end here with two vertices, the start and the far end.
        if (next == cur || zo::same_position(p[next], p[start])) break;
        cur = next;
    }
    for (polygon_vertex &v : hull)
        for (const polygon_vertex &q : p)
            if (zo::same_position(q, v)) {
                v = q;
                break;
            }
    return hull;
}

bool inside_or_on(const polygon_vertex *v, int n, const polygon_vertex &p) {
    for (int k = 0; k < n; ++k)
        if (orientation(v[k], v[(k + 1) % n], p) > 0) return false;
    // Fewer than three vertices enclose nothing, so even a point on the segment counts as outside.
    return n >= 3;
}

double twice_area(const polygon_vertex *v, int n) {
    double sum = 0;
    for (int k = 0; k < n; ++k) {
        const polygon_vertex &a = v[k], &b = v[(k + 1) % n];
        // Clockwise counts positive: the unit square (0,0), (0,1), (1,1), (1,0) adds 0 + 1 + 1 + 0
        // = 2.
        sum += double(b.x) * a.y - double(a.x) * b.y;
    }
    return sum;
}

}  // namespace zo_test
