// Quartic surface fit of lens-shading grids: the normal equations of a grid
// of width x height cells are built and factorised once, then every channel
// is fitted and evaluated on a grid of another size.
#pragma once

#include <stdint.h>

#include "zo_kvo.h"

#ifdef __cplusplus
extern "C" {
#endif

// design: width·height x terms floats (filled here); transpose: terms x
// width·height; lu: terms x terms; pivots: terms. terms is 1..15.
ZO_KVO_API result_code lu_decomposition(float *design, float *transpose, float *lu, int32_t *pivots,
                                        uint16_t width, uint16_t height, uint16_t terms);
ZO_KVO_API result_code lu_decomposition_lsc(float *design, float *transpose, float *lu,
                                            int32_t *pivots, uint16_t width, uint16_t height,
                                            uint16_t terms, uint16_t border_rows,
                                            uint16_t border_cols);
// inputs: four grids of width·height floats; outputs: four grids of
// out_width·out_height floats. unused is not read.
ZO_KVO_API result_code lsc_polynomial_upscale_float(
    const float *transpose, const float *lu, const void *unused, const float *const inputs[4],
    float *const outputs[4], uint16_t width, uint16_t height, uint16_t out_width,
    uint16_t out_height, uint16_t terms, uint16_t border_rows, uint16_t border_cols,
    uint8_t interior);

#ifdef __cplusplus
}
#endif
