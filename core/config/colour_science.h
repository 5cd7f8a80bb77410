// Stateless conversions between CIE xy, correlated colour temperature, the
// sensor chromaticity plane (R/G, B/G) with its CCT locus, white-balance
// gains and HSV.
#pragma once

#include <stdint.h>

#include "core/config/chromaticity_characterization.h"
#include "toolkit/polygon.h"
#include "zo_kvo.h"

#ifdef __cplusplus
extern "C" {
#endif

// CIE 1931 xy to CCT in kelvin by Robertson's isotemperature lines: 100000
// beyond the 0-mired line, 1667 beyond the 600-mired line, 0 for a point
// that lies on no usable line.
ZO_KVO_API uint32_t xy_to_cct(float x, float y);
// McCamy's cubic; 0 where it is undefined or negative.
ZO_KVO_API uint32_t xy_to_cct_fast(float x, float y);

// Gains that make the white point (R/G, B/G) neutral, none below 1. 32 (and
// nothing written) for a missing output or a ratio that is not above 1e-4.
ZO_KVO_API result_code wp_to_wb_gains(float *g1, float *gr, float *gb, float *g2, float r_g,
                                      float b_g);

// Places a sensor chromaticity on the locus by its isotemperature lines:
// index k + f between points k and k + 1, weight the share of point k.
ZO_KVO_API result_code awb_sensor_rgb_to_cct_segment(const locus_point *points,
                                                     const float point[2], int32_t count,
                                                     float *index, uint32_t *cct, float *weight);
// The same placement through the chord tables of the characterization.
ZO_KVO_API float awb_sensor_rgb_to_cct_segment_fast(const chromaticity_characterization *cc,
                                                    const float point[2]);
ZO_KVO_API result_code awb_cct_to_sensor_rgb(const chromaticity_characterization *cc, int32_t cct,
                                             int32_t segment, float out[2]);
ZO_KVO_API void awb_cct_to_segment(const chromaticity_characterization *cc, uint32_t cct,
                                   int32_t *segment);
// Writes the locus position at a fractional index (clamped to the ends) and
// returns its y; 0 and nothing written without points.
ZO_KVO_API float awb_cct_segment_to_locus(const locus_point *points, int32_t count, float out[2],
                                          float index);
ZO_KVO_API void awb_sensor_rgb_to_extended_locus(const chromaticity_characterization *cc,
                                                 const locus_point *points, int32_t end_index,
                                                 const locus_point *extension,
                                                 int32_t extension_count,
                                                 const polygon_vertex *point, float position[2],
                                                 float *slope, float *mired);
ZO_KVO_API directed_edge *awb_compute_wp_cct_edge(directed_edge *out, polygon_vertex white_point,
                                                  directed_edge reference);

// h in [0, 1), s and v.
ZO_KVO_API void rgb2hsv(const float rgb[3], float hsv[3]);

#ifdef __cplusplus
}

namespace zo {

// awb_sensor_rgb_to_cct_segment's placement once its walk found j, the first
// point (count when none) whose isotemperature line has the point on its
// right; the pointers and count are the checked ones of that function.
result_code awb_place_before_locus_point(const locus_point *points, const float point[2],
                                         int32_t count, int32_t j, float *index, uint32_t *cct,
                                         float *weight);

}  // namespace zo
#endif
