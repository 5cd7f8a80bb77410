// The multi-exposure plan's pieces: the ratio split, the total-ratio limit,
// the manual-time verdict through the run, the percentiles it registers, and
// hostile plans (counts, ratios, manual times), which must be refused or
// bounded without a fault (this file runs under the asan preset too).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <vector>

#include "ae/ae_hdr_internal.h"
#include "analysis/atbx_module.h"
#include "sim/loop.h"
#include "sim/presets.h"
#include "tests/support/ae_state_builder.h"
#include "tests/support/statistics_builder.h"

namespace {

using zo::ae_hdr_end;
using zo::ae_hdr_split_ratio;

TEST(AeHdrSplitRatio, MovesTheShortOrTheLongExposureByThePower) {
    struct Case {
        uint32_t ts, tl;
        float rmin, rmax, power;
        uint32_t ts_out, tl_out;
    } cases[] = {
        {1000, 64000, 1.0f, 16.0f, 1.0f, 4000, 64000},   // the short one rises
        {1000, 64000, 1.0f, 16.0f, 0.0f, 1000, 16000},   // the long one falls
        {1000, 64000, 1.0f, 16.0f, 0.5f, 2000, 32000},   // both halfway in EV
        {1000, 8000, 1.0f, 16.0f, 1.0f, 1000, 8000},     // inside
        {4000, 2000, 1.0f, -1.0f, 1.0f, 2000, 2000},     // below the minimum
        {1000, 64000, -1.0f, -1.0f, 1.0f, 1000, 64000},  // no bounds
        {0, 64000, 1.0f, 16.0f, 1.0f, 0, 64000},         // no short total
        {1000, 0, 1.0f, 16.0f, 1.0f, 1000, 0},           // no long total
        {1000, 64000, std::nanf(""), std::nanf(""), 1.0f, 1000, 64000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.ts << " " << c.tl << " p " << c.power);
        uint32_t ts = c.ts, tl = c.tl;
        convergence_record a{0, 0, 0.5f, 0.5f}, b{0, 0, 0.5f, 0.5f};
        ae_hdr_split_ratio({&ts, &a}, {&tl, &b}, c.rmin, c.rmax, c.power);
        EXPECT_EQ(ts, c.ts_out);
        EXPECT_EQ(tl, c.tl_out);
        if (c.ts && c.tl) {
            // The targets follow the totals.
            EXPECT_NEAR(a.target_average, 0.5f * float(ts) / float(c.ts), 1e-3f);
            EXPECT_NEAR(b.target_average, 0.5f * float(tl) / float(c.tl), 1e-3f);
        }
    }
}

TEST(AeHdrSplitRatio, TheExposuresLimitsBoundTheMove) {
    exposure_limits l{};
    l.min_exposure_time = 100;
    l.max_exposure_time = 2000;
    for (stage_gain_range &g : l.stages) g = {1.0f, 1.0f};
    exposure_limits wide = l;
    wide.max_exposure_time = 1000000;
    uint32_t ts = 1000, tl = 64000;
    ae_hdr_split_ratio({&ts, nullptr, &l}, {&tl, nullptr, &wide}, 1.0f, 16.0f, 1.0f);
    EXPECT_EQ(ts, 2000u) << "the short exposure stops at its longest total";
    EXPECT_EQ(tl, 32000u);
    // Both at most 2000: the move is what keeps the long one inside.
    ts = 1000, tl = 64000;
    ae_hdr_split_ratio({&ts, nullptr, &l}, {&tl, nullptr, &l}, 1.0f, 16.0f, 1.0f);
    EXPECT_EQ(ts, 125u);
    EXPECT_EQ(tl, 2000u);
}

// The short exposure's ceiling (where its highlights would reach their
// target) bounds how far the split raises it; the long one takes the rest.
// A ceiling below the short total leaves it where it is.
TEST(AeHdrSplitRatio, TheShortExposuresCeilingBoundsItsRise) {
    struct Case {
        uint32_t ceiling, ts_out, tl_out;
    } cases[] = {{2000, 2000, 32000}, {8000, 4000, 64000}, {500, 1000, 16000}, {0, 4000, 64000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "ceiling " << c.ceiling);
        uint32_t ts = 1000, tl = 64000;
        ae_hdr_split_ratio({&ts, nullptr, nullptr, c.ceiling}, {&tl}, 1.0f, 16.0f, 1.0f);
        EXPECT_EQ(ts, c.ts_out);
        EXPECT_EQ(tl, c.tl_out);
    }
}

TEST(AeHdrHighlightCeiling, ScalesTheAchievedTotalAndSaturatesWhereTheLevelIsTiny) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float brightest, raw, target;
        uint32_t achieved, ceiling;
    } cases[] = {
        {0.5f, 0.9f, 0.8f, 1000, 1600},          // the bright cells' level
        {0.0f, 0.4f, 0.8f, 1000, 2000},          // else the whole grid's
        {0.0f, 0.0f, 0.8f, 1000, 0},             // no level: no bound
        {0.9f, 0.0f, 0.8f, 0, 0},                // nothing achieved
        {1e-40f, 0.0f, 0.8f, 1000, UINT32_MAX},  // a denormal level
        {0.5f, 0.0f, inf, 1000, UINT32_MAX},     // a target past every level
        {0.5f, 0.0f, 1e-9f, 1000, 1},            // never below one
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "level " << c.brightest << "/" << c.raw << " target " << c.target);
        zo::ae_hdr_metered m{};
        m.brightest_channel = c.brightest;
        m.raw_highlight = c.raw;
        EXPECT_EQ(zo::ae_hdr_highlight_ceiling(m, c.achieved, c.target), c.ceiling);
    }
}

