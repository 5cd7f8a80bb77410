// Manual gains, manual ISO and ISO bounds on the stages, and the stage ranges
// quantised to the sensor's codes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "ae/ae_exposure_limits.h"
#include "ae/ae_exposure_program.h"
#include "tests/support/ae_builder.h"
#include "tests/support/cmc_builder.h"

namespace {

using namespace zo_test;

// Expected gain range of one stage. The tables below fill it by position, so the minimum has to
// stay the first member.
struct stage_expectation {
    float min, max;
};

// Both leading stages stop at 4, so a gain of 8 cannot fit in the first one and has to be split as
// 4 x 2 when overflow is allowed.
exposure_limits four_by_four() {
    exposure_limits l = default_exposure_limits();
    l.stages[0] = {1.0f, 4.0f};
    l.stages[1] = {1.0f, 4.0f};
    return l;
}

// Compares as many stages as the list holds, counted from stage 0; a shorter list leaves the later
// stages unchecked. The list must not be longer than the record's four stages.
void expect_stages(const exposure_limits &l, const std::vector<stage_expectation> &stages) {
    for (size_t k = 0; k < stages.size(); ++k) {
        EXPECT_FLOAT_EQ(l.stages[k].gain_min, stages[k].min) << "stage " << k;
        EXPECT_FLOAT_EQ(l.stages[k].gain_max, stages[k].max) << "stage " << k;
    }
}

// Pins a gain by setting a stage's minimum and maximum to the same value, starting at the analog
// stage. The ISO goes through the same path as a ratio to the base ISO: 400 over 100 pins the
// first stage at 4.
TEST(AeManualGainLimits, ManualGainAndIsoOnTheStages) {
    const gain_table table;
    const sensor_descriptor d = exact_descriptor();
    struct Case {
        const char *name;
        exposure_limits limits;
        float gain;
        // Zero means not set, for the ISO as for the gain: the pointers passed below are never
        // null, so the value itself has to say that nothing was asked for.
        int16_t iso;
        // Index of the stage that receives the gain. With 1, stage 0 keeps its range of 1 to 16
        // and stage 1 is pinned.
        int32_t analog;
        // The two flags interact: a gain of 8 over a stage maximum of 4 becomes 4 x 2 with
        // overflow alone, but stays whole at 8 in the first stage once descriptors are present,
        // even though that exceeds the stage's own maximum.
        bool overflow, descriptors;
        std::vector<stage_expectation> stages;
    } cases[] = {
        {"manual gain",
         default_exposure_limits(),
         2.5f,
         0,
         0,
         false,
         false,
         {{2.5f, 2.5f}, {1, 1}, {1, 1}, {1, 1}}},
        {"overflow into the next stage",
         four_by_four(),
         8.0f,
         0,
         0,
         true,
         false,
         {{4, 4}, {2, 2}, {1, 1}, {1, 1}}},
        {"overflow ignored with descriptors",
         four_by_four(),
         8.0f,
         0,
         0,
         true,
         true,
         {{8, 8}, {1, 1}, {1, 1}, {1, 1}}},
        {"stages before the analog one stay",
         default_exposure_limits(),
         3.0f,
         0,
         1,
         false,
         false,
         {{1, 16}, {3, 3}, {1, 1}, {1, 1}}},
        {"ISO with descriptors",
         default_exposure_limits(),
         0.0f,
         400,
         0,
         false,
         true,
         {{4, 4}, {1, 1}, {1, 1}, {1, 1}}},
        {"ISO without descriptors is none",
         default_exposure_limits(),
         0.0f,
         400,
         0,
         false,
         false,
         {{1, 16}, {1, 4}, {1, 1}, {1, 1}}},
        {"gain not a number is none",
         default_exposure_limits(),
         NAN,
         0,
         0,
         false,
         false,
         {{1, 16}, {1, 4}, {1, 1}, {1, 1}}},
        {"analog stage outside the table stops",
         default_exposure_limits(),
         2.0f,
         0,
         2,
         false,
         false,
         {{1, 16}, {1, 4}, {1, 1}, {1, 1}}},
    };
    // The reference is not const because the call rewrites the case's own limits in place, and
    // those are then compared.
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        set_manual_gain_limits(100, table.get(), c.analog, nullptr, &c.iso, &c.gain, 1, c.overflow,
                               c.descriptors ? &d : nullptr, &c.limits);
        expect_stages(c.limits, c.stages);
        // Pinning a stage can lift its minimum above the program's gains, as a gain of 8 does.
        // They must follow it up and stay in ascending order.
        EXPECT_GE(c.limits.program_gain_1, c.limits.stages[0].gain_min);
        EXPECT_GE(c.limits.program_gain_2, c.limits.program_gain_1);
    }
}

