// k-th order statistics over a sub-range of an array. The exchange-pass form
// is quadratic and meant for short arrays (filter windows, AF percentiles);
// the quickselect form is exported for callers with longer arrays.
#pragma once

#include <stdint.h>

#include "zo_kvo.h"

#ifdef __cplusplus
extern "C" {
#endif

// The k-th smallest (0-based) of values[start .. start + count - 1]. The range
// is copied to work[start ..] (zeros for a NULL values) and partially ordered
// there; values is never changed. Without a range to select from (count 0,
// k >= count or a NULL work) nothing is read and the result is 0.
ZO_KVO_API int32_t calculate_ith_smallest(const int32_t *values, int32_t *work, uint32_t start,
                                          uint32_t count, uint32_t k);
ZO_KVO_API int32_t calculate_ith_smallest_int32(const int32_t *values, int32_t *work,
                                                uint32_t start, uint32_t count, uint32_t k);
ZO_KVO_API float calculate_ith_smallest_f(const float *values, float *work, uint32_t start,
                                          uint32_t count, uint32_t k);

ZO_KVO_API void swap_f(float *a, float *b);

// Quickselect of the k-th smallest (1-based rank) of values[start .. start +
// count - 1], accepting any pivot whose rank is within tolerance of k. Works in
// work[start ..] (a copy) or, with a NULL work, in values itself; indices ride
// along the same way (index_work or indices in place) and selected_index gets
// the index of the returned element. A k outside 1 .. count selects nothing:
// the result is values[0] (0 for a NULL values) and selected_index is left.
ZO_KVO_API float calculate_ith_smallest_quicksort(float *values, float *work, uint32_t *indices,
                                                  uint32_t *index_work, uint32_t start,
                                                  uint32_t count, uint32_t k, uint32_t tolerance,
                                                  uint32_t *selected_index);

#ifdef __cplusplus
}
#endif
