// Time and gains to sensor units: integration times, frame and line lengths,
// gain codes, and the exposure-time step.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "ae/ae_exposure_program.h"
#include "ae/ae_exposure_time_step.h"
#include "tests/support/ae_builder.h"
#include "tests/support/cmc_builder.h"

namespace {

using namespace zo_test;

// One exposure the way the run takes it: the limits narrowed for the sensor,
// the program, the clamping, the sensor step with the frame budgets as bounds.
struct quantised {
    exposure_parameters p;
    sensor_units u;
};

quantised run_single(uint32_t total, const cmc_sensor_timing *timing = nullptr) {
    const gain_table table;
    const sensor_descriptor d = exact_descriptor();
    exposure_limits l = default_exposure_limits();
    const uint32_t step = 1;
    EXPECT_EQ(set_manual_exposure_limits(timing, 1, &d, &step, nullptr, nullptr, nullptr, 1, &l),
              result_ok);
    set_manual_gain_limits(100, table.get(), 0, nullptr, nullptr, nullptr, 1, 0, &d, &l);
    set_sensor_exposure_limits(nullptr, nullptr, timing, 1, &d, &step, table.get(), 1, &l);
    quantised q{unit_exposure(), {}};
    calculate_distribution(&l, total, &q.p);
    limit_and_redistribute_mode(&l, &q.p, 0);
    update_total_target_exposure(nullptr, &q.p);
    limit_and_redistribute_sensor(timing, &d, table.get(), step, l.frame_budget, l.frame_budget_max,
                                  0, 0, &q.p, &q.u, 0);
    update_total_target_exposure(nullptr, &q.p);
    return q;
}

TEST(AeSensorQuantisation, DefaultLimitsTotalsTableInSensorUnits) {
    struct Case {
        uint32_t total;
        uint32_t time;
        float analog, digital;
        uint16_t analog_code, digital_code;
        uint16_t coarse, fine;
    } cases[] = {
        {5000, 5000, 1.0f, 1.0f, 0, 256, 500, 0},
        {15000, 10000, 1.5f, 1.0f, 8, 256, 1000, 0},
        {30000, 15000, 2.0f, 1.0f, 16, 256, 1500, 0},
        // 2.4 has no code: 2.375 (code 22), the time lengthened to keep the total.
        {60000, 25263, 2.375f, 1.0f, 22, 256, 2526, 300},
        {200000, 50000, 4.0f, 1.0f, 48, 256, 5000, 0},
        // Past the longest exposure: the longest the frame budget admits.
        {10000000, 66626, 16.0f, 4.0f, 240, 1024, 6662, 600},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.total);
        const quantised q = run_single(c.total);
        EXPECT_EQ(q.p.exposure_time, c.time);
        EXPECT_FLOAT_EQ(q.p.stages[0].gain, c.analog);
        EXPECT_FLOAT_EQ(q.p.stages[1].gain, c.digital);
        EXPECT_EQ(q.u.stage_codes[0], c.analog_code);
        EXPECT_EQ(q.u.stage_codes[1], c.digital_code);
        EXPECT_EQ(q.u.coarse_integration, c.coarse);
        EXPECT_EQ(q.u.fine_integration, c.fine);
        EXPECT_EQ(q.u.line_length, 1000u);
        // The frame is at least the shortest frame and never shorter than the
        // integration plus its margin.
        EXPECT_GE(q.u.frame_length, q.u.coarse_integration + 4u);
        EXPECT_GE(q.u.frame_length, 3333u);
    }
}

