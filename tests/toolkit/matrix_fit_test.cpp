/*
 * Tests two least-squares fits: mlse_m, which fits a six-term quadratic to scattered samples, and
 * the shading fit, which factors the normal equations once and then evaluates a fitted polynomial
 * per channel at any output size. Inputs are built from known polynomials, so a correct fit
 * returns the same coefficients or cell values within float error. For the shading fit,
 * lu_decomposition or its interior twin has to run first, because lsc_polynomial_upscale_float
 * reads the transpose and lu buffers it fills. Further cases cover the result codes and what is
 * left in the outputs after a failure.
 */
#include "toolkit/matrix_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "tests/support/alloc_fail.h"
#include "toolkit/matrix_shading_fit.h"

namespace {

TEST(QuadraticFit, ReproducesAnExactQuadraticSurface) {
    // Coefficients are ordered x², y², xy, x, y, constant, the order in which mlse_m must return
    // them.
    const float c[6] = {0.01f, -0.02f, 0.005f, 0.3f, -0.1f, 2.0f};
    auto surface = [&c](float x, float y) {
        return c[0] * x * x + c[1] * y * y + c[2] * x * y + c[3] * x + c[4] * y + c[5];
    };
    std::mt19937 rng(4);
    // Both ends are included. Positions may repeat among the 40 samples, which does no harm
    // because equal positions get equal z.
    std::uniform_int_distribution<int> u(0, 9);
    const int len = 40;
    std::vector<uint16_t> x(len), y(len);
    std::vector<float> z(len);
    for (int k = 0; k < len; ++k) {
        x[k] = uint16_t(u(rng));
        y[k] = uint16_t(u(rng));
        z[k] = surface(x[k], y[k]);
    }
    // Design and transpose are work buffers of len·6 floats; grid receives the fitted surface on
    // 10 columns by 8 rows, with coordinates counted from zero.
    std::vector<float> design(len * 6), transpose(6 * len), grid(10 * 8);
    float coeff[6];
    ASSERT_EQ(mlse_m(x.data(), y.data(), z.data(), len, 10, 8, 0.0f, grid.data(), coeff,
                     design.data(), transpose.data()),
              result_ok);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(coeff[i], c[i], 2e-3f) << i;
    for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 10; ++col)
            EXPECT_NEAR(grid[row * 10 + col], surface(col, row), 1e-2f);
}

// Two samples give normal equations of rank two at most for six unknowns, so without a ridge there
// is no unique solution. A ridge of 1 on the same data makes the system solvable. The grid may be
// null here because its size is 0 x 0.
TEST(QuadraticFit, UnderdeterminedWithoutRidgeFails) {
    const uint16_t x[] = {1, 2}, y[] = {1, 2};
    const float z[] = {1, 2};
    float design[12], transpose[12], coeff[6];
    EXPECT_EQ(mlse_m(x, y, z, 2, 0, 0, 0.0f, nullptr, coeff, design, transpose), result_bad_state);
    EXPECT_EQ(mlse_m(x, y, z, 2, 0, 0, 1.0f, nullptr, coeff, design, transpose), result_ok);
    EXPECT_EQ(mlse_m(nullptr, y, z, 2, 0, 0, 1.0f, nullptr, coeff, design, transpose),
              result_bad_argument);
}

