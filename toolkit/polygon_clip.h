// Cutting a polygon with a line, and moving two polygons towards each other
// along the bridges of their union.
#pragma once

#include "toolkit/polygon.h"

#ifdef __cplusplus
extern "C" {
#endif

// clipped (when given) receives at most clipped->capacity vertices.
ZO_KVO_API int32_t intersect_edge_polygon(const polygon *poly, polygon_vertex *crossing,
                                          polygon *clipped, directed_edge line);
ZO_KVO_API void interpolate_polygons(const polygon *a, const polygon *b, polygon *out_a,
                                     polygon *out_b, polygon *reference, const int32_t *bridge,
                                     float t);

#ifdef __cplusplus
}
#endif
