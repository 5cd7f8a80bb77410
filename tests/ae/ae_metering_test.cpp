// Metering of one exposure: the guard, the current average and the target
// band, the EV shift and its frozen base, the ramps with tuned breakpoints,
// the clipped average, region metering and its region, flash frames, the
// descriptor-mode cap and the history with its debug records.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "ae/ae_config.h"
#include "ae/ae_metering.h"
#include "ae/ae_metering_internal.h"
#include "ae/ae_ramp.h"
#include "analysis/atbx_module.h"
#include "core/config/makernote_record_ids.h"
#include "tests/support/ae_metering_builder.h"
#include "tests/support/makernote_reader.h"

namespace {

using zo_test::ae_frames;
using zo_test::luma_counts;

// Stands for broken input in the tables below, where the result must still be a defined number.
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
// One level of the 0 to 255 scale as a fraction. Twice this is the lowest target metering gives.
constexpr float grey = 1.0f / 255.0f;

// A frame metered with the built-in tuning, as the run would call it.
struct metering {
    // Must be declared before it is used by the constructor body, which reads the tuning from it.
    // It also owns the makernote and the statistics that tests alter between calls.
    ae_frames frames;
    zo::ae_metering_state state{};
    zo::ae_metering_inputs in{};
    sensor_descriptor descriptor{};

