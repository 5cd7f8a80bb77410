#include "toolkit/convex_hull.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "toolkit/convex_hull_kernel.h"

namespace {

using zo::hull::extremes;
using zo::hull::finite;
using zo::hull::hull_lists;

// The side value s of p against the segment a -> e; s > 0 is outside (left
// of it). Exact, so rounding misplaces no point.
double side(const polygon_vertex &a, const polygon_vertex &e, const polygon_vertex &p) {
    return zo::exact_side(a, e, p);
}

float index_tag(int32_t index) {
    return std::bit_cast<float>(index);
}
int32_t tag_index(float tag) {
    return std::bit_cast<int32_t>(tag);
}
polygon_vertex tagged(const polygon_vertex *points, int32_t k) {
    return {points[k].x, points[k].y, index_tag(k)};
}

// The strict hull by the monotone chain, for point sets whose nested
// searches would go deeper than the split depth allows.
// Returns the hull length, clockwise, ending with L.
int32_t monotone_hull(const polygon_vertex *points, int32_t n, hull_lists lists,
                      polygon_vertex **out) {
    polygon_vertex *sorted = lists.candidates;
    int32_t m = 0;
    for (int32_t k = 0; k < n; ++k)
        if (finite(points[k])) sorted[m++] = tagged(points, k);
    // By x, then downwards, so that the first point is L.
    std::sort(sorted, sorted + m, [](const polygon_vertex &a, const polygon_vertex &b) {
        if (a.x != b.x) return a.x < b.x;
        if (a.y != b.y) return a.y > b.y;
        return tag_index(a.value) < tag_index(b.value);
    });
    int32_t unique = 0;
    for (int32_t k = 0; k < m; ++k)
        if (unique == 0 || !zo::same_position(sorted[unique - 1], sorted[k]))
            sorted[unique++] = sorted[k];
    if (unique < 3) return 0;
    // The chain may hold a point twice while the lower half is built, so it
    // gets the two remaining lists (2·n slots).
    polygon_vertex *chain = lists.work;
    int32_t k = 0;
    for (int32_t i = 0; i < unique; ++i) {
        while (k >= 2 && side(chain[k - 2], chain[k - 1], sorted[i]) >= 0.0) --k;
        chain[k++] = sorted[i];
    }
    const int32_t upper = k + 1;
    for (int32_t i = unique - 2; i >= 0; --i) {
        while (k >= upper && side(chain[k - 2], chain[k - 1], sorted[i]) >= 0.0) --k;
        chain[k++] = sorted[i];
    }
    const int32_t h = k - 1;
    std::rotate(chain, chain + 1, chain + h);
    for (int32_t i = 0; i < h; ++i) chain[i] = points[tag_index(chain[i].value)];
    *out = chain;
    return h;
}

// The walk L -> T -> R -> B -> L between the corners; a segment whose two
// ends are the same point is skipped. Each segment searches the points left
// strictly inside the previous one (all finite points when none were),
// gathers those outside it, tagged and in input order, and hands them to
// visit(a, e, outside, count); visit returns false to stop the walk.
template <typename Visit>
void walk_segments(const polygon_vertex *points, int32_t n, const extremes &corners,
                   hull_lists lists, Visit visit) {
    const int32_t ends[5] = {corners.left, corners.top, corners.right, corners.bottom,
                             corners.left};
    polygon_vertex *candidates = lists.candidates;
    polygon_vertex *fresh = lists.work;
    int32_t candidate_count = 0;
    for (int s = 0; s < 4; ++s) {
        const polygon_vertex &a = points[ends[s]], &e = points[ends[s + 1]];
        if (zo::same_position(a, e)) continue;
        const bool all = candidate_count == 0;
        const int32_t search_count = all ? n : candidate_count;
        int32_t fresh_count = 0, outside = 0;
        for (int32_t k = 0; k < search_count; ++k) {
            if (all && !finite(points[k])) continue;
            const polygon_vertex p = all ? tagged(points, k) : candidates[k];
            const double v = side(a, e, p);
            if (v < 0.0) fresh[fresh_count++] = p;
            if (v > 0.0) candidates[outside++] = p;
        }
        if (!visit(ends[s], ends[s + 1], candidates, outside)) return;
        std::swap(candidates, fresh);
        candidate_count = fresh_count;
    }
}

// Nested searches deeper than this fall back to the monotone chain, so that
// no point set can exhaust the call stack.
constexpr int32_t kMaxSplitDepth = 256;

// The exact hull by nested farthest-point searches. Every list keeps the
// input order, so "first of equal values" is the smallest input index, which
// the tags carry; that lets each search partition its points in place
// instead of stacking copies of them.
struct quickhull {
    const polygon_vertex *points;
    polygon_vertex *hull;
    int32_t capacity;
    int32_t h = 0;
    bool overflow = false;
    bool too_deep = false;

