#include "toolkit/convex_hull.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

// Working memory of one hull: three lists of count vertices, contiguous.
struct hull_lists {
    polygon_vertex *candidates;
    polygon_vertex *work;
    polygon_vertex *hull;
};

struct extremes {
    polygon_vertex left, right, bottom, top;
};

// Input index of an extreme point (the first point at its position).
int32_t index_of(const polygon_vertex *p, int32_t n, const polygon_vertex &v) {
    for (int32_t k = 0; k < n; ++k)
        if (zo::same_position(p[k], v)) return k;
    return 0;
}

extremes find_extremes(const polygon_vertex *p, int32_t n) {
    extremes e{};
    e.left.x = e.bottom.y = 1e20f;
    e.right.x = e.top.y = -1e20f;
    for (int32_t k = 0; k < n; ++k) {
        if (p[k].x < e.left.x) e.left = p[k];
        if (p[k].x > e.right.x) e.right = p[k];
        if (p[k].y < e.bottom.y) e.bottom = p[k];
        if (p[k].y > e.top.y) e.top = p[k];
    }
    return e;
}

// Side values in double: the products of float coordinates are then exact,
// which keeps the fallback chain's orientation tests consistent.
double exact_side(const polygon_vertex &a, const polygon_vertex &e, const polygon_vertex &p) {
    return (static_cast<double>(e.x) - a.x) * (static_cast<double>(p.y) - a.y) -
           (static_cast<double>(e.y) - a.y) * (static_cast<double>(p.x) - a.x);
}

// The side value s of p against the segment a -> e, in float like every
// other test of the polygon family; s > 0 is outside (left of it).
float side(const polygon_vertex &a, const polygon_vertex &e, const polygon_vertex &p) {
    return (e.x - a.x) * (p.y - a.y) - (e.y - a.y) * (p.x - a.x);
}

float index_tag(int32_t index) {
    return std::bit_cast<float>(index);
}
int32_t tag_index(float tag) {
    return std::bit_cast<int32_t>(tag);
}

// The strict hull by the monotone chain, for point sets whose nested
// searches would go deeper than the split depth allows.
// Returns the hull length, clockwise, ending with the left-most point.
int32_t monotone_hull(const polygon_vertex *points, int32_t n, hull_lists lists,
                      polygon_vertex **out) {
    polygon_vertex *sorted = lists.candidates;
    int32_t m = 0;
    int32_t left = -1;
    for (int32_t k = 0; k < n; ++k) {
        if (!std::isfinite(points[k].x) || !std::isfinite(points[k].y)) continue;
        sorted[m++] = {points[k].x, points[k].y, index_tag(k)};
        if (left < 0 || points[k].x < points[left].x) left = k;
    }
    std::sort(sorted, sorted + m, [](const polygon_vertex &a, const polygon_vertex &b) {
        if (a.x != b.x) return a.x < b.x;
        if (a.y != b.y) return a.y < b.y;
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
        while (k >= 2 && exact_side(chain[k - 2], chain[k - 1], sorted[i]) >= 0.0) --k;
        chain[k++] = sorted[i];
    }
    const int32_t upper = k + 1;
    for (int32_t i = unique - 2; i >= 0; --i) {
        while (k >= upper && exact_side(chain[k - 2], chain[k - 1], sorted[i]) >= 0.0) --k;
        chain[k++] = sorted[i];
    }
    const int32_t h = k - 1;
    int32_t last = 0;
    for (int32_t i = 0; i < h; ++i)
        if (zo::same_position(chain[i], points[left])) last = i;
    std::rotate(chain, chain + last + 1, chain + h);
    for (int32_t i = 0; i < h; ++i) chain[i] = points[tag_index(chain[i].value)];
    *out = chain;
    return h;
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
        int32_t f = -1;
        float best = -1e20f;
        for (int32_t k = 0; k < n; ++k) {
            const float s = side(a, e, o[k]);
            if (s > best ||
                (s == best && f >= 0 && tag_index(o[k].value) < tag_index(o[f].value))) {
                best = s;
                f = k;
            }
        }
        if (f < 0) return emit(e);
        const polygon_vertex far = o[f];
        // Three-way partition: points outside a -> far first, then those
        // right of a -> far and outside far -> e; the rest is dropped.
        int32_t left = 0, right = n;
        for (int32_t k = 0; k < right;) {
            const float s = side(a, far, o[k]);
            if (s > 0.0f) {
                std::swap(o[k++], o[left++]);
            } else if (s < 0.0f && side(far, e, o[k]) > 0.0f) {
                ++k;
            } else {
                std::swap(o[k], o[--right]);
            }
        }
        split(o, left, a, far, depth + 1);
        split(o + left, right - left, far, e, depth + 1);
    }
};

