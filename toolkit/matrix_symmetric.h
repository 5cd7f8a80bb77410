// Symmetric 3 x 3 helpers (row-major, nine floats) and AᵀA.
#pragma once

#include <stdint.h>

#include "zo_kvo.h"

#ifdef __cplusplus
extern "C" {
#endif

ZO_KVO_API float det_symmetric_3x3_Matrix(const float *m);
ZO_KVO_API result_code inverse_symmetric_3x3_matrix(float *out, const float *in);
ZO_KVO_API void set_symmetric_3x3_matrix_unity(float *matrices, int32_t count);
// out (n x n) = Aᵀ·A for A of count rows and n columns, both with row stride n.
ZO_KVO_API void matrix_self_multiply_transpose(float *out, const float *a, int32_t count,
                                               int32_t n);

#ifdef __cplusplus
}
#endif
