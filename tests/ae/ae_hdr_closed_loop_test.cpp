// Auto exposure's multi-exposure plans in closed loop on the simulator: a
// dim room with a window a thousand times brighter, rendered as 2, 3 and 5
// exposures per frame. Fixed seeds; frames 33 ms apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/config/makernote_record_ids.h"
#include "sim/loop.h"
#include "sim/presets.h"
#include "sim/rng.h"
#include "tests/support/alloc_fail.h"
#include "tests/support/makernote_reader.h"

namespace {

// The characterization's limits (sim/cmc_builder.cpp): time, analog and
// digital ratios of at most 16, 4 and 2 between any two exposures.
constexpr double max_total_ratio = 16.0 * 4.0 * 2.0;
constexpr double ratio_slack = 1.02;  // sensor quantisation

sim::loop_options exposures(uint32_t n) {
    sim::loop_options o;
    o.camera.statistics.exposures = n;
    return o;
}

struct plan {
    std::vector<double> totals;
    std::vector<bool> converged;
    std::vector<float> distance;
};

plan plan_of(const sim::frame_record &r) {
    plan p;
    if (!r.ae.value) return p;
    const sim::ae_sample &v = *r.ae.value;
    for (uint32_t k = 0; k < v.exposure_count && k < 10; ++k) {
        p.totals.push_back(v.plan_totals[k]);
        p.converged.push_back(v.plan_converged[k]);
        p.distance.push_back(v.plan_distance_ev[k]);
    }
    return p;
}

void expect_ratios_within_limits(const plan &p, int frame) {
    ASSERT_GE(p.totals.size(), 2u);
    const size_t n = p.totals.size();
    for (size_t k = 0; k + 1 < n; ++k) {
        EXPECT_GE(p.totals[k + 1] * ratio_slack, p.totals[k]) << "frame " << frame << " pair " << k;
        EXPECT_LE(p.totals[k + 1], p.totals[k] * max_total_ratio * ratio_slack)
            << "frame " << frame << " pair " << k;
    }
    EXPECT_LE(p.totals[n - 1], p.totals[0] * max_total_ratio * ratio_slack) << "frame " << frame;
}

// Direction changes of one exposure's total over [from, to), beyond 1.5 %.
int reversals(const sim::run &r, size_t k, int from, int to) {
    int count = 0, direction = 0;
    double previous = 0.0;
    for (int f = from; f < to; ++f) {
        const plan p = plan_of(r.frames[f]);
        if (p.totals.size() <= k) continue;
        const double t = p.totals[k];
        if (previous > 0.0) {
            const double step = std::log2(t / previous);
            if (std::fabs(step) >= 0.02) {
                const int d = step > 0.0 ? 1 : -1;
                if (direction != 0 && d != direction) ++count;
                direction = d;
            }
        }
        previous = t;
    }
    return count;
}

class AeHdrClosedLoop : public ::testing::TestWithParam<uint32_t> {};

TEST_P(AeHdrClosedLoop, ThePlanConvergesWithEveryRatioInsideTheLimits) {
    const uint32_t n = GetParam();
    const sim::run r = sim::run_loop(sim::preset("wide_range"), 150, 21, exposures(n));
    ASSERT_TRUE(r.created);
    for (int f = 100; f < 150; ++f) {
        const plan p = plan_of(r.frames[f]);
        ASSERT_EQ(p.totals.size(), n) << "frame " << f;
        expect_ratios_within_limits(p, f);
    }
    const plan last = plan_of(r.frames.back());
    for (uint32_t k = 0; k < n; ++k) EXPECT_TRUE(last.converged[k]) << "exposure " << k;
    // The shortest exposure's highlights and the longest one's shadows sit
    // at their targets, unless the ratio limits hold them apart.
    const bool limited = last.totals[n - 1] >= last.totals[0] * max_total_ratio / ratio_slack;
    if (!limited) {
        EXPECT_LT(std::fabs(last.distance[0]), 0.25f);
        EXPECT_LT(std::fabs(last.distance[n - 1]), 0.25f);
    }
    // The long exposure is longer than the short one, and the room needs
    // more than the window.
    EXPECT_GT(last.totals[n - 1], last.totals[0]);
    for (uint32_t k = 0; k < n; ++k) EXPECT_LE(reversals(r, k, 60, 150), 1) << "exposure " << k;
}

// Five exposures hold their ratios and stay near their settled plan.
TEST(AeHdrClosedLoopFive, RatiosHoldAndThePlanStaysNearWhereItSettles) {
    const sim::run r = sim::run_loop(sim::preset("wide_range"), 150, 21, exposures(5));
    ASSERT_TRUE(r.created);
    for (int f = 60; f < 150; ++f) {
        const plan p = plan_of(r.frames[f]);
        ASSERT_EQ(p.totals.size(), 5u) << "frame " << f;
        expect_ratios_within_limits(p, f);
        const plan q = plan_of(r.frames[149]);
        for (size_t k = 0; k < 5; ++k)
            EXPECT_LT(std::fabs(std::log2(p.totals[k] / q.totals[k])), 0.6) << "frame " << f;
    }
}

INSTANTIATE_TEST_SUITE_P(Exposures, AeHdrClosedLoop, ::testing::Values(2u, 3u),
                         [](const auto &info) {
                             return std::to_string(info.param) + "_exposures";
                         });

// Over several seeds of the sensor's noise every plan settles without
// hunting: no exposure turns back more than once after the start, and both
// ends stay within 0.1 EV of their targets once settled.
TEST(AeHdrClosedLoopSeeds, EveryPlanSettlesWithoutHuntingWhateverTheNoise) {
    for (uint32_t n : {2u, 3u, 5u}) {
        for (uint64_t seed : {1u, 2u, 3u, 5u, 7u}) {
            SCOPED_TRACE(testing::Message() << n << " exposures, seed " << seed);
            const sim::run r = sim::run_loop(sim::preset("wide_range"), 150, seed, exposures(n));
            ASSERT_TRUE(r.created);
            for (uint32_t k = 0; k < n; ++k)
                EXPECT_LE(reversals(r, k, 60, 150), 1) << "exposure " << k;
            for (int f = 120; f < 150; ++f) {
                const plan p = plan_of(r.frames[f]);
                ASSERT_EQ(p.totals.size(), n) << "frame " << f;
                expect_ratios_within_limits(p, f);
                EXPECT_LT(std::fabs(p.distance[0]), 0.1f) << "frame " << f;
                EXPECT_LT(std::fabs(p.distance[n - 1]), 0.1f) << "frame " << f;
            }
        }
    }
}

// The curtains close on frame 90: the window falls from a thousand times
// the room to thirty, the plan narrows once and settles without hunting.
TEST(AeHdrClosedLoopChange, AChangeOfContrastReplansWithoutOscillation) {
    sim::scene s = sim::preset("wide_range");
    sim::view curtained = s.start;
    curtained.regions[1].light = 30.0;
    s.cuts = {{90, curtained}};
    const sim::run r = sim::run_loop(s, 200, 5, exposures(3));
    ASSERT_TRUE(r.created);
    const plan before = plan_of(r.frames[89]);
    const plan after = plan_of(r.frames.back());
    ASSERT_EQ(before.totals.size(), 3u);
    ASSERT_EQ(after.totals.size(), 3u);
    EXPECT_GT(after.totals[0], before.totals[0]) << "the dimmer window takes a longer exposure";
    EXPECT_LE(after.totals[2] / after.totals[0], before.totals[2] / before.totals[0] * ratio_slack);
    for (size_t k = 0; k < 3; ++k) EXPECT_LE(reversals(r, k, 90, 200), 1) << "exposure " << k;
    for (int f = 160; f < 200; ++f) expect_ratios_within_limits(plan_of(r.frames[f]), f);
    for (size_t k = 0; k < 3; ++k) EXPECT_TRUE(after.converged[k]) << "exposure " << k;
}

TEST(AeHdrClosedLoopFive, FiveExposuresConverge) {
    const sim::run r = sim::run_loop(sim::preset("wide_range"), 150, 21, exposures(5));
    ASSERT_TRUE(r.created);
    const plan last = plan_of(r.frames.back());
    for (uint32_t k = 0; k < 5; ++k) EXPECT_TRUE(last.converged[k]) << "exposure " << k;
    for (uint32_t k = 0; k < 5; ++k) EXPECT_LE(reversals(r, k, 60, 150), 1) << "exposure " << k;
}

class AeHdrClosedLoopLimits : public ::testing::TestWithParam<uint32_t> {};

// What the sensor is told per exposure: the time and both gain stages, as
// the run's debug records give them.
struct split {
    std::vector<uint32_t> time;
    std::vector<float> analog, digital;
};

split split_of(makernote *records) {
    const zo_test::makernote_reader r(records);
    const auto &ids = zo::debug_records;
    return {r.values<uint32_t>(ids.ae_exposure_times_us.type, ids.ae_exposure_times_us.id),
            r.values<float>(ids.ae_analog_gains.type, ids.ae_analog_gains.id),
            r.values<float>(ids.ae_digital_gains.type, ids.ae_digital_gains.id)};
}

// The room with its window ten thousand times brighter: more than the
// sensor allows between the plan's ends. The long exposure's time stops at
// 16 times the short one's, its analog gain at 4 times, and its digital gain
// takes up the rest to the total ratio limit of 128; neighbouring exposures
// keep the same limits.
TEST_P(AeHdrClosedLoopLimits, EveryStageStaysInsideItsRatioAndTheEndsReachTheTotalLimit) {
    const uint32_t n = GetParam();
    sim::scene s = sim::preset("wide_range");
    s.start.regions[1].light = 10000.0;
    sim::loop_session session(s, 21, exposures(n));
    ASSERT_TRUE(session.created());
    for (int f = 0; f < 100; ++f) session.step(nullptr);
    for (int f = 100; f < 130; ++f) {
        sim::frame_record record;
        session.step(&record);
        SCOPED_TRACE(testing::Message() << "frame " << f);
        const split x = split_of(session.records());
        ASSERT_EQ(x.time.size(), n);
        ASSERT_EQ(x.analog.size(), n);
        ASSERT_EQ(x.digital.size(), n);
        const auto within = [&](size_t a, size_t b) {
            EXPECT_LE(double(x.time[b]), 16.0 * x.time[a] * ratio_slack) << a << "-" << b;
            EXPECT_LE(x.analog[b], 4.0 * x.analog[a] * ratio_slack) << a << "-" << b;
            EXPECT_LE(x.digital[b], 2.0 * x.digital[a] * ratio_slack) << a << "-" << b;
        };
        within(0, n - 1);
        for (size_t k = 1; k + 1 < n; ++k) within(k - 1, k);
        const plan p = plan_of(record);
        ASSERT_EQ(p.totals.size(), n);
        EXPECT_GE(p.totals[n - 1], p.totals[0] * max_total_ratio / ratio_slack);
    }
}

INSTANTIATE_TEST_SUITE_P(Exposures, AeHdrClosedLoopLimits, ::testing::Values(2u, 3u, 5u),
                         [](const auto &info) {
                             return std::to_string(info.param) + "_exposures";
                         });

// A frame of 2, 3 or 5 exposures runs the whole library without a heap allocation
// once the first frames have sized the makernote.
TEST(AeHdrClosedLoopChange, AMultiExposureFrameAllocatesNothing) {
    for (uint32_t n : {2u, 3u, 5u}) {
        sim::loop_session session(sim::preset("wide_range"), 5, exposures(n));
        ASSERT_TRUE(session.created());
        for (int f = 0; f < 12; ++f) session.step(nullptr);
        zo_test::alloc_failure counter(-1);
        for (int f = 0; f < 20; ++f) session.step(nullptr);
        EXPECT_EQ(counter.attempts(), 0) << n << " exposures";
    }
}

}  // namespace