TEST(AeHdrTotalRatio, TheShorterExposureScalesAndTheLongerFollows) {
    exposure_limits l{};
    l.min_exposure_time = 1;
    l.program_time_1 = l.program_time_2 = l.max_exposure_time = 1000000;
    l.frame_budget = l.frame_budget_max = 1000000;
    l.program_gain_1 = l.program_gain_2 = 1.0f;
    for (stage_gain_range &g : l.stages) g = {1.0f, 1.0f};
    exposure_limits la = l, lb = l;
    exposure_parameters a{}, b{};
    for (exposure_parameters *p : {&a, &b}) {
        p->stage_count = 2;
        p->stages[0] = {cmc_gain_stage_analog, 1.0f};
        p->stages[1] = {cmc_gain_stage_digital, 1.0f};
    }
    a.exposure_time = a.total_target_exposure = 1000;
    b.exposure_time = b.total_target_exposure = 32000;
    limit_and_redistribute_total_exposure_ratio(nullptr, &la, 0, 0, &a, &lb, 1.0f, 16.0f, 0, 0, &b,
                                                0);
    EXPECT_EQ(a.total_target_exposure, 2000u);
    EXPECT_EQ(b.total_target_exposure, 32000u);
    limit_and_redistribute_total_exposure_ratio(nullptr, &la, 0, 0, nullptr, &lb, 1.0f, 16.0f, 0, 0,
                                                &b, 0);
}

TEST(AeHdrTotalRatio, TwoTotalsHeldToTheTimeRatio) {
    exposure_ratio_limits r{};
    r.min_time_ratio = 1.0f;
    r.max_time_ratio = 16.0f;
    struct Case {
        uint32_t s, l, s_out, l_out;
    } cases[] = {
        {1000, 20000, 1000, 16000},
        {1000, 8000, 1000, 8000},
        {3000, 2000, 2000, 2000},
        {0, 20000, 0, 20000},
        {UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX},
    };
    for (const Case &c : cases) {
        uint32_t s = c.s, l = c.l, so = 0, lo = 0;
        limit_hdr_total_exposures(&s, &l, &r, &so, &lo);
        EXPECT_EQ(so, c.s_out) << c.s << " " << c.l;
        EXPECT_EQ(lo, c.l_out) << c.s << " " << c.l;
    }
}