    explicit metering(uint16_t width = 8, uint16_t height = 6) : frames(1, 33333, width, height) {
        zo::ae_metering_state_init(state);
        // Set after the state's init, so that the configuration in force is the one of this
        // fixture's tuning. It is a snapshot: later changes to the tuning need another
        // ae_metering_config_of, while tests may also write to state.config directly.
        state.config = zo::ae_metering_config_of(frames.tuning());
        in.applied_flicker_mode = 3;
    }
    // Takes the next frame, analyses it and meters it against the same state, so repeated calls
    // act like consecutive frames of a run. Without a frame the analysis is null as well, which
    // metering answers with metered = 0.
    zo::ae_metering_output meter() {
        in.frame = zo::frame_view(frames.next());
        in.analysis = in.frame ? atbx_analyze_frame(in.frame.toolbox_frame(), 0) : nullptr;
        return zo::ae_calculate_target_average(in, state);
    }
    // Metering advances the ring index once it has written, so after meter() the previous slot is
    // the one just filled.
    uint32_t previous_slot() const { return zo::ae_history_previous_slot(state.history); }
};

TEST(AeMetering, WithoutAWeightedHistogramOfTwoBinsNothingIsMetered) {
    struct Case {
        const char *name;
        uint32_t bins;
        bool with_analysis;
    } cases[] = {
        {"no analysis", 256, false},
        {"one bin: no level above 0", 1, true},
        {"no bins", 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        metering m;
        m.frames.set_luma(0, {{0, 100}}, c.bins);
        // meter() is not used here because it would supply the analysis that the first case has to
        // withhold.
        m.in.frame = zo::frame_view(m.frames.next());
        ASSERT_NE(m.in.frame.toolbox_frame(), nullptr);
        m.in.analysis =
            c.with_analysis ? atbx_analyze_frame(m.in.frame.toolbox_frame(), 0) : nullptr;
        const zo::ae_metering_output out = zo::ae_calculate_target_average(m.in, m.state);
        EXPECT_EQ(out.metered, 0);
        // An unmetered frame returns a record of ones and does not advance the history, so no slot
        // is spent on it.
        EXPECT_EQ(out.record.low_bound, 1.0f);
        EXPECT_EQ(out.record.target_average, 1.0f);
        EXPECT_EQ(m.state.history.index, 0u);
    }
    metering m;
    EXPECT_EQ(zo::ae_calculate_target_average(m.in, m.state).metered, 0);  // no frame
}

TEST(AeMetering, TheBandFollowsTheBaseTargetWithinItsLimits) {
    // The band is 0.15 and 0.65 of the base target, each plus half a level, with the base first
    // held between 4/255 and 254/255. A stored 100 is about 0.003 and is taken as 4/255. A stored
    // 32767 is almost 1 and is taken as 254/255, so the offsets become 0.1494 and 0.6475.
    struct Case {
        const char *name;
        uint16_t base_q15;
        float low, high;
    } cases[] = {
        // Offsets 0.15 x 4/255 and 0.65 x 4/255: the low bound is raised to
        // 2/255, the high one is the offset plus half a level.
        {"below 4/255", 100, 2 * grey, 0.010196078f + 0.5f * grey},
        {"at 254/255 or more", 32767, 0.14941177f + 0.5f * grey, 0.64745098f + 0.5f * grey},
        {"the built-in 0.16", 5242, 0.15f * 0.15997f + 0.5f * grey, 0.65f * 0.15997f + 0.5f * grey},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        metering m;
        m.frames.main().base_target_q15 = c.base_q15;
        // A changed block reaches metering as a re-tuning brings it.
        m.state.config = zo::ae_metering_config_of(m.frames.tuning());
        const zo::ae_metering_output out = m.meter();
        ASSERT_EQ(out.metered, 1);
        EXPECT_NEAR(out.record.low_bound, c.low, 1e-5f);
        EXPECT_NEAR(out.record.high_bound, c.high, 1e-5f);
    }
}

TEST(AeMetering, TheCurrentAverageIsTheMeanLevelAtLeastOneBin) {
    // Two equal groups at levels 10 and 110 average to 60. An all-black frame has a mean of 0 but
    // reports 1/255, which keeps the average usable as a divisor.
    struct Case {
        luma_counts luma;
        float current;
    } cases[] = {
        {{{64, 100}}, 64.0f / 255},
        {{{10, 50}, {110, 50}}, 60.0f / 255},
        {{{0, 100}}, 1.0f / 255},
    };
    for (const Case &c : cases) {
        metering m;
        m.frames.set_luma(0, c.luma);
        const zo::ae_metering_output out = m.meter();
        // The tolerance is slightly over half a level, so a result that is a whole level off
        // fails.
        EXPECT_NEAR(out.record.current_average, c.current, 0.6f / 255);
        EXPECT_GE(out.record.target_average, 2 * grey);
        EXPECT_LE(out.record.target_average, 1.0f);
    }
}

// The result is the base times two to the power of bias plus shift, held between 2/255 and 1.
// While a shift is held the base stays: 0.1 with a shift of 1 gives 0.2 although the target has
// moved to 0.3. A reset takes the new target as base, 0.3, and gives 0.6. A negative base means
// that none has been taken yet.
TEST(AeEvShift, ShiftsAFrozenBaseAndStaysInRange) {
    struct Case {
        const char *name;
        uint8_t reset;
        float target, base, bias, ev;
        float result, base_after;
    } cases[] = {
        {"no shift follows the target", 0, 0.2f, 0.1f, 0.0f, 0.0f, 0.2f, 0.2f},
        {"the bias applies without a shift", 0, 0.2f, 0.1f, 1.0f, 0.0f, 0.4f, 0.2f},
        {"a first shift takes the target as base", 0, 0.2f, -1.0f, 0.0f, 1.0f, 0.4f, 0.2f},
        {"a held shift keeps the base", 0, 0.3f, 0.1f, 0.0f, 1.0f, 0.2f, 0.1f},
        {"a reset re-bases", 1, 0.3f, 0.1f, 0.0f, 1.0f, 0.6f, 0.3f},
        {"held to 1", 0, 0.6f, 0.6f, 0.0f, 3.0f, 1.0f, 0.6f},
        {"held to 2/255", 0, 0.1f, 0.1f, 0.0f, -10.0f, 2 * grey, 0.1f},
        {"a NaN shift is the darkest target", 0, 0.1f, 0.1f, 0.0f, nan_f, 2 * grey, 0.1f},
        {"a huge bias is the brightest", 0, 0.1f, 0.1f, 1e9f, 0.0f, 1.0f, 0.1f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Target and base are both read and written by the call, so each case works on its own
        // copies.
        float target = c.target;
        float base = c.base;
        EXPECT_NEAR(apply_ev_shift(c.reset, &target, &base, c.bias, c.ev), c.result, 1e-6f);
        EXPECT_NEAR(target, c.result, 1e-6f);
        EXPECT_NEAR(base, c.base_after, 1e-6f);
    }
    float base = 0.1f;
    // Without a target to shift the answer is 1; without a base, below, the target comes back
    // unshifted.
    EXPECT_EQ(apply_ev_shift(0, nullptr, &base, 0.0f, 1.0f), 1.0f);
    float target = 0.3f;
    EXPECT_EQ(apply_ev_shift(0, &target, nullptr, 0.0f, 1.0f), 0.3f);
}

TEST(AeEvShift, AHeldShiftFreezesTheTargetUntilTheRegionMoves) {
    // Two scenes with different unshifted targets.
    auto unshifted = [](uint32_t bin) {
        // A fresh fixture for each scene, so neither the history nor a held base from another
        // scene enters the value.
        metering m;
        m.frames.set_luma(0, {{bin, 100}});
        return m.meter().record.target_average;
    };
    const float first = unshifted(64);
    const float second = unshifted(250);
    // If both scenes had the same target, the checks below could not tell a frozen base from one
    // that follows the scene.
    ASSERT_NE(first, second);
    metering m;
    m.frames.set_luma(0, {{64, 100}});
    // One frame without a shift lets the base follow the scene at level 64. The shift set next
    // then holds that base, so the scenes in the loop all yield twice the first target.
    m.meter();
    m.in.ev_shift = 1.0f;
    for (uint32_t bin : {30u, 120u, 250u}) {
        SCOPED_TRACE(bin);
        m.frames.set_luma(0, {{bin, 100}});
        EXPECT_NEAR(m.meter().record.target_average, std::min(1.0f, 2.0f * first), 1e-6f);
    }
    // The last scene, at level 250, is still in place. The moved region takes its target as the
    // new base, so the result switches to twice the second target.
    m.in.region_changed = 1;
    EXPECT_NEAR(m.meter().record.target_average, std::min(1.0f, 2.0f * second), 1e-6f);
}

TEST(AeToneGamma, LowerTargetsAreRaisedToTheInverseGamma) {
    // The level is raised to the power of 1 / gamma, so 0.25 at a gamma of 0.5 becomes 0.25
    // squared, 0.0625. Gammas of 1 or more, 0 and NaN leave the level alone, which also avoids a
    // division by zero.
    struct Case {
        float level, gamma, expected;
    } cases[] = {
        {0.25f, 0.5f, 0.0625f}, {0.25f, 1.0f, 0.25f},  {0.25f, 0.0f, 0.25f},
        {0.25f, 2.0f, 0.25f},   {0.25f, nan_f, 0.25f},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(update_lolim_with_gtm_min_gamma(c.level, c.gamma), c.expected, 1e-6f);
}

// Halfway between 10 and 20 the value is halfway between 0.5 and 1, so 0.75. The remaining cases
// fit one rule: at or above the second breakpoint the upper end applies, even if the breakpoints
// are crossed. Equal breakpoints therefore never lead to a division by their zero distance, and
// NaN falls to the lower end.
TEST(AeRamp, CopesWithEqualAndCrossedBreakpoints) {
    struct Case {
        const char *name;
        float x, x0, y0, x1, y1, expected;
    } cases[] = {
        {"below", 5, 10, 0.5f, 20, 1.0f, 0.5f},
        {"above", 25, 10, 0.5f, 20, 1.0f, 1.0f},
        {"between", 15, 10, 0.5f, 20, 1.0f, 0.75f},
        {"equal breakpoints, at them: the upper end", 10, 10, 0.5f, 10, 1.0f, 1.0f},
        {"equal breakpoints, below", 9, 10, 0.5f, 10, 1.0f, 0.5f},
        {"crossed breakpoints between", 15, 20, 0.5f, 10, 1.0f, 1.0f},
        {"crossed breakpoints below both", 5, 20, 0.5f, 10, 1.0f, 0.5f},
        {"NaN", nan_f, 10, 0.5f, 20, 1.0f, 0.5f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(zo::ae_ramp(c.x, c.x0, c.y0, c.x1, c.y1), c.expected);
    }
}

TEST(AeClippedAverage, TheBrightestBinsClipUnderAGain) {
    kvo_histogram h{};
    std::vector<uint32_t> luma(256, 0);
    h.bins = 256;
    // The histogram points into the vector, so the vector must not be resized while h is in use.
    // The refill in the loop keeps its storage.
    h.luma = luma.data();
    h.luma_count = 100;
    // The arguments are the top level, the mean before the gain and the gain itself. Level 200 at
    // a gain of 2 would be 400 and is clipped to 255, so the average is 1; level 100 at 1.1 stays
    // below the top and gives 110.
    struct Case {
        const char *name;
        uint32_t bin;
        float r, expected;
    } cases[] = {
        {"no gain", 200, 1.0f, 200.0f / 255},
        {"a loss", 200, 0.5f, 100.0f / 255},
        {"nothing clips", 100, 1.1f, 110.0f / 255},
        {"everything clips", 200, 2.0f, 1.0f},
        {"an endless gain clips everything", 200, std::numeric_limits<float>::infinity(), 1.0f},
        {"a NaN gain changes nothing", 200, nan_f, 200.0f / 255},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::fill(luma.begin(), luma.end(), 0u);
        luma[c.bin] = 100;
        EXPECT_NEAR(zo::clipped_average_after_gain(h, 255, float(c.bin) / 255, c.r), c.expected,
                    1e-5f);
    }
    // With no pixels to count as clipped, the mean is simply multiplied: 0.5 x 2 = 1.
    h.luma_count = 0;  // a histogram without pixels: no bin clips
    EXPECT_NEAR(zo::clipped_average_after_gain(h, 255, 0.5f, 2.0f), 1.0f, 1e-6f);
}

TEST(AeMeteringRegion, TheWindowOrThePointInsideTheFrame) {
    // Windows and points use a scale of 0 to 8192 across the frame, whatever the size of the grid.
    // This window covers about 6 % of the frame, while the tiny one covers 500 x 500 of 8192 x
    // 8192, about 0.4 %, and falls under the 1 % limit.
    const exposure_window good{1000, 1000, 3000, 3000};
    const exposure_window flat{3000, 1000, 3000, 3000};
    const exposure_window huge{
        std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min(),
        std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()};
    const exposure_window tiny{1000, 1000, 1500, 1500};
    const exposure_coordinate centre{4096, 4096};
    const exposure_coordinate corner{0, 8192};
    // 8192 is still inside the frame, as the corner point shows; 8193 is the first value that is
    // refused.
    const exposure_coordinate outside{8193, 100};
    struct Case {
        const char *name;
        const exposure_window *window;
        const exposure_coordinate *point;
        uint32_t width, height;
        bool metered;
        int32_t rect[4];
    } cases[] = {
        {"a window", &good, &centre, 8, 6, true, {1000, 1000, 3000, 3000}},
        // A spot a quarter of the larger grid side wide, square in cells.
        {"a flat window gives way to the point",
         &flat,
         &centre,
         8,
         6,
         true,
         {3072, 2731, 5120, 5461}},
        {"a window beyond the frame is cut to it", &huge, nullptr, 8, 6, true, {0, 0, 8192, 8192}},
        {"under 1 % of the frame is not metered", &tiny, nullptr, 8, 6, false, {}},
        {"a point at the corner is cut to the frame",
         nullptr,
         &corner,
         8,
         6,
         true,
         {0, 6827, 1024, 8192}},
        {"a point beyond 8192 is ignored", nullptr, &outside, 8, 6, false, {}},
        {"no grid, no spot", nullptr, &centre, 0, 6, false, {}},
        {"nothing given", nullptr, nullptr, 8, 6, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int32_t rect[4] = {};
        // The spot size passed in is 0.25. On a grid of 8 x 6 that is 2 cells, or 2048 units
        // across and 2731 down, since a cell is taller than wide on this scale. Around 4096 this
        // gives 3072 to 5120 and 2731 to 5461. At the corner the halves outside the frame are cut
        // off.
        ASSERT_EQ(
            zo::ae_metering_region(c.point, c.window, c.width, c.height, 8192 * 3.0518e-05f, rect),
            c.metered);
        // The rectangle has no expected value when nothing is metered.
        if (!c.metered) continue;
        for (int k = 0; k < 4; ++k) EXPECT_EQ(rect[k], c.rect[k]) << k;
    }
}

TEST(AeMeteringRegion, ARegionSetsTheTargetAndEndsTheFaceHold) {
    // Crossed bounds of 0.4 and 0.2 give 0.2, because the upper bound is applied last. The large
    // grid has 200 x 170 x 3 = 102000 channel values, just above the 99999 at which the
    // percentiles take over.
    struct Case {
        const char *name;
        uint16_t width, height;
        bool with_window;
        float bound_lo, bound_hi;  // region bounds; negative: the tuned ones
        uint8_t region_metered;
        float expected;  // negative: not checked
    } cases[] = {
        {"no region", 8, 6, false, -1, -1, 0, -1},
        {"a small region: its mean within the bounds", 8, 6, true, 0.3f, 0.3f, 1, 0.3f},
        {"crossed bounds: the upper one wins", 8, 6, true, 0.4f, 0.2f, 1, 0.2f},
        // 200 x 170 cells: over 99999 channel values, the percentile branch,
        // which the bounds do not hold.
        {"a large region: its percentiles", 200, 170, true, 0.3f, 0.3f, 1, -1},
    };
    const exposure_window window{0, 0, 8192, 8192};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        metering m(c.width, c.height);
        // The makernote has to be bound before metering, because the records read below are
        // written during that call.
        m.in.mkn = m.frames.mkn();
        m.in.window = c.with_window ? &window : nullptr;
        if (c.bound_lo >= 0) {
            // Written straight into the configuration, as the constructor has already taken its
            // copy of the tuning.
            m.state.config.region_min_target = c.bound_lo;
            m.state.config.region_max_target = c.bound_hi;
        }
        const zo::ae_metering_output out = m.meter();
        ASSERT_EQ(out.metered, 1);
        EXPECT_EQ(m.state.region_metered, c.region_metered);
        EXPECT_EQ(out.face_hold_ended, c.region_metered);
        const float t = out.record.target_average;
        if (c.expected >= 0) {
            EXPECT_NEAR(t, c.expected, 1e-6f);
        }
        const zo_test::makernote_reader records(m.frames.mkn());
        const auto region = zo::debug_records.ae_target_after_region_metering;
        const auto ring = records.values<int32_t>(region.type, region.id);
        // Without a region the record is left out altogether rather than written with zeros.
        if (!c.region_metered) {
            EXPECT_TRUE(ring.empty());
            continue;
        }
        ASSERT_EQ(ring.size(), 5u);
        // No lux factor or EV shift at this light: the region's target is the
        // final one.
        EXPECT_EQ(ring[m.previous_slot()], int32_t(255 * t));
    }
}

// Statuses 2 and 3 count as flash frames and use the flash base target; 0 and 1 keep the normal
// one. The face hold ends when three things come together: a flash frame, bit 4 of the feature
// mask, and a face switch of 0. Each of the last cases takes one of these away.
TEST(AeMetering, AFlashFrameMetersWithTheFlashTargetsAndEndsTheFaceHold) {
    struct Case {
        const char *name;
        uint32_t status, feature_mask;
        uint16_t face_switch;
        bool flash_targets;
        uint8_t hold_ended;
    } cases[] = {
        {"no flash", 0, 4, 0, false, 0},
        {"pre-flash", 2, 4, 0, true, 1},
        {"main flash", 3, 4, 0, true, 1},
        {"faces allowed on flash frames", 3, 4, 1, true, 0},
        {"face metering off", 3, 0, 0, true, 0},
        {"a continuous flash is no flash frame", 1, 4, 0, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        metering m;
        m.frames.stats().set_flash(c.status);
        m.state.config.flash_face_switch = c.face_switch;
        m.in.feature_mask = c.feature_mask;
        const zo::ae_metering_output out = m.meter();
        ASSERT_EQ(out.metered, 1);
        const uint32_t slot = m.previous_slot();
        // The history keeps the base target that the frame was metered with, so the slot just
        // written shows which of the two was taken.
        EXPECT_FLOAT_EQ(m.state.history.base_target[slot],
                        c.flash_targets ? m.state.config.flash_base_target : 5242 * 3.0518e-05f);
        EXPECT_EQ(out.face_hold_ended, c.hold_ended);
    }
}

TEST(AeMetering, TheDescriptorModeCapsTheTargetByLux) {
    // Most of the frame dark, a tenth of it near the top: the highlight
    // target g lies below the shifted target.
    const luma_counts luma{{20, 90}, {250, 10}};
    // Meters the same scene and shift without a descriptor. This gives the uncapped target to
    // compare with, and the lux level around which the cases place their breakpoints.
    metering probe;
    probe.frames.set_luma(0, luma);
    probe.in.ev_shift = 1.0f;
    const float uncapped = probe.meter().record.target_average;
    const int32_t lux = int32_t(atbx_lux_level_estimate(probe.in.frame.toolbox_frame()));
    // In modes 1 and 4 the ramp decides by lux: below the lower breakpoint the cap applies, above
    // the upper one it does not. With both breakpoints equal to the lux, the ramp gives its upper
    // end, so there is no cap either.
    struct Case {
        const char *name;
        uint32_t mode;
        int32_t lower, upper;
        bool capped;
    } cases[] = {
        {"mode 2: the highlight target", 2, 0, 0, true},
        {"mode 1 below the ramp", 1, lux + 10, lux + 20, true},
        {"mode 1 above the ramp", 1, lux - 20, lux - 10, false},
        {"mode 4 with equal breakpoints at the lux", 4, lux, lux, false},
        {"mode 3: no cap", 3, lux + 10, lux + 20, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        metering m;
        m.frames.set_luma(0, luma);
        m.in.ev_shift = 1.0f;
        m.in.feature_mask = 4;
        m.descriptor.mode = c.mode;
        m.in.descriptor = &m.descriptor;
        // Held to 0 before the cast, since the field is unsigned. At a lux of 5, a lower
        // breakpoint of -15 would otherwise wrap to 65521 and turn the case around.
        m.state.config.mode_ramp_lux_lower = uint16_t(std::max(0, c.lower));
        m.state.config.mode_ramp_lux_upper = uint16_t(std::max(0, c.upper));
        const float t = m.meter().record.target_average;
        ASSERT_TRUE(std::isfinite(t));
        if (c.capped)
            EXPECT_LT(t, uncapped);
        else
            EXPECT_FLOAT_EQ(t, uncapped);
    }
}

// Seven frames go into rings of five slots, so the frames with k of 5 and 6 overwrite slots 0 and
// 1.
TEST(AeMeteringHistory, RingsAdvanceAndGoToTheMakernoteWhenOneIsBound) {
    metering m;
    for (uint32_t k = 0; k < 7; ++k) {
        SCOPED_TRACE(k);
        // A makernote is bound for the last frame alone. The records still hold values of earlier
        // frames, because the whole ring is written each time.
        m.in.mkn = k == 6 ? m.frames.mkn() : nullptr;
        m.frames.set_luma(0, {{40 + 10 * k, 100}});
        const zo::ae_metering_output out = m.meter();
        EXPECT_EQ(m.state.history.index, (k + 1) % 5);
        EXPECT_EQ(m.state.history.final_target[k % 5], out.record.target_average);
        EXPECT_EQ(m.state.debug_value, out.record.target_average);
        EXPECT_EQ(m.state.history.luma_mean[k % 5], 40 + 10 * k);
    }
    const zo_test::makernote_reader records(m.frames.mkn());
    const auto &ids = zo::debug_records;
    const auto finals = records.values<float>(ids.ae_final_target.type, ids.ae_final_target.id);
    ASSERT_EQ(finals.size(), 5u);
    EXPECT_EQ(finals[1], m.state.history.final_target[1]);
    // The recorded index is the slot this frame filled, 6 % 5 = 1, whereas the index in the state
    // has already moved on to 2.
    EXPECT_EQ(records.values<int32_t>(ids.ae_ring_index.type, ids.ae_ring_index.id),
              std::vector<int32_t>{1});
    const auto means = records.values<uint32_t>(ids.ae_luma_mean.type, ids.ae_luma_mean.id);
    // Slots 0 and 1 hold the frames with k of 5 and 6, so 90 and 100; slots 2 to 4 still hold 60,
    // 70 and 80.
    EXPECT_EQ(means, (std::vector<uint32_t>{90, 100, 60, 70, 80}));
    for (auto r : {ids.ae_highlight_level, ids.ae_band_base, ids.ae_target_after_guard, ids.ae_lux,
                   ids.ae_face_count, ids.ae_face_area_ratio})
        EXPECT_EQ(records.values<uint32_t>(r.type, r.id).size(), 5u) << r.id;
    EXPECT_EQ(records.find(ids.ae_target_after_region_metering.type,
                           ids.ae_target_after_region_metering.id),
              nullptr);
}

TEST(AeMeteringHistory, TheMedianRaiseWaitsForTheSearch) {
    metering m;
    m.frames.set_luma(0, {{10, 100}});
    // 777 lies above the top level of 255, so it cannot be mistaken for a bin that metering
    // computed.
    m.state.history.median_bin[0] = 777;
    m.in.search_countdown = 2;
    m.meter();
    EXPECT_EQ(m.state.history.median_bin[0], 777u);
    m.in.search_countdown = 0;
    // The first frame used up slot 0 although its median was skipped, so this frame writes to slot
    // 1.
    m.meter();
    EXPECT_NE(m.state.history.median_bin[1], 0u);
}

// The values metering reads are taken once from the block, each the very
// float a run would compute from the stored field, at both ends of its range.
TEST(AeMeteringSetup, TheMainBlockValuesAreTheStoredFieldsAsFractions) {
    // The typical row stands for fractions of about 0.16 and 0.95 and a bias of -0.5. The bias is
    // signed, so it gets both ends of its range.
    struct Case {
        const char *name;
        uint16_t q15;
        uint32_t q16;
        int32_t bias_q16;
    } cases[] = {
        {"zero", 0, 0, 0},
        {"typical", 5242, 62259, -32768},
        {"largest", 0xffff, 0xffffffffu, INT32_MAX},
        {"most negative bias", 1, 1, INT32_MIN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ae_frames f;
        zo::ae_main_record &m = f.main();
        for (uint16_t *v :
             {&m.base_target_q15, &m.max_target_q15, &m.median_target_q15, &m.max_raised_target_q15,
              &m.low_light_factor_q15, &m.high_light_factor_q15, &m.face_lower_target_q15,
              &m.face_upper_confident_q15, &m.face_lower_unconfident_q15, &m.face_upper_target_q15,
              &m.backlit_subject_level_q15, &m.face_coverage_q15, &m.region_dark_target_q15,
              &m.region_bright_target_q15})
            *v = c.q15;
        m.highlight_fraction_q16 = m.highlight_level_q16 = m.saturation_weight_q16 = c.q16;
        m.ev_bias_q16 = c.bias_q16;
        const zo::ae_metering_config k = zo::ae_metering_config_of(f.tuning());
        // The comparison below is exact, so the factor must be this very literal. Dividing by
        // 32768 gives slightly different floats and would fail.
        const float q15 = float(c.q15) * 3.0518e-05f;
        // The conversion to float comes before the division. The largest value rounds up to two to
        // the power of 32 in a float, so its fraction is exactly 65536.
        const float q16 = float(c.q16) / 65536.0f;
        for (float v :
             {k.base_target, k.max_target, k.median_target, k.max_raised_target, k.low_light_factor,
              k.high_light_factor, k.face_lower_target, k.face_upper_confident,
              k.face_lower_unconfident, k.face_upper_target, k.backlit_subject_level,
              k.face_coverage, k.region_dark_target, k.region_bright_target})
            EXPECT_EQ(v, q15);
        EXPECT_EQ(k.highlight_fraction, q16);
        EXPECT_EQ(k.highlight_level, q16);
        EXPECT_EQ(k.saturation_weight, q16);
        EXPECT_EQ(k.ev_bias, float(c.bias_q16) / 65536.0f);
    }
}

TEST(AeMeteringSetup, DefaultsOfAbsentBlocksAndTheRegisteredFractions) {
    ae_frames f;
    // A copy, so that removing the optional blocks leaves the fixture's own tuning complete for
    // the percentile checks further down.
    ae_tuning_block block = f.tuning();
    block.region_bounds = nullptr;
    block.mode_ramp = nullptr;
    block.flash_limits = nullptr;
    const zo::ae_metering_config c = zo::ae_metering_config_of(block);
    // Without region bounds, the base and maximum targets of the main block take their place. The
    // flash highlight level likewise falls back to the main one, while the ramp and the flash
    // targets have fixed defaults.
    EXPECT_FLOAT_EQ(c.region_min_target, f.main().base_target_q15 * 3.0518e-05f);
    EXPECT_FLOAT_EQ(c.region_max_target, f.main().max_target_q15 * 3.0518e-05f);
    EXPECT_EQ(c.mode_ramp_lux_lower, 200);
    EXPECT_EQ(c.mode_ramp_lux_upper, 1000);
    EXPECT_FLOAT_EQ(c.flash_base_target, 0.12f);
    EXPECT_FLOAT_EQ(c.flash_max_target, 0.25f);
    EXPECT_FLOAT_EQ(c.flash_highlight_level, f.main().highlight_level_q16 / 65536.0f);
    EXPECT_EQ(c.flash_face_switch, 0);

    // The builder registered them: every fraction metering reads is found.
    atbx_frame *frame = f.next();
    const frame_analysis *a = atbx_analyze_frame(frame, 0);
    ASSERT_NE(a, nullptr);
    // A result of 1 is treated as a fraction that was not found. A fraction that metering newly
    // reads must be registered, and should be added to this list as well.
    for (float fraction :
         {zo::ae_metering_config_of(f.tuning()).highlight_fraction, 0.1f, 0.5f, 0.9f, 0.12f, 0.6f})
        EXPECT_NE(atbx_get_percentile_f(frame, 0, a->weighted_sum_percentiles, fraction), 1.0f)
            << fraction;
    EXPECT_EQ(zo::ae_register_percentiles(nullptr, c), result_bad_argument);
}

TEST(AeMetering, HostileStatisticsGiveATargetInRange) {
    // As 0 in claimed_count means to keep the true count, 0xffffffff is used to ask for a real
    // count of 0.
    struct Case {
        const char *name;
        luma_counts luma;
        uint32_t bins;
        uint32_t claimed_count;  // 0: the true count
        uint32_t flash_status;
    } cases[] = {
        {"everything clipped", {{255, 1000}}, 256, 0, 0},
        {"everything black", {{0, 1000}}, 256, 0, 0},
        {"two bins", {{0, 10}, {1, 10}}, 2, 0, 0},
        {"a count far below the bins", {{128, 4000000000u}}, 256, 1, 0},
        {"a count of 0 beside full bins", {{30, 1000}, {250, 1000}}, 256, 0xffffffffu, 0},
        {"a flash frame, clipped", {{255, 1000}}, 256, 0, 3},
    };
    // Reaches past the frame on all four sides, so it is cut to the full frame and region metering
    // takes part in each case.
    const exposure_window window{std::numeric_limits<int32_t>::min(), -5,
                                 std::numeric_limits<int32_t>::max(), 9000};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        metering m;
        m.frames.set_luma(0, c.luma, c.bins);
        if (c.claimed_count) {
            // Changed after set_luma, which fills in the histogram, so that the false counts are
            // the ones metering sees.
            kvo_histogram &h = m.frames.stats().histograms[0];
            h.luma_count = h.channels_count = h.sum_count =
                c.claimed_count == 0xffffffffu ? 0 : c.claimed_count;
        }
        m.frames.stats().set_flash(c.flash_status);
        m.in.mkn = m.frames.mkn();
        m.in.alternating = 1;
        m.in.applied_flicker_mode = 1;
        // Sets all feature bits, so the optional paths run on the bad statistics too.
        m.in.feature_mask = 0xffffffffu;
        m.in.window = &window;
        m.in.ev_shift = 0.5f;
        // Three frames in a row, because the later ones also work with the history and the base
        // that the earlier ones left in the state.
        for (int k = 0; k < 3; ++k) {
            const zo::ae_metering_output out = m.meter();
            ASSERT_EQ(out.metered, 1);
            const convergence_record &r = out.record;
            for (float v : {r.low_bound, r.high_bound, r.current_average, r.target_average})
                EXPECT_TRUE(std::isfinite(v));
            EXPECT_GE(r.target_average, 2 * grey);
            EXPECT_LE(r.target_average, 1.0f);
        }
    }
}

}  // namespace
