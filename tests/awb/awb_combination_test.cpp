// The combination of estimates: each estimator's point and weight, the
// result with and without a characterization, the bins it leaves for the
// white map, and the estimates it cannot form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "awb/awb_locus_view.h"
#include "awb/awb_state.h"
#include "tests/support/awb_builder.h"

namespace {

namespace lv = zo::awb_locus;
using zo_test::awb_frame;
using zo_test::awb_grey_at;
using zo_test::awb_instance;
using zo_test::awb_tuning;

// A scene of greys under 4000 K with a few coloured cells, gathered.
struct combination_fixture {
    awb_tuning tuning;
    tuning_configuration config;
    std::unique_ptr<awb_instance> awb;
    awb_frame frame{16, 12};
    float out[2] = {-1.0f, -1.0f};

    explicit combination_fixture(bool with_locus = true) {
        config = *tuning.config();
        if (!with_locus) {
            config.chromaticity = nullptr;
            config.cmc = nullptr;
        }
        awb = std::make_unique<awb_instance>(&config);
        const auto grey = awb_grey_at(4000.0f);
        frame.render_grey(grey[0], grey[1]);
        frame.paint(0, 0, 3, 3, zo_test::grey_cell(grey[0] * 1.3f, grey[1] * 0.8f, 150));
        std::fill_n(frame.af_responses(0, 16, 12).begin(), 16 * 12, 2);
    }
    awb_state &state() { return *awb->state; }
    result_code gather_and_combine() {
        if (zo::awb_collect_candidates(frame.inputs(), state()) == result_ok)
            state().histogram_spread_confidence = zo::awb_spread_confidence(state());
        return zo::awb_combine(frame.inputs(), state(), out);
    }
    const awb_estimate &estimate(awb_estimator e) { return state().estimates[e]; }
};

TEST(Combination, WithoutALocusAveragesFourEstimates) {
    combination_fixture c(false);
    ASSERT_EQ(c.gather_and_combine(), result_ok);
    EXPECT_EQ(c.estimate(awb_weighted_grey_world).weight, 0.0f);
    float mean[2] = {0, 0};
    for (awb_estimator e :
         {awb_grey_world, awb_histogram_support, awb_brightest_cell, awb_p_norm}) {
        EXPECT_NEAR(c.estimate(e).weight, 0.25f, 1e-6f) << e;
        mean[0] += 0.25f * c.estimate(e).point.x;
        mean[1] += 0.25f * c.estimate(e).point.y;
    }
    EXPECT_NEAR(c.out[0], mean[0], 1e-5f);
    EXPECT_NEAR(c.out[1], mean[1], 1e-5f);
    // With no confidence in the histograms, the middle of the grey world and
    // the histogram support.
    c.state().histogram_spread_confidence = 0.0f;
    ASSERT_EQ(zo::awb_combine(c.frame.inputs(), c.state(), c.out), result_ok);
    const polygon_vertex &gw = c.estimate(awb_grey_world).point;
    const polygon_vertex &hs = c.estimate(awb_histogram_support).point;
    EXPECT_FLOAT_EQ(c.out[0], 0.5f * (gw.x + hs.x));
    EXPECT_FLOAT_EQ(c.out[1], 0.5f * (gw.y + hs.y));
}

TEST(Combination, TheEstimatorsSeeTheLight) {
    combination_fixture c;
    ASSERT_EQ(c.gather_and_combine(), result_ok);
    const auto grey = awb_grey_at(4000.0f);
    for (awb_estimator e :
         {awb_grey_world, awb_histogram_support, awb_weighted_grey_world, awb_p_norm}) {
        EXPECT_NEAR(c.estimate(e).point.x, grey[0], 0.06f) << e;
        EXPECT_NEAR(c.estimate(e).point.y, grey[1], 0.06f) << e;
        EXPECT_GT(c.estimate(e).weight, 0.0f) << e;
    }
    EXPECT_NEAR(c.out[0], grey[0], 0.02f);
    EXPECT_NEAR(c.out[1], grey[1], 0.02f);
    // The weighted grey world discounts the coloured cells the grey world
    // takes in.
    EXPECT_LT(std::fabs(c.estimate(awb_weighted_grey_world).point.x - grey[0]),
              std::fabs(c.estimate(awb_grey_world).point.x - grey[0]));
}

TEST(Combination, LeavesBinsPeakingAtTheEstimates) {
    combination_fixture c;
    ASSERT_EQ(c.gather_and_combine(), result_ok);
    const int32_t n = int32_t(c.state().config.locus_point_count);
    const float *q = c.state().buffers.cct_bin_weights;
    int32_t best = n;
    for (int32_t j = n; j <= 2 * n - 2; ++j)
        if (q[j] > q[best]) best = j;
    EXPECT_FLOAT_EQ(q[best], 1.0f);
    const float t = c.estimate(awb_grey_world).locus_index;
    EXPECT_NEAR(float(best) - float(n) + 0.5f, t, 1.5f);
    EXPECT_LT(q[0], q[best]);
    EXPECT_LT(q[3 * n - 1], q[best]);
}

TEST(Combination, FormsNoEstimateWithoutGreysOrHistograms) {
    {
        combination_fixture c;
        ASSERT_EQ(c.gather_and_combine(), result_ok);
        c.state().grey_sums[1] = 0;
        EXPECT_EQ(zo::awb_combine(c.frame.inputs(), c.state(), c.out), result_bad_data);
        EXPECT_EQ(c.out[0], 0.0f);
    }
    {
        // Every candidate without blue: no histogram support.
        combination_fixture c;
        ASSERT_EQ(c.gather_and_combine(), result_ok);
        std::fill_n(c.state().buffers.level_histograms + 512, 256, 0u);
        EXPECT_EQ(zo::awb_combine(c.frame.inputs(), c.state(), c.out), result_bad_data);
        EXPECT_EQ(c.estimate(awb_histogram_support).weight, 0.0f);
    }
    {
        combination_fixture c;
        awb_frame_inputs in = c.frame.inputs();
        in.default_analysis = false;
        zo::awb_collect_candidates(in, c.state());
        EXPECT_EQ(zo::awb_combine(in, c.state(), c.out), result_bad_data);
    }
}

// The band value scales every distance of the combination and the locus its
// window; without them there is no estimate to place.
TEST(Combination, ALocusItCannotWindowGivesBadArgument) {
    for (uint16_t points : {2, 3}) {
        zo_test::awb_tuning_layout layout;
        layout.locus.point_count = points;
        awb_tuning tuning(layout);
        ASSERT_NE(tuning.chromaticity(), nullptr);
        awb_instance awb(tuning.config());
        ASSERT_NE(awb.state, nullptr);
        awb_frame frame(8, 6);
        const auto grey = awb_grey_at(4000.0f);
        frame.render_grey(grey[0], grey[1]);
        zo::awb_collect_candidates(frame.inputs(), *awb.state);
        float out[2];
        const result_code r = zo::awb_combine(frame.inputs(), *awb.state, out);
        EXPECT_EQ(r, points == 2 ? result_bad_argument : result_ok) << points;
    }
    combination_fixture c;
    c.state().config.block.cct_window_scale = 0.0f;
    EXPECT_EQ(c.gather_and_combine(), result_bad_argument);
}

// An exponent of 0 has no root: the p-norm drops out instead of giving
// (1, 1).
TEST(Combination, APNormExponentOf0LeavesThePNormOut) {
    combination_fixture c;
    c.state().config.block.p_norm_exponent = 0;
    ASSERT_EQ(c.gather_and_combine(), result_ok);
    EXPECT_EQ(c.estimate(awb_p_norm).weight, 0.0f);
    EXPECT_TRUE(std::isfinite(c.out[0]) && std::isfinite(c.out[1]));
    const auto grey = awb_grey_at(4000.0f);
    EXPECT_NEAR(c.out[0], grey[0], 0.02f);
}

struct band_case {
    const char *name;
    float offset;  // across the band, in band values h: 0 on boundary 1's edge, -1 on boundary 2's
    float weight;
};

class BandWeight : public testing::TestWithParam<band_case> {};

TEST_P(BandWeight, Is1InsideAndFallsOverTwiceTheBandValue) {
    awb_tuning tuning;
    const chromaticity_characterization &cc = *tuning.chromaticity();
    const float h = lv::band_value(cc);
    // Two parallel edges a band value apart, running up the locus (+y): the
    // right side lies toward +x.
    directed_edge first{}, second{};
    initialize_directed_edge(&first, {h, 0, 0}, {h, 1, 0});
    initialize_directed_edge(&second, {0, 0, 0}, {0, 1, 0});
    const polygon_vertex p{h + GetParam().offset * h, 0.5f, 0};
    EXPECT_NEAR(zo::awb_band_weight(p, first, second, 2.0f * h), GetParam().weight, 1e-5f)
        << GetParam().name;
}

const band_case band_cases[] = {
    {"on_the_first_edge", 0.0f, 1.0f},          {"inside", -0.5f, 1.0f},
    {"on_the_second_edge", -1.0f, 1.0f},        {"one_value_past_the_first", 1.0f, 0.5f},
    {"two_values_past_the_first", 2.0f, 0.0f},  {"far_past_the_first", 5.0f, 0.0f},
    {"one_value_past_the_second", -2.0f, 0.5f},
};

INSTANTIATE_TEST_SUITE_P(Offsets, BandWeight, testing::ValuesIn(band_cases),
                         [](const testing::TestParamInfo<band_case> &info) {
                             return std::string(info.param.name);
                         });

// The spread confidence as one walk over every bin of every channel would
// find it.
float spread_by_every_bin(const awb_state &awb) {
    const uint32_t n = awb.buffers.histogram_bins;
    const uint32_t *r = awb.buffers.level_histograms, *g = r + n, *b = r + 2 * n;
    uint32_t first = n, last = 0;
    for (const uint32_t *h : {r, g, b})
        for (uint32_t i = 0; i < n; ++i)
            if (h[i]) first = std::min(first, i), last = std::max(last, i);
    if (first >= last) return 0.0f;
    float spread = 0.0f, total = 0.0f;
    uint32_t used = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const float s = float(r[i]) + float(g[i]) + float(b[i]);
        if (!(s > 2.0f)) continue;
        ++used;
        const float m = s * 0.33333331f;
        const float dr = float(r[i]) - m, dg = float(g[i]) - m, db = float(b[i]) - m;
        spread += (dr * dr + dg * dg + db * db) / s;
        total += s;
    }
    if (total == 0.0f || !(spread > 0.0f)) return 0.0f;
    const awb_tuning_block &t = awb.config.block;
    const float coverage = float(used) / ((float(n) + 1.0f) * t.used_bin_fraction);
    const float c = std::max(1.0f, spread * t.spread_scale / total);
    return coverage > 1.0f ? 1.0f / c : coverage / c;
}

