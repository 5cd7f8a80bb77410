#include "toolkit/eigen.h"

#include <gtest/gtest.h>

#include <cmath>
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

TEST(Eigen, NullArgumentsAreIgnored) {
    float values[2] = {1, 2}, vectors[4] = {5, 5, 5, 5};
    const covariance_2x2 cov{1, 0, 0, 1};
    eigvect(nullptr, values, vectors);
    eigvect(&cov, nullptr, vectors);
    EXPECT_EQ(vectors[0], 5.0f);
    covariance(nullptr, 0, 3, 2, nullptr, {0, 0, 0});
}

}  // namespace