// Up to three exposures of an analog (1..16x) and a digital (1..4x) stage
// with the sensor's ratio limits of 16 (time), 4 (analog) and 2 (digital).
struct hdr_plan {
    struct exposure {
        uint32_t time;
        float analog = 1.0f, digital = 1.0f;
    };
    static constexpr uint32_t size = 3;
    cmc_gain_stage stage_table[2] = {};
    cmc_gain_stages stages{2, stage_table};
    exposure_ratio_limits ratio{};
    exposure_limits limits[size] = {};
    exposure_parameters params[size][4] = {};
    ae_exposure_result exposures[size] = {};
    ae_results results{};
    uint8_t time_locked[size] = {}, gain_locked[size] = {};
    uint32_t count;

    explicit hdr_plan(std::initializer_list<exposure> plan) : count(uint32_t(plan.size())) {
        stage_table[0].type = cmc_gain_stage_analog;
        stage_table[1].type = cmc_gain_stage_digital;
        const exposure_ratio_bounds block[3] = {{1.0f, 16.0f}, {1.0f, 4.0f}, {1.0f, 2.0f}};
        for (int k = 0; k < 3; ++k) ratio.first_pair[k] = ratio.other_pairs[k] = block[k];
        for (exposure_limits &l : limits) {
            l.min_exposure_time = 1;
            l.program_time_1 = l.program_time_2 = l.max_exposure_time = 1000000;
            l.frame_budget = l.frame_budget_max = 1000000;
            l.program_gain_1 = l.program_gain_2 = 1.0f;
            l.stages[0] = {1.0f, 16.0f};
            l.stages[1] = {1.0f, 4.0f};
            l.stages[2] = l.stages[3] = {1.0f, 1.0f};
        }
        results.exposures = exposures;
        uint32_t i = 0;
        for (const exposure &e : plan) {
            exposure_parameters &p = params[i][0];
            p.stage_count = 2;
            p.stages[0] = {cmc_gain_stage_analog, e.analog};
            p.stages[1] = {cmc_gain_stage_digital, e.digital};
            p.exposure_time = e.time;
            p.total_target_exposure = uint32_t(float(e.time) * e.analog * e.digital);
            exposures[i].parameters = params[i];
            ++i;
        }
    }
    void limit(uint32_t n, uint32_t plan_index = 0, bool with_ratio = true) {
        limit_and_redistribute_hdr_exposures(
            nullptr, nullptr, nullptr, 0, &stages, with_ratio ? &ratio : nullptr, limits, nullptr,
            time_locked, gain_locked, n, nullptr, plan_index, &results, 0);
    }
    void limit() { limit(count); }
};

// The short exposure at its lowest gains cannot trade gain for time, so the
// long one is pinned at 16 times its time; what the long one's time gives up
// its gain stages take up, each held to its own ratio limit, so the long
// exposure keeps its total up to the product of the limits (128).
TEST(AeHdrRedistribution, TheTimeRatioPinsTheLongerExposureAndItsGainsKeepItsTotal) {
    struct Case {
        uint32_t long_time;
        float long_analog, long_digital;
        float analog, digital;
        uint32_t total;
    } cases[] = {
        {64000, 1.0f, 1.0f, 4.0f, 1.0f, 64000},   // the analog stage takes it up
        {32000, 4.0f, 1.0f, 4.0f, 2.0f, 128000},  // then the digital one, to 128
        {128000, 1.0f, 1.0f, 4.0f, 2.0f, 128000},
        {8000, 2.0f, 1.0f, 2.0f, 1.0f, 16000},  // the time inside: only the gains
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.long_time << " x " << c.long_analog);
        hdr_plan pair({{1000}, {c.long_time, c.long_analog, c.long_digital}});
        pair.limit();
        const exposure_parameters &s = pair.params[0][0], &l = pair.params[1][0];
        EXPECT_EQ(s.exposure_time, 1000u);
        EXPECT_EQ(s.total_target_exposure, 1000u);
        EXPECT_EQ(l.exposure_time, std::min(c.long_time, 16000u));
        EXPECT_NEAR(l.stages[0].gain, c.analog, 1e-3f);
        EXPECT_NEAR(l.stages[1].gain, c.digital, 1e-3f);
        EXPECT_NEAR(double(l.total_target_exposure), double(c.total), 2.0);
        if (c.long_time > 16000) {
            EXPECT_EQ(pair.time_locked[1], 1);
            EXPECT_EQ(pair.limits[1].max_exposure_time, 16000u);
            EXPECT_EQ(pair.limits[1].min_exposure_time, 16000u);
        }
    }
}