// The analog stage last of four: the overflow has no stage after it, and
// nothing past the fourth stage is written.
TEST(AeManualGainLimits, OverflowFromTheLastStageStaysInsideTheRecord) {
    const gain_table table({cmc_builder::ratio_stage(cmc_gain_stage_digital, 256, 256, 1024),
                            cmc_builder::ratio_stage(cmc_gain_stage_digital, 256, 256, 1024),
                            cmc_builder::ratio_stage(cmc_gain_stage_digital, 256, 256, 1024),
                            cmc_builder::ratio_stage(cmc_gain_stage_analog, 256, 256, 1024)});
    // The words behind the record are sentinels: a write running past the end of the limits
    // changes one of the sevens.
    struct guarded {
        exposure_limits limits;
        uint32_t after[4];
    } g{default_exposure_limits(), {7, 7, 7, 7}};
    // Opened to 4 so that a gain of 8 leaves a factor of 2 over. With no later stage to take it,
    // the last stage holds the full 8, while the three stages before it keep their ranges.
    g.limits.stages[3] = {1.0f, 4.0f};
    const float gain = 8.0f;
    set_manual_gain_limits(100, table.get(), 3, nullptr, nullptr, &gain, 1, 1, nullptr, &g.limits);
    expect_stages(g.limits, {{1, 16}, {1, 4}, {1, 1}, {8, 8}});
    for (uint32_t v : g.after) EXPECT_EQ(v, 7u);
}

