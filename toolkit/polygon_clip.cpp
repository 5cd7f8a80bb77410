/*
 * Cuts a closed polygon along a line, and slides two polygons along the bridges of their union.
 * The cut walks the vertex list once, watches for changes of side and gathers the kept part in a
 * bounded sink that remembers overflow. The interpolation takes guide lines and two chords from an
 * earlier union, moves both inputs into the output blocks and unites those into the reference
 * polygon. The chords must be read from the reference before that last union overwrites it.
 */
#include "toolkit/polygon_clip.h"

#include <cmath>

#include "toolkit/polygon_geometry.h"
#include "toolkit/polygon_union.h"

namespace {

constexpr float kTolerance = 1e-12f;

// Appends to a caller polygon without ever passing its capacity; an overflow
// is remembered so that a cut-short result is not reported as valid.
struct vertex_sink {
    polygon *poly;
    int32_t n = 0;
    bool overflow = false;
    void push(const polygon_vertex &v) {
        if (!poly) return;
        if (!poly->vertices || n >= poly->capacity) {
            overflow = true;
            return;
        }
        poly->vertices[n++] = v;
    }
    void restart(const polygon_vertex &v) {
        n = 0;
        // The vertices dropped here may have filled the block, but their overflow says nothing
        // about the list that starts now.
        overflow = false;
        push(v);
    }
};

polygon_vertex line_crossing(const polygon_vertex &from, const polygon_vertex &to,
                             const directed_edge &line) {
    directed_edge edge{};
    initialize_directed_edge(&edge, from, to);
    // Lines that the tolerance calls parallel leave the start vertex in place.
    float xy[2] = {from.x, from.y};
    intersect_2lines_edges(xy, edge, line);
    return {xy[0], xy[1], 0.0f};
}

}  // namespace

extern "C" int32_t intersect_edge_polygon(const polygon *poly, polygon_vertex *crossing,
                                          polygon *clipped, directed_edge line) {
    // Cleared before the input checks, so an early return leaves an empty, invalid output.
    if (clipped) {
        clipped->valid = 0;
        clipped->count = 0;
        clipped->has_edges = 0;
    }
    if (!poly || poly->count <= 2 || !poly->vertices) return 0;
    const polygon_vertex *v = poly->vertices;
    const int32_t n = poly->count;
    vertex_sink out{clipped};
    // The part kept is the one where the side test fails. For the square (0,1), (1,1), (1,0),
    // (0,0) and a = 1, b = 0, c = -0.5, vertex 0 tests right, so the crossing (0.5,1) restarts the
    // list, (1,1) and (1,0) follow, and (0.5,0) ends it with count 4.
    bool keep = true;
    bool starts_at_first_vertex = true;
    int32_t crossings = 0;
    polygon_vertex last{0.0f, 0.0f, 0.0f};
    // Each vertex's side is taken once: the side of the next vertex is the
    // side of the one the walk comes to after it.
    bool right_next = is_on_the_right_side_coeff(&line, &v[0]);
    for (int32_t k = 0; k <= n; ++k) {
        // The closing copy of vertex 0 would repeat the first output vertex.
        if (keep && !(k == n && starts_at_first_vertex)) out.push(v[k]);
        const polygon_vertex &next = k < n ? v[k + 1] : v[0];
        const bool right_here = right_next;
        right_next = is_on_the_right_side_coeff(&line, &next);
        if (right_here == right_next) continue;
        const polygon_vertex x = line_crossing(v[k], next, line);
        if (crossing) crossing[crossings == 0 ? 0 : 1] = x;
        // The walk began on the side that is cut away, so what it gathered is dropped and the list
        // begins at this crossing.
        if (crossings == 0 && right_here) {
            out.restart(x);
            starts_at_first_vertex = false;
            keep = true;
        } else {
            keep = !keep;
            out.push(x);
        }
        last = x;
        ++crossings;
    }
    if (clipped) {
        if (out.n > 0 && clipped->vertices) clipped->vertices[out.n] = clipped->vertices[0];
        clipped->count = out.n;
        // Without a crossing the output holds the whole polygon, whichever side it lies on, and
        // valid stays 0.
        clipped->valid = crossings == 2 && !out.overflow;
    }
    if (crossing && crossings <= 1) crossing[0] = crossing[1] = last;
    return crossings;
}

