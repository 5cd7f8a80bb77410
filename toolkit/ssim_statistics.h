// Windowed local statistics behind ssim: a separable pass along the rows into
// transposed scratch planes, then one along the columns, so that both passes
// read contiguous memory.
#pragma once

#include <cstdint>

namespace zo {

// Windowed mean and variance of image, written row-major (width x height).
// window holds k[0..half], k[0] the centre weight. Nothing is written when a
// pointer is NULL.
void ssim_reference_statistics(const uint8_t *image, int32_t height, int32_t width, int32_t half,
                               const uint8_t *gamma_lut, const float *window, float *scratch0,
                               float *scratch1, float *mean_out, float *variance_out);

// The same for current, and the windowed mean of current x reference in cross_out.
void ssim_current_statistics(const uint8_t *current, const uint8_t *reference, int32_t height,
                             int32_t width, int32_t half, const uint8_t *gamma_lut,
                             const float *window, float *scratch0, float *scratch1, float *scratch2,
                             float *mean_out, float *variance_out, float *cross_out);

}  // namespace zo
