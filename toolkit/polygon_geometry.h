// Point and line geometry on directed edges: side tests, projections,
// distances, points along a line and the meeting point of two lines.
#pragma once

#include "toolkit/polygon.h"

#ifdef __cplusplus
extern "C" {
#endif

// p and q point at two floats each (x, y).
ZO_KVO_API float euclidean_distance(const float *p, const float *q);
ZO_KVO_API int32_t is_on_the_right_side(const directed_edge *edge, const polygon_vertex *point);
ZO_KVO_API int32_t is_on_the_right_side_coeff(const directed_edge *edge,
                                              const polygon_vertex *point);
// Writes only x and y of foot.
ZO_KVO_API void get_point_projection_edge(const directed_edge *edge, const polygon_vertex *point,
                                          polygon_vertex *foot, float *line_value, int32_t *inside);
ZO_KVO_API void point_project_edge_inside(const directed_edge *edge, const polygon_vertex *point,
                                          polygon_vertex *out);
ZO_KVO_API float distance_point_line_points(const polygon_vertex *point, const directed_edge *edge);
ZO_KVO_API float distance_point_line(float x, float y, directed_edge edge);
ZO_KVO_API float distance_point_line_coeff(polygon_vertex point, float a, float b, float c);
ZO_KVO_API polygon_vertex find_point_along_line(const directed_edge *edge, float distance);
ZO_KVO_API polygon_vertex interpolate_points(polygon_vertex start, polygon_vertex end, float t);
ZO_KVO_API float normalized_cross_product_2D(directed_edge first, directed_edge second);
// Writes out[0] = x, out[1] = y only when the lines meet.
ZO_KVO_API void intersect_2lines_edges(float *out, directed_edge first, directed_edge second);

#ifdef __cplusplus
}
#endif