namespace {

// The ratio a / b cannot be formed for a vertical line, so those are sorted out first: two
// verticals are parallel, one alone is not. Coefficients (1, 2) and (2, 4) both give 0.5 and count
// as parallel.
bool bridges_parallel(const directed_edge &e1, const directed_edge &e2) {
    const bool v1 = std::fabs(e1.b) < kTolerance, v2 = std::fabs(e2.b) < kTolerance;
    if (v1 && v2) return std::fabs(e1.a) > kTolerance && std::fabs(e2.a) > kTolerance;
    if (v1 || v2) return false;
    return std::fabs(e1.a / e1.b - e2.a / e2.b) <= kTolerance;
}

// Moves every vertex of src along its guide line towards the chord; a vertex
// already on the chord (or whose guide misses it) stays where it is.
void move_towards_chord(const polygon *src, polygon *dst, const directed_edge &chord,
                        const directed_edge &bridge, bool parallel, const float *meet, float t) {
    for (int32_t k = 0; k < src->count; ++k) {
        const polygon_vertex &v = src->vertices[k];
        // Parallel bridges have no meeting point, so the guide then copies the bridge's direction;
        // otherwise it runs through the point where the bridges meet.
        polygon_vertex towards = parallel ? polygon_vertex{v.x + (bridge.x1 - bridge.x0),
                                                           v.y + (bridge.y1 - bridge.y0), 0.0f}
                                          : polygon_vertex{meet[0], meet[1], 0.0f};
        directed_edge guide{};
        polygon_vertex moved{v.x, v.y, 0.0f};
        if (initialize_directed_edge(&guide, v, towards) == result_ok) {
            float xy[2] = {v.x, v.y};
            intersect_2lines_edges(xy, guide, chord);
            const float dx = xy[0] - v.x, dy = xy[1] - v.y;
            const float d = std::sqrt(dx * dx + dy * dy);
            directed_edge to_chord{};
            if (d >= kTolerance &&
                initialize_directed_edge(&to_chord, v, {xy[0], xy[1], 0.0f}) == result_ok)
                moved = find_point_along_line(&to_chord, xy[0] > v.x ? d * t : d * (1.0f - t));
        }
        dst->vertices[k] = moved;
    }
    dst->count = src->count;
    dst->vertices[dst->count] = dst->vertices[0];
    // Moving can change which vertex is left-most, and the union starts its walk at vertex 0 as
    // the left-most one.
    enforce_vertices_left_to_right_order(dst);
}

bool holds(const polygon *p, int32_t count) {
    return p->vertices && p->capacity >= count && count > 2;
}

}  // namespace

extern "C" void interpolate_polygons(const polygon *a, const polygon *b, polygon *out_a,
                                     polygon *out_b, polygon *reference, const int32_t *bridge,
                                     float t) {
    if (!a || !b || !out_a || !out_b || !reference || !bridge) return;
    if (!a->vertices || !b->vertices || !holds(out_a, a->count) || !holds(out_b, b->count)) return;
    if (!reference->vertices || reference->count < 3) return;
    // Bridge positions come from an earlier union; they must name edges of it.
    for (int i = 0; i < 2; ++i)
        if (bridge[i] < 0 || bridge[i] >= reference->count) return;
    const polygon_vertex *r = reference->vertices;
    directed_edge e1{}, e2{}, chord_a{}, chord_b{};
    if (initialize_directed_edge(&e1, r[bridge[0]], r[bridge[0] + 1]) != result_ok ||
        initialize_directed_edge(&e2, r[bridge[1]], r[bridge[1] + 1]) != result_ok)
        return;
    // With bridge = {1, 4}, chord_a runs from r[2] to r[4] and chord_b from r[1] to r[5]. Index
    // bridge + 1 may equal count, where the closing copy of vertex 0 stands.
    initialize_directed_edge(&chord_a, r[bridge[0] + 1], r[bridge[1]]);
    initialize_directed_edge(&chord_b, r[bridge[0]], r[bridge[1] + 1]);
    const bool parallel = bridges_parallel(e1, e2);
    float meet[2] = {0.0f, 0.0f};
    if (!parallel) intersect_2lines_edges(meet, e1, e2);
    move_towards_chord(a, out_a, chord_a, e1, parallel, meet, t);
    move_towards_chord(b, out_b, chord_b, e1, parallel, meet, t);
    // The union leaves reference as it was when its capacity is below out_a->count + out_b->count.
    union_convex_polygons(out_a, out_b, reference, 1, nullptr, nullptr, nullptr, 0);
}
