// Questions asked of a whole polygon: is a point inside, where is the nearest
// point of the polygon, area, centroid, symmetry and extreme points.
#pragma once

#include "toolkit/polygon.h"

#ifdef __cplusplus
extern "C" {
#endif

ZO_KVO_API int32_t is_point_inside_polygon(const polygon *poly, const polygon_vertex *point,
                                           float *min_distance);
ZO_KVO_API void shift_point_to_convex_polygon(const polygon *poly, const polygon_vertex *point,
                                              polygon_vertex *out, float *distance,
                                              int32_t *inside);
ZO_KVO_API float area_convex_polygon(const polygon *poly);
ZO_KVO_API polygon_vertex get_mass_center_polygon(const polygon *poly, float area);
ZO_KVO_API float get_polygon_symmetry_ratio(const polygon *poly, polygon_vertex centre);
// out[0..3]: largest y, largest x, smallest y, smallest x.
ZO_KVO_API void get_polygon_extrama_points(const polygon_vertex *vertices, int32_t count,
                                           polygon_vertex *out);

#ifdef __cplusplus
}
#endif
