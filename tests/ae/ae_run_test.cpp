#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "ae/ae_run_steps.h"
#include "ae/ae_state.h"
#include "analysis/atbx_frame.h"
#include "analysis/frame_view.h"
#include "core/config/makernote_record_ids.h"
#include "platform/zo_mkn.h"
#include "tests/support/ae_builder.h"
#include "tests/support/ae_state_builder.h"
#include "tests/support/alloc_fail.h"
#include "tests/support/cmc_builder.h"
#include "tests/support/makernote_reader.h"
#include "tests/support/statistics_builder.h"
#include "zo_kvo.h"

namespace {

using zo_test::ae_instance;
using zo_test::ae_run_args;

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();

TEST(AeRun, RefusesExposureCountsOutsideOneToTenAndChangesNothing) {
    ae_instance ae;
    ASSERT_EQ(ae.run({}), result_ok);
    const exposure_parameters before = ae.exposure();
    for (uint32_t n : {0u, 11u, 1000u}) {
        ae_run_args a;
        a.n = n;
        EXPECT_EQ(ae.run(a), result_bad_argument) << n;
        EXPECT_EQ(std::memcmp(&before, &ae.exposure(), sizeof(before)), 0);
        EXPECT_EQ(ae.results().exposure_count, 1u);
    }
    EXPECT_EQ(ae_run(nullptr, nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 3, 0, nullptr, nullptr, 0,
                     nullptr, nullptr, nullptr, nullptr, nullptr, 1, 0, 0),
              result_bad_argument);
}

TEST(AeRun, WithoutStatisticsStartsAtTheTunedStartTotal) {
    ae_instance ae;
    ae.block()->main->cadence |= 0x80;  // no cadence: one plan entry
    ASSERT_EQ(ae.retune(), result_ok);
    ASSERT_EQ(ae.run({}), result_ok);
    const exposure_parameters &p = ae.exposure();
    EXPECT_EQ(p.total_target_exposure, 15000u);
    EXPECT_FLOAT_EQ(float(p.exposure_time) * p.analog_gain, 15000.0f);
    EXPECT_EQ(ae.results().exposures[0].plan_count, 1u);
    EXPECT_EQ(p.iso, int32_t(100.0f * p.analog_gain * p.digital_gain + 0.5f));
}

// With the tuned cadence a steady run spreads over four plan entries; from
// the start total every entry holds it.
TEST(AeRun, TheCadenceSpreadsASteadyRunOverFourEntries) {
    ae_instance ae;
    ASSERT_EQ(ae.run({}), result_ok);
    const ae_exposure_result &e = ae.results().exposures[0];
    ASSERT_EQ(e.plan_count, 4u);
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(e.parameters[k].total_target_exposure, 15000u);
        EXPECT_EQ(e.plan_ids[k], e.plan_ids[0] + k);
    }
}

TEST(AeRun, APersistedTotalIsHeldToTheTunedColdStartRange) {
    struct start_case {
        uint32_t persisted;
        uint32_t total;
    };
    for (const start_case c :
         {start_case{200000, 150000}, start_case{100, 500}, start_case{30000, 30000}}) {
        ae_instance ae;
        ae.get()->persistent->last_total_exposure = c.persisted;
        ASSERT_EQ(ae.run({}), result_ok);
        EXPECT_EQ(ae.get()->convergence.stabilized_total[0], c.total) << c.persisted;
    }
}

TEST(AeRun, ManualExposuresGiveTheirTotalAndCountAsConverged) {
    struct manual_case {
        const char *name;
        int64_t time;
        std::vector<float> gains;
        std::vector<int16_t> iso;
        float ev_shift;
        uint32_t total;
    };
    const std::vector<manual_case> cases = {
        {"time x gain", 10000, {2.0f}, {}, 0.0f, 20000},
        {"ISO over base ISO", 10000, {}, {200}, 0.0f, 20000},
        {"one stop up", 10000, {2.0f}, {}, 1.0f, 40000},
        {"negative gain counts as none", 10000, {-1.0f}, {}, 0.0f, 10000},
        {"NaN gain counts as none", 10000, {nan_f}, {}, 0.0f, 10000},
        {"NaN EV shift shifts nothing", 10000, {2.0f}, {}, nan_f, 20000},
    };
    for (const manual_case &c : cases) {
        ae_instance ae;
        ae_run_args a;
        a.manual_times = {c.time};
        a.manual_gains = c.gains;
        a.manual_iso = c.iso;
        a.ev_shift = c.ev_shift;
        ASSERT_EQ(ae.run(a), result_ok) << c.name;
        const ae_exposure_result &e = ae.results().exposures[0];
        EXPECT_EQ(e.parameters[0].total_target_exposure, c.total) << c.name;
        EXPECT_EQ(e.converged, 1) << c.name;
        EXPECT_FLOAT_EQ(e.distance, 0.0f) << c.name;
    }
}

