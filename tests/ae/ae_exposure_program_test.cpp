// The exposure program, the clamping into the limits and the spread over the
// stages, and the total a time and its gains realise.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ae/ae_exposure_limits.h"
#include "ae/ae_exposure_program.h"
#include "tests/support/ae_builder.h"

namespace {

using namespace zo_test;

// Checks how a total exposure becomes a time and per-stage gains, and how those are read back as a
// total. calculate_distribution picks a time and puts the whole gain into stage 0;
// limit_and_redistribute_mode then brings both inside the limits and spreads the gain over the
// stages. The tables work on the product of time and gain, which stays constant unless a lock or a
// limit prevents it. Each test starts from unit_exposure records, which the calls modify in place,
// so a second call in a test sees the first one's result.
struct distribution {
    uint32_t time;
    float stage_0, stage_1;
};

// The order matters: the first call leaves a single gain in stage 0, which may exceed that stage's
// own maximum, and the second splits it. A total of 10000000 gives 66666 at 64 after the first
// call and 16 x 4 after the second.
distribution distribute(const exposure_limits &l, uint32_t total) {
    exposure_parameters p = unit_exposure();
    calculate_distribution(&l, total, &p);
    limit_and_redistribute_mode(&l, &p, 0);
    return {p.exposure_time, p.stages[0].gain, p.stages[1].gain};
}

TEST(AeExposureProgram, DefaultLimitsTotalsTable) {
    struct Case {
        uint32_t total;
        uint32_t time;
        float program_gain;  // calculate_distribution's single gain
        float stage_0, stage_1;
    } cases[] = {
        {5000, 5000, 1.0f, 1.0f, 1.0f},    {15000, 10000, 1.5f, 1.5f, 1.0f},
        {30000, 15000, 2.0f, 2.0f, 1.0f},  {60000, 25000, 2.4f, 2.4f, 1.0f},
        {200000, 50000, 4.0f, 4.0f, 1.0f}, {10000000, 66666, 64.0f, 16.0f, 4.0f},
        {0, 0, 1.0f, 66.0f / 66.0f, 1.0f},  // clamped to the shortest time below
    };
    const exposure_limits l = default_exposure_limits();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.total);
        exposure_parameters p = unit_exposure();
        calculate_distribution(&l, c.total, &p);
        EXPECT_EQ(p.exposure_time, c.time);
        EXPECT_FLOAT_EQ(p.stages[0].gain, c.program_gain);
        // The record keeps the total asked for, not the one reached: for 10000000 the limits allow
        // only 66666 x 64 = 4266624.
        EXPECT_EQ(p.total_target_exposure, c.total);
        // The zero row checks the program alone, where the time is still 0 because no limits have
        // been applied to it; its stage columns are not compared.
        if (c.total == 0) continue;
        const distribution d = distribute(l, c.total);
        EXPECT_EQ(d.time, c.time);
        EXPECT_FLOAT_EQ(d.stage_0, c.stage_0);
        EXPECT_FLOAT_EQ(d.stage_1, c.stage_1);
    }
}

// The product of time and gain is carried over to whichever side has room. 33 at 4.0 is a total of
// 132, so raising the time to 66 halves the gain to 2.0. 20000 at 128 needs more than the largest
// gain of 16 x 4 = 64, so the time doubles to 40000. With the time locked, or both sides at their
// maximum, the total falls short instead.
TEST(AeExposureProgram, ClampingKeepsTheTotalWhereTheOtherSideHasRoom) {
    struct Case {
        const char *name;
        uint32_t time;
        float gain;
        bool time_locked;
        uint32_t expected_time;
        float stage_0, stage_1;
    } cases[] = {
        {"gain spread over two stages", 20000, 20.0f, false, 20000, 16.0f, 1.25f},
        {"too short: time up, gain down", 33, 4.0f, false, 66, 2.0f, 1.0f},
        {"too long: time down, gain up", 133332, 2.0f, false, 66666, 4.0f, 1.0f},
        {"gain below the minimum shortens the time", 20000, 0.5f, false, 10000, 1.0f, 1.0f},
        // A locked time keeps its time; its total rises to the minimum gain.
        {"locked time, gain below the minimum", 20000, 0.5f, true, 20000, 1.0f, 1.0f},
        {"gain above the maximum lengthens the time", 20000, 128.0f, false, 40000, 16.0f, 4.0f},
        {"locked time, gain above the maximum", 20000, 128.0f, true, 20000, 16.0f, 4.0f},
        {"beyond both maxima", 60000, 128.0f, false, 66666, 16.0f, 4.0f},
    };
    const exposure_limits l = default_exposure_limits();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        exposure_parameters p = unit_exposure();
        p.exposure_time = c.time;
        p.stages[0].gain = c.gain;
        limit_and_redistribute_mode(&l, &p, c.time_locked);
        EXPECT_EQ(p.exposure_time, c.expected_time);
        EXPECT_FLOAT_EQ(p.stages[0].gain, c.stage_0);
        EXPECT_FLOAT_EQ(p.stages[1].gain, c.stage_1);
    }
}

