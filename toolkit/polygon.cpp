/*
 * Builds polygons, with or without precomputed edge records, in one contiguous block that is
 * either allocated here or supplied by the caller. Creation prepares a header on the stack, lets
 * the fill step copy vertices and drop zero-length edges, and stores the header only once at least
 * three vertices remain. The vertex list is kept closed by a copy of the first vertex behind the
 * last, which both filling and reordering maintain.
 */
#include "toolkit/polygon.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>

// Pins the sizes and field offsets, so a changed member stops the build instead of silently
// shifting the layout.
static_assert(sizeof(polygon_vertex) == 12);
static_assert(offsetof(polygon_vertex, value) == 8);
static_assert(sizeof(directed_edge) == 64);
static_assert(offsetof(directed_edge, a) == 24);
static_assert(offsetof(directed_edge, slope) == 36);
static_assert(offsetof(directed_edge, length) == 44);
static_assert(offsetof(directed_edge, y_max) == 60);
static_assert(offsetof(polygon, count) == 2 * sizeof(void *));
static_assert(offsetof(polygon, valid) == 2 * sizeof(void *) + 12);
static_assert(sizeof(polygon) % alignof(polygon) == 0);

namespace {

constexpr float kTolerance = 1e-12f;

polygon_vertex *vertices_after_header(polygon *p) {
    return reinterpret_cast<polygon_vertex *>(reinterpret_cast<unsigned char *>(p) +
                                              sizeof(polygon));
}

// The same rule by which initialize_directed_edge refuses an edge, counted
// ahead so that a refused build never writes into the caller's block.
int32_t distinct_edges(const polygon_vertex *v, int32_t count) {
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i) {
        // The last vertex wraps to the first, so a ring passed in already closed, such as A B C A,
        // counts three edges: the final A to A has no length.
        const polygon_vertex &next = v[i + 1 < count ? i + 1 : 0];
        if (!(next.x - v[i].x == 0.0f && next.y - v[i].y == 0.0f)) ++kept;
    }
    return kept;
}

}  // namespace

namespace zo {

int32_t polygon_fill(polygon *poly, const polygon_vertex *src, int32_t count, bool with_edges) {
    polygon_vertex *out = poly->vertices;
    if (!with_edges || !poly->edges) {
        for (int32_t i = 0; i < count; ++i) out[i] = src[i];
        // Needs one slot beyond count, which is why a block reserves capacity + 1 vertices.
        if (count > 0) out[count] = out[0];
        poly->count = count;
        poly->has_edges = 0;
        poly->valid = count > 2;
        return count;
    }
    // The last edge must end at the original first vertex even when the
    // in-place copy has already replaced it.
    const polygon_vertex first = src[0];
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i) {
        const polygon_vertex here = src[i];
        const polygon_vertex next = i + 1 < count ? src[i + 1] : first;
        out[kept] = here;
        // A refused edge does not advance kept, so the next vertex overwrites this one: of equal
        // neighbours the later stays, while a trailing repeat of the first vertex is dropped. As
        // kept never exceeds i, an in-place fill does not overwrite vertices still to be read.
        if (initialize_directed_edge(&poly->edges[kept], here, next) == result_ok) ++kept;
    }
    if (kept > 0) out[kept] = out[0];
    poly->count = kept;
    poly->has_edges = kept > 2;
    poly->valid = kept > 2;
    return kept;
}

}  // namespace zo