// A shading grid that is exactly one of the 15-term polynomials.
struct shading_grid {
    // Terms are sorted by degree, so a prefix is again a complete polynomial: the first 6 are the
    // quadratic and the first 10 the cubic.
    static constexpr int kTerms = 15;
    int width, height, terms;
    double c[kTerms];
    // Sums only the first terms products, so coefficients beyond that count have no effect.
    double at(double x, double y) const {
        const double t[kTerms] = {1,
                                  x,
                                  y,
                                  x * x,
                                  x * y,
                                  y * y,
                                  x * x * x,
                                  x * x * y,
                                  x * y * y,
                                  y * y * y,
                                  x * x * x * x,
                                  x * x * x * y,
                                  x * x * y * y,
                                  x * y * y * y,
                                  y * y * y * y};
        double s = 0;
        for (int i = 0; i < terms; ++i) s += c[i] * t[i];
        return s;
    }
    // Samples the polynomial row by row at one-based positions: the first cell is (1, 1), not (0,
    // 0). The fit uses the same convention, and the expected values further down depend on it.
    std::vector<float> cells() const {
        std::vector<float> g(size_t(width) * height);
        for (int r = 0; r < height; ++r)
            for (int col = 0; col < width; ++col) g[r * width + col] = float(at(col + 1, r + 1));
        return g;
    }
};

// A nonzero interior selects the routines that leave out a border one cell wide; terms is the
// number of polynomial terms to fit.
struct shading_case {
    uint8_t interior;
    int terms;
};

// Holds no state of its own; it only carries the parameter.
class ShadingFit : public ::testing::TestWithParam<shading_case> {};

// Float normal equations of quartic monomials are poorly conditioned, so the
// interior case (fewer cells) fits the cubic subset of the terms.
TEST_P(ShadingFit, ReproducesAnExactPolynomialGrid) {
    const shading_case c = GetParam();
    const uint8_t interior = c.interior;
    // The grid has 9 x 7 = 63 cells, of which 7 x 5 = 35 remain once the border is left out. All
    // 15 coefficients are given even when only 10 are used.
    const shading_grid s{9,
                         7,
                         c.terms,
                         {1.0, 0.02, -0.01, 1e-3, 2e-3, -1e-3, 1e-4, -2e-4, 1e-4, 2e-4, -1e-5, 1e-5,
                          2e-5, -1e-5, 1e-5}};
    const int cells = s.width * s.height, t = c.terms;
    // Design is cells x t, transpose t x cells and lu t x t. Transpose and lu stay alive for both
    // upscale calls below.
    std::vector<float> design(cells * t), transpose(t * cells), lu(t * t);
    std::vector<int32_t> pivots(t);
    const result_code r = interior
                              ? lu_decomposition_lsc(design.data(), transpose.data(), lu.data(),
                                                     pivots.data(), s.width, s.height, t, 1, 1)
                              : lu_decomposition(design.data(), transpose.data(), lu.data(),
                                                 pivots.data(), s.width, s.height, t);
    ASSERT_EQ(r, result_ok);
    const auto grid = s.cells();
    // The four channels share one input, so their fits are the same and only one output needs
    // checking.
    const float *in[4] = {grid.data(), grid.data(), grid.data(), grid.data()};
    std::vector<float> same(cells), up(17 * 13), spare1(cells), spare2(cells);
    // The last two channels may share a buffer because both write the same values.
    float *out_same[4] = {same.data(), spare1.data(), spare2.data(), spare2.data()};
    ASSERT_EQ(lsc_polynomial_upscale_float(transpose.data(), lu.data(), nullptr, in, out_same,
                                           s.width, s.height, s.width, s.height, t, 1, 1, interior),
              result_ok);
    for (int i = 0; i < cells; ++i) EXPECT_NEAR(same[i], grid[i], 2e-3f) << i;
    float *out_up[4] = {up.data(), up.data(), up.data(), up.data()};
    // Going from 9 to 17 columns gives a step of (9-1)/(17-1) = 0.5, and from 7 to 13 rows
    // (7-1)/(13-1) = 0.5. Output column 16 thus lands on x = 16·0.5 + 1 = 9, the last input
    // column.
    ASSERT_EQ(lsc_polynomial_upscale_float(transpose.data(), lu.data(), nullptr, in, out_up,
                                           s.width, s.height, 17, 13, t, 1, 1, interior),
              result_ok);
    // Corners of both grids coincide; inner points follow the polynomial.
    for (int j = 0; j < 13; ++j)
        for (int i = 0; i < 17; ++i)
            EXPECT_NEAR(up[j * 17 + i], s.at(i * 0.5 + 1, j * 0.5 + 1), 2e-3) << i << "," << j;
}

