// The colour variation's placement of each window's chromaticity on the
// locus: the walk along the isotemperature lines for the first one that has
// the point on its right, which awb_sensor_rgb_to_cct_segment makes one line
// at a time. The fast form holds each line's start and its run along both
// axes (the same differences the side test takes) once per analysis and
// tests lines a vector at a time, each lane with the side test's operations
// in their order; the placement between the two points then is the plain
// one's.
#pragma once

#include <cstdint>

#include "core/config/chromaticity_characterization.h"
#include "toolkit/kernel_dispatch.h"

// Lines the fast form holds; a longer locus takes the plain walk.
inline constexpr uint32_t lse_locus_walk_limit = 64;

struct lse_locus_walk {
    uint32_t count;  // lines held; 0 for a locus the fast form does not take
    // Each line's start and its run x1 - x0, y1 - y0; lanes past count hold
    // NaN starts, whose test never passes.
    alignas(32) float x0[lse_locus_walk_limit];
    alignas(32) float y0[lse_locus_walk_limit];
    alignas(32) float dx[lse_locus_walk_limit];
    alignas(32) float dy[lse_locus_walk_limit];
};

// The lines of count points' isotemperature edges.
void lse_hold_locus_walk(const locus_point *points, int32_t count, lse_locus_walk &walk);

// awb_sensor_rgb_to_cct_segment(points, point, count, ...): the plain form
// walks the points themselves; the fast form walks the lines held, which
// must be those of points and count, and takes the plain walk for a locus
// it does not hold.
result_code lse_place_on_locus_plain(const lse_locus_walk &walk, const locus_point *points,
                                     const float point[2], int32_t count, float *index,
                                     uint32_t *cct, float *weight);
result_code lse_place_on_locus_fast(const lse_locus_walk &walk, const locus_point *points,
                                    const float point[2], int32_t count, float *index,
                                    uint32_t *cct, float *weight);

// The form the kernels run.
extern zo::kernel::family<decltype(&lse_place_on_locus_plain)> lse_place_on_locus;
