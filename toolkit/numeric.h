// Small stateless numeric helpers: table interpolation, a 3x3 inverse that
// never fails, image-difference measures, histogram distances and in-place
// rescaling of 16-bit tables. None of them allocates, logs or keeps state.
#pragma once

#include <stdint.h>

#include "zo_kvo.h"

#ifdef __cplusplus
extern "C" {
#endif

// The optional second result of linear_interpolate_i; the weights sum to 1.
typedef struct interpolation_weights {
    uint32_t lower_index;
    uint32_t upper_index;
    float lower_weight;
    float upper_weight;
} interpolation_weights;

// Piecewise-linear y at query over the ascending table x (n entries), clamped
// to the end values outside it; 0 (weights untouched) for an empty table.
// Integer division truncates toward zero.
ZO_KVO_API int32_t linear_interpolate_i(const int32_t *x, const int32_t *y, uint32_t n,
                                        int32_t query, interpolation_weights *weights);

// 3x3 row-major inverse; a (near) singular matrix gets its reciprocal
// determinant clamped to +-1e6, so the result is large but finite.
ZO_KVO_API void invert_3x3_matrix(const float *in, float *out);

// Mean squared difference of a x 2^-shift_a and b x 2^-shift_b.
ZO_KVO_API double get_mse(const uint16_t *a, const uint16_t *b, uint32_t n, int16_t shift_a,
                          int16_t shift_b);
// Peak signal-to-noise ratio in dB; 999 for identical inputs.
ZO_KVO_API float get_psnr(const uint16_t *a, const uint16_t *b, uint32_t n, int16_t shift_a,
                          int16_t shift_b, uint16_t peak);

// Distances between two histograms, each first divided by its sum (an empty
// histogram, sum 0, counts as all zeros). L2 is the squared distance.
ZO_KVO_API float normalize_and_calculate_L1_distance(const int32_t *a, int32_t sum_a,
                                                     const int32_t *b, int32_t sum_b, uint32_t n);
ZO_KVO_API float normalize_and_calculate_L2_distance(const uint32_t *a, uint32_t sum_a,
                                                     const uint32_t *b, uint32_t sum_b, uint32_t n);

// values[i] = round(values[i] x numerator / denominator), saturated to 65535.
ZO_KVO_API void normalize_array_uint16(uint16_t *values, uint32_t n, uint32_t numerator,
                                       uint32_t denominator);

#ifdef __cplusplus
}
#endif