// Products that leave the 32-bit range saturate and are then held to the
// exposure's limits, instead of wrapping or being undefined.
TEST(AeRun, HostileManualValuesSaturateInsideTheLimits) {
    struct hostile_case {
        const char *name;
        int64_t time;
        float gain;
        float ev_shift;
    };
    for (const hostile_case &c :
         {hostile_case{"huge time", std::numeric_limits<int64_t>::max(), 1e30f, 0.0f},
          hostile_case{"huge shift", 10000, 2.0f, 1e30f},
          hostile_case{"infinite gain", 10000, std::numeric_limits<float>::infinity(), 0.0f},
          hostile_case{"very negative shift", 10000, 2.0f, -1e30f}}) {
        ae_instance ae;
        ae_run_args a;
        a.manual_times = {c.time};
        a.manual_gains = {c.gain};
        a.ev_shift = c.ev_shift;
        EXPECT_EQ(ae.run(a), result_ok) << c.name;
        const exposure_parameters &p = ae.exposure();
        EXPECT_LE(p.total_target_exposure, uint64_t{p.high_limit_total} + 1) << c.name;
        EXPECT_EQ(ae.results().exposures[0].converged, 1) << c.name;
    }
}

TEST(AeRun, ManualTotalsAreHeldToTheLimits) {
    for (uint32_t total : {0u, 30000u, std::numeric_limits<uint32_t>::max()}) {
        ae_instance ae;
        ae_run_args a;
        a.manual_totals = {total};
        ASSERT_EQ(ae.run(a), result_ok);
        const exposure_parameters &p = ae.exposure();
        EXPECT_GE(uint64_t{p.total_target_exposure} + 1, p.low_limit_total) << total;
        EXPECT_LE(p.total_target_exposure, uint64_t{p.high_limit_total} + 1) << total;
        if (total == 30000) {
            EXPECT_EQ(p.total_target_exposure, 30000u);
        }
        EXPECT_EQ(ae.results().exposures[0].converged, 1);
    }
}

// Descriptors the caller cannot have meant: no clock, no lines, a blanking
// longer than the frame, a line or a frame beyond a 32-bit count of
// microseconds. They realise no time and give no frame time: the run plans as
// it does without a clock.
TEST(AeRun, HostileDescriptorsDivideByNothing) {
    struct descriptor_case {
        const char *name;
        float clock;
        uint16_t line_length;
        uint16_t frame_length;
        uint16_t blanking;
    };
    const auto run_with = [](const descriptor_case &c, ae_instance &ae) {
        ae_run_args a;
        sensor_descriptor d = zo_test::exact_descriptor();
        d.pixel_clock_mhz = c.clock;
        d.line_length_pixels = c.line_length;
        d.frame_length_lines = c.frame_length;
        d.vertical_blanking_lines = c.blanking;
        a.descriptors = {d};
        a.flicker_mode = flicker_mode_50hz;
        return ae.run(a);
    };
    const descriptor_case no_clock{"no clock", 0.0f, 1000, 3000, 10};
    ae_instance reference;
    ASSERT_EQ(run_with(no_clock, reference), result_ok);
    for (const descriptor_case &c :
         {no_clock, descriptor_case{"NaN clock", nan_f, 1000, 3000, 10},
          descriptor_case{"negative clock", -100.0f, 1000, 3000, 10},
          descriptor_case{"no line length", 100.0f, 0, 3000, 10},
          descriptor_case{"line of no time", std::numeric_limits<float>::max(), 1000, 3000, 10},
          descriptor_case{"line of ages", 1e-30f, 1000, 3000, 10},
          descriptor_case{"frame of ages", 1e-3f, 1000, 5000, 10}}) {
        ae_instance ae;
        EXPECT_EQ(run_with(c, ae), result_ok) << c.name;
        EXPECT_LE(ae.get()->frame_time, 1000u) << c.name;
        EXPECT_GT(ae.exposure().exposure_time, 0u) << c.name;
        EXPECT_EQ(ae.exposure().exposure_time, reference.exposure().exposure_time) << c.name;
    }
    // A blanking past the frame leaves a usable clock: it times exposures but
    // gives no frame time.
    ae_instance ae;
    EXPECT_EQ(run_with({"blanking past the frame", 100.0f, 1000, 10, 3000}, ae), result_ok);
    EXPECT_EQ(ae.get()->frame_time, 0u);
    EXPECT_GT(ae.exposure().exposure_time, 0u);
}