// The four extreme points joined clockwise L -> T -> R -> B -> L; each side
// searches the points left inside the previous one, collects those outside
// it and finds the hull vertices among them. The hull starts with the first
// vertex after L and ends with L.
int32_t exact_hull(const polygon_vertex *points, int32_t n, hull_lists lists,
                   polygon_vertex **out) {
    const extremes e = find_extremes(points, n);
    if (!(e.left.x <= e.right.x)) return 0;
    const polygon_vertex ends[5] = {e.left, e.top, e.right, e.bottom, e.left};
    // Tagged copies: positions with their input index in the value.
    polygon_vertex *candidates = lists.candidates;
    polygon_vertex *fresh = lists.work;
    int32_t candidate_count = 0;
    quickhull q{points, lists.hull, n};
    for (int s = 0; s < 4 && !q.failed(); ++s) {
        const polygon_vertex &a = ends[s], &b = ends[s + 1];
        if (zo::same_position(a, b)) continue;
        const bool all = candidate_count == 0;
        const int32_t search_count = all ? n : candidate_count;
        int32_t fresh_count = 0, outside = 0;
        for (int32_t k = 0; k < search_count; ++k) {
            const polygon_vertex p =
                all ? polygon_vertex{points[k].x, points[k].y, index_tag(k)} : candidates[k];
            const float v = side(a, b, p);
            if (v < 0.0f) fresh[fresh_count++] = p;
            if (v > 0.0f) candidates[outside++] = p;
        }
        const polygon_vertex end{b.x, b.y, index_tag(index_of(points, n, b))};
        q.split(candidates, outside, a, end, 0);
        std::swap(candidates, fresh);
        candidate_count = fresh_count;
    }
    // Only a set on one vertical or horizontal line overflows the list.
    if (q.overflow) return 0;
    if (q.too_deep) return monotone_hull(points, n, lists, out);
    *out = lists.hull;
    return q.h;
}

int32_t coarse_hull(const polygon_vertex *points, int32_t n, hull_lists lists) {
    const extremes e = find_extremes(points, n);
    const polygon_vertex ends[5] = {e.left, e.top, e.right, e.bottom, e.left};
    polygon_vertex *candidates = lists.candidates;
    polygon_vertex *fresh = lists.work;
    int32_t candidate_count = 0;
    int32_t h = 0;
    for (int s = 0; s < 4; ++s) {
        const polygon_vertex &a = ends[s], &b = ends[s + 1];
        if (zo::same_position(a, b)) continue;
        const polygon_vertex *search = candidate_count > 0 ? candidates : points;
        const int32_t search_count = candidate_count > 0 ? candidate_count : n;
        int32_t fresh_count = 0;
        int32_t best = -1;
        float best_side = 1e-4f;
        for (int32_t k = 0; k < search_count; ++k) {
            const float s_k = side(a, b, search[k]);
            if (s_k > best_side) {
                best_side = s_k;
                best = k;
            }
            if (s_k < 0.0f) fresh[fresh_count++] = search[k];
        }
        // Only a set on one vertical or horizontal line visits an extreme
        // twice; with three points that would not fit the hull list.
        if (h + (best >= 0 ? 2 : 1) > n) return 0;
        lists.hull[h++] = a;
        if (best >= 0) lists.hull[h++] = search[best];
        std::swap(candidates, fresh);
        candidate_count = fresh_count;
    }
    return h;
}

int32_t extreme_hull(const polygon_vertex *points, int32_t n, hull_lists lists) {
    const extremes e = find_extremes(points, n);
    polygon_vertex list[4];
    int32_t h = 0;
    if (!zo::same_position(e.top, e.left)) list[h++] = e.top;
    if (!zo::same_position(e.right, e.top)) list[h++] = e.right;
    if (!zo::same_position(e.bottom, e.right)) list[h++] = e.bottom;
    if (!zo::same_position(e.left, e.bottom)) list[h++] = e.left;
    // Three points on one vertical or horizontal line name an extreme twice,
    // one more than the hull list holds.
    if (h > n) return 0;
    for (int32_t k = 0; k < h; ++k) lists.hull[k] = list[k];
    return h;
}

}  // namespace

extern "C" polygon *create_convex_polygon(const polygon_vertex *points, int32_t count,
                                          int32_t with_edges, polygon_vertex *scratch, int32_t mode,
                                          size_t scratch_size) {
    if (count < 3 || !points) return nullptr;
    const size_t list_bytes = 3 * static_cast<size_t>(count) * sizeof(polygon_vertex);
    if (static_cast<size_t>(count) > SIZE_MAX / (4 * sizeof(polygon_vertex))) return nullptr;
    polygon *storage = nullptr;
    polygon_vertex *memory = scratch;
    if (scratch) {
        // The polygon header holds pointers, so it must start on their
        // alignment whatever the point count made of the lists before it.
        const uintptr_t begin = reinterpret_cast<uintptr_t>(scratch);
        const uintptr_t align = alignof(polygon);
        const uintptr_t header = (begin + list_bytes + align - 1) & ~(align - 1);
        const size_t need = (header - begin) + polygon_block_size(count);
        if (scratch_size < need) return nullptr;
        storage = reinterpret_cast<polygon *>(header);
    } else {
        memory = static_cast<polygon_vertex *>(std::malloc(list_bytes));
        if (!memory) return nullptr;
    }
    const hull_lists lists{memory, memory + count, memory + 2 * count};
    polygon_vertex *hull = lists.hull;
    int32_t h = 0;
    switch (mode) {
        case 0:
            h = exact_hull(points, count, lists, &hull);
            break;
        case 1:
            h = coarse_hull(points, count, lists);
            break;
        case 2:
            h = extreme_hull(points, count, lists);
            break;
        default:
            break;
    }
    polygon *result = h >= 3 ? create_polygon(hull, h, with_edges, storage, count) : nullptr;
    if (!scratch) std::free(memory);
    return result;
}
