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
// which keeps the orientation tests consistent with one another.
double side(const polygon_vertex &a, const polygon_vertex &e, const polygon_vertex &p) {
    return (static_cast<double>(e.x) - a.x) * (static_cast<double>(p.y) - a.y) -
           (static_cast<double>(e.y) - a.y) * (static_cast<double>(p.x) - a.x);
}

float index_tag(int32_t index) {
    return std::bit_cast<float>(index);
}
int32_t tag_index(float tag) {
    return std::bit_cast<int32_t>(tag);
}

// Exact hull by the monotone chain: sorting replaces the nested searches, so
// neither the work list nor the call stack can grow past the point count.
// Returns the hull length, clockwise, ending with the left-most point.
int32_t exact_hull(const polygon_vertex *points, int32_t n, hull_lists lists,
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
        while (k >= 2 && side(chain[k - 2], chain[k - 1], sorted[i]) >= 0.0) --k;
        chain[k++] = sorted[i];
    }
    const int32_t upper = k + 1;
    for (int32_t i = unique - 2; i >= 0; --i) {
        while (k >= upper && side(chain[k - 2], chain[k - 1], sorted[i]) >= 0.0) --k;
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
        double best_side = 1e-4;
        for (int32_t k = 0; k < search_count; ++k) {
            const double s_k = side(a, b, search[k]);
            if (s_k > best_side) {
                best_side = s_k;
                best = k;
            }
            if (s_k < 0.0) fresh[fresh_count++] = search[k];
        }
        lists.hull[h++] = a;
        if (best >= 0) lists.hull[h++] = search[best];
        std::swap(candidates, fresh);
        candidate_count = fresh_count;
    }
    return h;
}

int32_t extreme_hull(const polygon_vertex *points, int32_t n, hull_lists lists) {
    const extremes e = find_extremes(points, n);
    int32_t h = 0;
    if (!zo::same_position(e.top, e.left)) lists.hull[h++] = e.top;
    if (!zo::same_position(e.right, e.top)) lists.hull[h++] = e.right;
    if (!zo::same_position(e.bottom, e.right)) lists.hull[h++] = e.bottom;
    if (!zo::same_position(e.left, e.bottom)) lists.hull[h++] = e.left;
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