// Histograms whose occupied levels lie at the ends, in the middle, in one
// bin or in one channel: the confidence is the same as the walk over every
// bin finds, and 0 where every channel holds one and the same level.
TEST(SpreadConfidence, FindsTheOccupiedLevelsFromEitherEnd) {
    struct bin {
        uint32_t channel, level, count;
    };
    const std::vector<std::vector<bin>> cases = {
        {},
        {{1, 100, 40}},
        {{0, 100, 40}, {1, 100, 40}, {2, 100, 9}},
        {{0, 0, 5}, {1, 255, 7}},
        {{2, 0, 5}, {2, 1, 3}},
        {{0, 255, 4}, {1, 254, 4}, {2, 255, 4}},
        {{1, 3, 10}, {1, 200, 10}, {0, 50, 3}, {2, 51, 8}},
        {{0, 17, 30}, {1, 17, 29}, {2, 18, 31}},
    };
    awb_tuning tuning;
    awb_instance awb(tuning.config());
    ASSERT_NE(awb.state, nullptr);
    awb_state &s = *awb.state;
    const uint32_t n = s.buffers.histogram_bins;
    for (size_t c = 0; c < cases.size(); ++c) {
        std::fill_n(s.buffers.level_histograms, 3 * n, 0u);
        for (const bin &b : cases[c]) s.buffers.level_histograms[b.channel * n + b.level] = b.count;
        const float expected = spread_by_every_bin(s);
        EXPECT_EQ(zo::awb_spread_confidence(s), expected) << "case " << c;
        if (c == 2) {
            EXPECT_EQ(expected, 0.0f);
        }
        if (c == 6) {
            EXPECT_GT(expected, 0.0f);
        }
    }
}

}  // namespace