    bool failed() const { return overflow || too_deep; }

    void emit(const polygon_vertex &tagged) {
        if (h >= capacity) {
            overflow = true;
            return;
        }
        hull[h++] = points[tag_index(tagged.value)];
    }

    // o[0..n) are the points outside a -> e (s > 0), in any order; appends
    // the hull vertices strictly between a and e, then e.
    void split(polygon_vertex *o, int32_t n, const polygon_vertex &a, const polygon_vertex &e,
               int32_t depth) {
        if (failed()) return;
        if (n == 0) return emit(e);
        if (n == 1) {
            emit(o[0]);
            return emit(e);
        }
        if (depth >= kMaxSplitDepth) {
            too_deep = true;
            return;
        }
        int32_t f = 0;
        double best = side(a, e, o[0]);
        for (int32_t k = 1; k < n; ++k) {
            const double s = side(a, e, o[k]);
            if (s > best || (s == best && tag_index(o[k].value) < tag_index(o[f].value))) {
                best = s;
                f = k;
            }
        }
        const polygon_vertex far = o[f];
        // Three-way partition: points outside a -> far first, then those
        // right of a -> far and outside far -> e; the rest is dropped.
        int32_t left = 0, right = n;
        for (int32_t k = 0; k < right;) {
            const double s = side(a, far, o[k]);
            if (s > 0.0) {
                std::swap(o[k++], o[left++]);
            } else if (s < 0.0 && side(far, e, o[k]) > 0.0) {
                ++k;
            } else {
                std::swap(o[k], o[--right]);
            }
        }
        split(o, left, a, far, depth + 1);
        split(o + left, right - left, far, e, depth + 1);
    }
};

// Each segment finds the hull vertices among the points outside it. The
// hull starts with the first vertex after L and ends with L.
int32_t exact_hull(const polygon_vertex *points, int32_t n, const extremes &corners,
                   hull_lists lists, polygon_vertex **out) {
    quickhull q{points, lists.hull, n};
    walk_segments(points, n, corners, lists,
                  [&](int32_t a, int32_t e, polygon_vertex *outside, int32_t count) {
                      q.split(outside, count, points[a], tagged(points, e), 0);
                      return !q.failed();
                  });
    if (q.overflow) return 0;
    if (q.too_deep) return monotone_hull(points, n, lists, out);
    *out = lists.hull;
    return q.h;
}

int32_t extreme_hull(const polygon_vertex *points, int32_t n, const extremes &corners,
                     hull_lists lists) {
    const polygon_vertex &l = points[corners.left], &t = points[corners.top],
                         &r = points[corners.right], &b = points[corners.bottom];
    polygon_vertex list[4];
    int32_t h = 0;
    if (!zo::same_position(t, l)) list[h++] = t;
    if (!zo::same_position(r, t)) list[h++] = r;
    if (!zo::same_position(b, r)) list[h++] = b;
    if (!zo::same_position(l, b)) list[h++] = l;
    if (h > n) return 0;
    for (int32_t k = 0; k < h; ++k) lists.hull[k] = list[k];
    return h;
}

}  // namespace

