/*
 * Works out the determinant and inverse of symmetric 3 x 3 matrices in closed form, and also fills
 * identity matrices and forms AᵀA. The inverse takes its determinant first and leaves the output
 * untouched when that is too small.
 */
#include "toolkit/matrix_symmetric.h"

#include <cmath>
#include <cstddef>

extern "C" float det_symmetric_3x3_Matrix(const float *m) {
    if (!m) return 0.0f;
    return 2.0f * m[1] * m[2] * m[5] + m[0] * m[4] * m[8] - m[2] * m[2] * m[4] -
           m[1] * m[1] * m[8] - m[5] * m[5] * m[0];
}

extern "C" result_code inverse_symmetric_3x3_matrix(float *out, const float *in) {
    if (!in || !out) return result_bad_argument;
    const float det = det_symmetric_3x3_Matrix(in);
    // Written as a negated >= so that a NaN determinant, for which the comparison is false, is
    // refused too.
    if (!(std::fabs(det) >= 1e-11f)) return result_bad_argument;
    const float *m = in;
    const float o00 = (m[4] * m[8] - m[5] * m[7]) / det;
    const float o01 = (m[2] * m[7] - m[1] * m[8]) / det;
    const float o02 = (m[1] * m[5] - m[2] * m[4]) / det;
    const float o11 = (m[0] * m[8] - m[2] * m[6]) / det;
    const float o12 = (m[2] * m[3] - m[0] * m[5]) / det;
    const float o22 = (m[0] * m[4] - m[1] * m[3]) / det;
    // All six distinct terms exist before the first store, so out may be the same matrix as in.
    const float r[9] = {o00, o01, o02, o01, o11, o12, o02, o12, o22};
    for (int i = 0; i < 9; ++i) out[i] = r[i];
    return result_ok;
}

extern "C" void set_symmetric_3x3_matrix_unity(float *matrices, int32_t count) {
    if (!matrices) return;
    for (int32_t k = 0; k < count; ++k) {
        float *m = matrices + static_cast<size_t>(k) * 9;
        for (int i = 0; i < 9; ++i) m[i] = (i % 4 == 0) ? 1.0f : 0.0f;
    }
}

extern "C" void matrix_self_multiply_transpose(float *out, const float *a, int32_t count,
                                               int32_t n) {
    if (n <= 0 || !out || (count > 0 && !a)) return;
    const size_t w = static_cast<size_t>(n);
    for (size_t i = 0; i < w; ++i) {
        for (size_t j = i; j < w; ++j) {
            float sum = 0.0f;
            // With count 0 or less no row is read and out becomes a zero matrix.
            for (int32_t r = 0; r < count; ++r) sum += a[r * w + i] * a[r * w + j];
            out[i * w + j] = sum;
            out[j * w + i] = sum;
        }
    }
}
