// Manual limits and times, and frame-time bounds turned into exposure budgets.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "ae/ae_exposure_limits.h"
#include "ae/ae_exposure_ratio_limits.h"
#include "tests/support/ae_builder.h"

namespace {

using namespace zo_test;

// Holds both the code and the records, since a call that reports result_bad_argument may still
// have filled the limits. Ten records are the most that set_manual_exposure_limits accepts.
struct run_result {
    result_code code;
    std::array<exposure_limits, 10> limits;
};

// Runs the call on records preset to the defaults, which is where untouched expectations such as
// 66, 66666 and 10000 come from. A null descriptor is passed with a count of 0, and the same step
// goes to each exposure. Here n must not exceed 10, the size of both arrays.
run_result run(uint32_t n, const int64_t *times, const ae_manual_limits *manual = nullptr,
               const sensor_descriptor *d = nullptr, const exposure_ratio_limits *ratio = nullptr,
               uint32_t step = 1) {
    run_result r{};
    r.limits.fill(default_exposure_limits());
    const uint32_t steps[10] = {step, step, step, step, step, step, step, step, step, step};
    r.code = set_manual_exposure_limits(nullptr, d ? 1 : 0, d, steps, manual, times, ratio, n,
                                        r.limits.data());
    return r;
}

// A manual time of 20000 replaces the default minimum of 66, pulls the maximum down from 66666 and
// lifts the first program time from 10000. Zero and negative times count as not given and leave
// the defaults.
TEST(AeManualExposureLimits, ManualTimePinsEveryTimeField) {
    struct Case {
        int64_t manual;
        uint32_t min_time, max_time, program_time;
    } cases[] = {
        {20000, 20000, 20000, 20000},
        {0, 66, 66666, 10000},  // none
        {-5, 66, 66666, 10000},
        // Longer than the fields hold: the longest they hold, not a wrapped
        // time; the upper frame bound still caps the longest exposure.
        {int64_t{1} << 40, std::numeric_limits<uint32_t>::max(), 66666, 66666},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.manual);
        // The result is kept in a named object because limits[0] returns a reference into it;
        // taken from a temporary, that reference would dangle. The address of the one time serves
        // as an array of one exposure.
        const run_result r = run(1, &c.manual);
        EXPECT_EQ(r.code, result_ok);
        const exposure_limits &l = r.limits[0];
        EXPECT_EQ(l.min_exposure_time, c.min_time);
        EXPECT_EQ(l.max_exposure_time, c.max_time);
        EXPECT_EQ(l.program_time_1, c.program_time);
    }
}

TEST(AeManualExposureLimits, ManualLimitsReplaceWhatTheyGive) {
    // The first four values are the shortest and longest exposure and the lower and upper frame
    // bound; a 0 leaves the default. The first program time of 10000 already lies within 1000 to
    // 20000 and stays, while the second is capped at 20000.
    const ae_manual_limits manual{1000, 20000, 40000, 50000, 0, 0};
    const run_result r = run(1, nullptr, &manual);
    const exposure_limits &l = r.limits[0];
    EXPECT_EQ(l.min_exposure_time, 1000u);
    EXPECT_EQ(l.max_exposure_time, 20000u);
    EXPECT_EQ(l.frame_budget, 40000u);
    EXPECT_EQ(l.frame_budget_max, 50000u);
    EXPECT_EQ(l.program_time_1, 10000u);
    EXPECT_EQ(l.program_time_2, 20000u);
    // An upper frame bound below the lower one is raised to it, and caps the
    // longest exposure.
    const ae_manual_limits crossed{0, 0, 30000, 20000, 0, 0};
    // The lower frame bound of 30000 wins over the upper one of 20000. The longest exposure then
    // falls from 66666 to 30000, and the second program time of 25000 fits below that and is kept.
    const run_result crossed_run = run(1, nullptr, &crossed);
    const exposure_limits &m = crossed_run.limits[0];
    EXPECT_EQ(m.frame_budget_max, 30000u);
    EXPECT_EQ(m.max_exposure_time, 30000u);
    EXPECT_EQ(m.program_time_2, 25000u);
}