// A total ratio beyond every limit's product: the pair ends at 128.
TEST(AeHdrRedistribution, ATotalRatioBeyondTheLimitsEndsAtTheirProduct) {
    hdr_plan pair({{1000}, {64000, 16.0f}});
    pair.limit();
    const double ratio = double(pair.params[1][0].total_target_exposure) /
                         double(pair.params[0][0].total_target_exposure);
    EXPECT_NEAR(ratio, 128.0, 0.5);
    EXPECT_LE(pair.params[1][0].exposure_time, 16u * pair.params[0][0].exposure_time);
    EXPECT_LE(pair.params[1][0].stages[0].gain, 4.0f * pair.params[0][0].stages[0].gain + 1e-3f);
    EXPECT_LE(pair.params[1][0].stages[1].gain, 2.0f * pair.params[0][0].stages[1].gain + 1e-3f);
}

// The pair of the plan's ends goes first and settles both; the neighbours'
// pair that shares the shortest exposure then moves only the middle one,
// whose time falls to 16 times the shortest one's with its gain taking up
// the rest of its total.
TEST(AeHdrRedistribution, ASettledExposureStaysWhereItsFirstPairLeftIt) {
    hdr_plan plan({{1000}, {64000}, {16000}});
    plan.limit();
    const exposure_parameters &s = plan.params[0][0], &m = plan.params[1][0],
                              &l = plan.params[2][0];
    EXPECT_EQ(s.exposure_time, 1000u);
    EXPECT_EQ(s.total_target_exposure, 1000u);
    EXPECT_EQ(l.exposure_time, 16000u);
    EXPECT_EQ(m.exposure_time, 16000u);
    EXPECT_NEAR(m.stages[0].gain, 4.0f, 1e-3f);
    EXPECT_NEAR(double(m.total_target_exposure), 64000.0, 2.0);
}

TEST(AeHdrRedistribution, CountsEntriesAndRecordsItCannotTakeChangeNothing) {
    hdr_plan pair({{1000}, {64000}});
    const exposure_parameters kept = pair.params[1][0];
    for (uint32_t n : {0u, 1u, 11u}) pair.limit(n);
    pair.limit(2, 4);
    pair.limit(2, 0, false);
    EXPECT_EQ(pair.params[1][0].exposure_time, kept.exposure_time);
    EXPECT_EQ(pair.params[1][0].total_target_exposure, kept.total_target_exposure);
}

// The long exposure's shadows are the pixels' channel mean: a room whose
// darkest surfaces are brown (red and green 40, blue 4 in every cell) reads
// 28 / 255, not the blue channel alone, which would follow the white
// balance's blue gain and its noise. (A frame of one exposure: both ends
// are metered on it.)
TEST(AeHdrMetering, TheShadowsAreMeteredOnTheChannelMean) {
    zo_test::ae_instance ae;
    ASSERT_NE(ae.get(), nullptr);
    zo_test::statistics_builder stats(1, 32, 24);
    for (std::vector<rgbs_cell> &grid : stats.cells)
        for (rgbs_cell &c : grid) c = {40, 40, 4, 40, 0};
    atbx_frame *frame = stats.take_into(ae.tools().get());
    ASSERT_NE(frame, nullptr);
    uint32_t entries[10][4] = {};
    convergence_record first{}, last{};
    hdr_ae_calculate_exposures(ae.get(), frame, 0, 2, nullptr, ae.get()->results, 0.0f, entries, 0,
                               nullptr, &first, &last);
    EXPECT_NEAR(last.current_average, 28.0f / 255.0f, 1.5f / 255.0f);
}