INSTANTIATE_TEST_SUITE_P(AllOrInterior, ShadingFit,
                         ::testing::Values(shading_case{0, 15}, shading_case{1, 10},
                                           shading_case{0, 10}));

TEST(ShadingFitCases, MissingSecondChannelStopsAfterTheFirst) {
    const int w = 6, h = 5, t = 6, cells = w * h;
    std::vector<float> design(cells * t), transpose(t * cells), lu(t * t), grid(cells, 1.0f);
    std::vector<int32_t> pivots(t);
    ASSERT_EQ(lu_decomposition(design.data(), transpose.data(), lu.data(), pivots.data(), w, h, t),
              result_ok);
    std::vector<float> first(cells, -1.0f), second(cells, -1.0f);
    const float *in[4] = {grid.data(), nullptr, grid.data(), grid.data()};
    // The last three channels write to the same buffer, so the check of second also shows that
    // channels three and four were not written after the missing one.
    float *out[4] = {first.data(), second.data(), second.data(), second.data()};
    EXPECT_EQ(lsc_polynomial_upscale_float(transpose.data(), lu.data(), nullptr, in, out, w, h, w,
                                           h, t, 0, 0, 0),
              result_failed);
    // The first channel was finished before the failure; its constant grid fits to 1 again.
    EXPECT_NEAR(first[7], 1.0f, 1e-4f);
    EXPECT_EQ(second[7], -1.0f);
}

TEST(ShadingFitCases, RefusesBadTermsAndSingularSystems) {
    // Sized for 4 cells and 16 terms, so even the refused term counts have room.
    std::vector<float> design(4 * 16), transpose(16 * 4), lu(16 * 16);
    std::vector<int32_t> pivots(16);
    EXPECT_EQ(lu_decomposition(design.data(), transpose.data(), lu.data(), pivots.data(), 2, 2, 16),
              result_bad_argument);
    EXPECT_EQ(lu_decomposition(design.data(), transpose.data(), lu.data(), pivots.data(), 2, 2, 0),
              result_bad_argument);
    // Fifteen terms from four cells: the normal equations are singular.
    EXPECT_EQ(lu_decomposition(design.data(), transpose.data(), lu.data(), pivots.data(), 2, 2, 15),
              result_failed);
    // A null buffer is reported as result_failed here, not as result_bad_argument.
    EXPECT_EQ(lu_decomposition(nullptr, transpose.data(), lu.data(), pivots.data(), 2, 2, 3),
              result_failed);
    // Three terms on 2 x 2 cells can be solved, which leaves the failed allocation as the only
    // cause of the error.
    zo_test::alloc_failure fail(0, true);
    EXPECT_EQ(lu_decomposition(design.data(), transpose.data(), lu.data(), pivots.data(), 2, 2, 3),
              result_out_of_memory);
}

TEST(ShadingFitCases, LargeCoordinatesDoNotOverflowTheCubes) {
    // x = 2000 would wrap a 32-bit cube.
    const int w = 2000, h = 1, t = 7;
    std::vector<float> design(size_t(w) * t), transpose(size_t(t) * w), lu(t * t);
    std::vector<int32_t> pivots(t);
    // The result code is ignored on purpose: with a single row y is 1 everywhere, so the y column
    // equals the constant one and the system is singular. Only the filled design matrix matters.
    lu_decomposition(design.data(), transpose.data(), lu.data(), pivots.data(), w, h, t);
    // Row w - 1 belongs to the last cell, where the one-based x is 2000.
    const float *last = &design[size_t(w - 1) * t];
    EXPECT_FLOAT_EQ(last[6], 2000.0f * 2000.0f * 2000.0f);
}

}  // namespace
