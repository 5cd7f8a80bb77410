// The colour-matrix weighting's forms over explicit inputs, and the
// toolbox's exported names of those that take no frame.
#include "core/config/colour_weighting.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numeric>
#include <vector>

#include "analysis/atbx_colour_weighting.h"
#include "core/config/colour_science.h"
#include "tests/support/adaptor_builder.h"
#include "tests/support/locus_builder.h"

namespace {

using zo_test::matrix;

// The cast relies on an array of two floats being laid out as a plain float[2] without padding.
// The pointer is valid only until the vector is changed or destroyed.
struct points {
    std::vector<std::array<float, 2>> p;
    const float (*data() const)[2] { return reinterpret_cast<const float(*)[2]>(p.data()); }
};

// Weighs the lights against the white point (x, y) with selector 0, which picks the primary
// points, so the missing secondary ones do no harm. The weights start at -1 to make an entry that
// was not written show up in the comparison.
std::vector<float> weights_of(const points &lights, float x, float y, const ir_grid *ir = nullptr,
                              const float *remap = nullptr, float *ir_value = nullptr) {
    std::vector<float> w(lights.p.size(), -1.0f);
    EXPECT_EQ(
        zo::chromaticity_based_weights(lights.data(), nullptr, remap, uint32_t(w.size()), ir,
                                       w.data(), x, y, 0, ir_value, zo::default_weighting_exponent),
        result_ok);
    return w;
}

// Each raw weight is the inverse squared distance over the sum of all of them. Five percent of the
// largest is then taken off each one and the rest is normalised again: 0.75 and 0.25 lose 0.0375,
// leaving 0.7125 and 0.2125 with a sum of 0.925. A distance of zero has no inverse, so a white
// point on a light source must give that light everything.
TEST(ChromaticityWeights, FollowTheInverseDistanceLawWithTheFivePercentCut) {
    struct weight_case {
        const char *name;
        points lights;
        float x, y;
        std::vector<float> expected;
    };
    const std::vector<weight_case> cases = {
        {"one light source", {{{0.7f, 0.4f}}}, 0.1f, 0.9f, {1.0f}},
        // Squared distances 1 and 3: 0.75 and 0.25 before the cut.
        {"distances 1 and 3",
         {{{1.0f, 0.0f}, {0.0f, std::sqrt(3.0f)}}},
         0.0f,
         0.0f,
         {0.7125f / 0.925f, 0.2125f / 0.925f}},
        {"white point on a light source",
         {{{0.5f, 0.5f}, {0.6f, 0.5f}, {0.5f, 0.7f}}},
         0.5f,
         0.5f,
         {1.0f, 0.0f, 0.0f}},
    };
    for (const weight_case &c : cases) {
        const std::vector<float> w = weights_of(c.lights, c.x, c.y);
        for (size_t j = 0; j < w.size(); ++j) EXPECT_NEAR(w[j], c.expected[j], 1e-6f) << c.name;
    }
    // The same two lights are checked against plain numbers, so a slip in the fractions of the
    // table above would not go unnoticed.
    const std::vector<float> worked = weights_of(cases[1].lights, 0.0f, 0.0f);
    EXPECT_NEAR(worked[0], 0.770f, 5e-4f);
    EXPECT_NEAR(worked[1], 0.230f, 5e-4f);
}

// The law changes only when an IR grid is given and at least one remap value is not negative. The
// level of the grid is handed back in both cases.
TEST(ChromaticityWeights, TakeTheExponentialLawWithAnIrGridAndRemappableLightSources) {
    const points lights{{{1.0f, 0.0f}, {0.0f, std::sqrt(3.0f)}}};
    ir_grid ir{};
    ir.ir_level = 0.375f;
    const float remap[2] = {-1.0f, 0.2f};
    float level = 0.0f;
    const std::vector<float> w = weights_of(lights, 0.0f, 0.0f, &ir, remap, &level);
    EXPECT_EQ(level, 0.375f);
    // s = 1/3 and 3 with k = 2.5, then the cut and the normalisation.
    const float e0 = std::exp(-2.5f / 3.0f), e1 = std::exp(-7.5f), cut = 0.05f * e0;
    const float sum = (e0 - cut) + (e1 >= cut ? e1 - cut : 0.0f);
    EXPECT_NEAR(w[0], (e0 - cut) / sum, 1e-6f);
    EXPECT_NEAR(w[1], (e1 >= cut ? e1 - cut : 0.0f) / sum, 1e-6f);

    // Without a remappable light source the inverse-distance law holds.
    const float none[2] = {-1.0f, -0.5f};
    const std::vector<float> inverse = weights_of(lights, 0.0f, 0.0f, &ir, none, &level);
    EXPECT_NEAR(inverse[0], 0.7125f / 0.925f, 1e-6f);

    // Every raw weight lost below float range: the exponential law shares
    // equally.
    const points equidistant{{{1.0f, 0.0f}, {0.0f, 1.0f}, {-1.0f, 0.0f}}};
    // With an exponent of 1000 the exponentials all round to zero, and normalising them would
    // divide zero by zero. Three lights at the same distance make the equal share of 1/3 the only
    // sensible answer.
    const float remap3[3] = {0.1f, 0.1f, 0.1f};
    float equal[3];
    ASSERT_EQ(zo::chromaticity_based_weights(equidistant.data(), nullptr, remap3, 3, &ir, equal,
                                             0.0f, 0.0f, 0, &level, 1000.0f),
              result_ok);
    for (float v : equal) EXPECT_NEAR(v, 1.0f / 3.0f, 1e-6f);
}

// Only the point set that the selector picks has to be present: 0 reads the primary points, 1 the
// secondary ones. Zero light sources is a valid request that succeeds with nothing to write.
TEST(ChromaticityWeights, RefuseMissingArgumentsAndWeighAtMostThirtyLightSources) {
    float w[2];
    const float p[2][2] = {};
    struct argument_case {
        const float (*primary)[2];
        const float (*secondary)[2];
        float *weights;
        uint32_t selector;
        uint32_t n;
        result_code rc;
    };
    const argument_case cases[] = {
        {nullptr, p, w, 0, 2, result_bad_argument},  // the selected points are missing
        {p, nullptr, w, 1, 2, result_bad_argument},
        {p, p, nullptr, 0, 2, result_bad_argument},
        {p, nullptr, w, 0, 0, result_ok},
    };
    for (const argument_case &c : cases)
        EXPECT_EQ(zo::chromaticity_based_weights(c.primary, c.secondary, nullptr, c.n, nullptr,
                                                 c.weights, 0, 0, c.selector, nullptr, 2.5f),
                  c.rc);

    // Forty light sources: the scratch of thirty is never passed, the rest
    // weigh nothing.
    points many;
    // The white point at x = 0.105 lies between lights 10 and 11, well inside the first thirty, so
    // the lights that are left out are not the near ones.
    for (int j = 0; j < 40; ++j) many.p.push_back({float(j) * 0.01f, 0.5f});
    const std::vector<float> weights = weights_of(many, 0.105f, 0.5f);
    EXPECT_NEAR(std::accumulate(weights.begin(), weights.begin() + 30, 0.0f), 1.0f, 1e-5f);
    for (int j = 30; j < 40; ++j) EXPECT_EQ(weights[j], 0.0f);
}

// With every optional pointer null the exported function has to manage without a frame and an IR
// grid. It then follows the inverse-distance law, and squared distances of 1 and 3 give the same
// 0.770 as above.
TEST(ChromaticityWeights, TheExportedSignatureReadsTheExponentOfTheIrRecordOnlyWithAFrame) {
    const float p[2][2] = {{1.0f, 0.0f}, {0.0f, 1.7320508f}};
    float w[2] = {};
    EXPECT_EQ(atbx_calculate_chromaticity_based_weights(p, nullptr, nullptr, 2, nullptr, w, 0, 0, 0,
                                                        nullptr, nullptr),
              result_ok);
    EXPECT_NEAR(w[0], 0.770f, 5e-4f);
}

// A set of n blended light sources, matrix of light j scaled by j + 1.
struct acm_lights {
    std::vector<matrix> bases;
    std::vector<std::vector<matrix>> sectors;
    std::vector<zo::colour_matrix_light> lights;
    // Light j gets the id j + 1, a diagonal of j + 1 and 0.1 * (j + 1) elsewhere, so a blended
    // diagonal element is the weighted mean of j + 1. Sector q adds q to element 0 only, which
    // tells the sectors apart. Lights beyond the end of ccts get a CCT of 0.
    acm_lights(uint32_t n, uint32_t s, const std::vector<uint32_t> &ccts = {}) {
        bases.resize(n);
        sectors.resize(n);
        for (uint32_t j = 0; j < n; ++j) {
            for (int k = 0; k < 9; ++k) bases[j][k] = float(j + 1) * (k % 4 == 0 ? 1.0f : 0.1f);
            sectors[j].assign(s, bases[j]);
            for (uint32_t q = 0; q < s; ++q) sectors[j][q][0] += float(q);
        }
        // The lights hold pointers into bases and sectors, so this loop runs once both are
        // complete and nothing may resize them later. A copy of the struct would still point into
        // the original.
        for (uint32_t j = 0; j < n; ++j)
            lights.push_back({j + 1,
                              {0.3f + 0.05f * float(j), 0.6f},
                              j < ccts.size() ? ccts[j] : 0,
                              bases[j].data(),
                              reinterpret_cast<const float(*)[9]>(sectors[j].data())});
    }
};

// The set points into the sectors of the same object, so an acm_output should be used in place: a
// copy would write to the matrices of the original. All matrices start at zero, which lets a test
// recognise one that was not written.
struct acm_output {
    std::vector<matrix> sectors;
    pa_acm_set set{};
    matrix m{};
    explicit acm_output(uint32_t s) : sectors(s) {
        set.sector_count = s;
        set.matrices = reinterpret_cast<float(*)[9]>(sectors.data());
    }
};

// Copies the chromaticities into the fixed point table of the context and stops at its fifteen
// entries; unused entries stay zero. The weighting takes its distances from this table, so it has
// to match the lights passed along with it.
zo::colour_weighting_lights bound_points(const acm_lights &acm) {
    zo::colour_weighting_lights lights{};
    for (size_t j = 0; j < acm.lights.size() && j < 15; ++j) {
        lights.points[j][0] = acm.lights[j].chromaticity[0];
        lights.points[j][1] = acm.lights[j].chromaticity[1];
    }
    return lights;
}

TEST(WeightedAcm, BlendsTheFirstFifteenLightSourcesAndThirtySixSectors) {
    // Twenty light sources and forty sectors: the toolbox binds fifteen
    // points and the sets hold thirty-six sector matrices.
    const acm_lights acm(20, 40);
    // The context keeps the address of lights, which therefore has to stay alive during the call.
    const zo::colour_weighting_lights lights = bound_points(acm);
    const zo::colour_weighting_context context{&lights, nullptr, 2.5f};
    acm_output out(40);
    std::vector<float> weights(20, -1.0f);
    zo::weighted_acm(acm.lights.data(), &context, 20, 40, &out.set, out.m.data(), 0.42f, 0.6f,
                     weights.data());
    EXPECT_NEAR(std::accumulate(weights.begin(), weights.begin() + 15, 0.0f), 1.0f, 1e-5f);
    for (int j = 15; j < 20; ++j) EXPECT_EQ(weights[j], 0.0f);
    // The expected diagonal is the sum of weight times j + 1 over the first fifteen lights.
    // Element 0 of sector 35 lies exactly 35 above it, because the weights sum to one and every
    // light adds the same 35.
    float expected = 0.0f;
    for (int j = 0; j < 15; ++j) expected += weights[j] * float(j + 1);
    EXPECT_NEAR(out.m[4], expected, 1e-5f);
    EXPECT_NEAR(out.sectors[35][0], expected + 35.0f, 1e-4f);
    EXPECT_EQ(out.sectors[36], matrix{}) << "sector 37 on is left alone";
}

// The two degenerate cases differ: without a context the outputs become the identity, but with a
// context and zero lights they become an empty sum, which is zero. Using the same output for both
// calls shows that the second one really overwrites the identity.
TEST(WeightedAcm, KeepsTheIdentityWithoutAToolboxAndIsZeroWithoutLightSources) {
    const acm_lights acm(3, 2);
    const zo::colour_weighting_lights lights = bound_points(acm);
    const zo::colour_weighting_context context{&lights, nullptr, 2.5f};
    float weights[3];
    acm_output out(2);
    zo::weighted_acm(acm.lights.data(), nullptr, 3, 2, &out.set, out.m.data(), 0.4f, 0.6f, weights);
    EXPECT_EQ(out.m, zo_test::identity_matrix);
    EXPECT_EQ(out.sectors[1], zo_test::identity_matrix);
    zo::weighted_acm(acm.lights.data(), &context, 0, 2, &out.set, out.m.data(), 0.4f, 0.6f,
                     weights);
    EXPECT_EQ(out.m, matrix{});
    EXPECT_EQ(out.sectors[0], matrix{});
}

// The selector 1 blends the second matrix of each light source and 0 the first. The first ones are
// all the identity, so any normalised blend of them is the identity again, while the second ones
// differ in their elements and reveal wrong weights.
TEST(WeightedCcm, BlendsTheCharacterizationsSecondMatricesByWeight) {
    zo_test::adaptor_configuration fixture;
    const matrix m1 = {1.5f, -0.3f, -0.2f, -0.2f, 1.4f, -0.2f, 0.0f, -0.5f, 1.5f};
    const matrix m2 = {1.2f, -0.1f, -0.1f, -0.1f, 1.3f, -0.2f, 0.1f, -0.2f, 1.1f};
    fixture.set_colour_lights(
        {{1, 1.0, 0.5, zo_test::identity_matrix, m1}, {2, 0.5, 1.0, zo_test::identity_matrix, m2}});
    zo::colour_weighting_lights lights{};
    lights.points[0][0] = 1.0f, lights.points[0][1] = 0.5f;
    lights.points[1][0] = 0.5f, lights.points[1][1] = 1.0f;
    const zo::colour_weighting_context context{&lights, nullptr, 2.5f};
    const cmc_light_sources *sources = fixture.cmc().data()->light_sources;
    const float x = 0.875f, y = 0.625f;
    matrix m{};
    float weights[2];
    zo::weighted_ccm(&context, sources, m.data(), weights, 1, x, y);
    // The squared distances are 0.03125 and 0.28125, a ratio of 1 to 9, so the raw shares are 0.9
    // and 0.1. The cut of 0.045 leaves 0.855 and 0.055, which normalise to about 0.940 and 0.060.
    const float d0 = 2 * 0.125f * 0.125f, d1 = 2 * 0.375f * 0.375f;
    const float e0 = 1 / (1 + d0 / d1), e1 = 1 / (1 + d1 / d0), cut = 0.05f * e0;
    const float w0 = (e0 - cut) / ((e0 - cut) + (e1 - cut)), w1 = 1.0f - w0;
    EXPECT_NEAR(weights[0], w0, 1e-6f);
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(m[k], w0 * m1[k] + w1 * m2[k], 1e-4f) << k;

    zo::weighted_ccm(&context, sources, m.data(), weights, 0, x, y);
    EXPECT_NEAR(m[0], 1.0f, 1e-4f) << "the first matrices are the identity";
    // The matrix still holds the result of the previous call, so these two calls also show that it
    // is replaced in both cases: by the identity without a context and by zero when the weights
    // have nowhere to go.
    zo::weighted_ccm(nullptr, sources, m.data(), weights, 1, x, y);
    EXPECT_EQ(m, zo_test::identity_matrix);
    zo::weighted_ccm(&context, sources, m.data(), nullptr, 1, x, y);
    EXPECT_EQ(m, matrix{}) << "a failed weighting leaves the matrix zero";
}

// Each test gets its own characterization, built from the synthetic locus tuning and released in
// TearDown. The tests read its first locus only.
class CctInterpolatedAcm : public testing::Test {
protected:
    zo_test::locus_tuning locus;
    chromaticity_characterization *cc = nullptr;
    void SetUp() override {
        cc = chromaticity_characterization_init(nullptr, locus.get(), nullptr, nullptr);
        ASSERT_NE(cc, nullptr);
    }
    void TearDown() override { chromaticity_characterization_deinit(cc); }

