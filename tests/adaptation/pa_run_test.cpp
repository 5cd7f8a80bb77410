/*
 * These tests drive the parameter adaptor one frame at a time and check what it hands to the ISP:
 * white balance gains, colour matrices, saturation, black levels and IR parameters. An adaptor is
 * created from a configuration plus optional tuning records, then run on a frame view, white
 * balance results and an exposure, any of which may be absent. Results are read from the adaptor's
 * own result struct, which runs update in place, and from the debug records it writes to the
 * makernote. Expected values are mostly worked out by hand or with the same helper functions, and
 * several tests run more than once to show what carries over from one run to the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <numeric>
#include <vector>

#include "adaptation/pa_module.h"
#include "adaptation/pa_state.h"
#include "core/config/colour_science.h"
#include "core/config/makernote_record_ids.h"
#include "platform/zo_mkn.h"
#include "tests/support/adaptor_builder.h"
#include "tests/support/alloc_fail.h"
#include "tests/support/finite_outputs.h"
#include "tests/support/frame_view_builder.h"
#include "tests/support/locus_builder.h"
#include "tests/support/makernote_reader.h"

namespace {

using zo_test::matrix;

// Sets the accurate and the final ratios alike; a test that needs them to differ changes one pair
// afterwards. The CCT is a plain field here and is not worked out from the ratios, so the two need
// not agree.
awb_results white_point(float r_g, float b_g, uint32_t cct = 5000) {
    awb_results awb{};
    awb.accurate_r_per_g = awb.final_r_per_g = r_g;
    awb.accurate_b_per_g = awb.final_b_per_g = b_g;
    awb.cct = cct;
    return awb;
}

// A frame with nothing set: no IR grid, no analysis, lux 0.
zo::frame_view_data a_frame() {
    return {};
}

// Holds one adaptor with the configuration and the makernote it was created on. A test first
// adjusts the configuration through fixture, then calls create, then run; the adaptor is null
// until create has been called.
class ParameterAdaptor : public testing::Test {
protected:
    zo_test::adaptor_configuration fixture;
    makernote *mkn = zo_mkn_init(0, 1 << 22, 0);
    pa_state *pa = nullptr;

    // The adaptor was given the makernote at creation, so it is released first.
    ~ParameterAdaptor() override {
        parameteradaptor_deinit(pa);
        zo_mkn_uninit(mkn);
    }
    // May be called again within a test: the previous adaptor is released and the configuration
    // built anew. The returned reference belongs to the current adaptor, so it shows each later
    // run's results without being fetched again, and it dangles after the next create.
    pa_results_v1 &create(const std::vector<zo_test::bytes> &records = {}) {
        parameteradaptor_deinit(pa);
        pa = parameteradaptor_init(fixture.build(records), mkn, "key");
        // A fatal assertion returns without a value, so a function that returns one can only use
        // the EXPECT form.
        EXPECT_NE(pa, nullptr);
        return *parameteradaptor_get_results(pa);
    }
    // A null multipliers pointer means no extra gains, and feedback 1 lets the tone module's
    // saturation factor take part.
    void run(const zo::frame_view_data &frame, const awb_results *awb,
             const exposure_parameters *exposure = nullptr, const float *multipliers = nullptr,
             uint8_t feedback = 0) {
        zo::pa_run_frame(*pa, zo::frame_view(&frame), awb, exposure, multipliers, feedback);
    }
    // The same without a frame.
    void run_without_frame(const awb_results *awb, const exposure_parameters *exposure = nullptr,
                           const float *multipliers = nullptr, uint8_t feedback = 0) {
        zo::pa_run_frame(*pa, zo::frame_view(), awb, exposure, multipliers, feedback);
    }
    // Reads back one debug record as floats. It comes out empty when the latest run did not write
    // that record, which several tests use to show that nothing stale is left behind.
    std::vector<float> record(zo::makernote_record r) {
        return zo_test::makernote_reader(mkn).values<float>(r.type, r.id);
    }
};

// Creation fails with null both for a missing configuration and for an empty one. The neutral
// values checked below matter because a run that cannot compute a parameter may leave the created
// one in place.
TEST_F(ParameterAdaptor, StartsNeutralAndNeedsAConfigurationWithACharacterization) {
    EXPECT_EQ(parameteradaptor_init(nullptr, mkn, nullptr), nullptr);
    tuning_configuration bare{};
    EXPECT_EQ(parameteradaptor_init(&bare, mkn, nullptr), nullptr);

    const pa_results_v1 &r = create();
    EXPECT_EQ(std::to_array(r.ccm), zo_test::identity_matrix);
    EXPECT_EQ(std::to_array(r.color_gains), (std::array<float, 4>{1, 1, 1, 1}));
    EXPECT_EQ(std::to_array(r.black_level), (std::array<float, 16>{}));
    EXPECT_EQ(r.saturation_factor, 1.0f);
    EXPECT_EQ(r.luma_level, 0.0f);
    EXPECT_EQ(r.acm, nullptr);
    EXPECT_EQ(r.ir_params, nullptr);
    EXPECT_EQ(r.ir_table, nullptr);
    EXPECT_EQ(parameteradaptor_get_legacy_results(pa)->saturation_factor, 1.0f);
}

// Gains are made afresh from the white point on every run, so the factors of one run do not pile
// up in the next. For ratios 0.5 and 0.8 the gains are 1 / 0.5 = 2 and 1 / 0.8 = 1.25; with the
// multipliers and the IR factor they become 2 * 1.1 * 1.5 = 3.3 and 1.25 * 0.9 * 1.5 = 1.6875.
TEST_F(ParameterAdaptor, GainsNeutraliseTheFinalWhitePointThenTakeTheMultipliersAndTheIrFactor) {
    const pa_results_v1 &r = create();
    struct gain_case {
        float r_g, b_g;
    };
    const float multipliers[4] = {1.0f, 1.1f, 0.9f, 1.0f};
    ir_grid ir{};
    ir.gain_factor = 1.5f;
    zo::frame_view_data frame = a_frame();
    frame.ir = &ir;
    for (const gain_case c : {gain_case{0.5f, 0.8f}, {2.0f, 0.8f}, {1.0f, 1.0f}, {0.7f, 3.0f}}) {
        const awb_results awb = white_point(c.r_g, c.b_g);
        float g[4];
        ASSERT_EQ(wp_to_wb_gains(&g[0], &g[1], &g[2], &g[3], c.r_g, c.b_g), result_ok);
        run_without_frame(&awb);
        EXPECT_EQ(std::to_array(r.color_gains), std::to_array(g)) << c.r_g << " " << c.b_g;
        run(frame, &awb, nullptr, multipliers);
        // The comparison is exact, so the order of the products counts: multiplier first, then the
        // IR factor.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(r.color_gains[i], g[i] * multipliers[i] * 1.5f);
    }
    // The worked gains.
    const awb_results worked = white_point(0.5f, 0.8f);
    run_without_frame(&worked);
    EXPECT_EQ(std::to_array(r.color_gains), (std::array<float, 4>{1.0f, 2.0f, 1.25f, 1.0f}));

    // A white point no gains can neutralise keeps the last gains as they
    // were, without the factors again.
    const awb_results unusable = white_point(0.0f, 0.8f);
    run(frame, &unusable, nullptr, multipliers);
    EXPECT_EQ(std::to_array(r.color_gains), (std::array<float, 4>{1.0f, 2.0f, 1.25f, 1.0f}));
}

// The caller's white points, multipliers and exposure gains that cannot give
// sound parameters; the run and its entry refuse them.
TEST(ParameterAdaptorInputs, NonFiniteNonPositiveOrHugeValuesAreNotSound) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct input_case {
        const char *name;
        awb_results awb;
        std::array<float, 4> multipliers;
        // Given to both of the exposure's two stages, so the total gain is its square.
        float stage_gain;
        bool sound;
    };
    const awb_results fine = white_point(0.6f, 0.7f);
    // Only the final pair changes and the accurate one stays sound, so a refusal can come from the
    // final pair alone; accurate_at does the reverse.
    const auto final_at = [&](float r_g, float b_g) {
        awb_results a = fine;
        a.final_r_per_g = r_g;
        a.final_b_per_g = b_g;
        return a;
    };
    const auto accurate_at = [&](float r_g, float b_g) {
        awb_results a = fine;
        a.accurate_r_per_g = r_g;
        a.accurate_b_per_g = b_g;
        return a;
    };
    const std::array<float, 4> ones{1, 1, 1, 1};
    // The first case shows how far sound values may go: a multiplier of 1e4 and a total stage gain
    // of 16 * 16 = 256 pass. A ratio of 2e4 does not. In the last case each stage gain is finite,
    // but 1e30 * 1e30 is beyond the largest float, about 3.4e38.
    const input_case cases[] = {
        {"sound", fine, {0.5f, 1.0f, 2.0f, 1e4f}, 16.0f, true},
        {"nan final", final_at(nan, 0.7f), ones, 1.0f, false},
        {"zero final", final_at(0.6f, 0.0f), ones, 1.0f, false},
        {"negative final", final_at(-0.6f, 0.7f), ones, 1.0f, false},
        {"huge final", final_at(1e30f, 1e30f), ones, 1.0f, false},
        {"infinite accurate", accurate_at(inf, 0.7f), ones, 1.0f, false},
        {"huge accurate", accurate_at(0.6f, 2e4f), ones, 1.0f, false},
        {"nan multiplier", fine, {nan, 1, 1, 1}, 1.0f, false},
        {"zero multipliers", fine, {0, 0, 0, 0}, 1.0f, false},
        {"negative multiplier", fine, {1, 1, -1, 1}, 1.0f, false},
        {"huge multiplier", fine, {1, 1, 1, 1e30f}, 1.0f, false},
        {"nan stage gain", fine, ones, nan, false},
        {"zero stage gain", fine, ones, 0.0f, false},
        {"overflowing stage gains", fine, ones, 1e30f, false},
    };
    for (const input_case &c : cases) {
        exposure_parameters exposure{};
        exposure.stage_count = 2;
        exposure.stages[0] = exposure.stages[1] = {0, c.stage_gain};
        EXPECT_EQ(parameteradaptor_inputs_sound(&c.awb, &exposure, c.multipliers.data()), c.sound)
            << c.name;
    }
    // Null means the input was not given, which is no reason to refuse.
    EXPECT_TRUE(parameteradaptor_inputs_sound(nullptr, nullptr, nullptr));
}

// The statistics' IR factor is the caller's too: one that is not a sound gain
// leaves the gains as the white point and the multipliers make them.
TEST_F(ParameterAdaptor, AnIrFactorThatIsNoGainIsNotApplied) {
    const pa_results_v1 &r = create();
    const awb_results awb = white_point(0.5f, 0.8f);
    // Zero and negative factors are as unusable as NaN, and 1e30 is finite but too large. Each run
    // starts again from the white point, so one factor cannot affect the check of the next.
    for (float factor : {std::numeric_limits<float>::quiet_NaN(), 0.0f, -2.0f,
                         std::numeric_limits<float>::infinity(), 1e30f}) {
        ir_grid ir{};
        ir.gain_factor = factor;
        zo::frame_view_data frame = a_frame();
        frame.ir = &ir;
        run(frame, &awb);
        EXPECT_EQ(std::to_array(r.color_gains), (std::array<float, 4>{1.0f, 2.0f, 1.25f, 1.0f}))
            << factor;
    }
}

// Weights follow the squared distances to the two lights, here in the ratio 1 to 9, which gives
// shares of 0.9 and 0.1. A twentieth of the first share, 0.045, is then taken off both, and the
// rest is scaled to sum to one: 0.855 / 0.91 = 0.9396 for the warm light. The first matrix element
// becomes about 1.87, between 1.4 and 1.9.
TEST_F(ParameterAdaptor, BlendsTheCharacterizedMatricesBetweenTwoIlluminants) {
    const matrix warm = {1.9f, -0.6f, -0.3f, -0.4f, 1.6f, -0.2f, -0.1f, -0.8f, 1.9f};
    const matrix cool = {1.4f, -0.3f, -0.1f, -0.2f, 1.3f, -0.1f, 0.0f, -0.3f, 1.3f};
    // Chromaticities the characterization holds exactly (256 = 1.0).
    fixture.set_colour_lights({{1, 0.875, 0.375, zo_test::identity_matrix, warm},
                               {2, 0.5, 0.75, zo_test::identity_matrix, cool}});
    const pa_results_v1 &r = create();
    // A white point a quarter of the way from the warm to the cool light.
    const awb_results awb = white_point(0.78125f, 0.46875f);
    run(a_frame(), &awb);
    const float d0 = 2 * 0.09375f * 0.09375f, d1 = 2 * 0.28125f * 0.28125f;
    const float e0 = 1 / (1 + d0 / d1), e1 = 1 / (1 + d1 / d0), cut = 0.05f * e0;
    const float w0 = (e0 - cut) / ((e0 - cut) + (e1 - cut));
    for (int k = 0; k < 9; ++k)
        EXPECT_NEAR(r.ccm[k], w0 * warm[k] + (1 - w0) * cool[k], 1e-4f) << k;
    // The record holds one weight per characterized light, in the configuration's order.
    const std::vector<float> weights = record(zo::debug_records.pa_ccm_weights);
    ASSERT_EQ(weights.size(), 2u);
    EXPECT_NEAR(weights[0], w0, 1e-6f);
    EXPECT_EQ(record(zo::debug_records.pa_ccm), std::vector<float>(r.ccm, r.ccm + 9));

    // Without a frame the blend keeps the identity.
    run_without_frame(&awb);
    // The run before left a blended matrix in r.ccm, so finding the identity here means the matrix
    // was set again and not merely kept.
    EXPECT_EQ(std::to_array(r.ccm), zo_test::identity_matrix);
}

TEST_F(ParameterAdaptor, KeepsItsMatricesAndBrightnessWithoutWhiteBalanceResults) {
    fixture.set_colour_lights(
        {{1, 0.9, 0.4, zo_test::identity_matrix, {2, 0, 0, 0, 2, 0, 0, 0, 2}},
         {2, 0.5, 0.7, zo_test::identity_matrix, {3, 0, 0, 0, 3, 0, 0, 0, 3}}});
    const pa_results_v1 &r = create();
    const awb_results awb = white_point(0.8f, 0.5f);
    // Exposure 0's weighted luma histogram has its mean at 0.3 of its top bin.
    zo_test::frame_view_builder built(1, nullptr);
    // The histogram's bins stay empty, so the level of 0.3 has to come from the stored mean over
    // the top bin, 3 / 10, and not from counting bins.
    kvo_histogram weighted{};
    frame_analysis &analysis = built.analysis(0);
    analysis.weighted_histogram = &weighted;
    analysis.weighted_max_bin = 10;
    analysis.weighted_luma_mean = 3.0f;
    const zo::frame_view_data &frame = built.data();
    run(frame, &awb);
    const std::array<float, 9> ccm = std::to_array(r.ccm);
    EXPECT_EQ(r.luma_level, 0.3f);
    // Without white balance results there is no point to blend at, so the last matrix stays valid
    // for the ISP. The debug record is different: it describes the current run only, and is
    // therefore empty below.
    run(frame, nullptr);
    EXPECT_EQ(std::to_array(r.ccm), ccm);
    EXPECT_EQ(r.luma_level, 0.3f);
    EXPECT_TRUE(record(zo::debug_records.pa_ccm).empty()) << "no stale matrix of a past frame";
    // Without the analysis the level is the middle.
    run(a_frame(), &awb);
    EXPECT_EQ(r.luma_level, 0.5f);
}

// In mode 0 the record's own matrix, with 2 on its diagonal, is not used. Each sector and the main
// matrix start as the identity, so after the multiplication they equal the adaptation matrix
// itself. The stored white of 1280 and 768 is in units of 1/1024, giving 1.25 and 0.75, and a
// reduction of 0 means the full degree of 1.
TEST_F(ParameterAdaptor, AcmModeZeroGivesIdentitiesThatTheAdaptationMultiplies) {
    const zo_test::bytes acm = zo_test::acm_tuning_record(
        0, 3, 2, {{1, 0.8f, 0.5f, 3000, {2, 0, 0, 0, 2, 0, 0, 0, 2}, {}}});
    // Full degree at every lux level towards a white of ratios 1.25, 0.75.
    const zo_test::bytes bradford =
        zo_test::awb_adaptation_record({{100, 1000, 5000, 1280, 768, 0, 0}});
    const pa_results_v1 &r = create({acm, bradford});
    ASSERT_NE(r.acm, nullptr);
    const awb_results awb = white_point(0.8f, 0.5f);
    run(a_frame(), &awb);
    float m[9];
    compute_bradford_adaptation_matrix(3, m, 1.0f, 1.25f, 0.75f);
    EXPECT_EQ(r.acm->adaptation_type, 3u);
    for (int k = 0; k < 9; ++k) {
        EXPECT_NEAR(r.ccm[k], m[k], 1e-6f) << k;
        EXPECT_NEAR(r.acm->matrices[1][k], m[k], 1e-6f) << k;
    }
    EXPECT_EQ(r.acm->sector_table[1], 101u) << "the record's own sector table";
    EXPECT_EQ(record(zo::debug_records.pa_bradford_reduction), std::vector<float>{0.0f});
    EXPECT_EQ(record(zo::debug_records.pa_acm_sector_matrices).size(), 18u) << "9 m values";
}

// The CCT is found from the ratios along the sensor's locus, not read from awb.cct: that field
// stays at 5000, which would give the second light all the weight. The ratios lie at about 4500,
// so the second light's share is near 1500 / 2000 = 0.75 and the diagonal near 0.25 * 1 + 0.75 * 3
// = 2.5.
TEST_F(ParameterAdaptor, AcmModeThreeInterpolatesByTheWhitePointsCct) {
    const matrix low = {1, 0, 0, 0, 1, 0, 0, 0, 1}, high = {3, 0, 0, 0, 3, 0, 0, 0, 3};
    const zo_test::bytes acm = zo_test::acm_tuning_record(
        3, 4, 1, {{1, 0.8f, 0.6f, 3000, low, {low}}, {2, 0.5f, 0.8f, 5000, high, {high}}});
    const pa_results_v1 &r = create({acm});
    const std::array<float, 2> p = zo_test::synthetic_locus(4500.0f);
    const awb_results awb = white_point(p[0], p[1]);
    run_without_frame(&awb);
    const chromaticity_characterization *cc = fixture.get()->chromaticity;
    float index, share;
    uint32_t cct = 0;
    // The expected CCT comes from the same lookup the locus points serve, as interpolating between
    // them need not return exactly 4500.
    awb_sensor_rgb_to_cct_segment(cc->locus_points[0], p.data(), int32_t(cc->point_count), &index,
                                  &cct, &share);
    const float above = float(cct - 3000) / 2000.0f;
    EXPECT_NEAR(r.ccm[0], (1 - above) * 1 + above * 3, 1e-5f);
    EXPECT_NEAR(r.acm->matrices[0][8], (1 - above) * 1 + above * 3, 1e-5f);
    EXPECT_EQ(record(zo::debug_records.pa_ccm_weights), (std::vector<float>{1.0f - above, above}));
}

// A tuned matrix that is not finite reaches every blend it takes part in: the
// matrices of the last run whose were all finite stay, here those it was
// created with.
TEST_F(ParameterAdaptor, MatricesThatAreNotFiniteAreNotHandedOut) {
    const float inf = std::numeric_limits<float>::infinity();
    // Only the middle element is infinite. The first would still blend to a finite value near 2.5,
    // so an identity in r.ccm shows that the whole matrix is held back, not just its bad element.
    const matrix low = {1, 0, 0, 0, 1, 0, 0, 0, 1}, high = {3, 0, 0, 0, inf, 0, 0, 0, 3};
    const zo_test::bytes acm = zo_test::acm_tuning_record(
        3, 4, 2,
        {{1, 0.8f, 0.6f, 3000, low, {low, low}}, {2, 0.5f, 0.8f, 5000, high, {high, low}}});
    const pa_results_v1 &r = create({acm});
    ASSERT_NE(r.acm, nullptr);
    const std::array<float, 2> p = zo_test::synthetic_locus(4500.0f);
    const awb_results awb = white_point(p[0], p[1]);
    run_without_frame(&awb);
    EXPECT_EQ(std::to_array(r.ccm), zo_test::identity_matrix);
    EXPECT_EQ(std::to_array(r.acm->matrices[0]), zo_test::identity_matrix);
    EXPECT_EQ(std::to_array(r.acm->matrices[1]), zo_test::identity_matrix);
    EXPECT_EQ(zo_test::first_non_finite(&r), "");
}

// Twenty lights and forty sectors go beyond what a run blends: fifteen lights and thirty-six
// sectors. The weights record still has an entry for each light, with zeros for the last five.
TEST_F(ParameterAdaptor, BlendsRecordsOfManyLightSourcesAndSectorsWithinTheirBounds) {
    std::vector<zo_test::acm_light_layout> lights;
    for (uint32_t j = 0; j < 20; ++j)
        lights.push_back(
            {j + 1, 0.4f + 0.03f * float(j), 0.6f, 3000 + 100 * j, zo_test::identity_matrix, {}});
    const pa_results_v1 &r = create({zo_test::acm_tuning_record(1, 0, 40, lights)});
    const awb_results awb = white_point(0.52f, 0.6f);
    run(a_frame(), &awb);
    const std::vector<float> weights = record(zo::debug_records.pa_ccm_weights);
    ASSERT_EQ(weights.size(), 20u);
    EXPECT_NEAR(std::accumulate(weights.begin(), weights.end(), 0.0f), 1.0f, 1e-5f);
    for (size_t j = 15; j < 20; ++j) EXPECT_EQ(weights[j], 0.0f);
    EXPECT_EQ(record(zo::debug_records.pa_acm_sector_matrices).size(), 9u * 36);
    // Sector 35 is the last one blended. Its lights all carry the identity, so it stays the
    // identity only if the weights sum to one.
    EXPECT_NEAR(r.acm->matrices[35][0], 1.0f, 1e-5f);
    EXPECT_EQ(std::to_array(r.acm->matrices[36]), zo_test::identity_matrix) << "as created";
}

// The factor is interpolated over lux: 55 lies halfway between 10 and 100, so it is 0.75. It reads
// filtered_lux, as frame.lux is left at 0 and would give 0.5. With feedback on, the tone module's
// 0.575 takes effect as a factor of 0.875, so the result is 0.65625.
TEST_F(ParameterAdaptor, SaturationFollowsTheLuxTableAndTheToneModule) {
    const pa_results_v1 &r =
        create({zo_test::saturation_generic_record({{10, 0.5f}, {100, 1.0f}, {1000, 1.2f}})});
    zo::frame_view_data frame = a_frame();
    frame.filtered_lux = 55.0f;
    gtm_exchange gtm{};
    gtm.saturation_factor = 0.575f;
    frame.from_gtm = &gtm;
    run(frame, nullptr);
    EXPECT_NEAR(r.saturation_factor, 0.75f, 1e-6f);
    run(frame, nullptr, nullptr, nullptr, 1);
    EXPECT_NEAR(r.saturation_factor, 0.75f * 0.875f, 1e-6f);
    // Lux 0 is below the table's first entry, whose value holds for everything darker.
    run_without_frame(nullptr, nullptr, nullptr, 1);
    EXPECT_NEAR(r.saturation_factor, 0.5f, 1e-6f) << "without a frame: lux 0, no tone feedback";
    EXPECT_TRUE(record(zo::debug_records.pa_saturation_factor).empty());
    const exposure_parameters exposure{};
    // This run has both a frame and an exposure and writes the record, which the previous run,
    // having neither, left empty. Feedback is off again, so the value is the plain 0.75.
    run(frame, nullptr, &exposure);
    EXPECT_EQ(record(zo::debug_records.pa_saturation_factor), std::vector<float>{0.75f});
}

// Without an exposure the levels stay at the zeros they were created with. With one, all sixteen
// entries take the configuration's level, here the same 64 for each.
TEST_F(ParameterAdaptor, BlackLevelsComeFromTheExposureInEffect) {
    const pa_results_v1 &r = create();
    run(a_frame(), nullptr);
    EXPECT_EQ(r.black_level[5], 0.0f);
    exposure_parameters exposure{};
    exposure.exposure_time = 10000;
    run(a_frame(), nullptr, &exposure);
    for (float level : r.black_level) EXPECT_EQ(level, 64.0f);
}

// An RGB-IR module with IR tuning of two channels; the site table names a
// slot beyond them.
std::vector<zo_test::bytes> ir_records() {
    zo_test::ir_tuning_layout ir{};
    ir.site_slots.fill(-1);
    ir.site_slots[1] = 1;   // R of code 4
    ir.site_slots[0] = 90;  // G of code 4: beyond the channels
    ir.site_slots[2] = 0;
    ir.channels = 2;
    // The first item encodes its place as ten times the light's index plus the channel, so 21
    // would be the third light's second channel. This lets a test tell which light and channel an
    // entry came from.
    for (uint32_t l = 0; l < 3; ++l)
        ir.lights.push_back(
            {l + 1,
             {1.0f, 2.0f, 3.0f},
             {{uint16_t(10 * l), 1, 2, 3, 4, 5}, {uint16_t(10 * l + 1), 6, 7, 8, 9, 10}}});
    return {zo_test::ir_tuning_record(ir)};
}

TEST_F(ParameterAdaptor, IrParametersAndTheirRecordsStayWithinTheTables) {
    fixture.cmc().set_ir(4, 3);
    const pa_results_v1 &r = create(ir_records());
    ASSERT_NE(r.ir_params, nullptr);
    ASSERT_NE(r.ir_table, nullptr);
    EXPECT_EQ(r.ir_params->width * r.ir_params->height, 12u);
    EXPECT_EQ(r.ir_table->count, 2u);
    // Creation already fills the table, so there are usable items before the first run.
    EXPECT_EQ(r.ir_table->entries[1].e0, 1u) << "the first tuned light's items at creation";
    const awb_results awb = white_point(0.66f, 0.55f);
    run(a_frame(), &awb);
    const std::vector<float> table = record(zo::debug_records.pa_ir_table);
    // Two channels give 2 * 2 + 4 = 8 values: the channel count comes first, the colours' items
    // follow, and the white point's red ratio is at index 5.
    ASSERT_EQ(table.size(), 2u * 2 + 4);
    EXPECT_EQ(table[0], 2.0f);
    EXPECT_EQ(table[1], float(r.ir_table->entries[1].e2)) << "R is slot 1";
    EXPECT_EQ(table[3], float(r.ir_table->entries[0].e2)) << "G has no valid slot: slot 0";
    EXPECT_EQ(table[5], 0.66f);
    EXPECT_EQ(record(zo::debug_records.pa_ir_table_items).size(), 8u);
    // Eleven values for each IR light source of the module.
    EXPECT_EQ(record(zo::debug_records.pa_ir_light_sources).size(), 11u * 3);
    EXPECT_EQ(record(zo::debug_records.pa_ir_light_source_items).size(), 12u * 3);
}

// The IR level the adaptor fades its tuned items by is the one AE left for
// the frame (its smoothed level), not the IR grid's own once AE has run.
TEST_F(ParameterAdaptor, FadesByTheIrLevelAutoExposureLeftForTheFrame) {
    fixture.cmc().set_ir(4, 3);
    const pa_results_v1 &r = create(ir_records());
    ASSERT_NE(r.ir_table, nullptr);
    const awb_results awb = white_point(0.66f, 0.55f);
    // Runs one frame and returns all of the table's items as a flat list, so that two settings can
    // be compared as a whole. The frame points at the local grid, which therefore has to live
    // until the run is over.
    const auto items_at = [&](float grid_level, bool smoothed, float ae_level) {
        ir_grid ir{};
        ir.ir_level = grid_level;
        ir.gain_factor = 1.0f;
        zo::frame_view_data frame = a_frame();
        frame.ir = &ir;
        // This flag decides which level counts: when it is 0 the AE level is ignored, even if it
        // is set.
        frame.from_ae.ir_level_smoothed = smoothed ? 1 : 0;
        frame.from_ae.ir_level = ae_level;
        run(frame, &awb);
        std::vector<uint32_t> items;
        for (uint32_t c = 0; c < r.ir_table->count; ++c) {
            const pa_ir_table_entry &e = r.ir_table->entries[c];
            items.insert(items.end(), {e.e0, e.e1, e.e2, e.e3, e.e4, e.e5});
        }
        return items;
    };
    const std::vector<uint32_t> at_low = items_at(0.2f, false, 0.0f);
    // If both levels gave the same items, the comparisons below would pass whichever level was
    // used.
    ASSERT_NE(items_at(0.45f, false, 0.0f), at_low) << "the level must matter here";
    EXPECT_EQ(items_at(0.45f, true, 0.2f), at_low);
    EXPECT_EQ(items_at(0.2f, false, 0.45f), at_low) << "not smoothed: the grid's own";
}

TEST_F(ParameterAdaptor, RefusesIrGridsTheIspCannotTake) {
    fixture.cmc().sensor().color_order = 4;
    // The record claims a grid its planes do not hold: nothing may read them.
    zo_test::ir_record_builder ir(2, 2, {{0.6f, 0.6f, 0.1f}, {0.9f, 0.4f, 0.2f}});
    // The first size has 481 cells, one more than the limit of 480. The second has 4294836225,
    // which does not fit a signed 32-bit int, so a cell count multiplied in plain int would
    // overflow before it could be compared with the limit.
    for (const auto &[w, h] : {std::pair<uint16_t, uint16_t>{37, 13}, {65535, 65535}}) {
        ir.get()->grid_width = w;
        ir.get()->grid_height = h;
        fixture.cmc().data()->ir = ir.get();
        // The configuration is built again for each size, because the size is judged when the
        // adaptor is created.
        const pa_results_v1 &r = create(ir_records());
        EXPECT_EQ(r.ir_params, nullptr) << w << " x " << h;
        // Only the planes depend on the grid size; the item table is still made, and the run still
        // records the two light sources, 2 * 11 = 22 values.
        ASSERT_NE(r.ir_table, nullptr);
        const awb_results awb = white_point(0.66f, 0.55f);
        run(a_frame(), &awb);
        EXPECT_EQ(record(zo::debug_records.pa_ir_light_sources).size(), 22u);
    }
}

// The configuration brings in IR, sector matrices, white adaptation and saturation together, so
// that one run passes through all of their code.
TEST_F(ParameterAdaptor, RunsWithoutAllocatingOnceItsRecordsExist) {
    fixture.cmc().set_ir(4, 3);
    std::vector<zo_test::bytes> records = ir_records();
    records.push_back(
        zo_test::acm_tuning_record(1, 0, 4,
                                   {{1, 0.8f, 0.5f, 3000, zo_test::identity_matrix, {}},
                                    {2, 0.5f, 0.8f, 6000, zo_test::identity_matrix, {}}}));
    records.push_back(zo_test::awb_adaptation_record({{100, 1000, 5000, 1100, 900, 10, 20}}));
    records.push_back(zo_test::saturation_generic_record({{10, 0.5f}, {1000, 1.2f}}));
    create(records);
    const awb_results awb = white_point(0.6f, 0.7f);
    exposure_parameters exposure{};
    exposure.exposure_time = 20000;
    zo::frame_view_data frame = a_frame();
    ir_grid ir{};
    ir.ir_level = 0.2f;
    ir.gain_factor = 1.0f;
    frame.ir = &ir;
    frame.lux = 300.0f;
    const auto frame_run = [&] { run(frame, &awb, &exposure, nullptr, 1); };
    // The first run may allocate, since it creates the makernote records; later runs reuse them
    // and must not allocate at all.
    frame_run();
    EXPECT_EQ(zo_test::count_allocations(frame_run), 0);
    // The public entry is held to the same rule, here with no frame given.
    EXPECT_EQ(zo_test::count_allocations([&] {
                  parameteradaptor_run(pa, fixture.get(), nullptr, &awb, &exposure, nullptr, 0);
              }),
              0);
}

}  // namespace