extern "C" polygon *create_polygon(const polygon_vertex *vertices, int32_t count,
                                   int32_t with_edges, polygon *storage, int32_t storage_capacity) {
    if (count <= 2 || !vertices) return nullptr;
    polygon *p = storage;
    int32_t capacity = count;
    if (p) {
        if (storage_capacity < count) return nullptr;
        capacity = storage_capacity;
    } else {
        p = static_cast<polygon *>(std::malloc(polygon_block_size(count)));
        if (!p) return nullptr;
    }
    // Has to come before the fill, which writes straight into the vertex and edge slots of the
    // block.
    if (storage && with_edges && distinct_edges(vertices, count) < 3) return nullptr;
    polygon_vertex *slots = vertices_after_header(p);
    // Edges start after the full capacity, not after count: with capacity 8 and 4 vertices they
    // still begin 9 vertex slots (108 bytes) behind the header.
    directed_edge *edges = reinterpret_cast<directed_edge *>(slots + capacity + 1);
    // A refused build leaves caller storage exactly as it was.
    polygon built{};
    built.vertices = slots;
    built.edges = with_edges ? edges : nullptr;
    built.capacity = capacity;
    built.caller_storage = storage ? 1u : 0u;
    const int32_t kept = zo::polygon_fill(&built, vertices, count, with_edges != 0);
    if (kept < 3) {
        if (!storage) std::free(p);
        return nullptr;
    }
    *p = built;
    return p;
}

// Header, vertices and edges share one allocation, so a single free releases them all; a polygon
// in caller storage is left alone.
extern "C" void destroy_polygon(polygon *poly) {
    if (poly && poly->caller_storage == 0) std::free(poly);
}

extern "C" int32_t is_polygon_valid(const polygon *poly) {
    return poly && poly->count > 2 && poly->vertices;
}

extern "C" result_code initialize_directed_edge(directed_edge *edge, polygon_vertex start,
                                                polygon_vertex end) {
    if (!edge) return result_bad_argument;
    edge->x0 = start.x;
    edge->y0 = start.y;
    edge->value0 = start.value;
    edge->x1 = end.x;
    edge->y1 = end.y;
    edge->value1 = end.value;
    const float dx = end.x - start.x;
    const float dy = end.y - start.y;
    // a, b and c form the line a·x + b·y + c = 0 through both ends, positive on the left of the
    // direction of travel with y pointing up. From (0, 0) to (4, 2) they are -2, 4 and 0, and the
    // point (0, 1) gives 4.
    edge->a = start.y - end.y;
    edge->b = dx;
    edge->c = start.x * end.y - end.x * start.y;
    // A near-vertical edge gets the fixed slope -1e6 whether it runs up or down, which avoids
    // dividing by a vanishing dx.
    edge->slope = std::fabs(dx) > kTolerance ? dy / dx : -1e6f;
    edge->intercept = start.y - edge->slope * start.x;
    // When an edge is refused here, its length and bounds have not been written.
    if (dx == 0.0f && dy == 0.0f) return result_bad_argument;
    edge->length = std::sqrt(dx * dx + dy * dy);
    edge->x_min = std::fmin(start.x, end.x) - kTolerance;
    edge->x_max = std::fmax(start.x, end.x) + kTolerance;
    edge->y_min = std::fmin(start.y, end.y) - kTolerance;
    edge->y_max = std::fmax(start.y, end.y) + kTolerance;
    return result_ok;
}

extern "C" void enforce_vertices_left_to_right_order(polygon *poly) {
    if (!poly || !poly->vertices || poly->count <= 2) return;
    polygon_vertex *v = poly->vertices;
    const int32_t n = poly->count;
    // Of a vertical left side the top vertex: where the exact hull ends, the
    // coarse hull starts and the union, which takes its first polygon by the
    // higher first vertex, expects both inputs to start.
    int32_t first = 0;
    for (int32_t k = 1; k < n; ++k)
        if (v[k].x < v[first].x || (v[k].x == v[first].x && v[k].y > v[first].y)) first = k;
    if (first == 0) return;
    // Rotation by reversals keeps the vertex order without a second buffer.
    auto reverse = [v](int32_t lo, int32_t hi) {
        for (; lo < hi; ++lo, --hi) {
            const polygon_vertex t = v[lo];
            v[lo] = v[hi];
            v[hi] = t;
        }
    };
    // Reversing both parts and then the whole rotates the list: A B C D with first = 2 becomes B A
    // D C, then C D A B.
    reverse(0, first - 1);
    reverse(first, n - 1);
    reverse(0, n - 1);
    // The closing copy still holds the former first vertex and must follow the new one.
    v[n] = v[0];
}