// The combined sensor step converts its upper bound once for both of its
// steps: it must realise what the gain step and then the time step give.
TEST(AeSensorQuantisation, CombinedStepMatchesTheGainAndTimeStepsInTurn) {
    const gain_table table;
    const sensor_descriptor d = exact_descriptor();
    cmc_sensor_timing timing{};
    timing.max_frame_length_lines = 4000;
    const cmc_sensor_timing *timings[] = {nullptr, &timing};
    const uint32_t uppers[] = {0, 999, 15000, 66666, 400000, UINT32_MAX};
    for (const cmc_sensor_timing *t : timings) {
        for (const uint32_t upper : uppers) {
            for (uint32_t total = 1000; total < 40000000; total = total * 3 + 7) {
                for (const uint8_t time_locked : {uint8_t{0}, uint8_t{1}}) {
                    SCOPED_TRACE(testing::Message() << total << " " << upper << " "
                                                    << (t != nullptr) << " " << int(time_locked));
                    exposure_parameters p = unit_exposure();
                    p.exposure_time = std::min<uint32_t>(total / 2, 300000);
                    p.stages[0].gain = 1.7f;
                    p.stages[1].gain = 1.3f;
                    p.total_target_exposure = total;
                    exposure_parameters a = p, b = p;
                    sensor_units ua{}, ub{};
                    limit_and_redistribute_sensor(t, &d, table.get(), 3, 100, upper, 0, time_locked,
                                                  &a, &ua, 0);
                    limit_and_redistribute_sensor_gains(table.get(), 0, time_locked, &b, &ub, 0,
                                                        upper, t, &d);
                    limit_and_redistribute_sensor_exposure_time(t, &d, table.get(), 3, 100, upper,
                                                                0, time_locked, &b, &ub);
                    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
                    EXPECT_EQ(std::memcmp(&ua, &ub, sizeof ua), 0);
                }
            }
        }
    }
}

TEST(AeSensorQuantisation, TimeRoundsUpALineOnlyWhenMostOfAStepIsLost) {
    // Fine times of 1 to 3 us past each 10 us line: 14 us is realised as 13.
    sensor_descriptor d = line_step_descriptor();
    d.fine_integration_margin = 700;
    struct Case {
        uint32_t time;
        uint8_t time_locked;
        uint16_t coarse;
        uint32_t realised;
    } cases[] = {
        // On the first line 0.95 of the step plus 0.5 us may be lost ...
        {14, 0, 1, 13},
        {15, 0, 2, 23},
        // ... on the fifth 0.75 of it ...
        {54, 0, 5, 53},
        // ... and from the tenth half of it.
        {105, 0, 11, 113},
        {105, 1, 10, 103},  // a locked time is never rounded up
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.time);
        exposure_parameters p = unit_exposure();
        p.exposure_time = c.time;
        sensor_units u{};
        limit_and_redistribute_sensor_exposure_time(nullptr, &d, nullptr, 1, 0, 100000, 0,
                                                    c.time_locked, &p, &u);
        EXPECT_EQ(u.coarse_integration, c.coarse);
        EXPECT_EQ(p.exposure_time, c.realised);
    }
}

