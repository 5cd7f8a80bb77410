/*
 * Answers questions about points and lines from directed edges, reading either the end points or
 * the coefficients of a*x + b*y + c = 0. Functions that read coefficients need an edge filled in
 * beforehand, while those that read the ends work on a bare pair of points. Degenerate or null
 * input yields a fixed fallback or leaves the outputs untouched, so callers preset what they pass
 * in.
 */
#include "toolkit/polygon_geometry.h"

#include <cmath>

namespace {

constexpr float kTolerance = 1e-12f;

float side_value(const directed_edge &e, float px, float py) {
    // Cross product of the edge with the vector from its start to the point, negative on the
    // right: edge (0,0) to (1,0) and point (0.5,-1) give -1. The side tests count a point on the
    // line as right.
    return (e.x1 - e.x0) * (py - e.y0) - (e.y1 - e.y0) * (px - e.x0);
}

}  // namespace

extern "C" float euclidean_distance(const float *p, const float *q) {
    if (!p || !q) return 0.0f;
    const float dx = p[0] - q[0];
    const float dy = p[1] - q[1];
    return std::sqrt(dx * dx + dy * dy);
}

extern "C" int32_t is_on_the_right_side(const directed_edge *edge, const polygon_vertex *point) {
    if (!edge || !point) return 0;
    return side_value(*edge, point->x, point->y) <= kTolerance;
}

extern "C" int32_t is_on_the_right_side_coeff(const directed_edge *edge,
                                              const polygon_vertex *point) {
    if (!edge || !point) return 0;
    return edge->a * point->x + edge->b * point->y + edge->c <= kTolerance;
}

extern "C" void get_point_projection_edge(const directed_edge *edge, const polygon_vertex *point,
                                          polygon_vertex *foot, float *line_value,
                                          int32_t *inside) {
    if (!edge || !point) return;
    const float a = edge->a, b = edge->b, c = edge->c;
    const float px = point->x, py = point->y;
    if (line_value) *line_value = a * px + b * py + c;
    // The line y = 2, as (0, 1, -2), and the point (3, 5) give the foot (3, 2). When a and b are
    // both near zero there is no line and the foot stays (1, 1).
    float fx = 1.0f, fy = 1.0f;
    if (std::fabs(a) > kTolerance || std::fabs(b) > kTolerance) {
        const float n2 = a * a + b * b;
        fx = (b * (b * px - a * py) - a * c) / n2;
        fy = (a * (a * py - b * px) - b * c) / n2;
    }
    if (foot) {
        foot->x = fx;
        foot->y = fy;
    }
    // The foot is on the line already, so lying in the edge's bounding box is enough to place it
    // between the ends.
    if (inside)
        *inside = edge->x_min <= fx && fx <= edge->x_max && edge->y_min <= fy && fy <= edge->y_max;
}

extern "C" void point_project_edge_inside(const directed_edge *edge, const polygon_vertex *point,
                                          polygon_vertex *out) {
    if (!edge || !point || !out) return;
    polygon_vertex foot = *out;
    int32_t inside = 0;
    get_point_projection_edge(edge, point, &foot, nullptr, &inside);
    if (inside) {
        out->x = foot.x;
        out->y = foot.y;
    } else if (foot.x > edge->x1) {
        *out = {edge->x1, edge->y1, edge->value1};
    } else {
        *out = {edge->x0, edge->y0, edge->value0};
    }
}

extern "C" float distance_point_line_points(const polygon_vertex *point,
                                            const directed_edge *edge) {
    if (!point || !edge || std::fabs(edge->length) < kTolerance) return 0.0f;
    // This is a distance when (a, b) is as long as the edge itself; distance_point_line_coeff
    // needs no such scaling.
    return std::fabs(edge->a * point->x + edge->b * point->y + edge->c) / edge->length;
}

extern "C" float distance_point_line(float x, float y, directed_edge edge) {
    // Needs no coefficients: the edge (0,0) to (3,4) and the point (5,0) give 20 / 5 = 4.
    const float dx = edge.x1 - edge.x0;
    const float dy = edge.y1 - edge.y0;
    const float length = std::sqrt(dx * dx + dy * dy);
    if (length < kTolerance) return 0.0f;
    return std::fabs(side_value(edge, x, y)) / length;
}

extern "C" float distance_point_line_coeff(polygon_vertex point, float a, float b, float c) {
    const float norm = std::sqrt(a * a + b * b);
    if (norm < kTolerance) return 0.0f;
    return std::fabs(a * point.x + b * point.y + c) / norm;
}

extern "C" polygon_vertex find_point_along_line(const directed_edge *edge, float distance) {
    if (!edge) return {0.0f, 0.0f, 0.0f};
    const float dx = edge->x1 - edge->x0;
    const float dy = edge->y1 - edge->y0;
    const float length = std::sqrt(dx * dx + dy * dy);
    if (length < kTolerance) return {0.0f, 0.0f, 0.0f};
    // The distance is in coordinate units and is not clamped: 2.5 along (0,0) to (3,4) is (1.5,
    // 2), while 10 lies beyond the end.
    return {edge->x0 + distance * dx / length, edge->y0 + distance * dy / length, 0.0f};
}

extern "C" polygon_vertex interpolate_points(polygon_vertex start, polygon_vertex end, float t) {
    directed_edge edge{};
    initialize_directed_edge(&edge, start, end);
    const float dx = end.x - start.x;
    const float dy = end.y - start.y;
    return find_point_along_line(&edge, t * std::sqrt(dx * dx + dy * dy));
}

extern "C" float normalized_cross_product_2D(directed_edge first, directed_edge second) {
    const float dx1 = first.x1 - first.x0, dy1 = first.y1 - first.y0;
    const float dx2 = second.x1 - second.x0, dy2 = second.y1 - second.y0;
    const float norms = std::sqrt(dx1 * dx1 + dy1 * dy1) * std::sqrt(dx2 * dx2 + dy2 * dy2);
    if (norms < kTolerance) return 0.0f;
    // Sine of the angle from first to second, positive for a left turn; the 0 of parallel edges is
    // also the answer for an edge without length.
    return (dx1 * dy2 - dy1 * dx2) / norms;
}

extern "C" void intersect_2lines_edges(float *out, directed_edge first, directed_edge second) {
    if (!out) return;
    const float a1 = first.a, b1 = first.b, c1 = first.c;
    const float a2 = second.a, b2 = second.b, c2 = second.c;
    if (std::fabs(a1) > kTolerance) {
        // Lines (1, -1, 0) and (1, 1, -2) give det = 2, y = 1 and x = 1.
        const float det = a1 * b2 - b1 * a2;
        if (std::fabs(det) < kTolerance) return;
        const float y = (a2 * c1 - a1 * c2) / det;
        out[0] = -(b1 * y + c1) / a1;
        out[1] = y;
        return;
    }
    if (std::fabs(b1) < kTolerance || std::fabs(a2) < kTolerance) return;
    const float y = -c1 / b1;
    // b1 * y + c1 is zero for this y, so the quotient equals -(b2 * y + c2) / a2. Lines (0, 1, -2)
    // and (1, 0, -3) meet at (3, 2).
    out[0] = ((b1 - b2) * y + c1 - c2) / a2;
    out[1] = y;
}
