// Ridge-regularised least-squares fit of a quadratic surface
// z = c0·x² + c1·y² + c2·x·y + c3·x + c4·y + c5 to scattered samples.
#pragma once

#include <stdint.h>

#include "zo_kvo.h"

#ifdef __cplusplus
extern "C" {
#endif

// design: len x 6 floats, transpose: 6 x len floats (both scratch); out_grid
// (width·height floats) is written when width and height are both non-zero.
ZO_KVO_API result_code mlse_m(const uint16_t *x, const uint16_t *y, const float *z, uint16_t len,
                              uint16_t width, uint16_t height, float lambda, float *out_grid,
                              float *coefficients, float *design, float *transpose);

#ifdef __cplusplus
}
#endif
