/*
 * Tests the scalar helpers: integer table interpolation, the 3 x 3 inverse, error and
 * signal-to-noise measures, histogram distances and scaling of 16-bit arrays. Most tests run a
 * table of named cases, and the name is printed when a case fails. Many cases sit at the edges of
 * the integer types, where intermediate values need more than 32 bits. Others fix what happens
 * with empty, null or zero input, which gives a neutral result or leaves the data alone.
 */
#include "toolkit/numeric.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

// One table of x and y, a query, and the expected result together with the neighbour indices and
// weights.
struct interpolation_case {
    const char *what;
    std::vector<int32_t> x, y;
    int32_t query;
    int32_t expected;
    interpolation_weights weights;
};

// Repeated x values are the subtle rows: 75 uses the second 50, so 20 + 20·25/50 = 30, while 50
// itself stops at the first one and gives 10. In the last row the exact result is -0.5, which must
// become 0; truncating the step up from INT32_MIN instead would give -1. The x range of the
// full-range table is 2³² - 1, too wide for a signed 32-bit difference.
const interpolation_case kInterpolation[] = {
    {"inside, truncated", {0, 100}, {0, 10}, 55, 5, {0, 1, 0.45f, 0.55f}},
    {"below the table", {0, 100}, {3, 10}, -5, 3, {0, 0, 1.0f, 0.0f}},
    {"on the first entry", {0, 100}, {3, 10}, 0, 3, {0, 0, 1.0f, 0.0f}},
    {"above the table", {0, 100, 200}, {3, 10, 7}, 900, 7, {2, 2, 0.0f, 1.0f}},
    {"on the last entry", {0, 100, 200}, {3, 10, 7}, 200, 7, {2, 2, 0.0f, 1.0f}},
    {"single entry", {50}, {9}, 500, 9, {0, 0, 1.0f, 0.0f}},
    {"equal neighbours skipped", {0, 50, 50, 100}, {0, 10, 20, 40}, 75, 30, {2, 3, 0.5f, 0.5f}},
    {"on a repeated x", {0, 50, 50, 100}, {0, 10, 20, 40}, 50, 10, {0, 1, 0.0f, 1.0f}},
    {"negative result truncates toward zero", {0, 3}, {0, -10}, 1, -3, {0, 1, 2.0f / 3, 1.0f / 3}},
    {"numerator beyond 32 bits", {0, 100000}, {0, 100000}, 50000, 50000, {0, 1, 0.5f, 0.5f}},
    {"full-range table",
     {INT32_MIN, INT32_MAX},
     {INT32_MAX, INT32_MAX},
     0,
     INT32_MAX,
     {0, 1, 0.5f, 0.5f}},
    {"full-range values", {-1, 1}, {INT32_MIN, INT32_MAX}, 0, 0, {0, 1, 0.5f, 0.5f}},
};

TEST(Numeric, LinearInterpolationTable) {
    for (const auto &c : kInterpolation) {
        // Start values that no case expects, so a weight or index left unwritten is noticed.
        interpolation_weights w{77, 77, -1.0f, -1.0f};
        const int32_t got = linear_interpolate_i(c.x.data(), c.y.data(),
                                                 static_cast<uint32_t>(c.x.size()), c.query, &w);
        EXPECT_EQ(got, c.expected) << c.what;
        EXPECT_EQ(w.lower_index, c.weights.lower_index) << c.what;
        EXPECT_EQ(w.upper_index, c.weights.upper_index) << c.what;
        EXPECT_FLOAT_EQ(w.lower_weight, c.weights.lower_weight) << c.what;
        EXPECT_FLOAT_EQ(w.upper_weight, c.weights.upper_weight) << c.what;
        // The weights are optional, and leaving them out must not change the result.
        EXPECT_EQ(linear_interpolate_i(c.x.data(), c.y.data(), static_cast<uint32_t>(c.x.size()),
                                       c.query, nullptr),
                  c.expected)
            << c.what;
    }
}

TEST(Numeric, LinearInterpolationOfAnEmptyTableLeavesWeights) {
    const int32_t x[1] = {5}, y[1] = {6};
    interpolation_weights w{7, 8, 0.25f, 0.75f};
    // Zero entries and a null table both return 0, and neither may touch w.
    EXPECT_EQ(linear_interpolate_i(x, y, 0, 5, &w), 0);
    EXPECT_EQ(linear_interpolate_i(nullptr, y, 1, 5, &w), 0);
    EXPECT_EQ(w.lower_index, 7u);
    EXPECT_EQ(w.upper_weight, 0.75f);
}