TEST(AeRun, AModeRequestOfTheDescriptorIsTakenForOneRunAndGivenBack) {
    ae_instance ae;
    ae_calculate_exposure_limits(ae.block(), 0, 0, 1, ae_get_requested_limits(ae.get()));
    sensor_descriptor d = zo_test::exact_descriptor();
    d.mode = 5;
    ASSERT_EQ(ae_run(nullptr, ae.get(), 0, nullptr, nullptr, 0, 0.0f, 0.0f, -1.0f, 3, 0, nullptr,
                     &d, 1, nullptr, nullptr, nullptr, nullptr, nullptr, 1, 0, 0),
              result_ok);
    EXPECT_EQ(d.mode, 5u);
    EXPECT_EQ(ae.get()->descriptor_request, 1);
}

// The caller hands the record back and may have written over its pointers:
// the run writes only into the state's own blocks and points them out again.
TEST(AeRun, ResultsPointersWrittenOverByTheCallerAreRestored) {
    ae_instance ae;
    ASSERT_EQ(ae.run({}), result_ok);
    ae_results &r = *ae.get()->results;
    exposure_parameters *own = r.exposures[0].parameters;
    exposure_parameters decoy[4] = {};
    r.exposures[0].parameters = decoy;
    r.exposures[0].plan_count = 4000;
    r.exposure_count = 4000;
    ASSERT_EQ(ae.run({}), result_ok);
    EXPECT_EQ(r.exposures[0].parameters, own);
    EXPECT_EQ(decoy[0].exposure_time, 0u);
    EXPECT_LE(r.exposures[0].plan_count, 4u);
    EXPECT_EQ(r.exposure_count, 1u);
}

TEST(AeRun, ColdStartSpreadsAPlanBetweenTheTunedBounds) {
    ae_instance ae;
    ae_run_args a;
    a.n = 3;
    ASSERT_EQ(ae.run(a), result_ok);
    const uint32_t *t = ae.get()->convergence.stabilized_total;
    EXPECT_EQ(t[1], 15000u);
    EXPECT_LT(t[0], t[1]);
    EXPECT_GT(t[2], t[1]);
    // The spread 500 .. 150 000 is 300 times, beyond the characterization's
    // 16 x 4 x 2 for the shortest against the longest: the shortest rises to
    // 500 x 300 / 128 and the longest is 128 times it.
    EXPECT_EQ(t[0], 1171u);
    EXPECT_EQ(t[2], 1171u * 128u);
    EXPECT_EQ(ae.results().exposure_count, 3u);
}

// Frames that bring no grid tell nothing of the scene: until one is metered
// each run holds the cold start instead of the sensor's shortest exposure.
TEST(AeRun, FramesWithoutAGridBeforeAnyMeteringHoldTheColdStart) {
    ae_instance cold;
    ASSERT_EQ(cold.run({}), result_ok);
    const uint32_t expected = cold.exposure().total_target_exposure;
    ASSERT_GT(expected, 1000u);

    ae_instance ae;
    zo_test::statistics_builder stats{1, 32, 24};
    stats.with_grids = false;
    for (int k = 0; k < 3; ++k) {
        stats.frame_id += 1;
        stats.timestamp += 33333;
        ae_run_args a;
        a.frame = stats.take_into(ae.tools().get());
        ASSERT_NE(a.frame, nullptr);
        ASSERT_EQ(ae.run(a), result_ok);
        EXPECT_EQ(ae.exposure().total_target_exposure, expected) << "frame " << k;
    }
}

TEST(AeRun, ColdStartBoundsOfZeroInTheTuningStayFinite) {
    ae_instance ae;
    ae.block()->main->cold_start_total_min = 0;
    ae.block()->main->cold_start_total_max = 0;
    ASSERT_EQ(ae.retune(), result_ok);
    ae_run_args a;
    a.n = 4;
    ASSERT_EQ(ae.run(a), result_ok);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_GT(ae.get()->convergence.stabilized_total[i], 0u);
}

