#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "adaptation/pa_module.h"
#include "adaptation/pa_state.h"
#include "core/config/makernote_record_ids.h"
#include "platform/zo_mkn.h"
#include "tests/support/makernote_reader.h"

namespace {

using dmat = std::array<double, 9>;
using dvec = std::array<double, 3>;

dmat mul(const dmat &a, const dmat &b) {
    dmat p{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) p[3 * i + j] += a[3 * i + k] * b[3 * k + j];
    return p;
}

dvec mul(const dmat &a, const dvec &v) {
    dvec out{};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) out[i] += a[3 * i + k] * v[k];
    return out;
}

dmat inv(const dmat &m) {
    const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                       m[2] * (m[3] * m[7] - m[4] * m[6]);
    return {(m[4] * m[8] - m[5] * m[7]) / det, (m[2] * m[7] - m[1] * m[8]) / det,
            (m[1] * m[5] - m[2] * m[4]) / det, (m[5] * m[6] - m[3] * m[8]) / det,
            (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
            (m[3] * m[7] - m[4] * m[6]) / det, (m[1] * m[6] - m[0] * m[7]) / det,
            (m[0] * m[4] - m[1] * m[3]) / det};
}

dmat widen(const float *f) {
    dmat d;
    for (int i = 0; i < 9; ++i) d[i] = f[i];
    return d;
}

dvec xyz_of(double x, double y) {
    return {x / y, 1.0, (1.0 - x - y) / y};
}

// RGB to XYZ from the chromaticities of the primaries and of the white.
dmat rgb_to_xyz(std::array<std::array<double, 2>, 3> primaries, dvec white) {
    dmat p;
    for (int j = 0; j < 3; ++j) {
        const dvec c = xyz_of(primaries[j][0], primaries[j][1]);
        for (int i = 0; i < 3; ++i) p[3 * i + j] = c[i];
    }
    const dvec s = mul(inv(p), white);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) p[3 * i + j] *= s[j];
    return p;
}

const dmat bradford = {0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296};

// The published von Kries adaptation in Bradford cone space, XYZ to XYZ.
dmat bradford_adaptation(const dvec &from, const dvec &to) {
    const dvec s = mul(bradford, from), d = mul(bradford, to);
    const dmat scale = {d[0] / s[0], 0, 0, 0, d[1] / s[1], 0, 0, 0, d[2] / s[2]};
    return mul(inv(bradford), mul(scale, bradford));
}

const dvec d65 = xyz_of(0.31271, 0.32902);

// Each RGB space of the adaptation types, defined by its primaries with D65.
dmat space_of(uint32_t type) {
    const dmat bt2020 = rgb_to_xyz({{{0.708, 0.292}, {0.170, 0.797}, {0.131, 0.046}}}, d65);
    switch (type) {
        case 0:
        case 2:
            return rgb_to_xyz({{{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}}}, d65);
        case 1:
            return rgb_to_xyz({{{0.64, 0.33}, {0.29, 0.60}, {0.15, 0.06}}}, d65);
        case 3:
            return bt2020;
        case 5: {
            // ICtCp's LMS from BT.2020 RGB.
            const dmat lms = {1688 / 4096.0, 2146 / 4096.0, 262 / 4096.0,
                              683 / 4096.0,  2951 / 4096.0, 462 / 4096.0,
                              99 / 4096.0,   309 / 4096.0,  3688 / 4096.0};
            return mul(bt2020, inv(lms));
        }
        case 6:
            return rgb_to_xyz({{{0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}}}, d65);
        default:
            return rgb_to_xyz({{{0.64, 0.33}, {0.21, 0.71}, {0.15, 0.06}}}, d65);
    }
}

// The adaptor's matrix towards a white given in XYZ: its ratios are those of
// the white in BT.709 RGB, at full degree.
dmat towards(uint32_t type, const dvec &white) {
    const dvec rgb = mul(inv(space_of(0)), white);
    float out[9];
    compute_bradford_adaptation_matrix(type, out, 1.0f, float(rgb[0] / rgb[1]),
                                       float(rgb[2] / rgb[1]));
    return widen(out);
}

// The adaptor's adaptation from one white to another, in XYZ: towards the
// second after back from the first, in the type's RGB space.
dmat adaptation_of(uint32_t type, const dvec &from, const dvec &to) {
    const dmat n = space_of(type);
    return mul(n, mul(towards(type, to), mul(inv(towards(type, from)), inv(n))));
}

