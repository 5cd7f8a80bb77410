/*
 * Builds one row of six quadratic terms per sample, forms the normal matrix DᵀD with lambda added
 * on its diagonal, inverts it, and applies the inverse first to Dᵀ and then to z to get the
 * coefficients. The shared matrix routines do the products and the inverse; they take strides in
 * bytes, and columns before rows. The fitted surface is then evaluated over the optional output
 * grid.
 */
#include "toolkit/matrix_fit.h"

#include <cstddef>

#include "toolkit/matrix_lu.h"
#include "toolkit/matrix_product.h"

namespace {

constexpr int32_t kTerms = 6;
constexpr int32_t kF = sizeof(float);

}  // namespace

extern "C" result_code mlse_m(const uint16_t *x, const uint16_t *y, const float *z, uint16_t len,
                              uint16_t width, uint16_t height, float lambda, float *out_grid,
                              float *coefficients, float *design, float *transpose) {
    if (!coefficients || (len > 0 && (!x || !y || !z || !design || !transpose)))
        return result_bad_argument;
    if (width != 0 && height != 0 && !out_grid) return result_bad_argument;
    for (int32_t k = 0; k < len; ++k) {
        const float fx = x[k], fy = y[k];
        float *row = design + k * kTerms;
        row[0] = fx * fx;
        row[1] = fy * fy;
        row[2] = fx * fy;
        row[3] = fx;
        row[4] = fy;
        row[5] = 1.0f;
    }
    float normal[kTerms * kTerms] = {};
    float inverse[kTerms * kTerms];
    int32_t pivots[kTerms * kTerms];
    const int32_t n = len;
    if (n > 0) {
        transpose_m(design, kTerms * kF, kF, kTerms, n, transpose, n * kF, kF);
        if (mul_mm(transpose, n * kF, kF, n, kTerms, design, kTerms * kF, kF, kTerms, n, normal,
                   kTerms * kF, kF) != result_ok)
            return result_bad_state;
    }
    // With no samples the matrix is just lambda on the diagonal: a lambda smaller in magnitude
    // than invert_m's pivot limit ends in result_bad_state, and a larger one gives six zero
    // coefficients.
    for (int32_t i = 0; i < kTerms; ++i) normal[i * kTerms + i] += lambda;
    if (invert_m(normal, kTerms * kF, kF, pivots, inverse, kTerms * kF, kF, kTerms) != result_ok)
        return result_bad_state;
    float c[kTerms] = {};
    if (n > 0) {
        // M = N⁻¹·Dᵀ reuses the design scratch, which is no longer needed.
        if (mul_mm(inverse, kTerms * kF, kF, kTerms, kTerms, transpose, n * kF, kF, n, kTerms,
                   design, n * kF, kF) != result_ok ||
            mul_mm(design, n * kF, kF, n, kTerms, z, kF, kF, 1, n, c, kF, kF) != result_ok)
            return result_bad_state;
    }
    // Stored only after every product has succeeded, so a failed fit leaves the caller's
    // coefficients as they were.
    for (int32_t i = 0; i < kTerms; ++i) coefficients[i] = c[i];
    if (width != 0 && height != 0) {
        for (int32_t row = 0; row < height; ++row) {
            for (int32_t col = 0; col < width; ++col) {
                const float fc = static_cast<float>(col), fr = static_cast<float>(row);
                out_grid[static_cast<size_t>(row) * width + col] =
                    c[0] * fc * fc + c[1] * fr * fr + c[2] * fc * fr + c[3] * fc + c[4] * fr + c[5];
            }
        }
    }
    return result_ok;
}
