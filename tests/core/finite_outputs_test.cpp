// The harnesses' check that every float an instance hands out is finite: it
// names the first value that is not, wherever in a record it sits.
#include "tests/support/finite_outputs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace {

// Both constants are kept apart because the checks must catch a NaN and an infinity alike; further
// down the infinity is also planted with a minus sign.
constexpr float k_nan = std::numeric_limits<float>::quiet_NaN();
constexpr float k_inf = std::numeric_limits<float>::infinity();

// The stage picks where the value goes: 0 to 3 is a gain stage, 4 stands for the digital gain. An
// empty found means that no name may come back.
struct ae_case {
    size_t exposure, entry, stage;
    float value;
    const char *found;
};

class FiniteOutputsAe : public testing::TestWithParam<ae_case> {};

TEST_P(FiniteOutputsAe, NamesTheFirstBadValueOfAnyExposure) {
    const ae_case &c = GetParam();
    // Everything is zeroed and each exposure gets its own row of four records, so the planted
    // value is the one that can be named. A walk that stopped at the first exposure or the first
    // record would miss {1, 2, 3}.
    exposure_parameters plans[3][4]{};
    ae_exposure_result exposures[3]{};
    for (size_t e = 0; e < 3; ++e) exposures[e].parameters = plans[e];
    ae_results r{};
    r.exposures = exposures;
    r.exposure_count = 3;
    if (c.stage < 4)
        plans[c.exposure][c.entry].stages[c.stage].gain = c.value;
    else
        plans[c.exposure][c.entry].digital_gain = c.value;
    EXPECT_EQ(zo_test::first_non_finite(&r), c.found);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FiniteOutputsAe,
    testing::Values(ae_case{1, 2, 3, k_nan, "ae_results.exposures[1].parameters[2].stages[3].gain"},
                    ae_case{2, 0, 4, k_inf, "ae_results.exposures[2].parameters[0].digital_gain"},
                    ae_case{0, 3, 0, 2.0f, ""}));

TEST(FiniteOutputs, NamesTheBadEntryOfAColourMatrix) {
    float matrices[3][9]{};
    // A negative infinity in the fifth entry of the third matrix: neither the sign nor the earlier
    // zero matrices may hide it.
    matrices[2][4] = -k_inf;
    pa_acm_set acm{3, nullptr, matrices, 0};
    pa_results_v1 r{};
    // A zero gain is itself reported, so the gains are set to 1 to leave the matrix entry as the
    // one fault.
    std::fill_n(r.color_gains, 4, 1.0f);
    r.acm = &acm;
    EXPECT_EQ(zo_test::first_non_finite(&r), "pa_results_v1.acm->matrices[2][4]");
    // With that entry mended the same records give the empty name, which shows that nothing else
    // in them was being reported.
    matrices[2][4] = 1.0f;
    EXPECT_EQ(zo_test::first_non_finite(&r), "");
}

TEST(FiniteOutputs, NamesALongFieldAndALightWeight) {
    awb_results awb{1.0f, 1.0f, 1.0f, 1.0f, 5000, 0.0f};
    awb.distance_from_convergence = k_nan;
    EXPECT_EQ(zo_test::first_non_finite(&awb), "awb_results.distance_from_convergence");
    // Zero weights are acceptable, so the zeroed record is sound until its fourth weight becomes
    // infinite.
    sa_results sa{};
    sa.light_weights[3].weight = k_inf;
    EXPECT_EQ(zo_test::first_non_finite(&sa), "sa_results.light_weights[3].weight");
}

// A white point or colour gain must also be positive; a matrix entry and a
// light weight may be anything finite.
struct sign_case {
    const char *name;
    // Changes one field of two records that are otherwise sound. A plain function pointer is
    // enough because the lambdas in the table capture nothing.
    void (*edit)(awb_results &, pa_results_v1 &);
    const char *found;
};

class FiniteOutputsSigns : public testing::TestWithParam<sign_case> {};

TEST_P(FiniteOutputsSigns, NamesAWhitePointOrGainThatIsNotPositive) {
    awb_results awb{1.0f, 1.0f, 1.0f, 1.0f, 5000, 0.0f};
    pa_results_v1 pa{};
    std::fill_n(pa.color_gains, 4, 1.0f);
    GetParam().edit(awb, pa);
    // Both records go through one call, so an empty found requires the pair to be sound, and a
    // name has to say which of the two holds the fault.
    EXPECT_EQ(zo_test::first_non_finite(&awb, &pa), GetParam().found);
}

// Zero and below are both tried: -2.32 and 0 are named for a white point, -1 and 0 for a gain. The
// -0.5 in the matrix is accepted, which keeps the sign rule from spreading to the other floats.
INSTANTIATE_TEST_SUITE_P(
    Cases, FiniteOutputsSigns,
    testing::Values(sign_case{"sound", [](awb_results &, pa_results_v1 &) {}, ""},
                    sign_case{"negative_accurate_r_per_g",
                              [](awb_results &a, pa_results_v1 &) { a.accurate_r_per_g = -2.32f; },
                              "awb_results.accurate_r_per_g"},
                    sign_case{"zero_final_b_per_g",
                              [](awb_results &a, pa_results_v1 &) { a.final_b_per_g = 0.0f; },
                              "awb_results.final_b_per_g"},
                    sign_case{"negative_gain",
                              [](awb_results &, pa_results_v1 &p) { p.color_gains[1] = -1.0f; },
                              "pa_results_v1.color_gains[1]"},
                    sign_case{"zero_gain",
                              [](awb_results &, pa_results_v1 &p) { p.color_gains[3] = 0.0f; },
                              "pa_results_v1.color_gains[3]"},
                    sign_case{"negative_matrix_entry",
                              [](awb_results &, pa_results_v1 &p) { p.ccm[1] = -0.5f; }, ""}),
    [](const testing::TestParamInfo<sign_case> &info) { return std::string(info.param.name); });

}  // namespace