    // The CCT the locus gives a white point.
    uint32_t cct_at(std::array<float, 2> p) const {
        float index, weight;
        uint32_t cct = 0;
        EXPECT_EQ(awb_sensor_rgb_to_cct_segment(cc->locus_points[0], p.data(),
                                                int32_t(cc->point_count), &index, &cct, &weight),
                  result_ok);
        return cct;
    }
};

TEST_F(CctInterpolatedAcm, InterpolatesBetweenTheBracketingLightSources) {
    const std::array<float, 2> white = zo_test::synthetic_locus(4500.0f);
    const uint32_t cct = cct_at(white);
    // These bounds are preconditions of the table below: the first case needs the CCT between 3000
    // and 5000, and the last one needs it above 4000. If the locus gave another value, the test
    // should stop here and not report wrong weights.
    ASSERT_GT(cct, 3000u);
    ASSERT_LT(cct, 5000u);
    ASSERT_GT(cct, 4000u);
    struct cct_case {
        const char *name;
        std::vector<uint32_t> ccts;
        std::vector<float> weights;  // expected shares per light source
    };
    // The shares are linear in kelvin: at 4500 K the light at 5000 K gets 1500 / 2000 = 0.75 and
    // the one at 3000 K gets 0.25.
    const float above = float(cct - 3000) / 2000.0f;
    // The lists are unsorted on purpose, so the neighbours have to be found by value and not by
    // position. Outside the range the nearest light takes everything: the one at 6000 K when all
    // are hotter, the one at 4000 K when all are cooler.
    const std::vector<cct_case> cases = {
        {"between 3000 and 5000", {5000, 3000, 8000}, {above, 1.0f - above, 0.0f}},
        {"equal to a light source", {cct, 3000, 5000}, {1.0f, 0.0f, 0.0f}},
        {"below the lowest", {6000, 8000, 7000}, {1.0f, 0.0f, 0.0f}},
        {"above the highest", {2000, 4000, 2500}, {0.0f, 1.0f, 0.0f}},
    };
    for (const cct_case &c : cases) {
        const acm_lights acm(3, 2, c.ccts);
        acm_output out(2);
        std::vector<float> weights(3, -1.0f);
        atbx_calculate_weighted_acm_cct_based(acm.lights.data(), 3, 2, cc->locus_points[0],
                                              int32_t(cc->point_count), &out.set, white[0],
                                              white[1], out.m.data(), weights.data());
        float expected_m = 0.0f;
        for (int j = 0; j < 3; ++j) {
            EXPECT_NEAR(weights[j], c.weights[j], 1e-6f) << c.name << " light " << j;
            expected_m += c.weights[j] * float(j + 1);
        }
        EXPECT_NEAR(out.m[0], expected_m, 1e-5f) << c.name;
        EXPECT_NEAR(out.sectors[1][0], expected_m + 1.0f, 1e-5f) << c.name;
    }
}

TEST_F(CctInterpolatedAcm, GivesTheWorkedSharesAndTheIdentityWithoutBracketingLightSources) {
    // 3000 K and 5000 K at a white point placed at 4500 K: 0.75 and 0.25.
    const std::array<float, 2> white = zo_test::synthetic_locus(4500.0f);
    const uint32_t cct = cct_at(white);
    // The two CCTs are set around the measured one, 1500 below and 500 above, so the shares are
    // 500 / 2000 and 1500 / 2000 whatever the locus returns.
    const acm_lights acm(2, 1, {cct - 1500, cct + 500});
    acm_output out(1);
    float weights[2];
    atbx_calculate_weighted_acm_cct_based(acm.lights.data(), 2, 1, cc->locus_points[0],
                                          int32_t(cc->point_count), &out.set, white[0], white[1],
                                          out.m.data(), weights);
    EXPECT_NEAR(weights[1], 0.75f, 1e-6f);
    EXPECT_NEAR(weights[0], 0.25f, 1e-6f);

    // No light source at all, or none with a CCT: the identity, never an
    // entry past the table.
    for (uint32_t n : {0u, 2u}) {
        const acm_lights none(2, 1, {0, 0});
        acm_output identity(1);
        atbx_calculate_weighted_acm_cct_based(none.lights.data(), n, 1, cc->locus_points[0],
                                              int32_t(cc->point_count), &identity.set, white[0],
                                              white[1], identity.m.data(), weights);
        EXPECT_EQ(identity.m, zo_test::identity_matrix) << n;
        EXPECT_EQ(identity.sectors[0], zo_test::identity_matrix) << n;
    }
    // A failed locus placement leaves zero matrices.
    acm_output zero(1);
    atbx_calculate_weighted_acm_cct_based(acm.lights.data(), 2, 1, nullptr, 0, &zero.set, white[0],
                                          white[1], zero.m.data(), weights);
    EXPECT_EQ(zero.m, matrix{});
}

// Shares are percentages. The sensor pairs are scaled by 1024, so (1024, 512) is the same point as
// the white point (1.0, 0.5), and that flash gets all of the light. (0.75, 0.75) is equally far
// from both flashes and splits it evenly.
TEST(FlashRatios, ShareTheLightByDistanceAndWriteWithinTheirRoom) {
    const std::vector<cmc_rb_pair> two = {{1024, 512}, {512, 1024}};
    const cmc_flash flashes{2, two.data()};
    const cmc_rb_pair single_pair = {900, 600};
    const cmc_flash single{1, &single_pair};
    awb_results on_first{};
    on_first.final_r_per_g = 1.0f, on_first.final_b_per_g = 0.5f;
    awb_results between{};
    between.final_r_per_g = 0.75f, between.final_b_per_g = 0.75f;
    struct flash_case {
        const char *name;
        const cmc_flash *flash;
        const awb_results *awb;
        std::array<float, 2> expected;
    };
    // With one flash the first share is 100, while the second entry still reads 50. Both shares
    // start at -1, so this 50 is written by the call.
    const std::vector<flash_case> cases = {
        {"no flash data", nullptr, &between, {50.0f, 50.0f}},
        {"one flash", &single, &between, {100.0f, 50.0f}},
        {"equidistant", &flashes, &between, {50.0f, 50.0f}},
        {"on the first flash", &flashes, &on_first, {100.0f, 0.0f}},
        {"no white point", &flashes, nullptr, {50.0f, 50.0f}},
    };
    for (const flash_case &c : cases) {
        float shares[2] = {-1.0f, -1.0f};
        zo::flash_ratios(c.flash, c.awb, shares, 2);
        EXPECT_NEAR(shares[0], c.expected[0], 1e-3f) << c.name;
        EXPECT_NEAR(shares[1], c.expected[1], 1e-3f) << c.name;
    }
    // Five flashes without a white point share equally, within the room.
    const std::vector<cmc_rb_pair> five(5, {800, 800});
    const cmc_flash many{5, five.data()};
    // The buffer has one entry more than the room of 2 that is passed on. Each of the five flashes
    // gets 100 / 5 = 20, two of them are stored, and the third entry must keep its -1.
    std::vector<float> room(3, -1.0f);
    zo::flash_ratios(&many, nullptr, room.data(), 2);
    EXPECT_EQ(room[0], 20.0f);
    EXPECT_EQ(room[1], 20.0f);
    EXPECT_EQ(room[2], -1.0f);
}

// The ids are handled in order, and the work ends at the first one that has no entry or a negative
// value: that output becomes -1 and the later ones are left alone. For {7, 1} the id 7 has the
// value -1, so the second output keeps its 9 although id 1 could be found.
TEST(IrRemap, FindsEveryIdOrReportsTheFirstItCannot) {
    const std::vector<cmc_ir_remap_entry> entries = {{3, 0.5f}, {1, 0.25f}, {7, -1.0f}};
    const cmc_ir_remap remap{uint32_t(entries.size()), entries.data()};
    struct remap_case {
        const char *name;
        std::vector<int32_t> ids;
        result_code rc;
        std::vector<float> out;
    };
    const std::vector<remap_case> cases = {
        {"all found", {1, 3}, result_ok, {0.25f, 0.5f}},
        {"one missing", {1, 2}, result_unsupported, {0.25f, -1.0f}},
        {"a negative value", {7, 1}, result_unsupported, {-1.0f, 9.0f}},
    };
    for (const remap_case &c : cases) {
        std::vector<float> out(c.ids.size(), 9.0f);
        EXPECT_EQ(
            atbx_remap_ir_light_sources(&remap, c.ids.data(), uint32_t(c.ids.size()), out.data()),
            c.rc)
            << c.name;
        EXPECT_EQ(out, c.out) << c.name;
    }
    float out[1];
    const int32_t id = 1;
    // A missing table is a bad argument, but an empty list of ids is fulfilled trivially.
    EXPECT_EQ(atbx_remap_ir_light_sources(nullptr, &id, 1, out), result_bad_argument);
    EXPECT_EQ(atbx_remap_ir_light_sources(&remap, &id, 0, out), result_ok);
    // Only the first thirty entries are looked at.
    std::vector<cmc_ir_remap_entry> long_list(31, {0, 1.0f});
    // The id looked for sits in entry 31, just past the limit, and the thirty before it carry
    // another id. The search must report it as not found although the table's own count includes
    // it.
    long_list[30] = {5, 2.0f};
    const cmc_ir_remap beyond{31, long_list.data()};
    const int32_t late = 5;
    EXPECT_EQ(atbx_remap_ir_light_sources(&beyond, &late, 1, out), result_unsupported);
}

}  // namespace