using matrix = std::array<float, 9>;

// The result starts as zeros, so an entry that is not written shows up as 0.
matrix invert(const matrix &m) {
    matrix out{};
    invert_3x3_matrix(m.data(), out.data());
    return out;
}

TEST(Numeric, InverseTimesMatrixIsIdentity) {
    const matrix m = {2.0f, -1.0f, 0.5f, 0.0f, 3.0f, 1.0f, 4.0f, 0.25f, -2.0f};
    const matrix inv = invert(m);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            float s = 0.0f;
            for (int t = 0; t < 3; ++t) s += m[3 * r + t] * inv[3 * t + c];
            EXPECT_NEAR(s, r == c ? 1.0f : 0.0f, 1e-5f) << r << "," << c;
        }
}

// The expected entries are the cofactors divided by a determinant held at a magnitude of at least
// 1e-6 with its sign kept. For a determinant of 1e-7 the first entry is 1/1e-6 = 1e6 and the
// second diagonal one 1e-7/1e-6 = 0.1. A determinant of zero counts as positive, so the rank 2
// case begins with 4/1e-6 = 4e6.
TEST(Numeric, InverseOfNearSingularMatricesIsClampedAndFinite) {
    struct clamp_case {
        const char *what;
        matrix in, expected;
    };
    const clamp_case cases[] = {
        {"zero matrix", {}, {}},
        {"small positive determinant",
         {1e-7f, 0, 0, 0, 1, 0, 0, 0, 1},
         {1e6f, 0, 0, 0, 0.1f, 0, 0, 0, 0.1f}},
        {"small negative determinant",
         {-1e-7f, 0, 0, 0, 1, 0, 0, 0, 1},
         {-1e6f, 0, 0, 0, 0.1f, 0, 0, 0, 0.1f}},
        {"singular, rank 2",
         {1, 2, 3, 2, 4, 6, 0, 0, 1},
         {4e6f, -2e6f, 0, -2e6f, 1e6f, 0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        const matrix got = invert(c.in);
        for (int m = 0; m < 9; ++m) {
            EXPECT_TRUE(std::isfinite(got[m])) << c.what;
            // Entries range from 0 to 4e6, so the tolerance combines a relative part with a small
            // absolute one for the zeros.
            EXPECT_NEAR(got[m], c.expected[m], std::fabs(c.expected[m]) * 1e-5f + 1e-6f)
                << c.what << " entry " << m;
        }
    }
}

TEST(Numeric, InverseInPlaceAndNullArguments) {
    matrix m = {2, 0, 0, 0, 4, 0, 0, 0, 8};
    // Source and result are the same array, so no entry may be overwritten while it is still
    // needed.
    invert_3x3_matrix(m.data(), m.data());
    // Reciprocals of powers of two are exact, which allows plain equality.
    EXPECT_EQ(m, (matrix{0.5f, 0, 0, 0, 0.25f, 0, 0, 0, 0.125f}));
    invert_3x3_matrix(nullptr, m.data());
    invert_3x3_matrix(m.data(), nullptr);
    EXPECT_EQ(m[0], 0.5f);
}

TEST(Numeric, MeanSquaredErrorWithShifts) {
    // A positive shift scales its array down and a negative one scales it up: 4 and 8 shifted by 2
    // match 1 and 2, and 1 shifted by -3 becomes 8, whose squared error is 64.
    struct mse_case {
        const char *what;
        std::vector<uint16_t> a, b;
        int16_t shift_a, shift_b;
        double expected;
    };
    const mse_case cases[] = {
        {"plain", {2, 4}, {0, 0}, 0, 0, 10.0},
        {"shifts align the scales", {4, 8}, {1, 2}, 2, 0, 0.0},
        {"negative shift scales up", {1}, {0}, -3, 0, 64.0},
        {"both shifted", {3, 5}, {12, 12}, 0, 2, 2.0},
        {"full-scale difference", {65535}, {0}, 0, 0, 65535.0 * 65535.0},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(get_mse(c.a.data(), c.b.data(), static_cast<uint32_t>(c.a.size()),
                                 c.shift_a, c.shift_b),
                         c.expected)
            << c.what;
    EXPECT_EQ(get_mse(nullptr, nullptr, 0, 0, 0), 0.0);
}

TEST(Numeric, PeakSignalToNoise) {
    const std::vector<uint16_t> a = {10, 20, 30, 40};
    // Every element differs by 1, so the mean squared error is 1 and the result depends on the
    // peak alone: 10·log10(255²).
    const std::vector<uint16_t> b = {11, 21, 31, 41};
    // Equal arrays have no error to divide by; 999 stands in for infinity.
    EXPECT_EQ(get_psnr(a.data(), a.data(), 4, 0, 0, 255), 999.0f);
    EXPECT_NEAR(get_psnr(a.data(), b.data(), 4, 0, 0, 255), 10.0 * std::log10(65025.0), 1e-4);
    // The largest peak squared needs more than 31 bits.
    EXPECT_NEAR(get_psnr(a.data(), b.data(), 4, 0, 0, 65535), 10.0 * std::log10(4294836225.0),
                1e-4);
}

TEST(Numeric, HistogramDistances) {
    // The totals turn counts into shares: 1/4 and 3/4 against 1/2 and 1/2 differ by 0.25 twice, so
    // 0.5. A total of zero counts as all shares being zero.
    const int32_t a[] = {1, 3}, b[] = {2, 2};
    EXPECT_FLOAT_EQ(normalize_and_calculate_L1_distance(a, 4, b, 4, 2), 0.5f);
    EXPECT_FLOAT_EQ(normalize_and_calculate_L1_distance(a, 0, b, 4, 2), 1.0f);
    EXPECT_FLOAT_EQ(normalize_and_calculate_L1_distance(a, 0, b, 0, 2), 0.0f);
    EXPECT_EQ(normalize_and_calculate_L1_distance(a, 4, b, 4, 0), 0.0f);

    const uint32_t ua[] = {1, 3}, ub[] = {2, 2};
    // The sum of squares without a root: 2·0.25² = 0.125.
    EXPECT_FLOAT_EQ(normalize_and_calculate_L2_distance(ua, 4, ub, 4, 2), 0.125f);
    EXPECT_FLOAT_EQ(normalize_and_calculate_L2_distance(ua, 4, ub, 0, 2), 0.625f);
    // Beyond the signed 32-bit range; the shares are 1 and 0, giving 2·0.5² = 0.5.
    const uint32_t big[] = {4000000000u, 0};
    EXPECT_FLOAT_EQ(normalize_and_calculate_L2_distance(big, 4000000000u, ub, 4, 2), 0.5f);
    EXPECT_EQ(normalize_and_calculate_L2_distance(nullptr, 4, ub, 4, 2), 0.0f);
}

TEST(Numeric, NormalizeUint16RoundsAndSaturates) {
    struct normalize_case {
        const char *what;
        std::vector<uint16_t> in;
        uint32_t numerator, denominator;
        std::vector<uint16_t> expected;
    };
    // 200·256/300 = 170.67 rounds up to 171 and 100·256/300 = 85.33 down to 85. The product
    // 65535·2 no longer fits 16 bits and must stop at 65535.
    const normalize_case cases[] = {
        {"rounds to nearest", {100, 200}, 256, 300, {85, 171}},
        {"zero denominator leaves values", {100, 200}, 256, 0, {100, 200}},
        {"overshoot saturates, not wraps", {65535, 40000, 1000}, 2, 1, {65535, 65535, 2000}},
        {"huge numerator saturates", {1, 0}, 4000000000u, 3, {65535, 0}},
        {"top value stays", {65535}, 1, 1, {65535}},
    };
    for (const auto &c : cases) {
        // Scaling works in place, so the case keeps its input and a copy is changed.
        auto v = c.in;
        normalize_array_uint16(v.data(), static_cast<uint32_t>(v.size()), c.numerator,
                               c.denominator);
        EXPECT_EQ(v, c.expected) << c.what;
    }
    std::vector<uint16_t> v = {7};
    // A zero count and a null array are both accepted and change nothing.
    normalize_array_uint16(v.data(), 0, 2, 1);
    normalize_array_uint16(nullptr, 1, 2, 1);
    EXPECT_EQ(v[0], 7);
}

}  // namespace
