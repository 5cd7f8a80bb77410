/*
 * Factorises a square matrix as L·U in a contiguous heap copy, and builds the inverse of a small
 * one from that factorisation. invert_m checks the pivots, inverts L and U separately, then
 * multiplies U⁻¹ by L⁻¹. Rows are never exchanged, so a matrix that has an inverse is still
 * refused when a pivot comes out zero or too small.
 */
#include "toolkit/matrix_lu.h"

#include <cmath>
#include <cstdlib>

#include "toolkit/matrix_product.h"

namespace {

constexpr int32_t kMaxInverse = 10;
constexpr float kMinPivot = 1e-4f;

}  // namespace

extern "C" result_code lu_decomposition_m(const float *a, int32_t a_row_stride,
                                          int32_t a_col_stride, int32_t *pivots, float *lu,
                                          int32_t lu_row_stride, int32_t lu_col_stride, int32_t n) {
    if (n < 0 || !pivots || !lu) return result_bad_argument;
    if (n == 0) return result_ok;
    const size_t nn = static_cast<size_t>(n) * static_cast<size_t>(n);
    // A null a leaves these zeros in place, so the first pivot is zero and the call ends in
    // result_failed.
    float *s = static_cast<float *>(std::calloc(nn, sizeof(float)));
    if (!s) return result_out_of_memory;
    // The caller's matrix may be strided; the factorisation walks only the
    // contiguous scratch.
    if (a)
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = 0; j < n; ++j)
                s[static_cast<size_t>(i) * n + j] =
                    zo::matrix_get(a, a_row_stride, a_col_stride, i, j);
    auto at = [s, n](int32_t i, int32_t j) -> float & { return s[static_cast<size_t>(i) * n + j]; };
    for (int32_t k = 0; k < n; ++k) {
        const float pivot = at(k, k);
        if (pivot == 0.0f || !std::isfinite(pivot)) {
            std::free(s);
            return result_failed;
        }
        // The column below the pivot becomes L's multipliers, which the update of the remaining
        // block then reads. For rows (4, 2) and (2, 3) the multiplier is 2 / 4 = 0.5 and the last
        // cell becomes 3 - 0.5·2 = 2.
        for (int32_t j = k + 1; j < n; ++j) at(j, k) /= pivot;
        for (int32_t i = k + 1; i < n; ++i)
            for (int32_t j = k + 1; j < n; ++j) at(i, j) -= at(i, k) * at(k, j);
    }
    // Nothing goes out before the factorisation is complete, so lu may be the same memory as a.
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j)
            zo::matrix_set(lu, lu_row_stride, lu_col_stride, i, j, at(i, j));
    for (int32_t k = 0; k < n; ++k) pivots[k] = k;
    std::free(s);
    return result_ok;
}

extern "C" result_code invert_m(const float *a, int32_t a_row_stride, int32_t a_col_stride,
                                int32_t *pivots, float *out, int32_t out_row_stride,
                                int32_t out_col_stride, int32_t n) {
    if (n < 1 || n > kMaxInverse || !pivots || !out) return result_bad_argument;
    // All work happens in local contiguous matrices: the pivot words stay
    // integers and out is written only once the inverse exists.
    float lu[kMaxInverse * kMaxInverse];
    const result_code r =
        lu_decomposition_m(a, a_row_stride, a_col_stride, pivots, lu,
                           static_cast<int32_t>(sizeof(float)) * n, sizeof(float), n);
    if (r == result_out_of_memory) return r;
    if (r != result_ok) return result_bad_argument;
    auto u = [&lu, n](int32_t i, int32_t j) -> float & { return lu[i * n + j]; };
    // Keeps each reciprocal pivot used below to about 10000 at most in magnitude.
    for (int32_t v = 0; v < n; ++v)
        if (!(std::fabs(u(v, v)) >= kMinPivot)) return result_bad_argument;
    float l_inv[kMaxInverse * kMaxInverse] = {};
    auto li = [&l_inv, n](int32_t i, int32_t j) -> float & { return l_inv[i * n + j]; };
    for (int32_t i = 0; i < n; ++i) {
        li(i, i) = 1.0f;
        for (int32_t j = 0; j < i; ++j) {
            float sum = 0.0f;
            // u(i, k) with k < i is still L's multiplier here, so this loop must run before those
            // cells are cleared. A multiplier of 0.5 in a 2 x 2 matrix gives -0.5.
            for (int32_t k = j; k < i; ++k) sum += u(i, k) * li(k, j);
            li(i, j) = -sum;
        }
    }
    // The final product reads the whole square, so L's multipliers must be gone from the lower
    // half.
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < i; ++j) u(i, j) = 0.0f;
    // U⁻¹ in place, from the last row up.
    for (int32_t v = n - 1; v >= 0; --v) {
        // Columns go from right to left because the sum needs row v's original U entries up to
        // column j, while the rows below v already hold U⁻¹. The diagonal is inverted last, as
        // each division still uses it. For U = (4, 2), (0, 2) the corner becomes -(2·0.5) / 4 =
        // -0.25.
        for (int32_t j = n - 1; j > v; --j) {
            float sum = 0.0f;
            for (int32_t k = v + 1; k <= j; ++k) sum += u(v, k) * u(k, j);
            u(v, j) = -sum / u(v, v);
        }
        u(v, v) = 1.0f / u(v, v);
    }
    const int32_t stride = static_cast<int32_t>(sizeof(float)) * n;
    float inverse[kMaxInverse * kMaxInverse];
    mul_mm(lu, stride, sizeof(float), n, n, l_inv, stride, sizeof(float), n, n, inverse, stride,
           sizeof(float));
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j)
            zo::matrix_set(out, out_row_stride, out_col_stride, i, j, inverse[i * n + j]);
    return result_ok;
}
