// The colour variation's placement on the locus, walking the points
// themselves: the plain reference.
#include "analysis/atbx_lse_locus_walk.h"

#include "core/config/colour_science.h"

result_code lse_place_on_locus_plain(const lse_locus_walk &, const locus_point *points,
                                     const float point[2], int32_t count, float *index,
                                     uint32_t *cct, float *weight) {
    return awb_sensor_rgb_to_cct_segment(points, point, count, index, cct, weight);
}