namespace {

// Every plan is ordered from the shortest exposure to the longest, in every
// frame, for 2, 3 and 5 exposures: on the window scene, on an office whose
// light comes on at once (the longest exposure held at its limit while the
// one before it followed the metering) and on a lit office.
TEST(AeHdrClosedLoopOrder, EveryPlanIsOrderedFromTheShortestToTheLongest) {
    for (const char *scene : {"wide_range", "dark_to_bright", "daylight_office"}) {
        for (uint32_t n : {2u, 3u, 5u}) {
            for (uint64_t seed : {1u, 3u}) {
                SCOPED_TRACE(testing::Message()
                             << scene << ", " << n << " exposures, seed " << seed);
                const sim::run r = sim::run_loop(sim::preset(scene), 120, seed, exposures(n));
                ASSERT_TRUE(r.created);
                int disordered = 0;
                for (int f = 0; f < 120; ++f) {
                    const plan p = plan_of(r.frames[f]);
                    for (size_t k = 0; k + 1 < p.totals.size(); ++k) {
                        if (p.totals[k + 1] >= p.totals[k]) continue;
                        if (++disordered <= 3)
                            ADD_FAILURE()
                                << "frame " << f << ": exposure " << k << " at " << p.totals[k]
                                << ", exposure " << k + 1 << " at " << p.totals[k + 1];
                    }
                }
                EXPECT_EQ(disordered, 0);
            }
        }
    }
}

// A white window (raw red and blue at about 0.6 of green under daylight), its
// cells in exposure 0's grid, and the share of them that reach full scale in
// any channel or in which the sensor clipped.
sim::scene white_window_at(double lux) {
    sim::scene s = sim::preset("wide_range");
    s.start.light.lux = lux;
    s.start.regions[1].surface = sim::material::grey_90;
    return s;
}

double clipped_window_share(const statistics_input &in, const sim::region &window) {
    if (!in.rgbs_grids || in.num_rgbs_grids == 0 || !in.rgbs_grids[0]) return -1.0;
    const rgbs_grid &g = *in.rgbs_grids[0];
    int cells = 0, clipped = 0;
    for (uint32_t y = 0; y < g.height; ++y) {
        for (uint32_t x = 0; x < g.width; ++x) {
            const double cx = (x + 0.5) / g.width, cy = (y + 0.5) / g.height;
            if (cx < window.left || cx > window.right || cy < window.top || cy > window.bottom)
                continue;
            const rgbs_cell &c = g.cells[y * g.width + x];
            ++cells;
            if (c.saturation > 0 || std::max({c.r, c.gr, c.gb, c.b}) == 255) ++clipped;
        }
    }
    return cells == 0 ? -1.0 : double(clipped) / cells;
}

struct plan_case {
    uint32_t exposures;
    bool colour_record;
};

// The plan's exposures, and without the colour record the statistics come
// back without the ISP's colour from the first frame on.
sim::loop_options plan_options(const plan_case &c) {
    sim::loop_options o = exposures(c.exposures);
    if (!c.colour_record) {
        o.start_colour = false;
        o.colour_held_from = 0;
    }
    return o;
}

std::string plan_case_name(const ::testing::TestParamInfo<plan_case> &info) {
    return std::to_string(info.param.exposures) + "_exposures_" +
           (info.param.colour_record ? "with" : "without") + "_colour_record";
}

const auto every_plan_case =
    ::testing::Values(plan_case{2, true}, plan_case{3, true}, plan_case{5, true},
                      plan_case{2, false}, plan_case{3, false}, plan_case{5, false});

class AeHdrClosedLoopHighlights : public ::testing::TestWithParam<plan_case> {};

// The shortest exposure is there for the window: whether or not the camera
// stack hands the colour record back with the statistics, at most 1 % of the
// window's cells reach full scale in it once the plan has settled.
TEST_P(AeHdrClosedLoopHighlights, TheShortestExposureKeepsTheWindowUnclipped) {
    const plan_case c = GetParam();
    for (double lux : {20.0, 60.0}) {
        for (uint64_t seed : {3u, 21u}) {
            SCOPED_TRACE(testing::Message() << lux << " lux, seed " << seed);
            const sim::scene s = white_window_at(lux);
            sim::loop_options o = plan_options(c);
            int frame = 0;
            double worst = 0.0;
            o.outputs = [&](const sim::frame_outputs &out) {
                if (frame++ < 90 || !out.statistics) return;
                worst = std::max(worst, clipped_window_share(*out.statistics, s.start.regions[1]));
            };
            const sim::run r = sim::run_loop(s, 150, seed, o);
            ASSERT_TRUE(r.created);
            EXPECT_LE(worst, 0.01);
            const plan last = plan_of(r.frames.back());
            ASSERT_EQ(last.totals.size(), c.exposures);
            // Converged, or near: the split that holds the plan's ends
            // together may leave the short exposure a little over its target.
            EXPECT_TRUE(last.converged[0] || std::fabs(last.distance[0]) < 2 * 0.032f)
                << last.distance[0];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Exposures, AeHdrClosedLoopHighlights, every_plan_case, plan_case_name);

}  // namespace

namespace {

class AeHdrClosedLoopStill : public ::testing::TestWithParam<uint32_t> {};

// A still scene, the colour record handed back with every frame: the plan
// settles within 90 frames and then no exposure moves by 0.05 EV or more.
TEST_P(AeHdrClosedLoopStill, AStillScenesPlanSettlesAndStays) {
    const uint32_t n = GetParam();
    for (double lux : {20.0, 30.0}) {
        for (double window : {1000.0, 30.0}) {
            SCOPED_TRACE(testing::Message() << lux << " lux, window x" << window);
            sim::scene s = sim::preset("wide_range");
            s.start.light.lux = lux;
            s.start.regions[1].light = window;
            const sim::run r = sim::run_loop(s, 200, 5, exposures(n));
            ASSERT_TRUE(r.created);
            const plan settled = plan_of(r.frames[90]);
            ASSERT_EQ(settled.totals.size(), n);
            for (int f = 90; f < 200; ++f) {
                const plan p = plan_of(r.frames[f]);
                ASSERT_EQ(p.totals.size(), n) << "frame " << f;
                for (uint32_t k = 0; k < n; ++k)
                    EXPECT_LT(std::fabs(std::log2(p.totals[k] / settled.totals[k])), 0.05)
                        << "frame " << f << " exposure " << k;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Exposures, AeHdrClosedLoopStill, ::testing::Values(2u, 3u, 5u),
                         [](const auto &info) {
                             return std::to_string(info.param) + "_exposures";
                         });

}  // namespace

namespace {

struct lit_room_case {
    uint32_t exposures;
    double window;
};

class AeHdrClosedLoopLitRoom : public ::testing::TestWithParam<lit_room_case> {};

sim::scene lit_room(double window) {
    sim::scene s = sim::preset("wide_range");
    s.start.light.lux = 100.0;
    s.start.regions[1].light = window;
    return s;
}

// A lit room, its window only 100 or 300 times brighter: the longest
// exposure stays on the room's shadows instead of following the shortest
// down to the sensor's minimum, and settles there.
TEST_P(AeHdrClosedLoopLitRoom, TheLongestExposureKeepsTheShadows) {
    const lit_room_case c = GetParam();
    const sim::scene s = lit_room(c.window);
    const sim::run r = sim::run_loop(s, 150, 5, exposures(c.exposures));
    ASSERT_TRUE(r.created);
    const size_t end = c.exposures - 1;
    const plan last = plan_of(r.frames.back());
    ASSERT_EQ(last.totals.size(), c.exposures);
    for (int f = 60; f < 150; ++f) {
        const plan p = plan_of(r.frames[f]);
        ASSERT_EQ(p.totals.size(), c.exposures) << "frame " << f;
        EXPECT_GT(p.totals[end], 3.0 * p.totals[0]) << "frame " << f;
        EXPECT_GT(p.totals[end], 5000.0) << "frame " << f;
        EXPECT_LT(std::fabs(p.distance[end]), 0.1f) << "frame " << f;
        EXPECT_LT(std::fabs(std::log2(p.totals[end] / last.totals[end])), 0.05) << "frame " << f;
    }
}

// The sensor units handed out with a plan describe this run's exposure: an
// exposure that has them (a coarse time) realises its own time, the line taken from exposure 0's
// units. Units left from an earlier run would program the sensor with that run's time. (The line is
// known to a few per cent only: exposure 0's time holds a fine part too.)
TEST_P(AeHdrClosedLoopLitRoom, HandedOutSensorUnitsMatchTheirExposureTimes) {
    const lit_room_case c = GetParam();
    const sim::scene s = lit_room(c.window);
    sim::loop_options o = exposures(c.exposures);
    int frame = 0, checked = 0;
    o.outputs = [&](const sim::frame_outputs &out) {
        ++frame;
        if (!out.ae || !out.ae->exposures || out.ae->exposure_count != c.exposures) return;
        const ae_exposure_result &first = out.ae->exposures[0];
        if (!first.parameters || !first.units || first.units[0].coarse_integration == 0) return;
        const double line =
            double(first.parameters[0].exposure_time) / double(first.units[0].coarse_integration);
        for (uint32_t k = 0; k < c.exposures; ++k) {
            const ae_exposure_result &e = out.ae->exposures[k];
            if (!e.parameters || !e.units || e.units[0].coarse_integration == 0) continue;
            ++checked;
            EXPECT_NEAR(double(e.units[0].coarse_integration) * line,
                        double(e.parameters[0].exposure_time),
                        2.0 * line + 0.02 * e.parameters[0].exposure_time)
                << "frame " << frame << " exposure " << k;
        }
    };
    const sim::run r = sim::run_loop(s, 60, 5, o);
    ASSERT_TRUE(r.created);
    EXPECT_GT(checked, 0);
}

INSTANTIATE_TEST_SUITE_P(Exposures, AeHdrClosedLoopLitRoom,
                         ::testing::Values(lit_room_case{2, 100.0}, lit_room_case{3, 100.0},
                                           lit_room_case{5, 100.0}, lit_room_case{3, 300.0},
                                           lit_room_case{5, 300.0}),
                         [](const auto &info) {
                             return std::to_string(info.param.exposures) + "_exposures_window_x" +
                                    std::to_string(int(info.param.window));
                         });

}  // namespace

namespace {

// The room at `lux` with the window a thousand times brighter, and a dark
// doorway (3 % grey, lit by `shade` of the room's light) beside it.
sim::scene doorway_scene(double lux, double shade = 1.0) {
    sim::scene s = sim::preset("wide_range");
    s.start.light.lux = lux;
    s.start.regions[1].light = 1000.0;
    sim::region doorway = s.start.regions[0];
    doorway.left = 0.05;
    doorway.top = 0.05;
    doorway.right = 0.3;
    doorway.bottom = 0.65;
    doorway.surface = sim::material::grey_3;
    doorway.light = shade;
    s.start.regions.push_back(doorway);
    return s;
}

class AeHdrClosedLoopDoorway : public ::testing::TestWithParam<uint32_t> {};

// The window a thousand times brighter than a dark doorway beside it, in a
// bright and in a dim room, the colour record handed back with every frame:
// the longest exposure, metered on the doorway's shadows, settles within 90
// frames and then moves by less than 0.05 EV.
TEST_P(AeHdrClosedLoopDoorway, TheLongestExposureSettlesOnTheShadows) {
    const uint32_t n = GetParam();
    for (double lux : {300.0, 30.0}) {
        SCOPED_TRACE(testing::Message() << lux << " lux");
        const sim::run r = sim::run_loop(doorway_scene(lux), 200, 5, exposures(n));
        ASSERT_TRUE(r.created);
        const plan settled = plan_of(r.frames[90]);
        ASSERT_EQ(settled.totals.size(), n);
        for (int f = 90; f < 200; ++f) {
            const plan p = plan_of(r.frames[f]);
            ASSERT_EQ(p.totals.size(), n) << "frame " << f;
            EXPECT_LT(std::fabs(std::log2(p.totals[n - 1] / settled.totals[n - 1])), 0.05)
                << "frame " << f;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Exposures, AeHdrClosedLoopDoorway, ::testing::Values(2u, 3u, 5u),
                         [](const auto &info) {
                             return std::to_string(info.param) + "_exposures";
                         });

}  // namespace

namespace {

class AeHdrClosedLoopDoorwaySettles : public ::testing::TestWithParam<plan_case> {};

// From frame 90 on, no exposure of the plan moves by 0.05 EV or more from
// where it was at frame 90, and every one stays converged.
void expect_the_plan_settles(const sim::loop_options &o, const sim::scene &s, uint64_t seed) {
    const uint32_t n = o.camera.statistics.exposures;
    const sim::run r = sim::run_loop(s, 200, seed, o);
    ASSERT_TRUE(r.created);
    const plan settled = plan_of(r.frames[90]);
    ASSERT_EQ(settled.totals.size(), n);
    int moved = 0, dropped = 0;
    for (int f = 90; f < 200; ++f) {
        const plan p = plan_of(r.frames[f]);
        ASSERT_EQ(p.totals.size(), n) << "frame " << f;
        for (uint32_t k = 0; k < n; ++k) {
            const double ev = std::fabs(std::log2(p.totals[k] / settled.totals[k]));
            if (ev >= 0.05 && ++moved <= 3)
                ADD_FAILURE() << "frame " << f << " exposure " << k << " moved " << ev << " EV";
            if (!p.converged[k] && ++dropped <= 3)
                ADD_FAILURE() << "frame " << f << " exposure " << k << " not converged";
        }
    }
    EXPECT_EQ(moved, 0);
    EXPECT_EQ(dropped, 0);
}

// The doorway beside the window, in a bright and in a dim room, with and
// without the colour record handed back: white balance's white point wanders
// on this still scene by a few tenths of an EV of blue or red gain, and the
// plan's shortest exposure, metered on colour-corrected highlights, followed
// it (1 045 to 1 203 us over frames 40 to 200, with the converged flag
// dropping on and off). With the doorway in shade, at 0.3 of the room's
// light, the scene is wider than the sensor's ratio limit, and the split
// between the two ends swung every 6 or 7 frames: the whole plan pumped by
// 0.6 to 1.3 EV. With white balance on the room's white, in the bright room
// with two exposures, the split lengthened the shortest exposure to the
// ratio limit below the longest one's metered total (99 us), the longest one
// kept its achieved total 0.09 EV under that, and the sensor took 98 us for
// 99 every other frame: the flag dropped for a frame now and then (seed 5 at
// frame 102; 6 of 30 seeds). Every exposure of the plan settles by frame 90,
// then moves by less than 0.05 EV, and the plan stays converged.
TEST_P(AeHdrClosedLoopDoorwaySettles, EveryExposureSettlesAndThePlanStaysConverged) {
    const plan_case c = GetParam();
    for (double shade : {1.0, 0.3}) {
        for (double lux : {300.0, 30.0}) {
            for (uint64_t seed : {5u, 3u}) {
                SCOPED_TRACE(testing::Message()
                             << lux << " lux, doorway shade " << shade << ", seed " << seed);
                expect_the_plan_settles(plan_options(c), doorway_scene(lux, shade), seed);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Exposures, AeHdrClosedLoopDoorwaySettles, every_plan_case, plan_case_name);

// The same on a noiseless render, where the simulator's noise cannot
// spread the doorway's shadows over more levels than its texture does, and
// a plan that pumps as the dark reading steps between levels would show.
// With the colour record, in the bright and the dim room, the settled plan
// holds. (This doorway carries the room's texture; a flat one is
// AeHdrClosedLoopFlatShadows below.)
TEST(AeHdrClosedLoopNoiseless, TheSettledPlanHoldsOnANoiselessRender) {
    for (const uint32_t n : {2u, 3u, 5u}) {
        for (double lux : {300.0, 30.0}) {
            SCOPED_TRACE(testing::Message() << n << " exposures, " << lux << " lux");
            sim::loop_options o = plan_options({n, true});
            o.module.sensor.full_well_e = 1e15;
            o.module.sensor.read_noise_e = 0.0;
            expect_the_plan_settles(o, doorway_scene(lux), 5);
        }
    }
}

// A sensor that takes a request on the next frame: the ratio split nudged
// the held shortest exposure when the longest one's reading crossed the
// ratio limit (frame 117), which ended the hold, and the shortest then
// followed the colour record by 0.32 EV (100 to 125 us) long after white
// balance had settled. The hold stays through the split's moves.
TEST(AeHdrClosedLoopQuickSensor, TheHeldShortestExposureStaysThroughTheRatioSplit) {
    sim::loop_options o = exposures(2);
    o.camera.exposure_latency = 0;
    expect_the_plan_settles(o, doorway_scene(300.0), 5);
}

}  // namespace

namespace {

// A doorway without texture fills one or two levels of the 8-bit grid, so the
// longest exposure's shadow reading steps by about a level as the exposure
// moves, and neither step beside the dark target may lie within the
// convergence threshold. A family drawn densely (room light, the doorway's
// shade and texture, the window's brightness, 2 to 5 exposures, noiseless
// and noisy renders, with and without the colour record): the plan ramped
// past the target and back in a saw-tooth of 0.15 to 0.45 EV every 10 to 16
// frames, on 5 of these 8 draws. On every draw the longest exposure settles
// by frame 90 and then moves by less than 0.05 EV.
struct flat_doorway_draw {
    double lux, shade, texture, window;
    uint32_t exposures;
    bool noiseless, colour_record;
};

flat_doorway_draw draw_flat_doorway(sim::rng &g, int i) {
    flat_doorway_draw d;
    d.lux = 20.0 * std::pow(20.0, g.uniform());
    d.shade = 0.1 + 0.9 * g.uniform();
    d.texture = 0.03 * g.uniform();
    d.window = 10.0 * std::pow(100.0, g.uniform());
    d.exposures = 2 + uint32_t(g.uniform() * 4.0);
    d.noiseless = i % 2 == 0;
    d.colour_record = (i / 2) % 2 == 0;
    return d;
}

TEST(AeHdrClosedLoopFlatShadows, TheLongestExposureSettlesOnAShadowOfOneLevel) {
    constexpr int draws = 8, frames = 200, settled_from = 90;
    sim::rng g(7);
    int moved = 0;
    for (int i = 0; i < draws; ++i) {
        const flat_doorway_draw d = draw_flat_doorway(g, i);
        SCOPED_TRACE(testing::Message()
                     << "draw " << i << ": " << d.lux << " lux, shade " << d.shade << ", texture "
                     << d.texture << ", window x" << d.window << ", " << d.exposures << " exposures"
                     << (d.noiseless ? ", noiseless" : "")
                     << (d.colour_record ? ", colour record" : ""));
        sim::scene s = doorway_scene(d.lux, d.shade);
        s.start.regions[1].light = d.window;
        s.start.regions.back().texture = d.texture;
        sim::loop_options o = plan_options({d.exposures, d.colour_record});
        if (d.noiseless) {
            o.module.sensor.full_well_e = 1e15;
            o.module.sensor.read_noise_e = 0.0;
        }
        const sim::run r = sim::run_loop(s, frames, 11 + uint64_t(i), o);
        ASSERT_TRUE(r.created);
        const plan settled = plan_of(r.frames[settled_from]);
        ASSERT_EQ(settled.totals.size(), d.exposures);
        double worst = 0.0;
        for (int f = settled_from; f < frames; ++f) {
            const plan p = plan_of(r.frames[f]);
            ASSERT_EQ(p.totals.size(), d.exposures) << "frame " << f;
            worst = std::max(worst, std::fabs(std::log2(p.totals.back() / settled.totals.back())));
        }
        if (worst >= 0.05) {
            ++moved;
            ADD_FAILURE() << "the longest exposure moved " << worst << " EV";
        }
    }
    EXPECT_EQ(moved, 0) << "of " << draws << " draws";
}

}  // namespace
