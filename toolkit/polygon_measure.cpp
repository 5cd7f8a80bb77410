/*
 * Measures a closed clockwise polygon by walking its vertices, with v[k + 1] reaching the closing
 * copy on the last step. The inside test and the shift to the nearest point also need the edge
 * list, where edge k starts at vertex k; the other functions use vertices alone. The area feeds
 * the centroid, and a centre chosen by the caller feeds the symmetry ratio.
 */
#include "toolkit/polygon_measure.h"

#include <cmath>
#include <numbers>

#include "toolkit/polygon_geometry.h"

namespace {

constexpr float kTolerance = 1e-12f;

bool has_edge_list(const polygon *p) {
    return p->has_edges && p->edges && p->vertices;
}

}  // namespace

extern "C" int32_t is_point_inside_polygon(const polygon *poly, const polygon_vertex *point,
                                           float *min_distance) {
    if (min_distance) *min_distance = 1.0f;
    if (!poly || !point || !poly->valid || poly->count <= 0) return 0;
    // Without edges there is nothing to test against; a NULL list must not be walked.
    if (!has_edge_list(poly)) return 0;
    const polygon_vertex *v = poly->vertices;
    int32_t inside = 0;
    // Distances are taken to each edge's infinite line, and starting at 1 caps the reported value
    // there.
    float nearest = 1.0f;
    for (int32_t k = 0; k < poly->count; ++k) {
        const directed_edge *e = &poly->edges[k];
        const bool right = is_on_the_right_side(e, point);
        const float y0 = v[k].y, y1 = v[k + 1].y;
        // Counts the edges crossed by a ray towards smaller x. The half-open y ranges count a
        // shared vertex once and skip horizontal edges. In the unit square, (0.5,0.5) toggles at
        // the left edge alone and is inside; (2,0.5) toggles at both upright edges and is outside.
        if (y0 <= point->y && point->y < y1 && right) inside ^= 1;
        if (y1 <= point->y && point->y < y0 && !right) inside ^= 1;
        nearest = std::fmin(nearest, distance_point_line_points(point, e));
    }
    if (min_distance) *min_distance = nearest;
    return inside;
}

extern "C" void shift_point_to_convex_polygon(const polygon *poly, const polygon_vertex *point,
                                              polygon_vertex *out, float *distance,
                                              int32_t *inside) {
    if (!poly || !point || !has_edge_list(poly)) return;
    const int32_t n = poly->count;
    if (n <= 0) {
        if (out) *out = *point;
        if (inside) *inside = 1;
        return;
    }
    const polygon_vertex *v = poly->vertices;
    int32_t best = -1;
    float best_d2 = 1e10f;
    for (int32_t k = 0; k < n; ++k) {
        const directed_edge *in = &poly->edges[(k + n - 1) % n];
        const directed_edge *outgoing = &poly->edges[k];
        // When the point is right of both edges at each vertex, best stays -1 and the point counts
        // as inside.
        if (is_on_the_right_side(in, point) && is_on_the_right_side(outgoing, point)) continue;
        const float dx = v[k].x - point->x, dy = v[k].y - point->y;
        const float d2 = dx * dx + dy * dy;
        if (d2 < best_d2) {
            best_d2 = d2;
            best = k;
        }
    }
    if (best < 0) {
        // The distance is not written for a point that needs no shift.
        if (out) *out = *point;
        if (inside) *inside = 1;
        return;
    }
    if (inside) *inside = 0;
    const directed_edge *in = &poly->edges[(best + n - 1) % n];
    const directed_edge *outgoing = &poly->edges[best];
    polygon_vertex result = *point;
    polygon_vertex foot = result;
    int32_t on_edge = 0;
    // Tries the incoming edge, then the outgoing one, and falls back to the vertex when neither
    // foot lies on its edge. For the unit square, (0.5,2) moves to (0.5,1) at distance 1, and
    // (2,2) moves to the corner (1,1).
    if (!is_on_the_right_side(in, point) &&
        (get_point_projection_edge(in, point, &foot, nullptr, &on_edge), on_edge)) {
        result.x = foot.x;
        result.y = foot.y;
    } else if (!is_on_the_right_side(outgoing, point) &&
               (get_point_projection_edge(outgoing, point, &foot, nullptr, &on_edge), on_edge)) {
        result.x = foot.x;
        result.y = foot.y;
    } else {
        result = v[best];
    }
    if (out) *out = result;
    if (distance) {
        const float dx = result.x - point->x, dy = result.y - point->y;
        *distance = std::sqrt(dx * dx + dy * dy);
    }
}

