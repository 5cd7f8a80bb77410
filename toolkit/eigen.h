// Spread of a cloud of 2-D points: covariance around a given mean, its two
// eigenvalues (larger first) and the matching unnormalised eigenvectors.
#pragma once

#include <stdint.h>

#include "toolkit/polygon.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct covariance_2x2 {
    float xx;
    float xy;
    float yx;
    float yy;
} covariance_2x2;

// Adds the points [from, to) when from < to, removes (to, from] when from > to,
// then scales everything the record holds by 1 / (n - 1) (1 for n <= 1).
// Points are (x, y, unused) triples; indices below 0 are skipped.
ZO_KVO_API void covariance(const polygon_vertex *points, int32_t from, int32_t to, int32_t n,
                           covariance_2x2 *cov, polygon_vertex mean);
ZO_KVO_API void eigval(const covariance_2x2 *cov, float *values);
// vectors: row-major 2 x 2 whose columns are the eigenvectors.
ZO_KVO_API void eigvect(const covariance_2x2 *cov, const float *values, float *vectors);

#ifdef __cplusplus
}
#endif
