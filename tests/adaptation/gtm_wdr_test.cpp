// The wide-dynamic-range hand-over to AE: its numeric helpers, the factor of
// each mode as saturation drives it, its floors, and the factor of 1.0 that
// flicker avoidance asks for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "tests/support/gtm_builder.h"

namespace {

using namespace zo_test;

// Both helpers write through their first argument. The expected values come from working the
// curves by hand, so an error in an edge or a slope shows up as a wrong number.
TEST(GtmWdrHelpers, SmoothStepsAndStepsFollowTheirBreakpoints) {
    struct Case {
        float x, lo, hi, expected;
    };
    // With t = (x - lo) / (hi - lo) held to 0..1, the result is 10 + 10 x t x t x (3 - 2t). For x
    // = 0.5 over 0..2, t is 0.25, the weight is 0.0625 x 2.5 = 0.15625 and the result 11.5625; a
    // straight line would give 12.5. The rows at -1 and 3 check that x outside the range holds the
    // end values.
    const Case smooth[] = {
        {-1.0f, 0.0f, 2.0f, 10.0f},
        {0.0f, 0.0f, 2.0f, 10.0f},
        {1.0f, 0.0f, 2.0f, 15.0f},
        {0.5f, 0.0f, 2.0f, 11.5625f},
        {2.0f, 0.0f, 2.0f, 20.0f},
        {3.0f, 0.0f, 2.0f, 20.0f},
        // A range of no width is 1e-4 wide.
        {5e-5f, 0.0f, 0.0f, 15.0f},
    };
    for (const Case &c : smooth) {
        float out = 0.0f;
        smoothstep(&out, c.x, c.lo, c.hi, 10.0f, 20.0f);
        EXPECT_NEAR(out, c.expected, 1e-3f) << c.x;
    }
    struct Step {
        float x, expected;
    };
    // v_low 2 up to 1, rising to 1 at 2, 1 up to 4, falling to 0.5 at 6.
    const Step steps[] = {{0.0f, 2.0f}, {1.0f, 2.0f},  {1.5f, 1.5f}, {2.0f, 1.0f}, {3.0f, 1.0f},
                          {4.0f, 1.0f}, {5.0f, 0.75f}, {6.0f, 0.5f}, {9.0f, 0.5f}};
    for (const Step &s : steps) {
        float out = 0.0f;
        // The value above the last breakpoint (0.5) is passed before the one below the first
        // (2.0). Between breakpoints the curve is linear: x = 1.5 lies halfway from 2 to 1 and
        // gives 1.5, x = 5 halfway from 1 to 0.5 and gives 0.75.
        wdr_calculate_step(&out, s.x, 1.0f, 2.0f, 4.0f, 6.0f, 0.5f, 2.0f);
        EXPECT_NEAR(out, s.expected, 1e-6f) << s.x;
    }
    // A null output must be tolerated by both helpers. There is no value to compare, so returning
    // at all is the check; the second call also has all its breakpoints equal.
    smoothstep(nullptr, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f);
    wdr_calculate_step(nullptr, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
}

// Saturation is compared with a band, and the previous factor is multiplied by the up or down step
// and then limited. A factor under its floor rises even inside the band, which is why the floor
// cases use a saturation of 3.
TEST(GtmWdrHelpers, TheFactorRisesFallsOrHoldsBySaturation) {
    struct Case {
        const char *name;
        float previous, floor, saturation, expected;
    };
    // Band 1 .. 5 %, steps 0.5 down and 2 up.
    const Case cases[] = {
        {"little saturation raises it, to 1 at most", 0.4f, 0.3f, 0.5f, 0.8f},
        {"little saturation at 0.7", 0.7f, 0.3f, 0.5f, 1.0f},
        {"below its floor it rises to the floor", 0.1f, 0.3f, 3.0f, 0.2f},
        {"... not beyond it", 0.2f, 0.3f, 3.0f, 0.3f},
        {"in the band it holds", 0.6f, 0.3f, 3.0f, 0.6f},
        {"much saturation lowers it", 0.8f, 0.3f, 9.0f, 0.4f},
        {"... not below the floor", 0.5f, 0.3f, 9.0f, 0.3f},
    };
    for (const Case &c : cases) {
        float out = -1.0f;
        wdr_calculate_factor(&out, c.previous, c.floor, c.saturation, 1.0f, 5.0f, 0.5f, 2.0f);
        EXPECT_FLOAT_EQ(out, c.expected) << c.name;
    }
    // The coefficient is the distance below the target times the slope, held to 0..1: (0.4 - 0.35)
    // x 10 = 0.5, and 0.3 x 10 = 3 becomes 1. A value above the target gives exactly 0.
    EXPECT_EQ(get_closeness_to_target_coeff(0.5f, 0.4f, 10.0f), 0.0f);
    EXPECT_FLOAT_EQ(get_closeness_to_target_coeff(0.35f, 0.4f, 10.0f), 0.5f);
    EXPECT_EQ(get_closeness_to_target_coeff(0.1f, 0.4f, 10.0f), 1.0f);
}

TEST(GtmWdrHelpers, ThePowerMomentRatioOfAHistogram) {
    std::vector<uint32_t> h(5, 0);
    // Starts at -1 so that the 0 expected below proves the function writes its output even for an
    // empty histogram.
    float out = -1.0f;
    EXPECT_EQ(gamma_restr_from_histo(h.data(), 5, &out, 1.0f, 2.0f), 0.0f);
    EXPECT_EQ(out, 0.0f);
    h[1] = 10;  // the highest non-empty bin must lie above 1
    EXPECT_EQ(gamma_restr_from_histo(h.data(), 5, &out, 1.0f, 2.0f), 0.0f);
    // Bins 1..3 below the top bin 4: x = 0.25, 0.5, 0.75 of 10 pixels each.
    h = {0, 10, 10, 10, 5};
    // low is 15 and high 8.75, so the ratio is 0.5833. The 5 pixels of the top bin enter neither
    // sum; that bin only marks where the sums end. The outer exponent 1 / p1 is 1 here.
    const double low = 10 * (0.25 + 0.5 + 0.75), high = 10 * (0.0625 + 0.25 + 0.5625);
    EXPECT_NEAR(gamma_restr_from_histo(h.data(), 5, &out, 1.0f, 2.0f), high / low, 1e-6);
    EXPECT_NEAR(out, high / low, 1e-6);
    // With a first exponent of 0.5 the outer exponent is 2: (15 / 20.73) squared is about 0.52.
    // The null output shows that the return value alone is enough for a caller.
    EXPECT_NEAR(gamma_restr_from_histo(h.data(), 5, nullptr, 0.5f, 1.0f),
                std::pow(low / (10 * (0.5 + std::sqrt(0.5) + std::sqrt(0.75))), 2.0), 1e-5);
    // A first exponent of 0 takes an outer exponent of 10000.
    EXPECT_EQ(gamma_restr_from_histo(h.data(), 5, nullptr, 0.0f, 1.0f), 0.0f);
    EXPECT_EQ(gamma_restr_from_histo(nullptr, 5, &out, 1.0f, 2.0f), 0.0f);
    // One bin leaves no top index to divide by, so the length is checked as well as the pointer.
    EXPECT_EQ(gamma_restr_from_histo(h.data(), 1, &out, 1.0f, 2.0f), 0.0f);
}

// Skipping empty bins and the powers of a zero exponent changes no bit of
// the ratio: histograms with empty runs, against the sums taken in full.
TEST(GtmWdrHelpers, ThePowerMomentRatioSkipsOnlyWhatAddsNothing) {
    // The reference leaves nothing out: each bin from 1 up to, but not including, the highest
    // filled one is added, empty or not. It sums in double and narrows to float once at the end,
    // as a bit-for-bit comparison depends on where rounding happens.
    const auto in_full = [](const std::vector<uint32_t> &h, float p1, float p2) {
        uint32_t highest = static_cast<uint32_t>(h.size()) - 1;
        while (highest > 0 && h[highest] == 0) --highest;
        if (highest <= 1) return 0.0f;
        const double top = static_cast<double>(h.size() - 1);
        double low = 0.0, high = 0.0;
        for (uint32_t j = 1; j < highest; ++j) {
            low += h[j] * std::pow(j / top, static_cast<double>(p1));
            high += h[j] * std::pow(j / top, static_cast<double>(p2));
        }
        // A first exponent of at most 1e-4 takes the fixed outer exponent, which avoids dividing
        // by zero. Both the 0 and the 1e-5 among the exponents below reach this branch.
        const double outer = p1 <= 1e-4f ? 10000.0 : 1.0 / p1;
        return static_cast<float>(std::pow(high / std::max(low, 1e-4), outer));
    };
    std::vector<uint32_t> h(256, 0);
    // Every seventh bin is empty, and so is the run from 201 up. The lone filled bin 230 set next
    // becomes the highest, so bins 201 to 229 are a long empty run inside the summed range.
    for (uint32_t j = 0; j < h.size(); ++j) h[j] = (j % 7 == 0 || j > 200) ? 0 : 40 + j % 13;
    h[230] = 3;
    const float exponents[][2] = {{0.0f, 1.0f}, {0.0f, 0.45f}, {1e-5f, 0.8f}, {0.3f, 1.4f},
                                  {0.5f, 0.0f}, {1.0f, 2.0f},  {0.2f, -1.5f}};
    for (const auto &e : exponents) {
        const float expected = in_full(h, e[0], e[1]);
        const float got = gamma_restr_from_histo(h.data(), 256, nullptr, e[0], e[1]);
        // The bytes are compared rather than the values within a tolerance, so a difference in the
        // last bit fails.
        EXPECT_EQ(std::memcmp(&expected, &got, sizeof got), 0) << e[0] << ", " << e[1];
    }
}

// Each mean is divided by 2 to the shift, reduced by the offset, divided by the span and held to
// 0..1 before the last argument is applied as an exponent.
TEST(GtmWdrHelpers, ThePseudoLumaMeanOfAGrid) {
    std::vector<rgbs_cell> cells = uniform_cells(4, 4, {100, 64, 0, 60, 0});
    const rgbs_grid grid{cells.data(), 4, 4, 0, 0};
    // ((100 + 60) / 2 + 2 x 64) / 3 = 69.33; / 256 = 0.2708.
    EXPECT_NEAR(get_average_pseudoluma_msb(&grid, 8, 0.0f, 1.0f, 1.0f), 208.0f / 3.0f / 256.0f,
                1e-6f);
    EXPECT_NEAR(get_average_pseudoluma_msb(&grid, 8, 0.1f, 0.5f, 1.0f),
                (208.0f / 3.0f / 256.0f - 0.1f) / 0.5f, 1e-6f);
    // With no shift the 69.33 is far above 1 and is held there, and 1 to the power 0.45 is still
    // 1. In the next check the offset of 0.5 exceeds 0.2708, so the result stops at 0 instead of
    // going negative.
    EXPECT_EQ(get_average_pseudoluma_msb(&grid, 0, 0.0f, 1.0f, 0.45f), 1.0f);
    EXPECT_EQ(get_average_pseudoluma_msb(&grid, 8, 0.5f, 1.0f, 1.0f), 0.0f);
    // A scale of no span reads every cell above the offset as white; a shift
    // beyond the word stops at 31 bits.
    EXPECT_EQ(get_average_pseudoluma_msb(&grid, 8, 0.1f, 0.0f, 1.0f), 1.0f);
    EXPECT_EQ(get_average_pseudoluma_msb(&grid, 8, 0.1f, -3.0f, 1.0f), 1.0f);
    // 69.33 / 2^31 is about 3e-8, within the tolerance. A shift count taken modulo 32 would turn
    // 200 into 8 and give 0.27, which fails here.
    EXPECT_NEAR(get_average_pseudoluma_msb(&grid, 200, 0.0f, 1.0f, 1.0f), 0.0f, 1e-7f);
    EXPECT_EQ(get_average_pseudoluma_msb(nullptr, 8, 0.0f, 1.0f, 1.0f), 0.0f);
}

// A scene whose highlights clip: 20 % of its pixels saturated.
gtm_scene clipping_scene() {
    gtm_scene s = gtm_scene::uniform({120, 110, 100, 120, 51});
    s.exposures[0].weighted.assign(256, 10);
    return s;
}

// Mode 1 stays enabled in both cases, so the first also shows that mode 2 wins when both are on.
struct wdr_mode_case {
    const char *name;
    uint8_t mode2_off;
    uint32_t mode;
};
const wdr_mode_case wdr_modes[] = {{"mode 2", 0, 2}, {"mode 1", 1, 1}};

// Changes the caller's fixture in place and returns the same object, so that config() can be
// chained onto it.
gtm_tuning_fixture &with_mode(gtm_tuning_fixture &t, const wdr_mode_case &m) {
    t.block.wdr_mode2_off = m.mode2_off;
    t.block.wdr_mode1_off = 0;
    return t;
}

TEST(GtmWdr, SaturationLowersTheFactorDownToItsFloor) {
    for (const wdr_mode_case &m : wdr_modes) {
        SCOPED_TRACE(m.name);
        gtm_tuning_fixture tuning;
        gtm_instance g(with_mode(tuning, m).config());
        gtm_scene scene = clipping_scene();
        g.warm_up(&scene);
        float previous = 1.0f;
        for (int run = 0; run < 200; ++run) {
            ASSERT_EQ(g.run(&scene.next()), result_ok);
            ASSERT_EQ(scene.flags.wdr_mode, m.mode);
            const float factor = scene.flags.wdr_factor;
            ASSERT_TRUE(std::isfinite(factor));
            // The factor may hold but not rise while the scene keeps clipping; the small margin
            // only absorbs rounding.
            ASSERT_LE(factor, previous + 1e-6f) << run;
            ASSERT_GE(factor, 0.0f);
            previous = factor;
        }
        EXPECT_LT(previous, 0.9f);
        // A clean scene lets it recover.
        gtm_scene clean = gtm_scene::uniform({120, 110, 100, 120, 0});
        clean.exposures[0].weighted.assign(256, 10);
        // The same instance runs on with what it kept from the clipping scene, while the clean
        // scene brings its own flags. The factor has to reach 1 within these 200 frames.
        for (int run = 0; run < 200; ++run) ASSERT_EQ(g.run(&clean.next()), result_ok);
        EXPECT_FLOAT_EQ(clean.flags.wdr_factor, 1.0f);
    }
}

// This uses the clipping scene, which lowers the factor when there is no lock, so a result of 1
// can only come from the lock. The mode must still be published.
TEST(GtmWdr, UnderAFlickerLockTheFactorIsOne) {
    for (const wdr_mode_case &m : wdr_modes) {
        SCOPED_TRACE(m.name);
        gtm_tuning_fixture tuning;
        gtm_instance g(with_mode(tuning, m).config());
        gtm_scene scene = clipping_scene();
        scene.flags.ae_flicker_lock = 1;
        g.warm_up(&scene);
        for (int run = 0; run < 50; ++run) {
            scene.flags.wdr_factor = 0.5f;  // whatever the last frame left
            ASSERT_EQ(g.run(&scene.next()), result_ok);
            ASSERT_EQ(scene.flags.wdr_factor, 1.0f) << run;
            ASSERT_EQ(scene.flags.wdr_mode, m.mode);
        }
    }
}

TEST(GtmWdr, AnEvShiftOrTheModesOffLeaveTheHandOverAlone) {
    struct Case {
        const char *name;
        uint8_t mode1_off, mode2_off;
        float ev_shift;
        bool histogram;
    };
    // In the first case both modes are enabled, so the EV shift alone has to stop the hand-over.
    // In the last, mode 2 is off and mode 1 lacks the histogram it needs.
    const Case cases[] = {
        {"an EV shift", 0, 0, 0.5f, true},
        {"both modes off", 1, 1, 0.0f, true},
        {"mode 1 without a weighted histogram", 0, 1, 0.0f, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        gtm_tuning_fixture tuning;
        tuning.block.wdr_mode1_off = c.mode1_off;
        tuning.block.wdr_mode2_off = c.mode2_off;
        tuning.flag(gtm_bit_histogram_gamma, false);
        gtm_instance g(tuning.config());
        gtm_scene scene = clipping_scene();
        if (!c.histogram) scene.exposures[0].weighted.clear();
        // Neither value is one the hand-over would produce here: 9 is no mode. Finding both
        // unchanged afterwards shows that nothing was written.
        scene.flags.wdr_factor = 0.7f;
        scene.flags.wdr_mode = 9;
        g.warm_up(&scene);
        for (int run = 0; run < 5; ++run) ASSERT_EQ(g.run(&scene.next(), c.ev_shift), result_ok);
        EXPECT_EQ(scene.flags.wdr_factor, 0.7f);
        EXPECT_EQ(scene.flags.wdr_mode, 9u);
    }
}

// Mode 1's floors divide by the sensor's noise against the tuned noise
// levels and by the darkest bins' mean: a noise model at a tuned level, empty
// dark bins, or a histogram shorter than the dark bins leave a factor in
// 0..1.
TEST(GtmWdr, TheFloorsStayDefinedAtTheirEdges) {
    struct Case {
        const char *name;
        std::optional<cmc_noise> noise;
        std::vector<uint32_t> weighted;
        bool face;
    };
    std::vector<uint32_t> bright_only(256, 0);
    for (int i = 128; i < 256; ++i) bright_only[i] = 20;
    const Case cases[] = {
        {"noise at the tuned level", cmc_noise{{0, 0}, {0.03f, 0.3f, 0, 0, 0}},
         std::vector<uint32_t>(256, 10), true},
        {"empty dark bins", std::nullopt, bright_only, true},
        {"eight bins", std::nullopt, std::vector<uint32_t>(8, 50), true},
        {"two bins", std::nullopt, std::vector<uint32_t>(2, 50), false},
    };
    for (const wdr_mode_case &m : wdr_modes) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << m.name << ", " << c.name);
            gtm_tuning_fixture tuning;
            tuning.noise = c.noise;
            gtm_instance g(with_mode(tuning, m).config());
            gtm_scene scene = clipping_scene();
            scene.exposures[0].weighted = c.weighted;
            // The top level is the index of the last bin and has to follow the histogram's length:
            // 255 for 256 bins, 1 for two.
            scene.exposures[0].top_level = static_cast<uint32_t>(c.weighted.size() - 1);
            if (c.face) scene.faces = {gtm_test_face::at_bin(90)};
            scene.stable_face = 1;
            g.warm_up(&scene);
            for (int run = 0; run < 20; ++run) {
                ASSERT_EQ(g.run(&scene.next()), result_ok);
                ASSERT_EQ(scene.flags.wdr_mode, m.mode);
                // A NaN fails this comparison as well as the next, so the pair also catches a
                // division of zero by zero.
                ASSERT_GE(scene.flags.wdr_factor, 0.0f);
                ASSERT_LE(scene.flags.wdr_factor, 1.0f);
            }
            // An undefined floor could reach the curve through the gamma, so the table is checked
            // too.
            EXPECT_TRUE(finite_table(g.table()));
        }
    }
}

