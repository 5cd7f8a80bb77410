/*
 * Tests the helpers for symmetric matrices: the product of a matrix's transpose with itself, and
 * the determinant, identity and inverse of 3 x 3 matrices. The product also supplies the symmetric
 * inputs for the inverse test.
 */
#include "toolkit/matrix_symmetric.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

TEST(Symmetric3x3, InverseOfRandomSpdMatrices) {
    std::mt19937 rng(12);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int trial = 0; trial < 50; ++trial) {
        std::vector<float> a(4 * 3);
        for (float &v : a) v = u(rng);
        float m[9], inv[9];
        matrix_self_multiply_transpose(m, a.data(), 4, 3);  // AᵀA is symmetric
        // Index i·4 walks the diagonal 0, 4, 8. Since AᵀA has no negative eigenvalue, adding 0.5
        // keeps them all at 0.5 or more and the determinant at 0.125 or more, far from the refusal
        // below.
        for (int i = 0; i < 3; ++i) m[i * 4] += 0.5f;
        ASSERT_EQ(inverse_symmetric_3x3_matrix(inv, m), result_ok);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                float s = 0;
                for (int k = 0; k < 3; ++k) s += inv[i * 3 + k] * m[k * 3 + j];
                EXPECT_NEAR(s, i == j ? 1.0f : 0.0f, 1e-4f);
            }
    }
}

TEST(Symmetric3x3, DeterminantIdentityAndRefusal) {
    // Room for two matrices in a row; the second begins at id + 9.
    float id[18];
    set_symmetric_3x3_matrix_unity(id, 2);
    EXPECT_FLOAT_EQ(det_symmetric_3x3_Matrix(id + 9), 1.0f);
    float inv[9];
    ASSERT_EQ(inverse_symmetric_3x3_matrix(inv, id), result_ok);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(inv[i], id[i]);
    const float tiny[9] = {1e-4f, 0, 0, 0, 1e-4f, 0, 0, 0, 1e-4f};  // det 1e-12
    EXPECT_EQ(inverse_symmetric_3x3_matrix(inv, tiny), result_bad_argument);
    EXPECT_EQ(inverse_symmetric_3x3_matrix(inv, nullptr), result_bad_argument);
    const float m[9] = {2, 1, 0, 1, 3, 1, 0, 1, 4};
    // Expansion along the first row: 2·(3·4 - 1·1) - 1·(1·4 - 1·0) = 18.
    EXPECT_FLOAT_EQ(det_symmetric_3x3_Matrix(m), 2 * (12 - 1) - 1 * 4);
}

TEST(Symmetric3x3, SelfProductMatchesReference) {
    const float a[6] = {1, 2, 3, 4, 5, 6};  // 3 rows x 2 columns
    float out[4] = {};
    matrix_self_multiply_transpose(out, a, 3, 2);
    // Small whole numbers are exact in float, so plain equality works. The columns are (1, 3, 5)
    // and (2, 4, 6), giving 35, 44 and 56.
    EXPECT_EQ(out[0], 1 + 9 + 25);
    EXPECT_EQ(out[1], 2 + 12 + 30);
    EXPECT_EQ(out[2], out[1]);
    EXPECT_EQ(out[3], 4 + 16 + 36);
}

}  // namespace
