/*
 * Fits a polynomial in two variables to values on a grid and evaluates it on an output grid of
 * another size. The decomposition calls fill design, transpose and the LU factors from the grid's
 * geometry alone; the upscale call then uses transpose and lu to solve for four channels, so one
 * factorisation serves them all. Grid size, term count, borders and the choice of interior cells
 * must be the same in both steps.
 */
#include "toolkit/matrix_shading_fit.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "toolkit/matrix_lu.h"
#include "toolkit/matrix_product.h"

namespace {

// Terms are listed by rising degree, so a smaller count cuts the list to a simpler surface: 3
// terms give a plane, 6 a quadratic, 10 a cubic.
constexpr int32_t kMaxTerms = 15;
constexpr int32_t kF = sizeof(float);

// 1, x, y, x², x·y, y², x³, x²·y, x·y², y³, x⁴, x³·y, x²·y², x·y³, y⁴.
// The squares and cubes are integer products widened to 64 bits: a 32-bit
// cube overflows from coordinate 1626 on.
void grid_terms(uint32_t x, uint32_t y, float *t) {
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    const float x2 = static_cast<float>(uint64_t{x} * x), y2 = static_cast<float>(uint64_t{y} * y);
    const float x3 = static_cast<float>(uint64_t{x} * x * x);
    const float y3 = static_cast<float>(uint64_t{y} * y * y);
    const float all[kMaxTerms] = {1.0f,    fx, fy,      x2,      fx * fy, y2,      x3,     x2 * fy,
                                  fx * y2, y3, fx * x3, x3 * fy, x2 * y2, fx * y3, fy * y3};
    for (int32_t i = 0; i < kMaxTerms; ++i) t[i] = all[i];
}

// Must keep the term order of grid_terms, since coefficients solved with that one are applied to
// these. Coordinates are fractional here, so the powers are float products.
void float_terms(float x, float y, float *t) {
    const float x2 = x * x, y2 = y * y, x3 = x2 * x, y3 = y2 * y;
    const float all[kMaxTerms] = {1.0f,   x,  y,      x2,     x * y,   y2,     x3,    x2 * y,
                                  x * y2, y3, x * x3, x3 * y, x2 * y2, x * y3, y * y3};
    for (int32_t i = 0; i < kMaxTerms; ++i) t[i] = all[i];
}

// The cell count travels as a signed column count with a byte stride of
// four per cell, which bounds the grid.
bool grid_fits(uint16_t width, uint16_t height) {
    // The limit is 536870911 cells: 20000 x 20000 passes, 30000 x 30000 does not. It also keeps
    // width * height within int32_t for the callers.
    return static_cast<uint64_t>(width) * height <= INT32_MAX / kF;
}

// Samples the terms at each cell, transposes them, forms the normal matrix and factorises it into
// lu. Border cells are still written to design and transpose; interior only drops them from the
// sums. Failures in the matrix routines are all reported as result_failed.
result_code normal_equations(float *design, float *transpose, float *lu, int32_t *pivots,
                             uint16_t width, uint16_t height, uint16_t terms, bool interior,
                             uint16_t br, uint16_t bc) {
    if (terms < 1 || terms > kMaxTerms || !grid_fits(width, height)) return result_bad_argument;
    const int32_t cells = width * height;
    const int32_t nt = terms;
    float *normal = static_cast<float *>(std::malloc(sizeof(float) * nt * nt));
    if (!normal) return result_out_of_memory;
    // An empty grid gets past this check, but its normal matrix is all zeros, so the factorisation
    // fails on the first pivot.
    if (cells > 0 && (!design || !transpose)) {
        std::free(normal);
        return result_failed;
    }
    for (int32_t row = 0; row < height; ++row) {
        for (int32_t col = 0; col < width; ++col) {
            float t[kMaxTerms];
            // Coordinates count from 1, and the evaluation in lsc_polynomial_upscale_float adds
            // the same 1; the two must change together.
            grid_terms(static_cast<uint32_t>(col) + 1, static_cast<uint32_t>(row) + 1, t);
            float *out = design + (static_cast<size_t>(row) * width + col) * nt;
            for (int32_t i = 0; i < nt; ++i) out[i] = t[i];
        }
    }
    result_code r = transpose_m(design, nt * kF, kF, nt, cells, transpose, cells * kF, kF);
    if (r == result_ok)
        r = interior ? mul_mm_lsc(transpose, cells * kF, kF, cells, nt, design, nt * kF, kF, nt,
                                  cells, normal, nt * kF, kF, height, width, br, bc)
                     : mul_mm(transpose, cells * kF, kF, cells, nt, design, nt * kF, kF, nt, cells,
                              normal, nt * kF, kF);
    if (r == result_ok) r = lu_decomposition_m(normal, nt * kF, kF, pivots, lu, nt * kF, kF, nt);
    std::free(normal);
    return r == result_ok ? result_ok : result_failed;
}

}  // namespace