// Below a WDR factor of 0.8 the gamma may not darken beyond 0.8 (mode 2) or
// the tuned floor (mode 1); at 1 the tuned maximum applies.
TEST(GtmWdr, TheFactorBoundsTheNextFramesGamma) {
    struct Case {
        const char *name;
        uint8_t mode2_off;
        float factor;
        float bound;
    };
    // In mode 2 the bound runs from 0.8 at a factor of 0.8 to 1.5 at 1; 0.9 is halfway, giving 0.8
    // + 0.7 / 2 = 1.15. At 0.5 it stays at 0.8. Mode 1 at 0.5 lands on the tuned floor of 0.6 set
    // below.
    const Case cases[] = {
        {"mode 2 at 1", 0, 1.0f, 1.5f},
        {"mode 2 at 0.9", 0, 0.9f, 1.15f},
        {"mode 2 at 0.5", 0, 0.5f, 0.8f},
        {"mode 1 at 0.5", 1, 0.5f, 0.6f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        gtm_tuning_fixture tuning;
        tuning.block.wdr_mode2_off = c.mode2_off;
        tuning.block.wdr_mode1_off = 0;
        tuning.block.wdr_gamma_floor = 0.6f;
        gtm_instance g(tuning.config());
        // A bright scene at low lux asks for the darkest gamma there is.
        gtm_scene scene = gtm_scene::uniform({230, 230, 230, 230, 0});
        scene.lux = 1.0f;
        scene.flags.ae_flicker_lock = 1;  // the factor published stays 1
        g.warm_up(&scene);
        for (int run = 0; run < 60; ++run) {
            // Set again before each run, because the lock makes the run publish 1 in the same
            // field. Set only once, it would bound just one frame and the gamma would then move
            // towards the bound for 1.
            scene.flags.wdr_factor = c.factor;
            ASSERT_EQ(g.run(&scene.next()), result_ok);
        }
        EXPECT_NEAR(g->last_gamma, c.bound, 1e-4f);
    }
}

}  // namespace
