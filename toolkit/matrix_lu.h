// LU factorisation without row exchanges, and the inverse of a small matrix.
#pragma once

#include <stdint.h>

#include "zo_kvo.h"

#ifdef __cplusplus
extern "C" {
#endif

// LU receives U on and above the diagonal and the unit-diagonal L below it;
// pivots[k] = k. 2 when a pivot is zero (nothing is written then).
ZO_KVO_API result_code lu_decomposition_m(const float *a, int32_t a_row_stride,
                                          int32_t a_col_stride, int32_t *pivots, float *lu,
                                          int32_t lu_row_stride, int32_t lu_col_stride, int32_t n);
// n in 1..10; 32 for a pivot below 1e-4 in magnitude (out is then untouched).
ZO_KVO_API result_code invert_m(const float *a, int32_t a_row_stride, int32_t a_col_stride,
                                int32_t *pivots, float *out, int32_t out_row_stride,
                                int32_t out_col_stride, int32_t n);

#ifdef __cplusplus
}
#endif