TEST(AeExposureProgram, CrossedOrBrokenLimitsReturnPromptlyWithASoundResult) {
    struct Case {
        const char *name;
        exposure_limits limits;
        uint32_t time;
        float gain;
        uint32_t expected_time;
        float expected_gain;  // total over all stages
    };
    exposure_limits crossed_gains = default_exposure_limits();
    // With stage 1 fixed at 1, the maximum of 2 decides the whole gain: 20000 x 5 = 100000 becomes
    // 50000 at 2.
    crossed_gains.stages[0] = {8.0f, 2.0f};  // a minimum raised past a lowered maximum
    crossed_gains.stages[1] = {1.0f, 1.0f};
    exposure_limits crossed_times = default_exposure_limits();
    // The total of 20000 x 2 = 40000 is kept by the gain: 1000 x 40.
    crossed_times.min_exposure_time = 50000;
    crossed_times.max_exposure_time = 1000;
    exposure_limits broken_gains = default_exposure_limits();
    // The expected total gain is 1, so the time alone carries the 40000.
    broken_gains.stages[0] = {NAN, -4.0f};
    broken_gains.stages[1] = {0.0f, INFINITY};
    exposure_limits zero_times = default_exposure_limits();
    // A time of 0 makes the total 0 whatever the gain, so there is nothing to move over and the
    // gain of 2 stays.
    zero_times.min_exposure_time = zero_times.max_exposure_time = 0;
    const Case cases[] = {
        {"crossed gains", crossed_gains, 20000, 5.0f, 50000, 2.0f},
        {"crossed gains, gain low", crossed_gains, 20000, 1.0f, 10000, 2.0f},
        {"crossed times: the maximum wins", crossed_times, 20000, 2.0f, 1000, 40.0f},
        {"gains that are no number or not positive", broken_gains, 20000, 2.0f, 40000, 1.0f},
        {"zero times", zero_times, 20000, 2.0f, 0, 2.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        exposure_parameters p = unit_exposure();
        p.exposure_time = c.time;
        p.stages[0].gain = c.gain;
        limit_and_redistribute_mode(&c.limits, &p, 0);
        EXPECT_EQ(p.exposure_time, c.expected_time);
        // Compared as a product because a gain such as 40 exceeds stage 0's maximum of 16 and has
        // to be split.
        EXPECT_FLOAT_EQ(p.stages[0].gain * p.stages[1].gain, c.expected_gain);
        // The same record runs through totals from zero to near the top of the 32-bit range, each
        // starting from the previous result; only a finite gain is required here, not a particular
        // split.
        for (uint32_t total : {0u, 1u, 5000u, 4000000000u}) {
            calculate_distribution(&c.limits, total, &p);
            limit_and_redistribute_mode(&c.limits, &p, 0);
            EXPECT_TRUE(std::isfinite(p.stages[0].gain));
        }
    }
}

TEST(AeExposureProgram, HostileExposureRecordsAreClamped) {
    const exposure_limits l = default_exposure_limits();
    exposure_parameters p = unit_exposure();
    p.stage_count = 5;  // more stages than the record holds
    p.exposure_time = 20000;
    // A gain that is no number counts as 1, which leaves the time as it was.
    p.stages[0].gain = NAN;
    limit_and_redistribute_mode(&l, &p, 0);
    EXPECT_EQ(p.exposure_time, 20000u);
    for (const gain_stage &s : p.stages) EXPECT_FLOAT_EQ(s.gain, 1.0f);
    // An infinite product saturates at the largest 32-bit total, while one that is no number gives
    // 0; neither may reach a plain float-to-integer conversion, which is undefined for such
    // values.
    p.stages[1].gain = INFINITY;
    update_total_target_exposure(nullptr, &p);
    EXPECT_EQ(p.total_target_exposure, std::numeric_limits<uint32_t>::max());
    p.stages[1].gain = NAN;
    update_total_target_exposure(nullptr, &p);
    EXPECT_EQ(p.total_target_exposure, 0u);
    // These calls have no expectations: the test requires only that each returns when a record or
    // the limits are null.
    calculate_distribution(nullptr, 100, &p);
    limit_and_redistribute_mode(&l, nullptr, 0);
    update_total_target_exposure(nullptr, nullptr);
    copy_gains(nullptr, &p);
}

// Time and gains alone give 10000 x 1.5 x 2 = 30000. The aperture scales this by the square of the
// F-number ratio, (2.40 / 4.80)^2 = 1/4, hence 7500; the ND filter scales it by its transmittance
// over 256, 128 / 256 = 1/2, hence 15000. A negative F-number in the record, or a zero in the
// optics, drops that factor.
TEST(AeExposureProgram, TotalTargetExposureTable) {
    struct Case {
        const char *name;
        bool optics;
        uint16_t lens_fnumber_x100, nd_transmittance;
        float fnumber;
        uint8_t nd_in;
        uint32_t total;
    } cases[] = {
        {"no optics", false, 240, 128, 4.8f, 1, 30000},
        {"fixed aperture", true, 240, 0, -1.0f, 0, 30000},
        {"aperture closed by a factor of two", true, 240, 0, 4.8f, 0, 7500},
        {"ND filter in at half", true, 0, 128, -1.0f, 1, 15000},
        {"ND filter out", true, 0, 128, -1.0f, 0, 30000},
        {"no ND data", true, 0, 0, -1.0f, 1, 30000},
        {"no lens F-number", true, 0, 0, 4.8f, 0, 30000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        exposure_parameters p = unit_exposure();
        p.exposure_time = 10000;
        p.stages[0].gain = 1.5f;
        p.stages[1].gain = 2.0f;
        p.aperture_fnumber = c.fnumber;
        p.nd_filter = c.nd_in;
        const exposure_optics optics{c.lens_fnumber_x100, c.nd_transmittance};
        // Without optics the record's aperture and ND setting are ignored, even though the first
        // row sets both.
        update_total_target_exposure(c.optics ? &optics : nullptr, &p);
        EXPECT_EQ(p.total_target_exposure, c.total);
    }
}

// The factor of 2 raises the total from 15000 to 30000 and goes to whatever is free. With nothing
// locked the program is run again, giving 15000 at 2.0 rather than a scaled copy of the old pair;
// with one side locked the other takes the whole factor, and with both locked nothing changes.
TEST(AeExposureProgram, CompensationScalesWhatIsNotLocked) {
    struct Case {
        bool time_locked, gain_locked;
        uint32_t time;
        float stage_0;
    } cases[] = {
        {false, false, 15000, 2.0f},  // a new distribution of the doubled total
        {true, false, 10000, 3.0f},
        {false, true, 20000, 1.5f},
        {true, true, 10000, 1.5f},
    };
    const exposure_limits l = default_exposure_limits();
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.time_locked << c.gain_locked);
        exposure_parameters p = unit_exposure();
        calculate_distribution(&l, 15000, &p);  // 10000 us at 1.5
        compensate_and_redistribute(&l, c.time_locked, c.gain_locked, &p, 2.0f);
        EXPECT_EQ(p.exposure_time, c.time);
        EXPECT_FLOAT_EQ(p.stages[0].gain, c.stage_0);
        // Runs on the already compensated record, so a factor that is no number must leave the
        // time where the first call put it.
        compensate_and_redistribute(&l, c.time_locked, c.gain_locked, &p, NAN);
        EXPECT_EQ(p.exposure_time, c.time);
    }
}

TEST(AeExposureProgram, CopyGainsCopiesTheSourcesStages) {
    exposure_parameters from = unit_exposure(2), to = unit_exposure(4);
    from.stages[0].gain = 3.0f;
    from.stages[1].gain = 2.0f;
    // A marker beyond the source's two stages: it would be overwritten if the copy followed the
    // destination's count of four.
    to.stages[2].gain = 5.0f;
    copy_gains(&from, &to);
    EXPECT_EQ(to.stages[0].gain, 3.0f);
    EXPECT_EQ(to.stages[1].gain, 2.0f);
    EXPECT_EQ(to.stages[2].gain, 5.0f);
    from.stage_count = 9;
    copy_gains(&from, &to);  // never past the four stages
}

}  // namespace