// Tolerance relative to the entry where it exceeds 1: the adaptor divides the
// white by its luminance with weights of its own, a few 1e-5 off the inverse
// cone matrix's, which scales the whole matrix by as much.
void expect_near(const dmat &actual, const dmat &expected, double tolerance,
                 const std::string &what) {
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance * std::max(1.0, std::abs(expected[i])))
            << what << " " << i;
}

TEST(BradfordConstants, HoldTheRowsOfTheDefinition) {
    float a[9], b[9];
    ASSERT_TRUE(zo::bradford_matrix_pair(0, a, b));
    const float b0[3] = {0.4226537f, 0.49136648f, 0.0273599f};
    const float a0[3] = {2.538474f, -1.2934959f, -0.04024366f};
    for (int j = 0; j < 3; ++j) {
        EXPECT_NEAR(b[j], b0[j], 1e-6f);
        EXPECT_NEAR(a[j], a0[j], 1e-6f);
    }
    ASSERT_TRUE(zo::bradford_matrix_pair(5, a, b));
    const float b5[3] = {1.9581692f, -0.99793905f, -0.01885015f};
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(b[j], b5[j], 2e-6f);
    for (uint32_t type : {4u, 8u}) EXPECT_FALSE(zo::bradford_matrix_pair(type, a, b));

    // Each pair is the cone matrix of its space and its inverse.
    for (uint32_t type : {0u, 1u, 2u, 3u, 5u, 6u, 7u}) {
        ASSERT_TRUE(zo::bradford_matrix_pair(type, a, b));
        expect_near(widen(b), mul(bradford, space_of(type)), 1e-6, "B");
        expect_near(mul(widen(a), widen(b)), {1, 0, 0, 0, 1, 0, 0, 0, 1}, 1e-5, "A B");
    }
}

TEST(BradfordAdaptation, MatchesTheAdaptationBetweenStandardIlluminantsInEverySpace) {
    const dvec a = {1.09850, 1.0, 0.35585}, d50 = {0.96422, 1.0, 0.82521},
               d65_published = {0.95047, 1.0, 1.08883};
    struct pair_case {
        const char *name;
        dvec from, to;
    };
    const std::vector<pair_case> pairs = {
        {"D65 to A", d65_published, a},
        {"D65 to D50", d65_published, d50},
        {"D50 to D65", d50, d65_published},
        {"A to D50", a, d50},
    };
    for (uint32_t type : {0u, 1u, 2u, 3u, 5u, 6u, 7u})
        for (const pair_case &p : pairs)
            expect_near(adaptation_of(type, p.from, p.to), bradford_adaptation(p.from, p.to), 1e-4,
                        std::string(p.name) + " type " + std::to_string(type));

    // The published Bradford matrices (D65 to D50 and D65 to A).
    const dmat d65_to_d50 = {1.0478112,  0.0228866,  -0.0501270, 0.0295424, 0.9904844,
                             -0.0170491, -0.0092345, 0.0150436,  0.7521316};
    const dmat d65_to_a = {1.2164557,  0.1109905,  -0.1549325, 0.1533326, 0.9152313,
                           -0.0559953, -0.0239469, 0.0358984,  0.3147529};
    expect_near(adaptation_of(0, d65_published, d50), d65_to_d50, 1e-4, "published D65 to D50");
    expect_near(adaptation_of(0, d65_published, a), d65_to_a, 1e-4, "published D65 to A");
}

TEST(BradfordAdaptation, FallsBackToTheReferenceWhiteAndTheIdentity) {
    // Full degree at the reference white's ratios and no degree at all read
    // the same white.
    float full[9], none[9];
    compute_bradford_adaptation_matrix(3, full, 1.0f, 1.20488f / 0.948293f, 0.908709f / 0.948293f);
    compute_bradford_adaptation_matrix(3, none, 0.0f, 3.0f, 0.1f);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(full[i], none[i], 1e-6f);
    // The reference white is the equal-energy white: no degree barely moves.
    expect_near(widen(none), {1, 0, 0, 0, 1, 0, 0, 0, 1}, 1e-3, "reference");
    for (uint32_t type : {4u, 9u}) {
        float out[9];
        compute_bradford_adaptation_matrix(type, out, 0.7f, 1.3f, 0.6f);
        expect_near(widen(out), {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0.0, "identity type");
    }
}

TEST(BradfordAdaptation, MultipliesEveryMatrixFromTheLeft) {
    const float m[9] = {2, 0, 0, 0, 1, 1, 0, 0, 3};
    float matrices[2][9] = {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 0, 0, 0, 1, 0, 0, 0, 1}};
    apply_bradford_adaptation_to_ccm(m, 2, matrices);
    const float first[9] = {2, 4, 6, 11, 13, 15, 21, 24, 27};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(matrices[0][i], first[i]);
        EXPECT_EQ(matrices[1][i], m[i]);
    }
    apply_bradford_adaptation_to_ccm(nullptr, 2, matrices);
    apply_bradford_adaptation_to_ccm(m, 2, nullptr);
    EXPECT_EQ(matrices[1][4], 1.0f);
}