TEST(AeManualExposureLimits, FrameBoundsBecomeExposureBudgets) {
    const sensor_descriptor d = exact_descriptor();  // 10 us lines, margin 4 lines
    // In the coarse case the net deduction is 39 us on both bounds: 33341 becomes 33302 and 66661
    // becomes 66622. That is a margin of 40 us less the one microsecond that a step above 1 gives
    // back.
    const sensor_descriptor coarse = line_step_descriptor();
    struct Case {
        const char *name;
        const sensor_descriptor *d;
        int64_t manual;
        uint32_t step;
        uint32_t budget, budget_max;
    } cases[] = {
        // 33333 us less 4 lines, 66666 us less 4 lines.
        {"exact", &d, 0, 1, 33293, 66626},
        // With a coarser step the budget is one microsecond longer.
        {"step 10", &d, 0, 10, 33294, 66627},
        // A manual time of 40000 and a 40 us margin: both frame fields are
        // raised to 40040 before they become budgets.
        {"manual time", &d, 40000, 1, 40000, 40000},
        // The lower bound realises 33331 on whole lines: it is taken a step
        // higher (33343 -> 33341) before the margin comes off; the upper
        // bound realises 66661 and is not.
        {"short lower bound", &coarse, 0, 10, 33302, 66622},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const run_result r = run(1, &c.manual, nullptr, c.d, nullptr, c.step);
        EXPECT_EQ(r.limits[0].frame_budget, c.budget);
        EXPECT_EQ(r.limits[0].frame_budget_max, c.budget_max);
        // The longest exposure must fit the upper budget too, or a time could be chosen that the
        // frame has no room for.
        EXPECT_LE(r.limits[0].max_exposure_time, c.budget_max);
    }
}

// Two manual times of 1000 and 20000 have a ratio of 20, above the limit of 16, so the short one
// is raised to 20000 / 16 = 1250 and the call reports result_bad_argument. A ratio of 10 passes.
// With a 0 there is no pair to compare, and that exposure keeps its default minimum. Three times
// are pinned as given even where the code is result_bad_argument.
TEST(AeManualExposureLimits, ManualTimesOfAPlanAreHeldToTheTimeRatioLimits) {
    exposure_ratio_limits ratio{};
    ratio.min_time_ratio = 1.0f;
    ratio.max_time_ratio = 16.0f;
    struct Case {
        std::vector<int64_t> times;
        result_code code;
        std::vector<uint32_t> pinned;  // min_exposure_time per exposure
    } cases[] = {
        {{1000, 20000}, result_bad_argument, {1250, 20000}},
        {{2000, 20000}, result_ok, {2000, 20000}},
        {{0, 20000}, result_ok, {66, 20000}},
        {{1000, 5000, 20000}, result_bad_argument, {1000, 5000, 20000}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.times.size());
        const run_result r =
            run(uint32_t(c.times.size()), c.times.data(), nullptr, nullptr, &ratio);
        // The code and the records are checked together, because the refusing code does not mean
        // that the limits were left alone.
        EXPECT_EQ(r.code, c.code);
        for (size_t i = 0; i < c.pinned.size(); ++i)
            EXPECT_EQ(r.limits[i].min_exposure_time, c.pinned[i]) << i;
    }
}

TEST(AeManualExposureLimits, RefusesWhatNoRunHolds) {
    // Ten records, so a count of 11 has to be refused before a write goes past the array. A count
    // of 0 is no error, but a missing destination is.
    exposure_limits limits[10]{};
    EXPECT_EQ(set_manual_exposure_limits(nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 1,
                                         nullptr),
              result_bad_argument);
    EXPECT_EQ(set_manual_exposure_limits(nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                         11, limits),
              result_bad_argument);
    EXPECT_EQ(set_manual_exposure_limits(nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                                         limits),
              result_ok);
}

