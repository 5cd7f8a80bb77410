// Exposure times moved to whole mains periods, the period lock of a
// multi-exposure plan, and the snapping of a run's plan entries over one
// reading of the frame.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "ae/ae_exposure_program.h"
#include "ae/ae_flicker_frame.h"
#include "ae/ae_flicker_snapping.h"
#include "tests/support/ae_builder.h"

namespace {

using namespace zo_test;
using zo::flicker_bookkeeping;
using zo::flicker_frame_facts;
using zo::snap_to_flicker_period;

struct bookkeeping_fixture {
    std::array<uint32_t, 10> classes{3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
    std::array<uint32_t, 10> times{};
    flicker_bookkeeping b{classes.data(), times.data(), 33333, 0};
};

exposure_parameters at(uint32_t time, float gain) {
    exposure_parameters p = unit_exposure();
    p.exposure_time = time;
    p.stages[0].gain = gain;
    update_total_target_exposure(nullptr, &p);
    return p;
}

TEST(AeFlickerSnapping, SnapsToWholePeriodsWithTheGainCompensating) {
    struct Case {
        const char *name;
        uint32_t mode, time;
        float gain;
        uint8_t snapped;
        uint32_t time_after;
        float gain_after;
    } cases[] = {
        // 9000 us left over is 0.9 of a period: one period up, not down.
        {"50 Hz, 19000 us", flicker_mode_50hz, 19000, 40000.0f / 19000.0f, 1, 20000, 2.0f},
        {"50 Hz, 15000 us", flicker_mode_50hz, 15000, 2.0f, 1, 10000, 3.0f},
        {"60 Hz, 19000 us", flicker_mode_60hz, 19000, 40000.0f / 19000.0f, 1, 16666,
         40000.0f / 16666.0f},
        // A total of one period or less is never snapped.
        {"50 Hz, one period", flicker_mode_50hz, 5000, 2.0f, 0, 5000, 2.0f},
        {"no avoidance", flicker_none, 19000, 2.0f, 0, 19000, 2.0f},
        {"unknown mode", 7, 19000, 2.0f, 0, 19000, 2.0f},
        // Shorter than a period with gain to spare: up to one period.
        {"50 Hz, below a period", flicker_mode_50hz, 6000, 3.0f, 1, 10000, 1.8f},
    };
    const exposure_limits l = default_exposure_limits();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bookkeeping_fixture f;
        exposure_parameters p = at(c.time, c.gain);
        EXPECT_EQ(snap_to_flicker_period(nullptr, nullptr, c.mode, &p, &l, &f.b, 1, 0), c.snapped);
        EXPECT_EQ(p.exposure_time, c.time_after);
        EXPECT_NEAR(p.stages[0].gain, c.gain_after, 1e-4f);
    }
}

// The run's order for one exposure: distribution, clamping, total, then the
// snapping, clamping and total again.
TEST(AeFlickerSnapping, ATotalNeeding19000UsSnapsUnlessTheLimitsForbid) {
    exposure_limits narrow = default_exposure_limits();
    narrow.stages[0].gain_max = 2.2f;  // room for 50 Hz (1.9), not for 60 Hz at 16666 (2.28)
    narrow.stages[1].gain_max = 1.0f;
    exposure_limits short_frames = narrow;  // and no room for a third 60 Hz period
    short_frames.program_time_2 = short_frames.max_exposure_time = 20000;
    short_frames.frame_budget_max = 20000;
    struct Case {
        const char *name;
        const exposure_limits limits;
        uint32_t mode;
        uint32_t time;
    } cases[] = {
        {"50 Hz", default_exposure_limits(), flicker_mode_50hz, 20000},
        {"60 Hz", default_exposure_limits(), flicker_mode_60hz, 2 * 8333},
        {"50 Hz, narrow gains", narrow, flicker_mode_50hz, 20000},
        {"60 Hz, narrow gains: one period more", narrow, flicker_mode_60hz, 3 * 8333},
        {"50 Hz, short frames", short_frames, flicker_mode_50hz, 20000},
        {"60 Hz, short frames: forbidden", short_frames, flicker_mode_60hz, 19000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bookkeeping_fixture f;
        exposure_parameters p = unit_exposure();
        calculate_distribution(&c.limits, 38000, &p);
        limit_and_redistribute_mode(&c.limits, &p, 0);
        update_total_target_exposure(nullptr, &p);
        ASSERT_EQ(p.exposure_time, 19000u);
        const uint8_t locked =
            snap_to_flicker_period(nullptr, nullptr, c.mode, &p, &c.limits, &f.b, 1, 0);
        limit_and_redistribute_mode(&c.limits, &p, locked);
        update_total_target_exposure(nullptr, &p);
        EXPECT_EQ(p.exposure_time, c.time);
        EXPECT_EQ(locked, c.time != 19000 ? 1 : 0);
        EXPECT_NEAR(p.total_target_exposure, 38000.0, 2.0);
    }
}

TEST(AeFlickerSnapping, TwoExposureFrames) {
    const exposure_limits l = default_exposure_limits();
    struct Case {
        const char *name;
        uint8_t index;
        uint32_t time;
        float gain;
        exposure_limits limits;
        uint8_t snapped;
        uint32_t time_after;
        float gain_after;
    };
    exposure_limits tight = l;  // unity gains, frames too short for a second period
    tight.stages[0].gain_max = 1.0f;
    tight.stages[1].gain_max = 1.0f;
    tight.program_time_2 = tight.max_exposure_time = tight.frame_budget_max = 15000;
    const Case cases[] = {
        // Just below the next period the first exposure keeps its time.
        {"first exposure near the next period", 0, 19500, 1.0f, l, 1, 19500, 1.0f},
        // A gain above the maximum is cut to it and the time still snaps.
        {"gain cut to the maximum", 0, 15000, 1.0f, tight, 1, 10000, 1.0f},
        // The second moves a period up when little is below it and the frame
        // has room.
        {"second exposure a period up", 1, 19500, 1.05f, l, 1, 20000, 1.05f * 0.975f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bookkeeping_fixture f;
        flicker_frame_facts frame{1, c.index, 0, 3, false};
        exposure_parameters p = at(c.time, c.gain);
        p.total_target_exposure = 40000;
        EXPECT_EQ(snap_to_flicker_period(&frame, nullptr, flicker_mode_50hz, &p, &c.limits, &f.b, 2,
                                         c.index),
                  c.snapped);
        EXPECT_EQ(p.exposure_time, c.time_after);
        EXPECT_NEAR(p.stages[0].gain, c.gain_after, 1e-4f);
    }
}

// A fake detector that confirms the class it is asked about.
struct confirming_detector {
    uint32_t answer = flicker_mode_50hz;
    std::vector<uint32_t> resets;
    static uint32_t estimate(void *self, uint32_t, uint32_t, uint32_t, uint32_t) {
        return static_cast<confirming_detector *>(self)->answer;
    }
    static void reset(void *self, uint32_t next) {
        static_cast<confirming_detector *>(self)->resets.push_back(next);
    }
};

TEST(AeFlickerSnapping, ConfirmedFlickerLocksThePlanToThePeriod) {
    const exposure_limits l = default_exposure_limits();
    confirming_detector fake;
    const zo::flicker_detector detector{&fake, confirming_detector::estimate,
                                        confirming_detector::reset};
    bookkeeping_fixture f;
    f.classes[0] = flicker_mode_50hz;
    f.times[0] = 30000;  // the previous time, three periods
    const flicker_frame_facts frame{0, 0, 30000, flicker_mode_50hz, true};
    exposure_parameters p = at(27000, 2.0f);
    EXPECT_EQ(snap_to_flicker_period(&frame, &detector, flicker_mode_50hz, &p, &l, &f.b, 2, 0), 1);
    // Locked one period below the frame's first exposure time.
    EXPECT_EQ(f.b.period_locked, 1);
    EXPECT_EQ(p.exposure_time, 20000u);
    EXPECT_EQ(f.classes[1], uint32_t(flicker_none));
    ASSERT_EQ(fake.resets.size(), 1u);
    EXPECT_EQ(fake.resets[0], 1u);
    // Locked, the exposure keeps the time it had; the lock stays.
    exposure_parameters q = at(37000, 2.0f);
    f.times[0] = 20000;
    EXPECT_EQ(snap_to_flicker_period(&frame, &detector, flicker_mode_50hz, &q, &l, &f.b, 2, 0), 1);
    EXPECT_EQ(q.exposure_time, 20000u);
    EXPECT_EQ(f.b.period_locked, 1);
}

TEST(AeFlickerSnapping, HostileInputsChangeNothing) {
    const exposure_limits l = default_exposure_limits();
    bookkeeping_fixture f;
    exposure_parameters p = at(19000, 2.0f);
    EXPECT_EQ(snap_to_flicker_period(nullptr, nullptr, flicker_mode_50hz, &p, &l, &f.b, 1, 10), 0);
    EXPECT_EQ(snap_to_flicker_period(nullptr, nullptr, flicker_mode_50hz, &p, &l, &f.b, 20, 12), 0);
    EXPECT_EQ(snap_to_flicker_period(nullptr, nullptr, flicker_mode_50hz, &p, &l, nullptr, 1, 0),
              0);
    EXPECT_EQ(snap_to_flicker_period(nullptr, nullptr, flicker_mode_50hz, &p, nullptr, &f.b, 1, 0),
              0);
    EXPECT_EQ(p.exposure_time, 19000u);
    // A locked period with no time from the previous run keeps the time.
    f.b.period_locked = 1;
    f.classes[0] = flicker_mode_50hz;
    f.classes[1] = flicker_mode_60hz;
    const flicker_frame_facts frame{0, 0, 30000, flicker_mode_50hz, true};
    EXPECT_EQ(snap_to_flicker_period(&frame, nullptr, flicker_mode_50hz, &p, &l, &f.b, 2, 0), 0);
    EXPECT_EQ(p.exposure_time, 19000u);
}

// The snapping of a run's plan entries reads the frame once: every entry must
// snap as it would with the frame's facts read afresh for its exposure.
TEST(AeFlickerSnapFrame, EveryEntrySnapsAsWithTheFactsOfItsOwnExposure) {
    // Three exposures, the middle one without an analysis: the period lock
    // looks only at exposures with one.
    const frame_analysis analysed{};
    const exposure_parameters first = at(30000, 1.0f);
    const std::array<zo::frame_view_exposure, 3> exposures{{
        {.parameters = &first, .total_exposure = 30000, .analysis = &analysed},
        {.total_exposure = 60000},
        {.total_exposure = 90000, .analysis = &analysed},
    }};
    zo::frame_view_data data;
    data.exposures = exposures;
    data.flicker_mode = flicker_mode_50hz;
    const exposure_limits l = default_exposure_limits();
    const uint32_t n = uint32_t(exposures.size());

    for (const bool with_frame : {true, false}) {
        SCOPED_TRACE(with_frame);
        const zo::frame_view frame = with_frame ? zo::frame_view(&data) : zo::frame_view();
        zo::flicker_snap_frame snapping(frame);
        bookkeeping_fixture shared, fresh;
        shared.classes.fill(flicker_mode_50hz);
        fresh.classes.fill(flicker_mode_50hz);
        for (uint32_t entry = 0; entry < 4; ++entry) {
            for (uint32_t i = 0; i < n; ++i) {
                SCOPED_TRACE(testing::Message() << "entry " << entry << " exposure " << i);
                const exposure_parameters p = at(27000 + 1000 * i + 500 * entry, 2.0f);
                exposure_parameters a = p, b = p;
                const uint8_t snapped =
                    snapping.snap(nullptr, flicker_mode_50hz, &a, &l, &shared.b, n, i);
                const flicker_frame_facts facts = zo::flicker_facts_of(frame, i);
                const uint8_t expected = snap_to_flicker_period(
                    frame ? &facts : nullptr, nullptr, flicker_mode_50hz, &b, &l, &fresh.b, n, i);
                EXPECT_EQ(snapped, expected);
                EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
                EXPECT_EQ(a.exposure_time, b.exposure_time);
                EXPECT_EQ(shared.b.period_locked, fresh.b.period_locked);
                EXPECT_EQ(shared.classes, fresh.classes);
            }
        }
        // The frame's first exposure locks the plan one period below its time.
        EXPECT_EQ(shared.b.period_locked, with_frame ? 1 : 0);
    }
}

}  // namespace