struct lookup {
    float degree = -1, x = -1, z = -1;
};

lookup look_up(makernote *mkn, const std::vector<zo::bradford_entry> &table, float cct, float lux) {
    lookup l;
    get_bradford_adaptation_parameters(mkn, table.data(), uint32_t(table.size()), &l.degree, &l.x,
                                       &l.z, cct, lux);
    return l;
}

TEST(BradfordParameters, InterpolateTheTableByCctAndLux) {
    // {lux low, lux high, CCT, x Q10, z Q10, reduction low, reduction high}
    const zo::bradford_entry warm = {100, 1000, 3000, 1536, 512, 40, 10};
    const zo::bradford_entry cool = {200, 2000, 6000, 1024, 1024, 20, 0};
    struct parameter_case {
        const char *name;
        std::vector<zo::bradford_entry> table;
        float cct, lux;
        lookup expected;
    };
    const std::vector<parameter_case> cases = {
        {"empty table", {}, 4000, 500, {0.0f, 1.0f, 1.0f}},
        {"one entry ignores the CCT", {warm}, 9000, 50, {0.6f, 1.5f, 0.5f}},
        {"above lux high", {warm}, 3000, 5000, {0.9f, 1.5f, 0.5f}},
        {"between the lux limits", {warm}, 3000, 550, {0.75f, 1.5f, 0.5f}},
        // Halfway in CCT: lux limits 150 and 1500, reductions 30 and 5.
        {"halfway in CCT", {warm, cool}, 4500, 150, {0.7f, 1.25f, 0.75f}},
        {"below the first CCT", {warm, cool}, 2000, 50, {0.6f, 1.5f, 0.5f}},
        {"above the last CCT", {warm, cool}, 8000, 5000, {1.0f, 1.0f, 1.0f}},
        // Two entries of one CCT: the first of the segment holds.
        {"equal CCTs", {warm, {100, 1000, 3000, 2048, 2048, 90, 90}}, 3000, 50, {0.6f, 1.5f, 0.5f}},
        {"equal last CCTs",
         {warm, cool, {1, 2, 6000, 4096, 4096, 100, 100}},
         7000,
         9000,
         {1.0f, 1.0f, 1.0f}},
    };
    for (const parameter_case &c : cases) {
        const lookup l = look_up(nullptr, c.table, c.cct, c.lux);
        EXPECT_NEAR(l.degree, c.expected.degree, 1e-6f) << c.name;
        EXPECT_NEAR(l.x, c.expected.x, 1e-6f) << c.name;
        EXPECT_NEAR(l.z, c.expected.z, 1e-6f) << c.name;
    }
}

TEST(BradfordParameters, WriteTheirRecordsOnlyForATable) {
    makernote *mkn = zo_mkn_init(0, 1 << 16, 0);
    const zo::debug_record_ids &ids = zo::debug_records;
    look_up(mkn, {{100, 1000, 3000, 1536, 512, 40, 10}}, 3000, 550);
    {
        zo_test::makernote_reader records(mkn);
        const std::vector<std::pair<zo::makernote_record, float>> expected = {
            {ids.pa_bradford_x_ratio, 1.5f},
            {ids.pa_bradford_z_ratio, 0.5f},
            {ids.pa_bradford_lux_low, 100.0f},
            {ids.pa_bradford_lux_high, 1000.0f},
            {ids.pa_bradford_reduction_low_lux, 40.0f},
            {ids.pa_bradford_reduction_high_lux, 10.0f},
            {ids.pa_bradford_reduction, 25.0f}};
        for (const auto &[record, value] : expected)
            EXPECT_EQ(records.values<float>(record.type, record.id), std::vector<float>{value})
                << record.id;
    }
    look_up(mkn, {}, 3000, 550);
    zo_test::makernote_reader after(mkn);
    EXPECT_EQ(after.find(ids.pa_bradford_reduction.type, ids.pa_bradford_reduction.id), nullptr);
    zo_mkn_uninit(mkn);
}

}  // namespace