// Exposure 0's target, EV bias applied, joins the metering history as a
// level of its histogram's range, and the history moves on by one slot.
TEST(AeHdrMetering, ExposureZerosTargetJoinsTheMeteringHistory) {
    zo_test::ae_instance ae;
    ASSERT_NE(ae.get(), nullptr);
    zo_test::statistics_builder stats(1, 32, 24);
    atbx_frame *frame = stats.take_into(ae.tools().get());
    ASSERT_NE(frame, nullptr);
    const ae_tuning_block &tuning = *ae.block();
    const float highlight = tuning.limits ? tuning.limits->multi_exposure_factor[1] : 0.8f;
    const float bias = float(tuning.main->ev_bias_q16) / 65536.0f;
    zo::ae_debug_history &h = ae.get()->metering.history;
    h.index = 4;
    uint32_t entries[10][4] = {};
    convergence_record first{}, last{};
    hdr_ae_calculate_exposures(ae.get(), frame, 0, 2, nullptr, ae.get()->results, 0.0f, entries, 0,
                               nullptr, &first, &last);
    EXPECT_EQ(h.highlight_candidate[4], int32_t(255.0f * highlight * std::exp2(bias)));
    EXPECT_EQ(h.index, 0u);
}

TEST(AeHdrInit, RegistersTheFramePercentilesOrReportsAFullRegistry) {
    zo_test::toolbox t;
    atbx_state *atbx = t.create(8, 6, 3);
    ASSERT_NE(atbx, nullptr);
    EXPECT_EQ(hdr_ae_init(atbx), result_ok);
    EXPECT_EQ(hdr_ae_init(nullptr), result_bad_argument);
    for (int k = 0; k < 20; ++k) atbx_register_precentile(atbx, 0, 0.3f + 0.01f * float(k));
    EXPECT_EQ(hdr_ae_init(atbx), result_bad_state);
}

// Manual times of the shortest and the longest exposure whose ratio leaves
// the characterization's time-ratio limits [1, 16]: the run says 32 and the
// short exposure is limited to its raised time.
TEST(AeHdrManualTimes, ARatioOutsideTheLimitsIsRefusedWithTheShortTimeRaised) {
    struct Case {
        std::vector<int64_t> times;
        result_code rc;
        uint32_t short_time, long_time;
    } cases[] = {
        {{1000, 20000}, result_bad_argument, 1250, 20000},
        {{2000, 20000}, result_ok, 2000, 20000},
        {{-1, 20000}, result_ok, 0, 20000},
        {{1000, 5000, 20000}, result_bad_argument, 1000, 20000},
        {{INT64_MAX, 20000}, result_bad_argument, 0, 20000},
        {{INT64_MIN, INT64_MAX}, result_ok, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.times.front() << " .. " << c.times.back());
        zo_test::ae_instance ae;
        ASSERT_NE(ae.get(), nullptr);
        zo_test::ae_run_args a;
        a.n = uint32_t(c.times.size());
        a.manual_times = c.times;
        a.manual_gains.assign(c.times.size(), 1.0f);
        EXPECT_EQ(ae.run(a), c.rc);
        const exposure_limits *l = ae_get_requested_limits(ae.get());
        if (c.short_time) {
            EXPECT_EQ(l[0].max_exposure_time, c.short_time);
        }
        if (c.long_time) {
            EXPECT_EQ(l[a.n - 1].max_exposure_time, c.long_time);
        }
    }
}