TEST(AeRun, WritesOneDebugRecordPerKindWithTheNewestValues) {
    ae_instance ae;
    ae_run_args a;
    a.manual_times = {10000};
    a.manual_gains = {2.0f};
    ASSERT_EQ(ae.run({}), result_ok);
    ASSERT_EQ(ae.run(a), result_ok);
    zo_test::makernote_reader note(ae.mkn());
    ASSERT_TRUE(note.valid());
    const zo::makernote_record total = zo::debug_records.ae_total_target_exposures;
    EXPECT_EQ(note.occurrences(total.type, total.id), 1u);
    EXPECT_EQ(note.values<uint32_t>(total.type, total.id), std::vector<uint32_t>{20000});
    const zo::makernote_record iso = zo::debug_records.ae_iso;
    EXPECT_EQ(note.values<int32_t>(iso.type, iso.id), std::vector<int32_t>{200});
    const zo::makernote_record modes = zo::debug_records.ae_flicker_modes;
    EXPECT_EQ(note.values<uint8_t>(modes.type, modes.id), (std::vector<uint8_t>{3, 3}));
}

TEST(AeRun, MeteringModeZeroWithPriorityUsesTheOneCellGrid) {
    ae_instance ae;
    ae_run_args a;
    a.priority_mode = 1;
    ASSERT_EQ(ae.run(a), result_ok);
    const weight_grid &w = *ae.results().weight_grid;
    EXPECT_EQ(w.width, 1);
    EXPECT_EQ(w.height, 1);
    ASSERT_NE(w.weights, nullptr);
    EXPECT_EQ(w.weights[0], 1);
}

// Night exposures pinned by the manual limits: above 2^24 us a float holds
// only every few microseconds, so the time and gain must not be clamped
// through one. Every pinned time returns with the time it was pinned to.
TEST(AeRun, PinnedLongExposuresReturnWithTheirTime) {
    const int32_t isos[] = {100, 186, 400, 800, 1250, 3200};
    for (uint32_t n : {1u, 2u}) {
        for (int32_t iso : isos) {
            // 16.8 s to 120 s in steps that land between the floats, and
            // one time that once hung
            std::vector<int32_t> times = {39038091};
            for (int i = 0; i < 150; ++i)
                times.push_back(int32_t(16800000 + int64_t{i} * 103200000 / 149));
            for (int32_t time : times) {
                SCOPED_TRACE(testing::Message()
                             << n << " exposures, " << time << " us, ISO " << iso);
                const ae_manual_limits pinned{time, time, time, 0, iso, iso};
                ae_instance ae;
                ae_run_args a;
                a.n = n;
                a.manual_limits = &pinned;
                a.manual_totals.assign(
                    n, uint32_t(std::min<double>(4294967295.0, double(time) * iso / 100.0)));
                ASSERT_EQ(ae.run(a), result_ok);
                for (uint32_t k = 0; k < n; ++k) {
                    const exposure_parameters &p = ae.exposure(k);
                    EXPECT_EQ(p.exposure_time, uint32_t(time));
                }
            }
        }
    }
}

// Runs of 2, 3 and 5 exposures take nothing from the heap once the first
// frames have sized the makernote, counted with the C++ allocator's blocks
// (a standard algorithm's temporary buffer is one of those).
TEST(AeRun, MultiExposureRunsAllocateNothing) {
    for (uint32_t n : {2u, 3u, 5u}) {
        SCOPED_TRACE(testing::Message() << n << " exposures");
        zo_test::cmc_builder cmc;
        makernote *mkn = zo_mkn_init(0, 1u << 22, 0);
        zo_kvo_handle *h = zo_kvo_init(nullptr, nullptr, nullptr, 80, 60, n, cmc.data(), mkn);
        ASSERT_NE(h, nullptr);
        zo_test::statistics_builder frame(n, 80, 60);
        frame.set_histograms(256);
        frame.set_hdr(80, 60, 20, false);
        statistics_input in = frame.input();
        ae_run_input_v1 run{};
        run.num_exposures = n;
        run.manual_convergence_time = -1.0f;
        ae_results *out = nullptr;
        const auto one_frame = [&] {
            ++in.frame_id;
            in.frame_timestamp += 33333;
            EXPECT_EQ(zo_kvo_statistics_set_v4(h, &in), result_ok);
            EXPECT_EQ(zo_kvo_ae_run_v1(h, &run, &out), result_ok);
        };
        for (int f = 0; f < 4; ++f) one_frame();
        long allocations = 0;
        {
            zo_test::alloc_failure counter(-1, false, true);
            for (int f = 0; f < 20; ++f) one_frame();
            allocations = counter.attempts();
        }
        EXPECT_EQ(allocations, 0);
        zo_kvo_deinit(h);
        zo_mkn_uninit(mkn);
    }
}

