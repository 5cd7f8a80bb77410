// Strided float matrix primitives. An input matrix is passed as data, row
// stride and column stride in bytes, columns, rows; an output as data and its
// two strides. The _lsc twins sum only over the interior cells of a grid.
#pragma once

#include <stdint.h>

#include "zo_kvo.h"

#ifdef __cplusplus
extern "C" {
#endif

// out receives a_cols rows of a_rows values and must not share memory with a. An empty matrix
// gives result_ok, even with null pointers.
ZO_KVO_API result_code transpose_m(const float *a, int32_t a_row_stride, int32_t a_col_stride,
                                   int32_t a_cols, int32_t a_rows, float *out,
                                   int32_t out_row_stride, int32_t out_col_stride);
// a_cols must equal b_rows; p receives a_rows x b_cols values. p may share memory with a or b, and
// only then, for a result of more than 256 elements, can the call return result_out_of_memory. An
// inner size of zero fills p with zeros.
ZO_KVO_API result_code mul_mm(const float *a, int32_t a_row_stride, int32_t a_col_stride,
                              int32_t a_cols, int32_t a_rows, const float *b, int32_t b_row_stride,
                              int32_t b_col_stride, int32_t b_cols, int32_t b_rows, float *p,
                              int32_t p_row_stride, int32_t p_col_stride);
// v is a column of v_length values, v_stride bytes apart, and v_length must equal a_cols. out
// receives a_rows values and may overlap either input.
ZO_KVO_API result_code mul_mv(const float *a, int32_t a_row_stride, int32_t a_col_stride,
                              int32_t a_cols, int32_t a_rows, const float *v, int32_t v_stride,
                              int32_t v_length, float *out, int32_t out_stride);
// A's columns and B's rows are numbered by grid cell, row * grid_width + col, and the given
// borders are skipped on all four sides. Borders that cover the whole grid leave nothing to sum,
// so p becomes zeros.
ZO_KVO_API result_code mul_mm_lsc(const float *a, int32_t a_row_stride, int32_t a_col_stride,
                                  int32_t a_cols, int32_t a_rows, const float *b,
                                  int32_t b_row_stride, int32_t b_col_stride, int32_t b_cols,
                                  int32_t b_rows, float *p, int32_t p_row_stride,
                                  int32_t p_col_stride, uint16_t grid_height, uint16_t grid_width,
                                  uint16_t border_rows, uint16_t border_cols);
// Cells are numbered as in mul_mm_lsc; v keeps one value per cell, border cells included.
ZO_KVO_API result_code mul_mv_lsc(const float *a, int32_t a_row_stride, int32_t a_col_stride,
                                  int32_t a_cols, int32_t a_rows, const float *v, int32_t v_stride,
                                  int32_t v_length, float *out, int32_t out_stride,
                                  uint16_t grid_height, uint16_t grid_width, uint16_t border_rows,
                                  uint16_t border_cols);

#ifdef __cplusplus
}

#include <cstddef>
#include <cstring>

namespace zo {

// Element access through byte strides; memcpy keeps odd strides defined.
inline float matrix_get(const float *data, int32_t row_stride, int32_t col_stride, int32_t i,
                        int32_t j) {
    float value;
    std::memcpy(&value,
                reinterpret_cast<const unsigned char *>(data) +
                    static_cast<ptrdiff_t>(i) * row_stride + static_cast<ptrdiff_t>(j) * col_stride,
                sizeof value);
    return value;
}

inline void matrix_set(float *data, int32_t row_stride, int32_t col_stride, int32_t i, int32_t j,
                       float value) {
    std::memcpy(reinterpret_cast<unsigned char *>(data) + static_cast<ptrdiff_t>(i) * row_stride +
                    static_cast<ptrdiff_t>(j) * col_stride,
                &value, sizeof value);
}

}  // namespace zo
#endif