// A bound is divided by the base ISO and spread from the first stage on. A minimum of 3200 is a
// gain of 32: 16 fills stage 0 and the remaining 2 raises the minimum of stage 1. A maximum of 800
// is 8, which stage 0 covers alone, so stage 1 is held at 1. A bound of 0 is no bound.
TEST(AeManualGainLimits, IsoBoundsSpreadOverTheStages) {
    const gain_table table;
    struct Case {
        const char *name;
        int32_t min_iso, max_iso;
        uint16_t base_iso;
        std::vector<stage_expectation> stages;
    } cases[] = {
        {"minimum 1600", 1600, 0, 100, {{16, 16}, {1, 4}, {1, 1}, {1, 1}}},
        {"minimum 3200", 3200, 0, 100, {{16, 16}, {2, 4}, {1, 1}, {1, 1}}},
        {"maximum 3200", 0, 3200, 100, {{1, 16}, {1, 2}, {1, 1}, {1, 1}}},
        {"maximum 800", 0, 800, 100, {{1, 8}, {1, 1}, {1, 1}, {1, 1}}},
        {"base ISO 0 reads as 100", 0, 800, 0, {{1, 8}, {1, 1}, {1, 1}, {1, 1}}},
        // A maximum below a raised minimum: the maximum wins, so every stage
        // keeps a gain that fits both of its bounds.
        {"crossed bounds", 1600, 200, 100, {{2, 2}, {1, 1}, {1, 1}, {1, 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        exposure_limits l = default_exposure_limits();
        const ae_manual_limits manual{0, 0, 0, 0, c.min_iso, c.max_iso};
        set_manual_gain_limits(c.base_iso, table.get(), 0, &manual, nullptr, nullptr, 1, 0, nullptr,
                               &l);
        expect_stages(l, c.stages);
    }
}

// The case that used to hang: crossed ISO bounds, then the clamping of a
// distribution into them. It returns with a gain inside the settled range.
TEST(AeManualGainLimits, CrossedIsoBoundsStillDistribute) {
    const gain_table table;
    exposure_limits l = default_exposure_limits();
    const ae_manual_limits manual{0, 0, 0, 0, 1600, 200};
    set_manual_gain_limits(100, table.get(), 0, &manual, nullptr, nullptr, 1, 0, nullptr, &l);
    // The bounds settle at 200 / 100 = 2, so the gain cannot absorb any change of the total and
    // the time has to. 40000 needs 20000 us, which fits; 400000 would need 200000 us and must end
    // at the time limit instead of being redistributed without end.
    for (uint32_t total : {1000u, 40000u, 400000u, 40000000u}) {
        SCOPED_TRACE(total);
        exposure_parameters p = unit_exposure();
        calculate_distribution(&l, total, &p);
        limit_and_redistribute_mode(&l, &p, 0);
        EXPECT_FLOAT_EQ(p.stages[0].gain * p.stages[1].gain, 2.0f);
        EXPECT_GE(p.exposure_time, l.min_exposure_time);
        EXPECT_LE(p.exposure_time, l.max_exposure_time);
    }
}

// Four shapes of unusable table: one stage more than the limits can hold, a count with a null
// array, an array with a count of zero, and a null table.
TEST(AeManualGainLimits, TablesThatAreNoTableChangeNothing) {
    const gain_table five(
        {cmc_builder::ratio_stage(0, 256, 256, 1024), cmc_builder::ratio_stage(1, 256, 256, 1024),
         cmc_builder::ratio_stage(1, 256, 256, 1024), cmc_builder::ratio_stage(1, 256, 256, 1024),
         cmc_builder::ratio_stage(1, 256, 256, 1024)});
    const cmc_gain_stages no_descriptors{2, nullptr};
    // Borrows the array of the five-stage table, which therefore has to outlive it.
    const cmc_gain_stages no_stages{0, five.get()->stages};
    const float gain = 2.0f;
    // The cast gives the null entry the same pointer type as the others; a bare nullptr would stop
    // the type of the braced list from being deduced.
    for (const cmc_gain_stages *t :
         {five.get(), &no_descriptors, &no_stages, static_cast<const cmc_gain_stages *>(nullptr)}) {
        exposure_limits l = default_exposure_limits();
        // The gain of 2 makes the check meaningful: an accepted table would pin stage 0 at 2, so
        // unchanged ranges show that the table was refused.
        set_manual_gain_limits(100, t, 0, nullptr, nullptr, &gain, 1, 0, nullptr, &l);
        expect_stages(l, {{1, 16}, {1, 4}, {1, 1}, {1, 1}});
    }
}

TEST(AeSensorExposureLimits, RangesBecomeWhatTheSensorRealises) {
    const gain_table table;
    const sensor_descriptor d = line_step_descriptor();  // times 10 c + 1 us
    const uint32_t step = 10;
    exposure_limits l = default_exposure_limits();
    // Both ends lie between two gain codes, so each has to move, and the direction of the rounding
    // shows.
    l.stages[0] = {1.03f, 15.97f};
    set_sensor_exposure_limits(nullptr, nullptr, nullptr, 1, &d, &step, table.get(), 1, &l);
    EXPECT_EQ(l.max_exposure_time, 66662u);  // 66661 realised, one more for the step
    EXPECT_EQ(l.min_exposure_time, 72u);     // 61 falls short: 76 asked, 71 realised
    // 10000 is not a time this sensor realises (its neighbours are 9991 and 10001), so the program
    // time is not rounded to a code as the two limits are.
    EXPECT_EQ(l.program_time_1, 10000u);
    // The maximum takes its nearest code, the minimum the code at or above it.
    EXPECT_FLOAT_EQ(l.stages[0].gain_max, 16.0f);
    // Codes lie a sixteenth apart here, and 1.03 is 0.48 of a step above unity. The nearest code
    // would give 1.0, below the limit asked for, so the next one up is taken.
    EXPECT_FLOAT_EQ(l.stages[0].gain_min, 1.0625f);
    EXPECT_FLOAT_EQ(l.stages[1].gain_min, 1.0f);
    EXPECT_FLOAT_EQ(l.stages[1].gain_max, 4.0f);
}

// The tuning's set has a second stage of 1 to 4; a sensor of one stage
// reaches only its own, with or without a manual gain.
TEST(AeSensorExposureLimits, AStageTheSensorLacksHoldsUnity) {
    const gain_table table({cmc_builder::ratio_stage(cmc_gain_stage_analog, 256, 256, 2048)});
    const sensor_descriptor d = exact_descriptor();
    // No manual gain, one within the sensor's reach, and one above its maximum of 8. The excess of
    // 12 over 8 must not turn up in a stage the sensor does not have.
    for (const float gain : {0.0f, 2.0f, 12.0f}) {
        SCOPED_TRACE(gain);
        exposure_limits l = default_exposure_limits();
        // The order matters: the manual gain is pinned first, and the sensor's pass then works on
        // the pinned ranges.
        set_manual_gain_limits(100, table.get(), 0, nullptr, nullptr, &gain, 1, 0, &d, &l);
        set_sensor_exposure_limits(&gain, nullptr, nullptr, 1, &d, nullptr, table.get(), 1, &l);
        for (uint32_t k = 1; k < 4; ++k) {
            EXPECT_FLOAT_EQ(l.stages[k].gain_min, 1.0f) << "stage " << k;
            EXPECT_FLOAT_EQ(l.stages[k].gain_max, 1.0f) << "stage " << k;
        }
        // Had the second stage kept its range up to 4, the total could reach 32.
        EXPECT_LE(get_maximum_total_gain(&l), 8.0f);
    }
}

TEST(AeSensorExposureLimits, ManualGainErrorMovesIntoTheNextStage) {
    const gain_table table;
    const sensor_descriptor d = exact_descriptor();
    exposure_limits l = default_exposure_limits();
    const float gain = 2.4f;
    set_manual_gain_limits(100, table.get(), 0, nullptr, nullptr, &gain, 1, 0, &d, &l);
    set_sensor_exposure_limits(&gain, nullptr, nullptr, 1, &d, nullptr, table.get(), 1, &l);
    EXPECT_FLOAT_EQ(l.stages[0].gain_max, 2.375f);  // code 22
    // 2.4 / 2.375 = 1.0105 in the digital stage: code 259 of 256.
    EXPECT_FLOAT_EQ(l.stages[1].gain_min, 259.0f / 256.0f);
    EXPECT_FLOAT_EQ(l.stages[1].gain_max, 259.0f / 256.0f);
    // 2.375 x 259 / 256 is about 2.403. Without the correction in the second stage the product
    // would miss 2.4 by 0.025 and fail this tolerance.
    EXPECT_NEAR(get_maximum_total_gain(&l), 2.4f, 0.01f);
}

TEST(AeSensorExposureLimits, SteppedSecondStageRefinesTheProduct) {
    // Analog in whole steps, a stepped digital stage in steps of 0.3.
    cmc_builder b;
    b.set_gain_stages({cmc_builder::linear_stage(cmc_gain_stage_analog, 1.0f, 1.0f, 0, 15),
                       cmc_builder::linear_stage(cmc_gain_stage_digital, 1.0f, 0.3f, 0, 0)});
    // Addresses the second stage by index, so the stages have to be set first.
    b.set_stage_steps(1, {1.0f, 1.3f, 1.6f, 1.9f});
    const sensor_descriptor d = exact_descriptor();
    exposure_limits l = default_exposure_limits();
    const float gain = 5.2f;
    const cmc_gain_stages *table = b.data()->gain_stages;
    set_manual_gain_limits(100, table, 0, nullptr, nullptr, &gain, 1, 0, &d, &l);
    set_sensor_exposure_limits(&gain, nullptr, nullptr, 1, &d, nullptr, table, 1, &l);
    // Independently: 5 x 1.0 (the 1.04 left for the second stage rounds to
    // 1.0). Refined: 4 x 1.3 = 5.2 exactly.
    EXPECT_FLOAT_EQ(l.stages[0].gain_max, 4.0f);
    EXPECT_FLOAT_EQ(l.stages[1].gain_max, 1.3f);
    // The refinement moves both ends together, so the manual gain stays a single value and does
    // not become a range.
    EXPECT_FLOAT_EQ(l.stages[0].gain_min, l.stages[0].gain_max);
}

// A bad value spoils only its own part: with a pixel clock of zero the times keep their defaults,
// while the gain range that is not finite still collapses to unity in the same call.
TEST(AeSensorExposureLimits, HostileRecordsAreClampedOrLeftAlone) {
    const gain_table table;
    sensor_descriptor zero_clock = exact_descriptor();
    zero_clock.pixel_clock_mhz = 0.0f;
    exposure_limits l = default_exposure_limits();
    l.stages[0] = {NAN, INFINITY};
    set_sensor_exposure_limits(nullptr, nullptr, nullptr, 1, &zero_clock, nullptr, table.get(), 1,
                               &l);
    EXPECT_EQ(l.max_exposure_time, 66666u);  // no time realised: left alone
    EXPECT_EQ(l.min_exposure_time, 66u);
    EXPECT_FLOAT_EQ(l.stages[0].gain_min, 1.0f);
    EXPECT_FLOAT_EQ(l.stages[0].gain_max, 1.0f);
    // Without descriptors nothing happens at all.
    exposure_limits m = default_exposure_limits();
    set_sensor_exposure_limits(nullptr, nullptr, nullptr, 0, nullptr, nullptr, table.get(), 1, &m);
    EXPECT_EQ(m.max_exposure_time, 66666u);
}

}  // namespace
