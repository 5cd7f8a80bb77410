/*
 * Tests the matrix product, the matrix-vector product and the transpose, along with the variants
 * that sum only over the interior cells of a grid. Matrices are described by byte steps, as in the
 * calls' n * F, F pairs, followed by the column and row counts. Random products are compared for
 * exact equality with a plain triple loop, so the order of summation matters as well as the
 * result.
 */
#include "toolkit/matrix_product.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// One float in bytes, the unit in which the steps are given.
constexpr int32_t F = sizeof(float);

// Tightly packed by rows, so the row step is cols * F.
std::vector<float> random_matrix(std::mt19937 &rng, int rows, int cols) {
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> m(size_t(rows) * cols);
    for (float &v : m) v = u(rng);
    return m;
}

// Plain reference product over the inner indices given.
std::vector<float> reference(const std::vector<float> &a, const std::vector<float> &b, int n,
                             int inner, int m, const std::vector<int> &ks) {
    std::vector<float> p(size_t(n) * m, 0.0f);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j) {
            // Accumulates in float and in the order of ks. Callers compare without tolerance, so
            // using double or another order here could make them fail by a last bit.
            float s = 0.0f;
            for (int k : ks) s += a[size_t(i) * inner + k] * b[size_t(k) * m + j];
            p[size_t(i) * m + j] = s;
        }
    return p;
}

// The inner indices 0 to n - 1 in rising order, for a product that leaves nothing out.
std::vector<int> all(int n) {
    std::vector<int> k(n);
    for (int i = 0; i < n; ++i) k[i] = i;
    return k;
}

TEST(MatrixProduct, MatchesReferenceOnRandomShapes) {
    std::mt19937 rng(5);
    for (int trial = 0; trial < 30; ++trial) {
        const int n = 1 + trial % 5, inner = 1 + trial % 7, m = 1 + trial % 4;
        const auto a = random_matrix(rng, n, inner), b = random_matrix(rng, inner, m);
        // Prefilled with -1 so that a product which adds to the old contents would be noticed.
        std::vector<float> p(size_t(n) * m, -1.0f);
        ASSERT_EQ(mul_mm(a.data(), inner * F, F, inner, n, b.data(), m * F, F, m, inner, p.data(),
                         m * F, F),
                  result_ok);
        EXPECT_EQ(p, reference(a, b, n, inner, m, all(inner)));
    }
}

TEST(MatrixProduct, StridedTransposeAndColumnMajorOutput) {
    // A 2 x 3 matrix stored column-major: element (i, j) at j·2 + i.
    const float a[] = {1, 4, 2, 5, 3, 6};
    float t[6] = {};
    EXPECT_EQ(transpose_m(a, F, 2 * F, 3, 2, t, 2 * F, F), result_ok);
    const float expected[] = {1, 4, 2, 5, 3, 6};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(t[i], expected[i]);
    float v[] = {1, 0, 1};
    // The output step is two floats, so results land at 0 and 2 and the 9 between them must
    // survive. With v = (1, 0, 1) they are 1 + 3 = 4 and 4 + 6 = 10.
    float out[4] = {0, 9, 0, 9};
    EXPECT_EQ(mul_mv(a, F, 2 * F, 3, 2, v, F, 3, out, 2 * F), result_ok);
    EXPECT_EQ(out[0], 4.0f);
    EXPECT_EQ(out[1], 9.0f);
    EXPECT_EQ(out[2], 10.0f);
}

TEST(MatrixProduct, ShapeErrorsWriteNothing) {
    const float a[6] = {1, 2, 3, 4, 5, 6}, b[4] = {1, 2, 3, 4};
    float p[6] = {7, 7, 7, 7, 7, 7};
    // The left factor has 3 columns but the right one only 2 rows.
    EXPECT_EQ(mul_mm(a, 3 * F, F, 3, 2, b, 2 * F, F, 2, 2, p, 2 * F, F), result_bad_argument);
    // Zero rows are valid and not an error; there is simply nothing to write.
    EXPECT_EQ(mul_mm(a, 3 * F, F, 3, 0, a, 2 * F, F, 2, 3, p, 2 * F, F), result_ok);
    EXPECT_EQ(mul_mv(a, 3 * F, F, 3, 2, b, F, 2, p, F), result_bad_argument);
    for (float v : p) EXPECT_EQ(v, 7.0f);
}

TEST(MatrixProduct, WorksInPlaceOnEitherFactor) {
    std::mt19937 rng(9);
    for (int n : {3, 10, 20}) {
        auto a = random_matrix(rng, n, n), b = random_matrix(rng, n, n);
        // Computed before the in-place calls, from factors that stay unchanged; each call then
        // overwrites its own copy.
        const auto expected = reference(a, b, n, n, n, all(n));
        auto left = a;
        // Output and left factor are the same memory, so writing an entry before its row has been
        // fully used would spoil later sums.
        ASSERT_EQ(
            mul_mm(left.data(), n * F, F, n, n, b.data(), n * F, F, n, n, left.data(), n * F, F),
            result_ok);
        EXPECT_EQ(left, expected);
        auto right = b;
        ASSERT_EQ(
            mul_mm(a.data(), n * F, F, n, n, right.data(), n * F, F, n, n, right.data(), n * F, F),
            result_ok);
        EXPECT_EQ(right, expected);
    }
}

TEST(MatrixProduct, InteriorTwinsSumOnlyInteriorCells) {
    std::mt19937 rng(2);
    const int width = 6, height = 5, br = 1, bc = 2, cells = width * height, n = 3, m = 2;
    std::vector<int> interior;
    // A border of 1 row and 2 columns leaves rows 1 to 3 and columns 2 and 3, which are cells 8,
    // 9, 14, 15, 20 and 21 of 30.
    for (int r = br; r < height - br; ++r)
        for (int c = bc; c < width - bc; ++c) interior.push_back(r * width + c);
    const auto a = random_matrix(rng, n, cells), b = random_matrix(rng, cells, m);
    std::vector<float> p(n * m);
    ASSERT_EQ(mul_mm_lsc(a.data(), cells * F, F, cells, n, b.data(), m * F, F, m, cells, p.data(),
                         m * F, F, height, width, br, bc),
              result_ok);
    EXPECT_EQ(p, reference(a, b, n, cells, m, interior));
    const auto v = random_matrix(rng, cells, 1);
    std::vector<float> out(n);
    ASSERT_EQ(mul_mv_lsc(a.data(), cells * F, F, cells, n, v.data(), F, cells, out.data(), F,
                         height, width, br, bc),
              result_ok);
    // A vector is treated as a matrix with one column, so the same reference applies.
    EXPECT_EQ(out, reference(a, v, n, cells, 1, interior));
    // A grid larger than the matrices would index past them.
    EXPECT_EQ(mul_mv_lsc(a.data(), cells * F, F, cells, n, v.data(), F, cells, out.data(), F,
                         height + 2, width, br, bc),
              result_bad_argument);
    // Borders that swallow the grid leave no cells: zero sums.
    ASSERT_EQ(mul_mv_lsc(a.data(), cells * F, F, cells, n, v.data(), F, cells, out.data(), F,
                         height, width, 3, 0),
              result_ok);
    EXPECT_EQ(out, std::vector<float>(n, 0.0f));
}

}  // namespace