namespace zo::hull {

extremes find_extremes_plain(const polygon_vertex *p, int32_t n) {
    extremes e;
    for (int32_t k = 0; k < n; ++k) {
        if (!finite(p[k])) continue;
        const polygon_vertex &v = p[k];
        if (e.left < 0) {
            e.left = e.top = e.right = e.bottom = k;
            continue;
        }
        const polygon_vertex &l = p[e.left], &t = p[e.top], &r = p[e.right], &b = p[e.bottom];
        if (v.x < l.x || (v.x == l.x && v.y > l.y)) e.left = k;
        if (v.y > t.y || (v.y == t.y && v.x > t.x)) e.top = k;
        if (v.x > r.x || (v.x == r.x && v.y < r.y)) e.right = k;
        if (v.y < b.y || (v.y == b.y && v.x < b.x)) e.bottom = k;
    }
    return e;
}

// Each segment contributes its start and the farthest point beyond it.
int32_t coarse_hull_plain(const polygon_vertex *points, int32_t n, const extremes &corners,
                          hull_lists lists) {
    int32_t h = 0;
    bool overflow = false;
    walk_segments(points, n, corners, lists,
                  [&](int32_t a, int32_t e, const polygon_vertex *outside, int32_t count) {
                      int32_t best = -1;
                      double best_side = 1e-4;
                      for (int32_t k = 0; k < count; ++k) {
                          const double s = side(points[a], points[e], outside[k]);
                          if (s > best_side) {
                              best_side = s;
                              best = k;
                          }
                      }
                      overflow = h + (best >= 0 ? 2 : 1) > n;
                      if (overflow) return false;
                      lists.hull[h++] = points[a];
                      if (best >= 0) lists.hull[h++] = points[tag_index(outside[best].value)];
                      return true;
                  });
    return overflow ? 0 : h;
}

}  // namespace zo::hull

namespace {}  // namespace

extern "C" polygon *create_convex_polygon(const polygon_vertex *points, int32_t count,
                                          int32_t with_edges, polygon_vertex *scratch, int32_t mode,
                                          size_t scratch_size) {
    if (count < 3 || !points) return nullptr;
    if (static_cast<size_t>(count) > SIZE_MAX / (4 * sizeof(polygon_vertex))) return nullptr;
    // The hull list and the polygon need room only for the vertices the
    // mode can give; the two working lists hold every point.
    const int32_t room = convex_polygon_hull_room(count, mode);
    const size_t list_bytes =
        (2 * static_cast<size_t>(count) + static_cast<size_t>(room)) * sizeof(polygon_vertex);
    polygon *storage = nullptr;
    polygon_vertex *memory = scratch;
    if (scratch) {
        // The polygon header holds pointers, so it must start on their
        // alignment whatever the point count made of the lists before it.
        const uintptr_t begin = reinterpret_cast<uintptr_t>(scratch);
        const uintptr_t align = alignof(polygon);
        const uintptr_t header = (begin + list_bytes + align - 1) & ~(align - 1);
        const size_t need = (header - begin) + polygon_block_size(room);
        if (scratch_size < need) return nullptr;
        storage = reinterpret_cast<polygon *>(header);
    } else {
        memory = static_cast<polygon_vertex *>(std::malloc(list_bytes));
        if (!memory) return nullptr;
    }
    const hull_lists lists{memory, memory + count, memory + 2 * count};
    const extremes corners = zo::hull::find_extremes(points, count);
    polygon_vertex *hull = lists.hull;
    int32_t h = 0;
    if (corners.left >= 0) {
        switch (mode) {
            case 0:
                h = exact_hull(points, count, corners, lists, &hull);
                break;
            case 1:
                h = zo::hull::coarse_hull(points, count, corners, lists);
                break;
            case 2:
                h = extreme_hull(points, count, corners, lists);
                break;
            default:
                break;
        }
    }
    polygon *result = h >= 3 ? create_polygon(hull, h, with_edges, storage, room) : nullptr;
    if (!scratch) std::free(memory);
    return result;
}