// A line lasts its length in pixels divided by the clock in MHz, in microseconds, which here comes
// out endless, zero or not a number. The frame bounds then stay at 33333 and 66666, without the 40
// us margin that would give 33293 and 66626. The manual time is still applied.
TEST(AeManualExposureLimits, DescriptorsThatRealiseNoTimeCountAsNone) {
    sensor_descriptor zero_clock = exact_descriptor(), zero_line = exact_descriptor(),
                      nan_clock = exact_descriptor();
    zero_clock.pixel_clock_mhz = 0.0f;
    zero_line.line_length_pixels = 0;
    nan_clock.pixel_clock_mhz = NAN;
    for (const sensor_descriptor &d : {zero_clock, zero_line, nan_clock}) {
        const int64_t manual = 20000;
        const run_result r = run(1, &manual, nullptr, &d);
        EXPECT_EQ(r.limits[0].frame_budget, 33333u);
        EXPECT_EQ(r.limits[0].frame_budget_max, 66666u);
        EXPECT_EQ(r.limits[0].max_exposure_time, 20000u);
    }
}

// Each function moves its own time and takes the other as fixed. For 20000 and 1000 the long one
// becomes 1000 x 16 = 16000, or the short one 20000 / 16 = 1250. For 1500 and 1000 it is 1000 x 2
// = 2000, or 1500 / 2 = 750. If either time is 0 there is no ratio, and both functions return
// their time unchanged.
TEST(AeTimeRatioLimits, ShortAndLongTimesMoveIntoTheRatio) {
    exposure_ratio_limits ratio{};
    ratio.min_time_ratio = 2.0f;
    ratio.max_time_ratio = 16.0f;
    struct Case {
        int32_t long_time, short_time, limited_long, limited_short;
    } cases[] = {
        {20000, 1000, 16000, 1250},  // ratio 20 above 16
        {1500, 1000, 2000, 750},     // ratio 1.5 below 2
        {8000, 1000, 8000, 1000},    // inside
        {8000, 0, 8000, 0},          // no short time
        {0, 1000, 0, 1000},          // no long time
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.long_time);
        EXPECT_EQ(limit_long_te_by_exposure_ratio(c.long_time, c.short_time, &ratio),
                  c.limited_long);
        EXPECT_EQ(limit_short_te_by_exposure_ratio(c.long_time, c.short_time, &ratio),
                  c.limited_short);
    }
    // Without ratio limits the time comes back as it went in.
    EXPECT_EQ(limit_long_te_by_exposure_ratio(20000, 1000, nullptr), 20000);
}

// The block holds three pairs of a minimum and a maximum ratio, and the total is their product: 1
// x 2 x 3 = 6 and 10 x 10 x 10 = 1000. The minimum can only rise to its product and the maximum
// only fall to its own. An incoming maximum of 0 counts as unset and takes 1000. The zero minimum
// in the third case does not lower the 4, and the negative maximum in the last leaves the incoming
// one as it was.
TEST(AeTimeRatioLimits, TotalRatioNarrowedBySensorBlock) {
    struct Case {
        float block[6];
        float min_in, max_in, min_out, max_out;
    } cases[] = {
        {{1, 10, 2, 10, 3, 10}, 4.0f, 0.0f, 6.0f, 1000.0f},
        {{1, 10, 2, 10, 3, 10}, 8.0f, 500.0f, 8.0f, 500.0f},
        {{1, 10, 0, 10, 3, 10}, 4.0f, 2000.0f, 4.0f, 1000.0f},
        {{1, 10, 2, -1, 3, 10}, -1.0f, -1.0f, 6.0f, -1.0f},
    };
    for (const Case &c : cases) {
        // The function changes both limits in place, so it works on copies of the case's values.
        float lo = c.min_in, hi = c.max_in;
        set_total_exposure_ratio_sensor_limits(c.block, &lo, &hi);
        EXPECT_FLOAT_EQ(lo, c.min_out);
        EXPECT_FLOAT_EQ(hi, c.max_out);
    }
    float lo = 1.0f, hi = 2.0f;
    set_total_exposure_ratio_sensor_limits(nullptr, &lo, &hi);
    EXPECT_EQ(lo, 1.0f);
}

}  // namespace