extern "C" float area_convex_polygon(const polygon *poly) {
    if (!poly || !poly->valid || poly->count <= 0 || !poly->vertices) return 0.0f;
    const polygon_vertex *v = poly->vertices;
    float sum = 0.0f;
    // The order of the products makes a clockwise list positive: (0,0), (0,1), (1,1), (1,0) sums
    // to 0 + 1 + 1 + 0, an area of 1. A negative sum becomes 0, which get_mass_center_polygon
    // answers with the origin.
    for (int32_t k = 0; k < poly->count; ++k) sum += v[k + 1].x * v[k].y - v[k].x * v[k + 1].y;
    const float area = 0.5f * sum;
    return area < 0.0f ? 0.0f : area;
}

extern "C" polygon_vertex get_mass_center_polygon(const polygon *poly, float area) {
    // A degenerate polygon has no centroid; the origin keeps NaN out of callers.
    if (!is_polygon_valid(poly) || !(std::fabs(area) > 0.0f) || !std::isfinite(area))
        return {0.0f, 0.0f, 0.0f};
    const polygon_vertex *v = poly->vertices;
    float sx = 0.0f, sy = 0.0f;
    for (int32_t k = 0; k < poly->count; ++k) {
        // The same term as in the area sum, so the area passed in must belong to this polygon and
        // carry that sign. The unit square gives 3 / 6 = 0.5 for both coordinates.
        const float t = v[k + 1].x * v[k].y - v[k].x * v[k + 1].y;
        sx += (v[k].x + v[k + 1].x) * t;
        sy += (v[k].y + v[k + 1].y) * t;
    }
    const float cx = sx / (6.0f * area), cy = sy / (6.0f * area);
    if (!std::isfinite(cx) || !std::isfinite(cy)) return {0.0f, 0.0f, 0.0f};
    return {cx, cy, 0.0f};
}

extern "C" float get_polygon_symmetry_ratio(const polygon *poly, polygon_vertex centre) {
    if (!is_polygon_valid(poly)) return 0.0f;
    const polygon_vertex *v = poly->vertices;
    const int32_t n = poly->count;
    float d_min = 1.0f, r2 = 0.0f;
    for (int32_t k = 0; k < n; ++k) {
        directed_edge line{};
        // distance_point_line reads the ends alone, so the other fields can stay zero.
        line.x0 = v[k].x;
        line.y0 = v[k].y;
        line.x1 = v[k + 1].x;
        line.y1 = v[k + 1].y;
        d_min = std::fmin(d_min, distance_point_line(centre.x, centre.y, line));
        const float dx = v[k].x - centre.x, dy = v[k].y - centre.y;
        r2 = std::fmax(r2, dx * dx + dy * dy);
    }
    // The radius times cos(pi / n) is the inner radius of a regular n-gon, so a unit square about
    // its centre gives 1. A 2 by 1 rectangle gives 0.5 / (1.118 * 0.707), about 0.63.
    const float q = std::sqrt(r2) * std::cos(std::numbers::pi_v<float> / static_cast<float>(n));
    if (q < kTolerance || !(r2 > 0.0f)) return 1.0f;
    return std::fmin(1.0f, d_min / q);
}

extern "C" void get_polygon_extrama_points(const polygon_vertex *vertices, int32_t count,
                                           polygon_vertex *out) {
    if (!out) return;
    // Without vertices these sentinels are the result. The strict comparisons below keep the first
    // of equal points.
    out[0].x = out[0].y = out[1].x = out[1].y = -1e20f;
    out[2].x = out[2].y = out[3].x = out[3].y = 1e20f;
    if (!vertices) return;
    for (int32_t k = 0; k < count; ++k) {
        const polygon_vertex &p = vertices[k];
        if (p.y > out[0].y) out[0] = p;
        if (p.x > out[1].x) out[1] = p;
        if (p.y < out[2].y) out[2] = p;
        if (p.x < out[3].x) out[3] = p;
    }
}