TEST(AeSensorQuantisation, LongExposuresGrowTheLineWithinSixteenBits) {
    const sensor_descriptor d = exact_descriptor();
    struct Case {
        const char *name;
        cmc_sensor_timing timing;
        uint32_t time;
        uint16_t line_length;
    } cases[] = {
        // 1000 lines at most (996 with the margin) reach 9969 us: the
        // 9003100 pixels missing from 100000 us spread over 1000 lines.
        {"grown", {1000, 20000}, 100000, 1000 + 9003 + 1},
        {"capped by the longest line", {1000, 1500}, 500000, 1500},
        // The longest line beyond 16 bits: the line saturates, never wraps.
        {"saturated", {1000, 1000000}, 4000000000u, 65535},
        // 0 = no frame limit: nothing divides by it and the line stays.
        {"no frame limit", {0, 4000}, 100000, 1000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        exposure_parameters p = unit_exposure();
        p.exposure_time = c.time;
        sensor_units u{};
        limit_and_redistribute_sensor_exposure_time(&c.timing, &d, nullptr, 1, 0, UINT32_MAX, 0, 1,
                                                    &p, &u);
        EXPECT_EQ(u.line_length, c.line_length);
        EXPECT_LE(u.coarse_integration, 65535u);
    }
}

TEST(AeSensorQuantisation, LockedGainsPassTheirErrorOn) {
    const gain_table table;
    exposure_parameters p = unit_exposure();
    p.exposure_time = 10000;
    p.stages[0].gain = 2.4f;  // nearest code 2.375
    update_total_target_exposure(nullptr, &p);
    sensor_units u{};
    limit_and_redistribute_sensor_gains(table.get(), 1, 1, &p, &u, 0, 66666, nullptr, nullptr);
    EXPECT_FLOAT_EQ(p.stages[0].gain, 2.375f);
    EXPECT_FLOAT_EQ(p.stages[1].gain, 259.0f / 256.0f);  // 2.4 / 2.375 quantised
    EXPECT_EQ(u.stage_codes[0], 22);
    EXPECT_EQ(u.stage_codes[1], 259);
    EXPECT_EQ(p.exposure_time, 10000u);
}

TEST(AeSensorQuantisation, SingleGainTowardTheTarget) {
    const gain_table table;
    struct Case {
        const char *name;
        uint32_t stage;
        float gain;
        uint8_t keep_nearest;
        uint32_t target;
        float expected;
    } cases[] = {
        {"nearest", 0, 2.4f, 0, 23750, 2.375f},
        {"up where the nearest falls short", 0, 2.4f, 0, 24400, 2.4375f},
        {"down where the nearest overshoots", 0, 2.4f, 0, 23000, 2.3125f},
        {"keep nearest", 0, 2.4f, 1, 24400, 2.375f},
        {"last stage takes its nearest", 1, 1.011f, 0, 100000, 259.0f / 256.0f},
        {"stage outside the table", 3, 1.0f, 0, 100000, 1.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        exposure_parameters p = unit_exposure();
        p.exposure_time = 10000;
        if (c.stage < 4) p.stages[c.stage].gain = c.gain;
        sensor_units u{};
        EXPECT_FLOAT_EQ(convert_single_gain(table.get(), c.stage, &p, c.keep_nearest, c.target, &u),
                        c.expected);
    }
    exposure_parameters p = unit_exposure();
    EXPECT_EQ(convert_single_gain(table.get(), 99, &p, 0, 1, nullptr), 1.0f);
}

TEST(AeSensorQuantisation, HostileRecordsAreRefused) {
    const gain_table five(
        {cmc_builder::ratio_stage(0, 256, 256, 1024), cmc_builder::ratio_stage(1, 256, 256, 1024),
         cmc_builder::ratio_stage(1, 256, 256, 1024), cmc_builder::ratio_stage(1, 256, 256, 1024),
         cmc_builder::ratio_stage(1, 256, 256, 1024)});
    sensor_descriptor zero_clock = exact_descriptor(), zero_line = exact_descriptor();
    zero_clock.pixel_clock_mhz = 0.0f;
    zero_line.line_length_pixels = 0;
    const cmc_sensor_timing zero_timing{0, 0};
    for (const sensor_descriptor *d : {&zero_clock, &zero_line}) {
        exposure_parameters p = unit_exposure();
        p.exposure_time = 20000;
        p.stages[0].gain = NAN;
        p.total_target_exposure = 40000;
        sensor_units u{};
        u.line_length = 7;
        limit_and_redistribute_sensor(&zero_timing, d, five.get(), 0, 0, 0, 0, 0, &p, &u, 0);
        EXPECT_EQ(p.exposure_time, 20000u);
        EXPECT_EQ(u.line_length, 7u);
    }
    // Gains that are no number against a real table: codes inside the table.
    const gain_table table;
    exposure_parameters p = unit_exposure();
    p.exposure_time = 20000;
    p.stages[0].gain = NAN;
    p.stages[1].gain = INFINITY;
    p.total_target_exposure = 40000;
    sensor_units u{};
    const sensor_descriptor d = exact_descriptor();
    limit_and_redistribute_sensor(&zero_timing, &d, table.get(), 1, 0, 66666, 0, 0, &p, &u, 0);
    EXPECT_LE(u.stage_codes[0], 240);
    EXPECT_LE(u.stage_codes[1], 1024);
    EXPECT_TRUE(std::isfinite(p.stages[0].gain));
}

TEST(AeExposureTimeStep, StepOfTheShortestIntegration) {
    sensor_descriptor slow = exact_descriptor();
    slow.pixel_clock_mhz = 0.25f;  // 4 us per pixel
    sensor_descriptor zero_clock = exact_descriptor(), zero_line = exact_descriptor();
    zero_clock.pixel_clock_mhz = 0.0f;
    zero_line.line_length_pixels = 0;
    sensor_descriptor margin_past_line = exact_descriptor();
    margin_past_line.fine_integration_margin = 2000;  // the fine time cannot grow
    const sensor_descriptor exact = exact_descriptor(), lines = line_step_descriptor();
    struct Case {
        const char *name;
        const sensor_descriptor *d;
        uint32_t step;
    } cases[] = {
        {"one pixel too short to tell", &exact, 1},
        {"one pixel of 4 us", &slow, 4},
        {"fine fixed: one line", &lines, 10},
        {"margin past the line: one line", &margin_past_line, 10},
        {"no descriptor", nullptr, 1},
        {"zero clock", &zero_clock, 1},
        {"zero line length", &zero_line, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zo::calculate_exposure_time_step(c.d), c.step);
    }
}

}  // namespace
