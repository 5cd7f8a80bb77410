#include "toolkit/eigen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

TEST(Covariance, AddsAndRemovesRangesAndScales) {
    const std::vector<polygon_vertex> pts = {{1, 2, 99}, {3, 2, 99}, {1, 4, 99}, {3, 4, 99}};
    covariance_2x2 cov{};
    covariance(pts.data(), 0, 4, 4, &cov, {2, 3, 0});
    EXPECT_FLOAT_EQ(cov.xx, 4.0f / 3.0f);
    EXPECT_FLOAT_EQ(cov.yy, 4.0f / 3.0f);
    EXPECT_FLOAT_EQ(cov.xy, 0.0f);
    EXPECT_EQ(cov.yx, cov.xy);

    covariance_2x2 unscaled{};
    covariance(pts.data(), 0, 2, 1, &unscaled, {2, 3, 0});
    EXPECT_FLOAT_EQ(unscaled.xx, 2.0f);
    // Removing (to, from]: points 1 and 0 again.
    covariance(pts.data(), 1, -1, 0, &unscaled, {2, 3, 0});
    EXPECT_FLOAT_EQ(unscaled.xx, 0.0f);

    covariance_2x2 empty{};
    covariance(pts.data(), 2, 2, 4, &empty, {0, 0, 0});
    EXPECT_EQ(empty.xx, 0.0f);
    EXPECT_EQ(empty.yy, 0.0f);
}

struct eigen_case {
    covariance_2x2 cov;
    float l0, l1;
    float v[4];
};

TEST(Eigen, KnownMatrices) {
    const eigen_case cases[] = {
        {{2, 1, 1, 2}, 3, 1, {1, -1, 1, 1}},
        {{5, 0, 0, 2}, 5, 2, {1, 0, 0, 1}},
        {{0, 0, 0, 0}, 0, 0, {1, 0, 0, 1}},
        {{2, 1, 0, 2}, 2, 2, {1, 1, 0, 0}},  // only xy set: second rule
    };
    for (const eigen_case &c : cases) {
        float values[2], vectors[4];
        eigval(&c.cov, values);
        EXPECT_FLOAT_EQ(values[0], c.l0);
        EXPECT_FLOAT_EQ(values[1], c.l1);
        eigvect(&c.cov, values, vectors);
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(vectors[i], c.v[i]) << i;
    }
    const covariance_2x2 skew{1, 3, -3, 1};  // negative discriminant
    float values[2] = {7, 7};
    eigval(&skew, values);
    EXPECT_EQ(values[0], 0.0f);
    EXPECT_EQ(values[1], 0.0f);
}

TEST(Eigen, RecoversTheAxesOfARandomCloud) {
    std::mt19937 rng(8);
    std::normal_distribution<float> g(0.0f, 1.0f);
    for (float angle : {0.3f, 1.0f, -0.7f}) {
        std::vector<polygon_vertex> pts(4000);
        for (auto &p : pts) {
            const float a = 3.0f * g(rng), b = 0.5f * g(rng);
            p = {a * std::cos(angle) - b * std::sin(angle),
                 a * std::sin(angle) + b * std::cos(angle), 0};
        }
        covariance_2x2 cov{};
        covariance(pts.data(), 0, int(pts.size()), int(pts.size()), &cov, {0, 0, 0});
        float values[2], vectors[4];
        eigval(&cov, values);
        eigvect(&cov, values, vectors);
        EXPECT_NEAR(values[0], 9.0f, 0.6f);
        EXPECT_NEAR(values[1], 0.25f, 0.05f);
        EXPECT_NEAR(std::atan(vectors[2] / vectors[0]), angle, 0.03f);
        // Columns are eigenvectors: C·v = l·v.
        for (int col = 0; col < 2; ++col) {
            const float vx = vectors[col], vy = vectors[2 + col];
            EXPECT_NEAR(cov.xx * vx + cov.xy * vy, values[col] * vx, 1e-3f);
            EXPECT_NEAR(cov.yx * vx + cov.yy * vy, values[col] * vy, 1e-3f);
        }
    }
}

// Eigen analysis of the float record in double precision: the eigenvalues,
// larger first, and the angle of the first eigenvector's line.
struct reference_eigen {
    double l0, l1, angle0;
};

