// The isotemperature table against the Planckian locus as independent
// published fits give it, and the two xy-to-CCT conversions on known
// illuminants and at their limits.
#include <gtest/gtest.h>

#include <cmath>

#include "core/config/colour_science.h"
#include "core/config/colour_science_internal.h"

namespace {

struct uv {
    double u, v;
};

// Krystek's rational fit of the Planckian locus in the CIE 1960 uv plane
// (1000 K to 15000 K, within 1e-4 of the exact locus).
uv krystek(double t) {
    const double u = (0.860117757 + 1.54118254e-4 * t + 1.28641212e-7 * t * t) /
                     (1.0 + 8.42420235e-4 * t + 7.08145163e-7 * t * t);
    const double v = (0.317398726 + 4.22806245e-5 * t + 4.20481691e-8 * t * t) /
                     (1.0 - 2.89741816e-5 * t + 1.61456053e-7 * t * t);
    return {u, v};
}

// Kim et al.'s cubic spline of the Planckian locus in CIE 1931 xy (1667 K to
// 25000 K), taken to uv.
uv kim(double t) {
    const double k = 1e3 / t;  // thousands of kelvin, inverted
    double x;
    if (t <= 4000.0)
        x = -0.2661239 * k * k * k - 0.2343589 * k * k + 0.8776956 * k + 0.179910;
    else
        x = -3.0258469 * k * k * k + 2.1070379 * k * k + 0.2226347 * k + 0.240390;
    double y;
    if (t <= 2222.0)
        y = -1.1063814 * x * x * x - 1.34811020 * x * x + 2.18555832 * x - 0.20219683;
    else if (t <= 4000.0)
        y = -0.9549476 * x * x * x - 1.37418593 * x * x + 2.09137015 * x - 0.16748867;
    else
        y = 3.0817580 * x * x * x - 5.87338670 * x * x + 3.75112997 * x - 0.37001483;
    const double d = -2.0 * x + 12.0 * y + 3.0;
    return {4.0 * x / d, 6.0 * y / d};
}

TEST(RobertsonTable, RowsAreTheSpacedMiredsOfTheTable) {
    const auto table = zo::robertson_table();
    ASSERT_EQ(table.size(), 31u);
    for (size_t i = 0; i < table.size(); ++i) {
        const float expected = i <= 10 ? 10.0f * i : 100.0f + 25.0f * (i - 10);
        EXPECT_EQ(table[i].mired, expected) << "row " << i;
        EXPECT_NEAR(table[i].norm, 1.0 / std::sqrt(1.0 + double(table[i].t) * table[i].t), 1e-7)
            << "row " << i;
    }
}

TEST(RobertsonTable, EveryRowLiesOnThePlanckianLocus) {
    for (const auto &row : zo::robertson_table()) {
        if (row.mired < 40.0f) continue;  // hotter than either fit reaches
        const double t = 1e6 / row.mired;
        // Krystek's fit is the closer one where it is valid; Kim's spline
        // reaches further but is looser there.
        const uv ref = t <= 15000.0 ? krystek(t) : kim(t);
        const double tol = t <= 15000.0 ? 1.2e-4 : 2.5e-4;
        EXPECT_NEAR(row.u, ref.u, tol) << row.mired << " mired";
        EXPECT_NEAR(row.v, ref.v, tol) << row.mired << " mired";
    }
}

TEST(RobertsonTable, HottestRowsContinueTowardsTheInfiniteTemperaturePoint) {
    // Beyond 25000 K only the limit is known independently: the chromaticity
    // of the Rayleigh-Jeans spectrum, which Kim's spline approaches.
    const uv limit = kim(1e12);
    const auto table = zo::robertson_table();
    EXPECT_NEAR(table[0].u, limit.u, 1e-3);
    EXPECT_NEAR(table[0].v, limit.v, 1e-3);
    for (size_t i = 1; i <= 4; ++i) {
        EXPECT_GT(table[i].u, table[i - 1].u) << "row " << i;
        EXPECT_GT(table[i].v, table[i - 1].v) << "row " << i;
    }
}

TEST(RobertsonTable, LinesStandAtRightAnglesToTheLocus) {
    // The isotemperature line is normal to the locus: its slope is -du/dv.
    for (const auto &row : zo::robertson_table()) {
        if (row.mired < 40.0f) continue;
        const double t = 1e6 / row.mired;
        const double h = t * 1e-3;
        const bool krystek_range = t <= 15000.0;
        const uv a = krystek_range ? krystek(t - h) : kim(t - h);
        const uv b = krystek_range ? krystek(t + h) : kim(t + h);
        const double normal_angle = std::atan2(-(b.u - a.u), b.v - a.v);
        const double row_angle = std::atan(double(row.t));
        double diff = std::fabs(normal_angle - row_angle);
        if (diff > M_PI / 2) diff = M_PI - diff;
        // The fits' derivatives are good to about half a degree; a slope
        // typed wrong in its first two digits is off by more.
        EXPECT_LT(diff * 180.0 / M_PI, 0.75) << row.mired << " mired";
    }
}

struct xy_case {
    const char *name;
    float x, y;
    uint32_t robertson;
    uint32_t mccamy;
};

class XyToCct : public testing::TestWithParam<xy_case> {};

TEST_P(XyToCct, MatchesTheKnownTemperature) {
    const xy_case &c = GetParam();
    EXPECT_EQ(xy_to_cct(c.x, c.y), c.robertson);
    EXPECT_EQ(xy_to_cct_fast(c.x, c.y), c.mccamy);
}

INSTANTIATE_TEST_SUITE_P(Illuminants, XyToCct,
                         testing::Values(xy_case{"D65", 0.3127f, 0.3290f, 6504, 6505},
                                         xy_case{"A", 0.44757f, 0.40745f, 2856, 2857}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(XyToCct, IlluminantAOfFourDigitsStaysWithinAKelvin) {
    EXPECT_NEAR(double(xy_to_cct(0.4476f, 0.4074f)), 2856.0, 1.0);
}

TEST(XyToCct, PlanckianPointsGiveTheirTemperature) {
    // Points on the locus itself, from Kim's spline back to xy.
    for (double t : {2000.0, 3000.0, 4000.0, 5000.0, 6500.0, 9000.0, 15000.0}) {
        const uv p = kim(t);
        const double d = 2.0 * p.u - 8.0 * p.v + 4.0;
        const float x = float(3.0 * p.u / d), y = float(2.0 * p.v / d);
        // Within a mired: the spline itself is no closer to the locus.
        EXPECT_NEAR(double(xy_to_cct(x, y)), t, t * t * 1e-6) << t;
        // McCamy's cubic holds to a few kelvin around 2856 K to 6500 K and
        // drifts off further out.
        if (t <= 9000.0) {
            const double share = (t >= 2800.0 && t <= 6600.0) ? 0.005 : 0.015;
            EXPECT_NEAR(double(xy_to_cct_fast(x, y)), t, share * t) << t;
        }
    }
}

TEST(XyToCct, LimitsOfTheTable) {
    // Far on the blue side of the 0-mired line, and far on the red side of
    // the 600-mired line.
    EXPECT_EQ(xy_to_cct(0.15f, 0.06f), 100000u);
    EXPECT_EQ(xy_to_cct(0.60f, 0.39f), 1667u);
}

TEST(XyToCct, OnTheZeroMiredLineIsTheHottestTemperatureNotADivisionByZero) {
    const auto row = zo::robertson_table()[0];
    // A point of the 0-mired line a little off the locus, back to xy.
    const double u = row.u - 0.002, v = row.v + row.t * (u - row.u);
    const double d = 2.0 * u - 8.0 * v + 4.0;
    const uint32_t cct = xy_to_cct(float(3.0 * u / d), float(2.0 * v / d));
    EXPECT_TRUE(cct == 100000u || cct > 50000u) << cct;
}

TEST(XyToCct, UnusableInputGivesNoTemperature) {
    // -x + 6y + 1.5 = 0 puts the point at infinity in uv.
    EXPECT_EQ(xy_to_cct(1.5f, 0.0f), 0u);
    EXPECT_EQ(xy_to_cct(NAN, 0.3f), 0u);
    EXPECT_EQ(xy_to_cct_fast(0.3f, 0.1858f), 0u);
    // Far from white the cubic goes negative: clamped, not wrapped.
    EXPECT_EQ(xy_to_cct_fast(0.70f, 0.20f), 0u);
    EXPECT_EQ(xy_to_cct_fast(NAN, 0.3f), 0u);
}

}  // namespace