extern "C" result_code lu_decomposition(float *design, float *transpose, float *lu, int32_t *pivots,
                                        uint16_t width, uint16_t height, uint16_t terms) {
    return normal_equations(design, transpose, lu, pivots, width, height, terms, false, 0, 0);
}

extern "C" result_code lu_decomposition_lsc(float *design, float *transpose, float *lu,
                                            int32_t *pivots, uint16_t width, uint16_t height,
                                            uint16_t terms, uint16_t border_rows,
                                            uint16_t border_cols) {
    return normal_equations(design, transpose, lu, pivots, width, height, terms, true, border_rows,
                            border_cols);
}

// For each channel, multiplies transpose by the input, solves L·U·c = rhs and evaluates the
// polynomial over the output. Channels are done in turn, so a failure in a later one leaves the
// earlier outputs already written.
extern "C" result_code lsc_polynomial_upscale_float(const float *transpose, const float *lu,
                                                    const void *, const float *const inputs[4],
                                                    float *const outputs[4], uint16_t width,
                                                    uint16_t height, uint16_t out_width,
                                                    uint16_t out_height, uint16_t terms,
                                                    uint16_t border_rows, uint16_t border_cols,
                                                    uint8_t interior) {
    if (terms < 1 || terms > kMaxTerms || !grid_fits(width, height)) return result_bad_argument;
    if (!transpose || !lu || !inputs || !outputs) return result_failed;
    const int32_t nt = terms;
    const int32_t cells = width * height;
    float *rhs = static_cast<float *>(std::malloc(sizeof(float) * nt));
    float *coefficient = static_cast<float *>(std::malloc(sizeof(float) * nt));
    // Every return after the allocations goes through here. free ignores null, so this also serves
    // when only one of the two allocations succeeded.
    auto finish = [&](result_code r) {
        std::free(rhs);
        std::free(coefficient);
        return r;
    };
    if (!rhs || !coefficient) return finish(result_failed);
    auto l = [lu, nt](int32_t i, int32_t j) { return lu[i * nt + j]; };
    for (int c = 0; c < 4; ++c) {
        if (!inputs[c] || !outputs[c]) return finish(result_failed);
        const result_code r =
            interior ? mul_mv_lsc(transpose, cells * kF, kF, cells, nt, inputs[c], kF, cells, rhs,
                                  kF, height, width, border_rows, border_cols)
                     : mul_mv(transpose, cells * kF, kF, cells, nt, inputs[c], kF, cells, rhs, kF);
        if (r != result_ok) return finish(result_failed);
        // Forward substitution with L. Its diagonal of ones is not stored, as those cells of lu
        // hold U's pivots, so there is no division.
        for (int32_t i = 0; i < nt; ++i) {
            float y = rhs[i];
            for (int32_t k = 0; k < i; ++k) y -= l(i, k) * coefficient[k];
            coefficient[i] = y;
        }
        // Back substitution with U, in place: entries after i are already final coefficients,
        // while the others still hold the forward result.
        for (int32_t i = nt - 1; i >= 0; --i) {
            // A zero pivot would spread infinities over the whole grid.
            if (l(i, i) == 0.0f) return finish(result_failed);
            float y = coefficient[i];
            for (int32_t k = i + 1; k < nt; ++k) y -= l(i, k) * coefficient[k];
            coefficient[i] = y / l(i, i);
        }
        // An output one cell wide or high would make a scale below divide by zero; its channels
        // are left unwritten and the call still returns result_ok.
        if (out_width == 1 || out_height == 1) continue;
        // The first and last output cells land on the first and last grid cells. From 17 to 33
        // columns sx is 16 / 32 = 0.5, so output column 3 is evaluated at coordinate 2.5.
        const float sx = static_cast<float>(width - 1) / static_cast<float>(out_width - 1);
        const float sy = static_cast<float>(height - 1) / static_cast<float>(out_height - 1);
        for (int32_t j = 0; j < out_height; ++j) {
            for (int32_t i = 0; i < out_width; ++i) {
                float t[kMaxTerms];
                float_terms(static_cast<float>(i) * sx + 1.0f, static_cast<float>(j) * sy + 1.0f,
                            t);
                float sum = 0.0f;
                for (int32_t k = 0; k < nt; ++k) sum += coefficient[k] * t[k];
                outputs[c][static_cast<size_t>(j) * out_width + i] = sum;
            }
        }
    }
    return finish(result_ok);
}