reference_eigen reference_of(const covariance_2x2 &c) {
    const double xx = c.xx, xy = c.xy, yy = c.yy;
    const double t = xx + yy, r = std::hypot(xx - yy, 2.0 * xy);
    return {0.5 * (t + r), 0.5 * (t - r), 0.5 * std::atan2(2.0 * xy, xx - yy)};
}

// Distance between the lines through the origin at angles a and b.
double line_angle_error(double a, double b) {
    const double d = std::fmod(std::fabs(a - b), M_PI);
    return std::fmin(d, M_PI - d);
}

// The float results against the double reference. A symmetric record has
// real eigenvalues however close together; eigenvectors are as exact as the
// gap between the eigenvalues allows (float rounding of the values, divided
// by that gap).
void expect_matches_reference(const covariance_2x2 &c) {
    const reference_eigen ref = reference_of(c);
    float values[2], vectors[4];
    eigval(&c, values);
    eigvect(&c, values, vectors);
    const double scale = std::fabs(c.xx) + std::fabs(c.yy) + 2.0 * std::fabs(c.xy);
    const double eps = std::numeric_limits<float>::epsilon();
    EXPECT_NEAR(values[0], ref.l0, 4 * eps * scale);
    EXPECT_NEAR(values[1], ref.l1, 4 * eps * scale);
    if (c.xy == 0.0f) return;
    const double gap = ref.l0 - ref.l1;
    const double tolerance = std::fmin(M_PI / 2, 1e-6 + 4 * eps * scale / gap);
    EXPECT_LT(line_angle_error(std::atan2(vectors[2], vectors[0]), ref.angle0), tolerance);
    EXPECT_LT(line_angle_error(std::atan2(vectors[3], vectors[1]), ref.angle0 + M_PI / 2),
              tolerance);
}

// Nearly diagonal records (an off-diagonal term far below the difference of
// the diagonal) and nearly isotropic ones, where the eigenvalues lie closer
// together than the rounding of t·t - 4·d.
TEST(EigenReference, NearlyDiagonalAndNearlyIsotropicRecords) {
    const covariance_2x2 cases[] = {
        {0.870299f, 1.3645e-4f, 1.3645e-4f, 0.870079f},
        {0.9f, 1e-5f, 1e-5f, 1.7f},
        {1.7f, 1e-5f, 1e-5f, 0.9f},
        {0.9f, -1e-5f, -1e-5f, 1.7f},
        {1.0f, 1e-7f, 1e-7f, 1.0f},
        {1.0f, 1e-4f, 1e-4f, 1.0f + 1e-6f},
        {0.25f, 3e-6f, 3e-6f, 0.25000003f},
        {4e-3f, 1e-9f, 1e-9f, 2e-3f},
        {2e-3f, 1e-9f, 1e-9f, 4e-3f},
    };
    for (const covariance_2x2 &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.xx << " " << c.xy << " " << c.yy);
        expect_matches_reference(c);
    }
}

TEST(EigenReference, RandomSpreadsOfEveryShapeAndDirection) {
    std::mt19937 rng(21);
    std::uniform_real_distribution<double> angle(-M_PI, M_PI), level(-3, 0), ratio(-9, 0);
    for (int trial = 0; trial < 20000; ++trial) {
        // Eigenvalues l and l·(1 - 10^ratio): from far apart to nearly equal.
        const double l = std::pow(10.0, level(rng)), m = l * (1.0 - std::pow(10.0, ratio(rng)));
        const double a = angle(rng), co = std::cos(a), si = std::sin(a);
        const float xy = float((l - m) * co * si);
        const covariance_2x2 c{float(l * co * co + m * si * si), xy, xy,
                               float(l * si * si + m * co * co)};
        SCOPED_TRACE(::testing::Message() << trial);
        expect_matches_reference(c);
        if (HasFailure()) break;
    }
}

TEST(Eigen, NullArgumentsAreIgnored) {
    float values[2] = {1, 2}, vectors[4] = {5, 5, 5, 5};
    const covariance_2x2 cov{1, 0, 0, 1};
    eigvect(nullptr, values, vectors);
    eigvect(&cov, nullptr, vectors);
    EXPECT_EQ(vectors[0], 5.0f);
    covariance(nullptr, 0, 3, 2, nullptr, {0, 0, 0});
}

}  // namespace
