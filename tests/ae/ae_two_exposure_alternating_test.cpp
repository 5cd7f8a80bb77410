// The alternating two-exposure mode: which exposure index the totals ask
// for, when the index may change, how the two totals split on each index,
// and the hold that keeps a converged exposure on the frame's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "ae/ae_run_steps.h"
#include "ae/ae_state.h"
#include "analysis/ae_exchange.h"
#include "analysis/atbx_module.h"
#include "tests/support/ae_builder.h"
#include "tests/support/ae_state_builder.h"
#include "tests/support/statistics_builder.h"

namespace {

using zo_test::ae_instance;
using zo_test::ae_run_args;

// The alternating two-exposure tuning on the test instance, after one run
// without statistics has filled the results.
void alternate_exposures(ae_instance &ae) {
    ASSERT_TRUE(zo_test::use_two_exposures(ae, true));
    ae_run_args a;
    a.n = 2;
    ASSERT_EQ(ae.run(a), result_ok);
}

// The previous run's plan entry 0 of both exposures.
void previous_totals(ae_state &s, uint32_t e0, uint32_t e1) {
    s.storage.parameters[0][0].total_target_exposure = e0;
    s.storage.parameters[1][0].total_target_exposure = e1;
}

struct split_case {
    const char *name;
    uint8_t index;
    uint32_t alternate;  // the alternate total; 0 takes exposure 0's
    uint32_t t0;         // as multiples of exposure 0's program time 2
    uint32_t applied_flicker;
    uint8_t allowed;
    uint64_t since_last_change_us;
    // Expected:
    uint8_t index_after;
    bool equal_split;
    bool shared_budget;
};

// Totals in tenths of exposure 0's program time 2 (q is one tenth): index 0
// asks for the long exposure above 11 tenths, index 1 for the single one
// below 9.
TEST(AeAlternating, TheIndexChangesOnlyAtEqualTotalsAndAfterASecond) {
    const split_case cases[] = {
        {"single exposure within its time", 0, 0, 10, flicker_none, 1, 2000000, 0, false, true},
        {"beyond it, not met yet", 0, 0, 12, flicker_none, 0, 2000000, 0, true, true},
        {"beyond it, met, too soon", 0, 0, 12, flicker_none, 1, 900000, 0, true, true},
        {"beyond it, met, a second on", 0, 0, 12, flicker_none, 1, 1100000, 1, true, true},
        {"the alternate total decides", 0, 12, 10, flicker_none, 1, 1100000, 0, false, true},
        {"mains light asks for the long one", 0, 0, 5, flicker_mode_50hz, 1, 1100000, 1, true,
         true},
        {"long exposure kept", 1, 12, 12, flicker_none, 1, 1100000, 1, false, false},
        {"long exposure under mains light", 1, 5, 5, flicker_mode_60hz, 1, 1100000, 1, false,
         false},
        {"back to the single one", 1, 12, 8, flicker_none, 1, 1100000, 0, true, true},
    };
    for (const split_case &c : cases) {
        SCOPED_TRACE(c.name);
        ae_instance ae;
        alternate_exposures(ae);
        ae_state &s = *ae.get();
        const uint32_t tenth = s.requested_limits[0].program_time_2 / 10;
        ASSERT_GT(tenth, 0u);
        s.alternate_index = c.index;
        s.switch_due = 0;
        s.switch_allowed = c.allowed;
        s.results->applied_flicker_mode = c.applied_flicker;
        s.convergence.stabilized_total[2] = c.alternate * tenth;
        s.face_target[0] = s.face_target[1] = 0.5f;
        previous_totals(s, 10000, 10100);

        atbx_frame frame{};
        frame.timestamp = 10000000;
        s.alternate_timestamp = frame.timestamp - c.since_last_change_us;
        const zo::ae_run_inputs in;
        zo::ae_run_context run{s, in};
        run.frame = zo::frame_view(&frame);
        run.target[0][0] = c.t0 * tenth;
        run.target[1][0] = 2 * c.t0 * tenth;
        const uint32_t shared =
            s.requested_limits[0].program_time_1 + s.requested_limits[1].program_time_1;
        const zo::ae_two_exposure_split split = zo::ae_split_alternating_exposures(run, 0);

        EXPECT_EQ(s.alternate_index, c.index_after);
        EXPECT_EQ(split.equal_split, c.equal_split);
        EXPECT_EQ(split.shared_budget, c.shared_budget);
        if (c.equal_split) {
            EXPECT_EQ(run.target[1][0], run.target[0][0]);
            // Met at the previous run (10100 / 10000): the next change may come.
            EXPECT_EQ(s.switch_allowed, 1);
        } else {
            EXPECT_EQ(s.switch_allowed, 0);
        }
        const bool changed = c.index_after != c.index;
        EXPECT_EQ(s.switch_due, changed ? 1 : 0);
        if (changed) {
            EXPECT_EQ(s.alternate_timestamp, frame.timestamp);
            EXPECT_EQ(s.face_target[0], -1.0f);
            EXPECT_EQ(s.face_target[1], -1.0f);
        }
        if (c.index_after == 0 && !c.equal_split) {
            // Exposure 1 never goes above the program time both share.
            EXPECT_LE(run.target[1][0], shared);
            EXPECT_GT(run.target[1][0], 0u);
        }
        if (c.index_after == 1 && !c.equal_split) {
            EXPECT_EQ(run.target[1][0], std::max(c.alternate, c.t0) * tenth);
        }
    }
}

// An index change already under way repeats on the runs that follow until a
// metering has seen it, and a frame change of index is not allowed before the
// two exposures met again.
TEST(AeAlternating, AChangeUnderWaySplitsEquallyUntilMetered) {
    ae_instance ae;
    alternate_exposures(ae);
    ae_state &s = *ae.get();
    const uint32_t tenth = s.requested_limits[0].program_time_2 / 10;
    s.alternate_index = 0;
    s.pending_index = 1;
    s.switch_due = 1;
    s.switch_allowed = 0;
    previous_totals(s, 10000, 20000);
    const zo::ae_run_inputs in;
    zo::ae_run_context run{s, in};
    run.target[0][0] = 5 * tenth;
    run.target[1][0] = 10 * tenth;
    const zo::ae_two_exposure_split split = zo::ae_split_alternating_exposures(run, 0);
    EXPECT_TRUE(split.equal_split);
    EXPECT_EQ(s.alternate_index, 1);
    EXPECT_EQ(run.target[1][0], run.target[0][0]);
    EXPECT_EQ(s.switch_allowed, 0);  // 20000 / 10000 did not meet
}

// Without a frame the first change waits: the timestamp of the last change
// starts only with a frame.
TEST(AeAlternating, RunsWithoutStatisticsNeverChangeTheIndex) {
    ae_instance ae;
    alternate_exposures(ae);
    ae_state &s = *ae.get();
    ae_run_args a;
    a.n = 2;
    for (int run = 0; run < 5; ++run) {
        ASSERT_EQ(ae.run(a), result_ok);
        EXPECT_EQ(s.alternate_index, 0);
        EXPECT_EQ(s.switch_due, 0);
        EXPECT_EQ(s.alternate_timestamp, 0u);
        EXPECT_GT(ae.exposure(0).total_target_exposure, 0u);
        EXPECT_GT(ae.exposure(1).total_target_exposure, 0u);
    }
}

struct hold_case {
    const char *name;
    uint8_t index;
    uint8_t converged;
    int32_t time_step;  // from the frame's time, us
    double total_step;  // from the frame's total, as a share of it
    bool held;
};

// A converged exposure whose new time and total differ from the frame's by
// less than 150 us and the convergence threshold keeps the frame's own, gains
// and sensor units included.
TEST(AeAlternating, AConvergedExposureCloseToTheFramesKeepsIt) {
    const hold_case cases[] = {
        {"close", 0, 1, 100, 0.004, true},
        {"close, shorter", 0, 1, -150, -0.004, true},
        {"time too far", 0, 1, 151, 0.004, false},
        {"total too far", 0, 1, 100, 0.2, false},
        {"not converged", 0, 0, 100, 0.004, false},
        {"exposure 0 on the long index", 1, 1, 100, 0.004, false},
    };
    for (const hold_case &c : cases) {
        SCOPED_TRACE(c.name);
        ae_instance ae;
        alternate_exposures(ae);
        ae_state &s = *ae.get();
        s.requested_limits[1].min_exposure_time = 1000;
        s.alternate_index = c.index;
        s.storage.exposures[0].converged = c.converged;

        exposure_parameters own = s.storage.parameters[0][0];
        own.exposure_time = 20000;
        own.total_target_exposure = 40000;
        own.stages[0].gain = 2.0f;
        sensor_units own_units{};
        own_units.coarse_integration = 1234;
        atbx_exposure_slot slots[2] = {};
        slots[0].exposure_parameters = &own;
        slots[0].sensor_units = &own_units;
        atbx_frame frame{};
        frame.exposures = slots;
        frame.exposure_count = 2;

        exposure_parameters &P = s.storage.parameters[0][0];
        P.exposure_time = uint32_t(int32_t(own.exposure_time) + c.time_step);
        P.total_target_exposure =
            uint32_t(double(own.total_target_exposure) * (1.0 + c.total_step));
        P.stages[0].gain = 1.5f;
        const exposure_parameters before = P;
        ASSERT_GT(s.config.convergence_threshold, 0.005f);

        const zo::ae_run_inputs in{.n = 2};
        zo::ae_run_context run{s, in};
        run.frame = zo::frame_view(&frame);
        run.two_exposure_state = true;
        zo::ae_hold_alternating_exposures(run, 0);
        if (c.held) {
            EXPECT_EQ(P.exposure_time, own.exposure_time);
            EXPECT_EQ(P.total_target_exposure, own.total_target_exposure);
            EXPECT_EQ(P.stages[0].gain, 2.0f);
            EXPECT_EQ(s.storage.units[0][0].coarse_integration, 1234);
        } else {
            EXPECT_EQ(P.exposure_time, before.exposure_time);
            EXPECT_EQ(P.total_target_exposure, before.total_target_exposure);
            EXPECT_EQ(P.stages[0].gain, 1.5f);
        }
    }
}

// On statistics, frame after frame with the results fed back as the next
// frame's exposures: the frame carries the index the run started on, the
// flags name the index of the next frame, and the index never changes twice
// within a second.
TEST(AeAlternating, RunsOnStatisticsReportTheIndexOfTheNextFrame) {
    for (uint32_t flicker : {uint32_t{flicker_none}, uint32_t{flicker_mode_50hz}}) {
        SCOPED_TRACE(flicker);
        ae_instance ae;
        alternate_exposures(ae);
        ae_state &s = *ae.get();
        // The sensor delivers one exposure per frame.
        zo_test::statistics_builder stats(1, 32, 24);
        uint64_t last_change = 0;
        int changes = 0;
        for (int f = 0; f < 120; ++f) {
            stats.frame_id += 1;
            stats.timestamp += 33333;
            if (f > 0) stats.parameters[0] = ae.exposure(0);
            ae_run_args a;
            a.n = 2;
            a.flicker_mode = flicker;
            a.frame = stats.take_into(ae.tools().get());
            ASSERT_NE(a.frame, nullptr);
            const uint8_t index = s.alternate_index;
            ASSERT_EQ(ae.run(a), result_ok) << f;
            EXPECT_EQ(zo::frame_view(a.frame).from_ae().two_exposure_mode, 1);
            EXPECT_EQ(zo::frame_view(a.frame).from_ae().two_exposure_index, index) << f;
            const bool next = (ae.results().flags & ZO_KVO_AE_FLAG_NEXT_EXPOSURE_INDEX) != 0;
            EXPECT_EQ(next, (s.alternate_index != 0) != (s.switch_due != 0)) << f;
            if (s.alternate_index != index) {
                if (changes++ > 0) {
                    EXPECT_GT(stats.timestamp - last_change, 1000000u) << f;
                }
                last_change = stats.timestamp;
            }
            for (uint32_t i = 0; i < 2; ++i)
                EXPECT_GE(ae.exposure(i).total_target_exposure, 1u) << f << " exposure " << i;
            // On the long exposure's own road only it is snapped to the light,
            // and exposure 0 follows its gains.
            if (flicker == flicker_mode_50hz && index == 1 && s.alternate_index == 1 &&
                !s.switch_due) {
                const exposure_parameters &e0 = ae.exposure(0), &e1 = ae.exposure(1);
                for (uint32_t k = 0; k < e1.stage_count && k < 4; ++k)
                    EXPECT_EQ(e0.stages[k].gain, e1.stages[k].gain) << f << " stage " << k;
            }
        }
        // The alternating metering keeps what the split starts from.
        EXPECT_GT(s.alternating_metering[1], 0.0f);
        EXPECT_GT(s.convergence.stabilized_total[3], 0u);
        // Mains light keeps the long exposure once it is reached.
        if (flicker == flicker_mode_50hz) {
            EXPECT_EQ(s.alternate_index, 1);
        }
    }
}

// A re-tuning that switches the alternating mode off forgets the index it
// learned: the plain two-exposure plans read index 1 as the long exposure's
// own frame and would skip their ratio limiting.
TEST(AeAlternating, SwitchingTheModeOffForgetsTheLearnedIndex) {
    ae_instance ae;
    alternate_exposures(ae);
    ae_state &s = *ae.get();
    s.alternate_index = 1;
    s.pending_index = 1;
    s.switch_due = 1;
    ASSERT_TRUE(zo_test::use_two_exposures(ae, false));
    EXPECT_EQ(s.alternating, 0);
    EXPECT_EQ(s.alternate_index, 0);
    EXPECT_EQ(s.pending_index, 0);
    EXPECT_EQ(s.switch_due, 0);
    ae_run_args a;
    a.n = 2;
    ASSERT_EQ(ae.run(a), result_ok);
    EXPECT_EQ(s.alternate_index, 0);
}

// Plans longer than two exposures and timestamps that jump back or stand
// still keep every total a positive number.
TEST(AeAlternating, LongPlansAndTimestampsGoingBackStaySound) {
    for (uint32_t n : {2u, 3u, 10u})
        for (bool sensor : {false, true}) {
            SCOPED_TRACE(n);
            SCOPED_TRACE(sensor);
            ae_instance ae;
            alternate_exposures(ae);
            zo_test::statistics_builder stats(1, 32, 24);
            const uint64_t stamps[] = {5000000, 5000000, 1000, 0, UINT64_MAX, 3000000, 1};
            for (uint64_t stamp : stamps) {
                stats.frame_id += 1;
                stats.timestamp = stamp;
                ae_run_args a;
                a.n = n;
                a.flicker_mode = stamp % 2 ? flicker_mode_60hz : flicker_none;
                if (sensor) a.descriptors = {zo_test::exact_descriptor()};
                a.frame = stats.take_into(ae.tools().get());
                ASSERT_NE(a.frame, nullptr);
                ASSERT_EQ(ae.run(a), result_ok);
                for (uint32_t i = 0; i < n; ++i)
                    EXPECT_GE(ae.exposure(i).total_target_exposure, 1u)
                        << stamp << " exposure " << i;
                EXPECT_LE(ae.get()->alternate_index, 1);
            }
        }
}

}  // namespace