// The built-in tuning meters no faces; a run's switch turns it on (as bit 2
// of the tuning's default feature mask would).
TEST(AeRun, FaceMeteringIsOffInTheBuiltInTuningAndOnBySwitch) {
    constexpr uint32_t face_metering_bit = 1u << 2;
    ae_instance ae;
    ASSERT_EQ(ae.run({}), result_ok);
    EXPECT_EQ(ae.get()->feature_mask & face_metering_bit, 0u);
    ae_feature_switches on{};
    on.face_metering = 2;
    ae_run_args a;
    a.switches = &on;
    ASSERT_EQ(ae.run(a), result_ok);
    EXPECT_NE(ae.get()->feature_mask & face_metering_bit, 0u);
}

TEST(AeRun, LongExposureFlagWithTheBuiltInLimitSet) {
    ae_instance ae;
    ASSERT_EQ(ae.run({}), result_ok);
    EXPECT_TRUE(ae.results().flags & ZO_KVO_AE_FLAG_LONG_EXPOSURE);
}

}  // namespace

namespace {

// Tuning values that are legal bytes but extreme: the run still computes
// bounded exposures.
TEST(AeRun, ExtremeTuningValuesGiveBoundedExposures) {
    struct tuning_case {
        const char *name;
        void (*edit)(ae_tuning_block &);
    };
    const tuning_case cases[] = {
        {"largest start exposure and gains",
         [](ae_tuning_block &b) {
             b.main->cold_start_exposure_time_us = UINT32_MAX;
             b.main->cold_start_gain_q16[0] = b.main->cold_start_gain_q16[1] = UINT32_MAX;
         }},
        {"no start exposure", [](ae_tuning_block &b) { b.main->cold_start_exposure_time_us = 0; }},
        {"longest cadence", [](ae_tuning_block &b) { b.main->cadence = 0x7f; }},
        {"longest convergence time",
         [](ae_tuning_block &b) { b.main->convergence_time_q8 = 0xffff; }},
        {"crossed start bounds",
         [](ae_tuning_block &b) {
             b.main->cold_start_total_min = 900000;
             b.main->cold_start_total_max = 10;
         }},
    };
    for (const tuning_case &c : cases) {
        ae_instance ae;
        c.edit(*ae.block());
        ASSERT_EQ(ae_update_tuning(nullptr, ae.get(), nullptr, ae.block(), ae.cmc()), result_ok)
            << c.name;
        for (uint32_t n : {1u, 3u}) {
            ae_run_args a;
            a.n = n;
            EXPECT_EQ(ae.run(a), result_ok) << c.name;
            for (uint32_t i = 0; i < n; ++i) {
                const exposure_parameters &p = ae.exposure(i);
                EXPECT_LE(p.total_target_exposure, uint64_t{p.high_limit_total} + 1) << c.name;
            }
        }
    }
}

// With a cadence period past the four plan entries the phase can pass the
// spread: the next frame takes the target, and the plan stays between the
// current, the target and the previous target totals.
TEST(AeRun, ACadencePhasePastThePlanStaysBetweenCurrentAndTarget) {
    struct cadence_case {
        uint8_t cadence;
        uint32_t phase;
        std::array<uint32_t, 4> plan;
    };
    // Current total 10000, target 20000, previous target 30000.
    for (const cadence_case &c : {cadence_case{2, 0, {13333, 16666, 20000, 30000}},
                                  cadence_case{2, 2, {20000, 23333, 26666, 30000}},
                                  cadence_case{0x7f, 3, {20000, 23333, 26666, 30000}},
                                  cadence_case{0x7f, 100, {20000, 23333, 26666, 30000}}}) {
        ae_instance ae;
        ae_state &s = *ae.get();
        ae.block()->main->cadence = c.cadence;
        ASSERT_EQ(ae.retune(), result_ok);
        s.convergence.current_total[0] = 10000;
        s.previous_target_total[0] = 30000;
        const zo::ae_run_inputs in;
        zo::ae_run_context run{s, in};
        run.steady = true;
        run.cadence_phase = c.phase;
        run.target[0][0] = 20000;
        zo::ae_plan_cadence(run);
        EXPECT_EQ(s.storage.exposures[0].plan_count, 4u);
        for (uint32_t k = 0; k < 4; ++k)
            EXPECT_EQ(run.target[0][k], c.plan[k]) << c.phase << " " << k;
    }
}

TEST(AeRun, ANotANumberConvergenceTimeRunsAsTuned) {
    ae_instance ae;
    ae_run_args a;
    a.convergence_time = nan_f;
    ASSERT_EQ(ae.run(a), result_ok);
    EXPECT_EQ(ae.exposure().total_target_exposure, 15000u);
    EXPECT_EQ(ae.get()->convergence.convergence_time_q8, ae.block()->main->convergence_time_q8);
}

}  // namespace

