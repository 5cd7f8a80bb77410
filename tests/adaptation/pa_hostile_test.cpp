// A hostile caller's white points and gain multipliers through the whole
// instance on the simulator: the parameter adaptor refuses them with 32 and
// hands out nothing, the parameters the ISP holds stay the last sound ones,
// and no float any entry point hands out is ever NaN or infinite.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "sim/loop.h"
#include "sim/presets.h"
#include "tests/support/finite_outputs.h"

namespace {

constexpr float nan_value = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_value = std::numeric_limits<float>::infinity();

struct hostile_case {
    const char *name;
    std::optional<std::array<float, 4>> multipliers;
    std::function<void(awb_results &)> white;
};

void both_ratios(awb_results &a, float v) {
    a.final_r_per_g = a.final_b_per_g = v;
}

const hostile_case hostile_cases[] = {
    {"nan_multiplier", std::array<float, 4>{nan_value, 1.0f, 1.0f, 1.0f}, nullptr},
    {"zero_multipliers", std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.0f}, nullptr},
    {"negative_multiplier", std::array<float, 4>{1.0f, -1.0f, 1.0f, 1.0f}, nullptr},
    {"infinite_multiplier", std::array<float, 4>{1.0f, 1.0f, inf_value, 1.0f}, nullptr},
    {"huge_multiplier", std::array<float, 4>{1.0f, 1.0f, 1.0f, 1e30f}, nullptr},
    {"huge_white_point", std::nullopt, [](awb_results &a) { both_ratios(a, 1e30f); }},
    {"nan_white_point", std::nullopt, [](awb_results &a) { a.final_b_per_g = nan_value; }},
    {"zero_white_point", std::nullopt, [](awb_results &a) { both_ratios(a, 0.0f); }},
    {"negative_white_point", std::nullopt, [](awb_results &a) { a.final_r_per_g = -0.5f; }},
    {"infinite_white_point", std::nullopt, [](awb_results &a) { a.final_r_per_g = inf_value; }},
    {"nan_accurate_white_point", std::nullopt,
     [](awb_results &a) { a.accurate_r_per_g = nan_value; }},
    {"huge_accurate_white_point", std::nullopt, [](awb_results &a) { a.accurate_b_per_g = 1e30f; }},
};

class PaHostile : public ::testing::TestWithParam<hostile_case> {};

// Every float of everything the instance handed out this frame, the AE
// debug value included.
std::string first_non_finite_of(const sim::frame_outputs &o) {
    const std::string found =
        zo_test::first_non_finite(o.ae, o.awb, o.af, o.tone, o.pa, o.sa, o.scd);
    if (!found.empty()) return found;
    return zo_test::first_non_finite_ae_debug_info(zo_kvo_ae_get_debug_info(o.handle));
}

// Hostile from the first frame on: the adaptor never hands out parameters.
TEST_P(PaHostile, IsRefusedAndNoOutputIsNonFinite) {
    const hostile_case &c = GetParam();
    sim::loop_options options;
    options.pa_gain_multipliers = c.multipliers;
    options.edit_adaptor_awb = c.white;
    std::string bad;
    int frames = 0;
    options.outputs = [&](const sim::frame_outputs &o) {
        ++frames;
        if (bad.empty()) bad = first_non_finite_of(o);
    };
    const sim::run r = sim::run_loop(sim::preset("daylight_office"), 30, 1, options);
    EXPECT_EQ(frames, 30);
    EXPECT_EQ(bad, "");
    for (size_t f = 0; f < r.size(); ++f) {
        // White balance has a result from the first frame, so a white point
        // edit reaches the adaptor on every frame.
        EXPECT_EQ(r[f].pa.rc, result_bad_argument) << "frame " << f;
        EXPECT_FALSE(r[f].pa.value.has_value()) << "frame " << f;
    }
}

// Hostile after sound frames: the refused run changes none of the
// parameters the last sound run left, in either entry's record.
TEST_P(PaHostile, KeepsTheLastSoundParameters) {
    const hostile_case &c = GetParam();
    sim::loop_options options;
    int checked = 0;
    options.outputs = [&](const sim::frame_outputs &o) {
        if (!o.pa || !o.awb) return;
        // A sound run of the legacy entry first, which fills its record.
        pa_run_input_v1 sound{};
        sound.awb_results = o.awb;
        pa_results *legacy = nullptr;
        ASSERT_EQ(zo_kvo_pa_run(o.handle, &sound, &legacy), result_ok);
        ASSERT_NE(legacy, nullptr);
        const pa_results legacy_before = *legacy;
        const pa_results_v1 before = *o.pa;

        awb_results white = *o.awb;
        if (c.white) c.white(white);
        pa_run_input_v1 in{};
        in.awb_results = &white;
        if (c.multipliers) in.color_gains = c.multipliers->data();
        pa_results_v1 stale{};
        pa_results_v1 *out = &stale;
        EXPECT_EQ(zo_kvo_pa_run_v1(o.handle, &in, &out), result_bad_argument);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(std::memcmp(&before, o.pa, sizeof before), 0);
        EXPECT_EQ(zo_kvo_pa_run(o.handle, &in, &legacy), result_bad_data);
        ASSERT_NE(legacy, nullptr);
        EXPECT_EQ(std::memcmp(&legacy_before, legacy, sizeof legacy_before), 0);
        ++checked;
    };
    sim::run_loop(sim::preset("daylight_office"), 8, 1, options);
    EXPECT_EQ(checked, 8);
}

// The walk the checks above rely on finds a bad float wherever it sits and
// names it.
TEST(FiniteOutputs, NamesTheFirstNonFiniteFloat) {
    exposure_parameters plan[4] = {};
    ae_exposure_result exposures[2] = {};
    exposures[1].parameters = plan;
    ae_results ae{};
    ae.exposures = exposures;
    ae.exposure_count = 2;
    EXPECT_EQ(zo_test::first_non_finite(&ae), "");
    plan[3].stages[2].gain = nan_value;
    EXPECT_EQ(zo_test::first_non_finite(&ae),
              "ae_results.exposures[1].parameters[3].stages[2].gain");

    float lut[5] = {0.0f, 0.25f, 0.5f, inf_value, nan_value};
    tone_results tone{lut, lut, lut, 3, lut, 5};
    EXPECT_EQ(zo_test::first_non_finite(&tone), "tone_results.tone_map_lut[3]");

    float matrices[2][9] = {};
    pa_acm_set acm{2, nullptr, matrices, 0};
    pa_results_v1 pa{};
    std::fill_n(pa.color_gains, 4, 1.0f);
    pa.acm = &acm;
    matrices[1][8] = -inf_value;
    EXPECT_EQ(zo_test::first_non_finite(&pa), "pa_results_v1.acm->matrices[1][8]");
    pa.color_gains[2] = nan_value;
    EXPECT_EQ(zo_test::first_non_finite(&pa), "pa_results_v1.color_gains[2]");

    sa_results sa{};
    sa.light_weights[23].weight = nan_value;
    scd_results scd{0.0f, 0.0f, nan_value, 0.0f};
    awb_results awb{1.0f, 1.0f, 1.0f, 1.0f, 5000, 0.0f};
    EXPECT_EQ(zo_test::first_non_finite(&awb, &scd, &sa), "scd_results.ssim");
    EXPECT_EQ(zo_test::first_non_finite(&awb, &sa), "sa_results.light_weights[23].weight");
    EXPECT_EQ(zo_test::first_non_finite(static_cast<const ae_results *>(nullptr)), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, PaHostile, ::testing::ValuesIn(hostile_cases),
                         [](const ::testing::TestParamInfo<hostile_case> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
