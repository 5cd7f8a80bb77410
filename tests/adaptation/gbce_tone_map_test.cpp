// The tone-map tables: the dynamic gain curve and the split into base gamma
// and gain.
#include <gtest/gtest.h>

#include <cmath>

#include "adaptation/gbce_steps.h"
#include "tests/support/gbce_builder.h"

namespace {

using namespace zo_test;
using table = std::array<float, zo::gbce_table_size>;

// Checks the tone-map gain tables first as pure functions and then through whole GBCE runs. A
// table holds gains, not outputs: entry i multiplies an input of i / 2047, so tests multiply by
// the input to get the output or divide by it to get the expected gain. The run tests then look at
// which tables are published for each tone-map level.
float input(uint32_t i) {
    return static_cast<float>(i) / 2047.0f;
}

// The mean moves by 0.015 per unit of bias around 0.175 and stops at 0.1 and 0.25, reached at -5
// and 5: a bias of -2.5 gives 0.175 - 0.0375 = 0.1375.
TEST(GbceToneMap, TargetMeanFollowsTheBias) {
    EXPECT_FLOAT_EQ(zo::gbce_target_mean(0.0f), 0.175f);
    EXPECT_FLOAT_EQ(zo::gbce_target_mean(5.0f), 0.25f);
    EXPECT_FLOAT_EQ(zo::gbce_target_mean(9.0f), 0.25f);
    EXPECT_FLOAT_EQ(zo::gbce_target_mean(-5.0f), 0.1f);
    EXPECT_FLOAT_EQ(zo::gbce_target_mean(-2.5f), 0.1375f);
}

TEST(GbceToneMap, ALowGainIsAPlainGainCurve) {
    table map{};
    zo::gbce_dynamic_tone_map(1.0f, 0.3f, 0.175f, map);
    for (uint32_t i : {0u, 1u, 100u, 1000u, 2047u}) EXPECT_NEAR(map[i], 0.3f, 1e-6) << i;
    zo::gbce_dynamic_tone_map(2.0f, 0.3f, 0.175f, map);
    // With exponent 2 the output is 0.3 times the root of the input. Entry 1000 has input 0.4885
    // and root 0.6989, so its gain is about 0.429.
    EXPECT_NEAR(map[1000], 0.3f * std::sqrt(input(1000)) / input(1000), 1e-5);
}

// The gain runs up to the level k = Y / v, the shoulder above it meets it
// there and reaches 1 at full input.
TEST(GbceToneMap, TheShoulderMeetsTheGainAndEndsAtOne) {
    struct Case {
        const char *name;
        float exponent, gain, target;
    };
    for (const Case &c : {Case{"brightening", 1, 2, 0.175f}, Case{"strong", 1, 16, 0.1f},
                          Case{"darkening", 1, 0.5f, 0.175f}, Case{"compressed", 2, 4, 0.25f}}) {
        SCOPED_TRACE(c.name);
        table map{};
        zo::gbce_dynamic_tone_map(c.exponent, c.gain, c.target, map);
        // For a gain of 2 and a target of 0.175 the straight part ends at 0.0875, where the output
        // has reached the target itself.
        const double k = c.target / c.gain;
        float previous = 0.0f;
        for (uint32_t i = 1; i < zo::gbce_table_size; ++i) {
            const float x = input(i);
            const float y = map[i] * x;
            const double m = std::pow(double(x), 1.0 / c.exponent);
            if (m <= k) {
                ASSERT_NEAR(y, c.gain * m, 1e-5) << i;
            }
            ASSERT_GE(y, previous - 1e-6f) << i;
            previous = y;
        }
        EXPECT_NEAR(map[2047], 1.0f, 1e-4);
        // An input of 0 has no gain of its own, since output over input would be 0 / 0, so entry 0
        // repeats its neighbour.
        EXPECT_EQ(map[0], map[1]);
    }
}

// The gain is dropped altogether here: even at 0.9 the table equals the root curve alone, which
// still maps full input to 1.
TEST(GbceToneMap, ANewtonFailureLeavesThePowerCurve) {
    // No shoulder parameter converges for a gain of 0.9 or exactly 1.
    for (float gain : {0.9f, 1.0f}) {
        SCOPED_TRACE(gain);
        table map{};
        zo::gbce_dynamic_tone_map(2.0f, gain, 0.175f, map);
        for (uint32_t i : {1u, 500u, 2047u})
            EXPECT_NEAR(map[i], std::sqrt(input(i)) / input(i), 1e-4) << i;
    }
}

// The split keeps the output: base gamma at the tone-mapped input gives the
// stretched gamma back.
TEST(GbceToneMap, TheSplitKeepsTheOutputThroughTheBaseGamma) {
    gbce_tuning_fixture tuning;
    tuning.base_gamma = power_curve(1024, 0.45);
    gbce_instance split(tuning.config());
    gbce_instance plain(tuning.config());
    gbce_scene scene = gbce_scene::with_histogram(flat_histogram(20, 200));
    ASSERT_EQ(plain.run(&scene, 2, 0), result_ok);
    ASSERT_EQ(split.run(&scene, 2, 1), result_ok);
    EXPECT_EQ(split->results.tone_map_lut, split->tone_map_lut.data());
    EXPECT_EQ(split->results.tone_map_lut_size, 2048u);
    const auto &base = split->config.base_gamma;
    for (uint32_t i = 1; i < zo::gbce_table_size; ++i) ASSERT_EQ(split.gamma()[i], base[i]) << i;
    for (uint32_t i : {200u, 600u, 1200u, 1900u}) {
        // The tone map scales the index i to a position in the base gamma table, rounded to a
        // whole entry for the lookups.
        const float mapped = split.tone_map()[i] * static_cast<float>(i);
        const uint32_t at = static_cast<uint32_t>(std::lround(mapped));
        EXPECT_GE(base[at], plain.gamma()[i] - 0.0005f) << i;
        // Together with the line above this pins the entry down: it is the first one in the base
        // gamma to come within 0.0005 of the stretched value.
        EXPECT_LT(base[at - 1], plain.gamma()[i] - 0.0005f) << i;
    }
}

// A base gamma of 1345 entries is published at its own length, and no split is computed, so the
// tone map stays all zero although its full size is reported.
TEST(GbceToneMap, ANativeBaseGammaPublishesTheToneMapUnchanged) {
    gbce_tuning_fixture tuning;
    tuning.base_gamma = power_curve(1345, 0.45);
    tuning.head.base_gamma_length = 1345;
    gbce_instance g(tuning.config());
    ASSERT_NE(g.get(), nullptr);
    ASSERT_EQ(g.run(nullptr, 2, 1), result_ok);
    EXPECT_EQ(g->results.gamma_lut_size, 1345u);
    EXPECT_EQ(g->results.tone_map_lut_size, 2048u);
    for (float v : g.tone_map()) ASSERT_EQ(v, 0.0f);
    // The gamma table keeps the stretched curve.
    EXPECT_NEAR(g.gamma()[1024], 0.5f, 1.0f / 255);
}

TEST(GbceToneMap, TheDynamicMapWithoutAFrameUsesUnitDrive) {
    gbce_tuning_fixture tuning;
    gbce_instance g(tuning.config());
    ASSERT_EQ(g.run(nullptr, 2, 2), result_ok);
    table expected{};
    zo::gbce_dynamic_tone_map(1.0f, 1.0f, 0.175f, expected);
    for (uint32_t i = 0; i < zo::gbce_table_size; ++i) ASSERT_EQ(g.tone_map()[i], expected[i]);
    // A level of -1 selects the tuned one. The pointer published by the run before must be
    // withdrawn, not left in place.
    ASSERT_EQ(g.run(nullptr, 2, -1), result_ok);
    EXPECT_EQ(g->results.tone_map_lut, nullptr) << "the tuned tone-map level is 0";
}

}  // namespace
