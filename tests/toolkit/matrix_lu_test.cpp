/*
 * Tests invert_m and lu_decomposition_m, which factor small square matrices without row exchanges.
 * Matrices are passed as a pointer with a row step and a column step in bytes, so the same calls
 * serve row-major, column-major and padded storage. Results are checked by multiplying the inverse
 * back or against factors worked out by hand. Refused inputs must leave the output as it was,
 * which the tests see by filling it with 7 beforehand.
 */
#include "toolkit/matrix_lu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "tests/support/alloc_fail.h"

namespace {

// Byte distance between neighbouring floats; steps are written as multiples of it.
constexpr int32_t F = sizeof(float);

// Diagonally dominant, so that factorisation without row exchanges is stable.
std::vector<float> well_conditioned(std::mt19937 &rng, int n) {
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> m(size_t(n) * n);
    // The diagonal is at least n + 1 - 1 = n, while the other n - 1 entries of a row add up to at
    // most n - 1 in magnitude, so the diagonal dominates.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) m[i * n + j] = u(rng) + (i == j ? float(n) + 1.0f : 0.0f);
    return m;
}

TEST(MatrixInverse, InverseTimesMatrixIsIdentity) {
    std::mt19937 rng(21);
    // Ten is the largest size tried here; the refusal cases below show 11 being rejected.
    for (int n = 1; n <= 10; ++n) {
        for (int trial = 0; trial < 10; ++trial) {
            const auto a = well_conditioned(rng, n);
            std::vector<float> inv(n * n, 0.0f);
            std::vector<int32_t> pivots(n * n, -1);
            ASSERT_EQ(invert_m(a.data(), n * F, F, pivots.data(), inv.data(), n * F, F, n),
                      result_ok);
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) {
                    // Summing in double keeps the check's own rounding well below the tolerance.
                    double s = 0;
                    for (int k = 0; k < n; ++k) s += double(inv[i * n + k]) * a[k * n + j];
                    EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-5) << n << " " << i << "," << j;
                }
            // Without exchanges row k stays the pivot of step k, so the pivot list is the
            // identity.
            for (int k = 0; k < n; ++k) EXPECT_EQ(pivots[k], k);
        }
    }
}

TEST(MatrixInverse, GathersStridedInputAndWritesStridedOutput) {
    // 3 x 3 stored transposed with a padding float after every column.
    const float m[3][3] = {{4, 1, 0}, {2, 5, 1}, {0, 1, 3}};
    float stored[12] = {};
    // Element (i, j) goes to index j·4 + i, so the next row is one float away and the next column
    // four. m[0][1] = 1 lands in stored[4].
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) stored[j * 4 + i] = m[i][j];
    float inv[9];
    int32_t pivots[9];
    ASSERT_EQ(invert_m(stored, F, 4 * F, pivots, inv, F, 3 * F, 3), result_ok);  // column-major
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            float s = 0;
            // The inverse was written column-major, so its element (i, k) is read at k·3 + i.
            for (int k = 0; k < 3; ++k) s += inv[k * 3 + i] * m[k][j];
            EXPECT_NEAR(s, i == j ? 1.0f : 0.0f, 1e-6f);
        }
}

TEST(MatrixInverse, DiagonalGivesReciprocals) {
    const float d[] = {2, 0, 0, 0, 4, 0, 0, 0, 0.5f};
    float inv[9];
    int32_t pivots[9];
    ASSERT_EQ(invert_m(d, 3 * F, F, pivots, inv, 3 * F, F, 3), result_ok);
    EXPECT_FLOAT_EQ(inv[0], 0.5f);
    EXPECT_FLOAT_EQ(inv[4], 0.25f);
    EXPECT_FLOAT_EQ(inv[8], 2.0f);
}

// The matrix is tightly packed by rows, n x n. The name becomes part of the test's name and so
// must be unique among the cases.
struct refusal_case {
    const char *name;
    std::vector<float> a;
    int n;
    result_code expected;
};

class MatrixInverseRefusal : public ::testing::TestWithParam<refusal_case> {};

TEST_P(MatrixInverseRefusal, RefusesAndLeavesOutput) {
    const refusal_case &c = GetParam();
    // 121 = 11 x 11 covers the largest case, so a size that is wrongly accepted would still write
    // inside the buffers.
    std::vector<float> out(121, 7.0f);
    std::vector<int32_t> pivots(121, 0);
    EXPECT_EQ(invert_m(c.a.data(), c.n * F, F, pivots.data(), out.data(), c.n * F, F, c.n),
              c.expected);
    for (float v : out) ASSERT_EQ(v, 7.0f);
}

// Being invertible is not enough: {0, 1, 1, 0} has an inverse but starts with a zero pivot, and no
// row exchange is made to avoid it. A pivot of 1e-5 is refused as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, MatrixInverseRefusal,
    ::testing::Values(
        refusal_case{"singular", {1, 2, 2, 4}, 2, result_bad_argument},
        refusal_case{"zero_first_pivot", {0, 1, 1, 0}, 2, result_bad_argument},
        refusal_case{"tiny_pivot", {1e-5f, 0, 0, 1}, 2, result_bad_argument},
        refusal_case{"rank_one_3x3", {1, 2, 3, 2, 4, 6, 3, 6, 9}, 3, result_bad_argument},
        refusal_case{"too_large", std::vector<float>(121, 1.0f), 11, result_bad_argument},
        refusal_case{"empty", {1}, 0, result_bad_argument}),
    [](const auto &info) { return info.param.name; });

TEST(MatrixLu, FactorsWithoutExchangesAndRefusesZeroPivot) {
    const float a[] = {4, 3, 6, 3};
    float lu[4];
    int32_t pivots[2] = {9, 9};
    ASSERT_EQ(lu_decomposition_m(a, 2 * F, F, pivots, lu, 2 * F, F, 2), result_ok);
    // Both factors share one matrix. The multiplier 6/4 = 1.5 sits below the diagonal and the last
    // pivot is 3 - 1.5·3 = -1.5; the ones on the diagonal of the lower factor are not stored.
    EXPECT_FLOAT_EQ(lu[0], 4.0f);
    EXPECT_FLOAT_EQ(lu[1], 3.0f);
    EXPECT_FLOAT_EQ(lu[2], 1.5f);
    EXPECT_FLOAT_EQ(lu[3], -1.5f);
    EXPECT_EQ(pivots[0], 0);
    EXPECT_EQ(pivots[1], 1);

    // The second pivot is 2·2 taken from 4, which is 0. This routine reports result_failed where
    // invert_m answers result_bad_argument.
    const float singular[] = {1, 2, 2, 4};
    float untouched[4] = {7, 7, 7, 7};
    EXPECT_EQ(lu_decomposition_m(singular, 2 * F, F, pivots, untouched, 2 * F, F, 2),
              result_failed);
    EXPECT_EQ(untouched[3], 7.0f);
    EXPECT_EQ(lu_decomposition_m(nullptr, 2 * F, F, pivots, untouched, 2 * F, F, 2), result_failed);
}

TEST(MatrixLu, FailedScratchAllocation) {
    const float a[] = {4, 3, 6, 3};
    float out[4];
    int32_t pivots[4];
    // Stays in force for both calls below, so the failure must last beyond the first allocation.
    zo_test::alloc_failure fail(0, true);
    EXPECT_EQ(lu_decomposition_m(a, 2 * F, F, pivots, out, 2 * F, F, 2), result_out_of_memory);
    EXPECT_EQ(invert_m(a, 2 * F, F, pivots, out, 2 * F, F, 2), result_out_of_memory);
}

}  // namespace