namespace {

// The results carry the tuning's grid of the metering mode, the one-cell grid
// for a prioritised centre, and keep the last grid for a mode without one.
TEST(AeRun, TheWeightGridFollowsTheMeteringMode) {
    ae_instance ae;
    const zo::ae_main_record &main = *ae.block()->main;
    ASSERT_GE(main.weight_grid_count, 2);
    struct grid_case {
        uint32_t metering_mode;
        uint32_t priority_mode;
        const uint8_t *weights;
    };
    const grid_case cases[] = {
        {1, 0, main.weight_grids[1].weights},  {0, 0, main.weight_grids[0].weights},
        {0, 2, &ae.get()->uniform_weight},     {1, 0, main.weight_grids[1].weights},
        {77, 0, main.weight_grids[1].weights},
    };
    for (const grid_case &c : cases) {
        ae_run_args a;
        a.metering_mode = c.metering_mode;
        a.priority_mode = c.priority_mode;
        ASSERT_EQ(ae.run(a), result_ok);
        EXPECT_EQ(ae.results().weight_grid->weights, c.weights) << c.metering_mode;
    }
}

}  // namespace

namespace {

// AE smooths the frame's IR level into its own record for the adaptor; the
// toolbox's copy of the IR grid keeps the caller's level, and a new IR grid
// merged into the frame brings its own level back.
TEST(AeRun, TheSmoothedIrLevelIsAutoExposuresAndLeavesTheFramesGridAlone) {
    // An RGB-IR colour order: the toolbox keeps the frames' IR grids.
    ae_instance ae([](auto &cmc) { cmc.sensor().color_order = 4; });
    zo_test::statistics_builder stats{1, 32, 24};
    stats.set_ir(4, 3);
    ae_run_args a;
    a.frame = stats.take_into(ae.tools().get());
    ASSERT_NE(a.frame, nullptr);
    ASSERT_NE(a.frame->ir_grid, nullptr);
    EXPECT_EQ(zo::frame_view(a.frame).ir_level(), 0.4f) << "before AE: the grid's own";
    ASSERT_EQ(ae.run(a), result_ok);
    const float smoothed = 0.75f * 1.0f + 0.25f * 0.4f;
    EXPECT_EQ(a.frame->ir_grid->ir_level, 0.4f);
    EXPECT_EQ(zo::frame_view(a.frame).ir_level(), smoothed);
    EXPECT_EQ(zo::frame_view(a.frame).ir_with_level()->ir_level, smoothed);
    EXPECT_EQ(ae.get()->ir_level, smoothed);

    stats.ir.ir_level = 0.3f;
    ASSERT_EQ(stats.take_into(ae.tools().get()), a.frame) << "the same frame, merged";
    EXPECT_EQ(zo::frame_view(a.frame).ir_level(), 0.3f);

    stats.frame_id += 1;
    stats.timestamp += 33333;
    stats.with_ir = false;
    a.frame = stats.take_into(ae.tools().get());
    ASSERT_NE(a.frame, nullptr);
    EXPECT_EQ(zo::frame_view(a.frame).ir_level(), 0.0f) << "no IR grid";
    EXPECT_EQ(zo::frame_view(a.frame).from_ae().ir_level_smoothed, 0);
}

}  // namespace