TEST(AeHdrHostile, CallsWithoutAPlanOrWithBadCountsDoNothing) {
    zo_test::ae_instance ae;
    ASSERT_NE(ae.get(), nullptr);
    uint32_t entries[10][4] = {};
    convergence_record first{}, last{};
    exposure_limits limits[10] = {};
    uint8_t locks[10] = {};
    for (uint32_t n : {0u, 1u, 11u, 1000u, UINT32_MAX}) {
        hdr_ae_calculate_exposures(ae.get(), nullptr, 0, n, limits, ae.get()->results, 0.0f,
                                   entries, 0, nullptr, &first, &last);
        hdr_ae_limit_cold_start_exposures(ae.block(), nullptr, ae.get()->ratio_limits, n,
                                          ae.get()->results);
        ae_limit_hdr_exposure_ratios(ae.block(), ae.get()->ratio_limits, limits, nullptr, locks,
                                     locks, n, 0, ae.get()->results->exposures);
    }
    ae_limit_hdr_exposure_ratios(ae.block(), ae.get()->ratio_limits, limits, nullptr, locks, locks,
                                 3, 4, ae.get()->results->exposures);
    calculate_hdr_convergence(ae.get(), nullptr, 1, &first, 0, 1, &last, 10, entries,
                              ae.get()->results);
    for (const auto &row : entries)
        for (uint32_t v : row) EXPECT_EQ(v, 0u);
}

// Plans longer than the frame's statistics: a frame of one exposure metered
// for plans of 2, 3 and 10 (the levels around the frame's count stay inside
// their array, the missing exposures are metered on exposure 0).
TEST(AeHdrHostile, PlansLongerThanTheFramesStatisticsStaySound) {
    for (uint32_t n : {2u, 3u, 10u}) {
        zo_test::ae_instance ae;
        ASSERT_NE(ae.get(), nullptr);
        zo_test::statistics_builder stats(1, 32, 24);
        for (int f = 0; f < 6; ++f) {
            stats.frame_id += 1;
            stats.timestamp += 33333;
            zo_test::ae_run_args a;
            a.frame = stats.take_into(ae.tools().get());
            ASSERT_NE(a.frame, nullptr);
            a.n = n;
            EXPECT_EQ(ae.run(a), result_ok) << n;
            for (uint32_t k = 0; k < n; ++k)
                EXPECT_GE(ae.exposure(k).total_target_exposure, 1u) << n << " exposure " << k;
        }
    }
}

// Whole runs on the simulator with hostile ratio limits and plan counts
// beyond the frame's exposures: every total stays a positive number.
TEST(AeHdrHostile, HostileRatioLimitsAndCountsKeepThePlanSound) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<std::vector<float>> hostile = {
        {nan, nan}, {inf, inf}, {0.0f, 0.0f}, {-5.0f, -1.0f}, {16.0f, 1.0f}, {1e-30f, 1e30f}};
    for (const std::vector<float> &v : hostile) {
        sim::loop_options o;
        o.camera.statistics.exposures = 3;
        o.edit_characterization = [&](cmc_data &cmc) {
            auto *r = const_cast<exposure_ratio_limits *>(cmc.ratio_limits);
            if (!r) return;
            r->min_time_ratio = v[0];
            r->max_time_ratio = v[1];
            for (exposure_ratio_bounds &b : r->first_pair) b = {v[0], v[1]};
            for (exposure_ratio_bounds &b : r->other_pairs) b = {v[0], v[1]};
        };
        const sim::run r = sim::run_loop(sim::preset("wide_range"), 20, 3, o);
        ASSERT_TRUE(r.created) << v[0];
        for (const sim::frame_record &f : r.frames) {
            if (!f.ae.value) continue;
            for (uint32_t k = 0; k < f.ae.value->exposure_count; ++k) {
                EXPECT_GE(f.ae.value->plan_totals[k], 1.0) << v[0] << " exposure " << k;
                EXPECT_FALSE(std::isnan(f.ae.value->plan_distance_ev[k]));
            }
        }
    }
}

}  // namespace
