// The contrast search against a small focus model: every AF cell responds
// with a floor plus a bump that peaks where the lens focuses the cell's
// object, and the lens goes where the last run asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "af/af_lens_model.h"
#include "af/af_run.h"
#include "af/af_search.h"
#include "af/af_state.h"
#include "tests/support/af_builder.h"

namespace {

using zo_test::af_fixture;
using zo_test::af_frame_builder;

constexpr uint16_t grid_width = 16;
constexpr uint16_t grid_height = 12;

int32_t clamp_i32(double v) {
    return static_cast<int32_t>(std::min(v, 2147483000.0));
}

// The object of one cell: its peak position and contrast.
struct cell_object {
    double peak;
    double contrast;  // 0: textureless
};

struct focus_model {
    std::vector<cell_object> cells;  // row by row
    double width = 60.0;             // lens units over which the bump falls to 1/e
    double floor = 400.0;
    bool second_filter = false;
    bool noiseless = false;
    mutable uint32_t noise_state = 12345;  // fixed seed

    // A sensor's sums never repeat exactly: one level of noise.
    int32_t noise() const {
        if (noiseless) return 0;
        noise_state = noise_state * 1664525u + 1013904223u;
        return static_cast<int32_t>(noise_state >> 31);
    }

    int32_t filter1(const cell_object &o, double p) const {
        const double x = (p - o.peak) / width;
        return clamp_i32(floor + o.contrast * std::exp(-x * x));
    }
    // The second filter sees lower frequencies: a wider, weaker bump.
    int32_t filter2(const cell_object &o, double p) const {
        const double x = (p - o.peak) / (2.0 * width);
        return clamp_i32(floor + 0.6 * o.contrast * std::exp(-x * x));
    }
};

focus_model one_object(double peak, double contrast) {
    focus_model m;
    m.cells.resize(size_t{grid_width} * grid_height);
    for (size_t i = 0; i < m.cells.size(); ++i)
        m.cells[i] = {peak, contrast * (1.0 + 0.25 * static_cast<double>(i % 7) / 7.0)};
    return m;
}

struct loop_result {
    int32_t status = 0;
    int32_t lens = 0;
    int frames = 0;  // frames until the search ended
    int32_t fine_step = 0;
    int moves = 0;  // frames that moved the lens
};

// Runs frame by frame from `start` until the search has ended with the lens
// at rest, or `limit` frames.
loop_result run_loop(af_state *af, const focus_model &m, int32_t start, uint32_t frame_use,
                     int limit, bool trace = false, float lux = 500.0f) {
    int32_t lens = start;
    uint64_t now = 1000000;
    bool searched = false;
    loop_result out;
    int rest_frames = 0;
    for (int frame = 1; frame <= limit; ++frame) {
        std::vector<int32_t> f1(m.cells.size()), f2;
        for (size_t i = 0; i < m.cells.size(); ++i) f1[i] = m.filter1(m.cells[i], lens) - m.noise();
        if (m.second_filter) {
            f2.resize(m.cells.size());
            for (size_t i = 0; i < m.cells.size(); ++i) f2[i] = m.filter2(m.cells[i], lens);
        }
        af_frame_builder b;
        b.grid_cells(grid_width, grid_height, f1, f2).time(now).lux(lux);
        zo::af_run_request q = zo_test::af_request(0, lens);
        q.frame_use = frame_use;
        q.lens_move_time_us = now - 100000;
        zo::af_run_on_view(*af, b.view(), q, nullptr);
        const af_results &r = af->results;
        if (trace)
            std::printf("frame %d lens %d status %d next %d action %d\n", frame, lens, r.status,
                        r.next_lens_position, r.lens_action);
        if (r.status == 1 || r.status == 2) searched = true;
        if (r.lens_action) {
            lens = r.next_lens_position;
            ++out.moves;
        }
        now += 100000;
        out.status = r.status;
        out.lens = lens;
        out.fine_step = std::max(1, af->search.coarse_step >> 2);
        const bool ended = searched && (r.status == 3 || r.status == 4) && !r.lens_action;
        rest_frames = ended ? rest_frames + 1 : 0;
        if (ended && out.frames == 0) out.frames = frame;
        if (!ended) out.frames = 0;
        if (rest_frames == 2) return out;
    }
    out.frames = limit + 1;
    return out;
}

// The start phase (1) or the main sweep and fine pass (2).
bool searching(const af_state &af) {
    return af.results.status == 1 || af.results.status == 2;
}

// Runs one searching frame at `lens` with the given exposure; returns the
// lens the run asks for.
int32_t exposure_frame(af_state *af, const focus_model &m, int32_t lens, int32_t exposure,
                       uint64_t now) {
    std::vector<int32_t> f1(m.cells.size());
    for (size_t i = 0; i < m.cells.size(); ++i) f1[i] = m.filter1(m.cells[i], lens) - m.noise();
    af_frame_builder b;
    b.grid_cells(grid_width, grid_height, f1).time(now);
    zo::af_frame_view view = b.view();
    view.total_exposure_us = exposure;
    zo::af_run_request q = zo_test::af_request(0, lens);
    q.frame_use = 1;
    q.lens_move_time_us = now - 100000;
    zo::af_run_on_view(*af, view, q, nullptr);
    return af->results.lens_action ? af->results.next_lens_position : lens;
}

struct still_case {
    int32_t start;
    double peak;
    bool second_filter;
};

class AfClosedLoopStill : public testing::TestWithParam<still_case> {};

TEST_P(AfClosedLoopStill, FindsThePeakFromEitherEnd) {
    const still_case &c = GetParam();
    af_fixture f;
    focus_model m = one_object(c.peak, 20000);
    m.second_filter = c.second_filter;
    const loop_result r = run_loop(f.af(), m, c.start, 1, 40);
    EXPECT_EQ(r.status, 3);
    EXPECT_LE(std::fabs(r.lens - c.peak), r.fine_step / 2.0);
    EXPECT_LE(r.frames, 30);
}

// The fixture's working range runs from 79 (start of travel) to 457.
INSTANTIATE_TEST_SUITE_P(Af, AfClosedLoopStill,
                         testing::Values(still_case{79, 300, false}, still_case{457, 300, false},
                                         still_case{79, 300, true}, still_case{457, 300, true},
                                         still_case{79, 237.4, false}, still_case{457, 237.4, true},
                                         still_case{79, 401.6, true},
                                         still_case{457, 180.2, false}));

TEST(AfClosedLoop, VideoFindsHoldsAndFollowsACut) {
    for (bool second_filter : {false, true}) {
        af_fixture f;
        af_state *af = f.af();
        focus_model m = one_object(300, 20000);
        m.second_filter = second_filter;
        loop_result r = run_loop(af, m, 79, 3, 40);
        EXPECT_EQ(r.status, 3);
        EXPECT_LE(std::fabs(r.lens - 300), r.fine_step / 2.0);
        // A still scene: no hunting.
        r = run_loop(af, m, r.lens, 3, 20);
        EXPECT_EQ(r.moves, 0);
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.lens, 300);
        // A cut to a scene at another depth searches again.
        focus_model cut = one_object(200, 20000);
        cut.second_filter = second_filter;
        r = run_loop(af, cut, r.lens, 3, 40);
        EXPECT_EQ(r.status, 3);
        EXPECT_LE(std::fabs(r.lens - 200), r.fine_step / 2.0);
    }
}

TEST(AfClosedLoop, AFlatSceneFailsWithinTheRequestsFrames) {
    for (bool second_filter : {false, true}) {
        af_fixture f;
        focus_model m = one_object(300, 0);
        m.second_filter = second_filter;
        const loop_result r = run_loop(f.af(), m, 300, 1, 80);
        EXPECT_EQ(r.status, 4);
        // The still request's frames run out with nothing measured sharper
        // than anything else: it fails within them.
        EXPECT_LE(r.frames, f.af()->tuning.max_af_iter_still_request + 1);
    }
}

TEST(AfClosedLoop, OfTwoDepthsTheNearerWins) {
    for (int32_t start : {79, 457}) {
        af_fixture f;
        focus_model m = one_object(200, 20000);
        // The right half of the grid holds an object nearer the camera.
        for (size_t i = 0; i < m.cells.size(); ++i)
            if (i % grid_width >= grid_width / 2) m.cells[i].peak = 380;
        const loop_result r = run_loop(f.af(), m, start, 1, 60);
        EXPECT_EQ(r.status, 3) << start;
        EXPECT_LE(std::abs(r.lens - 380), r.fine_step) << start;
    }
}

TEST(AfClosedLoop, AnExposureJumpStopsTheSearch) {
    af_fixture f;
    af_state *af = f.af();
    const focus_model m = one_object(400, 20000);
    int32_t lens = 79;
    uint64_t now = 1000000;
    for (int frame = 1; frame <= 4; ++frame) {
        lens = exposure_frame(af, m, lens, 10000, now += 100000);
        EXPECT_TRUE(searching(*af)) << frame;
    }
    // A 20 % jump: the search ends here without a peak. The still request
    // goes on from what it measured, per unit of brightness, and gives no
    // outcome yet.
    exposure_frame(af, m, lens, 12000, now += 100000);
    EXPECT_NE(af->results.status, 3);
    EXPECT_NE(af->results.status, 4);
}

struct noiseless_case {
    const char *name;
    double peak;
    double width;
    int32_t start;
};

class AfClosedLoopNoiseless : public testing::TestWithParam<noiseless_case> {};

// Sums free of noise repeat exactly where the lens sees no change: on the
// first filter's flat tail far from a narrow peak, while the second, wider
// filter already climbs; at the two places of equal sharpness either side of
// the peak; and at the default position a still request sends the lens to
// from the end of its travel, where the next frame shows the scene holding
// still. Each such frame is a measurement of its own, and the search finds
// the peak.
TEST_P(AfClosedLoopNoiseless, RepeatedSumsAreMeasuredAndThePeakFound) {
    const noiseless_case &c = GetParam();
    af_fixture f;
    focus_model m = one_object(c.peak, 20000);
    m.width = c.width;
    m.noiseless = true;
    m.second_filter = true;
    const loop_result r = run_loop(f.af(), m, c.start, 1, 60);
    EXPECT_EQ(r.status, 3);
    EXPECT_LE(std::abs(r.lens - c.peak), r.fine_step / 2);
}

INSTANTIATE_TEST_SUITE_P(Af, AfClosedLoopNoiseless,
                         testing::Values(noiseless_case{"far_from_a_narrow_peak", 230, 25, 79},
                                         noiseless_case{"from_the_end_of_travel", 300, 60, 0}),
                         [](const testing::TestParamInfo<noiseless_case> &i) {
                             return std::string(i.param.name);
                         });

TEST(AfClosedLoop, ASearchAcrossTheFrameCounterLimit) {
    af_fixture f;
    f.af()->frame_count = 2147483647 - 5;
    const loop_result r = run_loop(f.af(), one_object(300, 20000), 79, 1, 40);
    EXPECT_EQ(r.status, 3);
    EXPECT_LE(std::abs(r.lens - 300), r.fine_step / 2);
    EXPECT_GE(f.af()->frame_count, 0);
}

TEST(AfClosedLoop, HostileSumsNeverOverrun) {
    af_fixture f;
    focus_model m = one_object(300, 2.0e9);
    m.floor = 2.0e9;
    m.width = 1.0;
    m.second_filter = true;
    const loop_result r = run_loop(f.af(), m, 79, 1, 60);
    EXPECT_TRUE(r.status == 3 || r.status == 4 || r.status == 1 || r.status == 2);
    EXPECT_GE(r.lens, 0);
    EXPECT_LE(r.lens, zo::lens_span(f.af()->lens));
}

}  // namespace

namespace {

TEST(AfExposureCompensation, AFallThenARiseKeepsTheScaledSums) {
    af_fixture f;
    af_state *af = f.af();
    const focus_model m = one_object(400, 20000);
    int32_t lens = 79;
    uint64_t now = 1000000;
    for (int32_t e : {10000, 10000, 10000}) lens = exposure_frame(af, m, lens, e, now += 100000);
    ASSERT_TRUE(searching(*af));
    lens = exposure_frame(af, m, lens, 9300, now += 100000);
    EXPECT_EQ(af->search.exposure_state, 1);
    EXPECT_EQ(af->region_statistics.fv1_scaled[0], af->region_statistics.fv1[0]);
    lens = exposure_frame(af, m, lens, 10000, now += 100000);
    EXPECT_EQ(af->search.exposure_state, 0);
    EXPECT_EQ(af->region_statistics.fv1_scaled[0],
              static_cast<int32_t>(af->region_statistics.fv1[0] * (1.0 - 700.0 / 10000.0)));
    EXPECT_TRUE(searching(*af));
}

TEST(AfExposureCompensation, AnExposureOf0CompensatesNothing) {
    af_fixture f;
    af_state *af = f.af();
    const focus_model m = one_object(400, 20000);
    int32_t lens = 79;
    uint64_t now = 1000000;
    for (int32_t e : {10000, 10000, 0, -5}) lens = exposure_frame(af, m, lens, e, now += 100000);
    EXPECT_EQ(af->search.exposure_state, 0);
    EXPECT_GE(lens, 0);
}

}  // namespace

namespace {

struct layout_case {
    uint8_t columns;
    uint8_t rows;
    uint8_t width_pct;
    uint8_t height_pct;
};

class AfClosedLoopLayout : public testing::TestWithParam<layout_case> {};

// Region grids from one region to the most regions, some narrower than a cell:
// the search stays within its records and still finds the peak.
TEST_P(AfClosedLoopLayout, AnyTunedRegionGrid) {
    zo_test::af_tuning_layout t;
    t.columns = GetParam().columns;
    t.rows = GetParam().rows;
    t.width_pct = GetParam().width_pct;
    t.height_pct = GetParam().height_pct;
    af_fixture f({zo_test::af_tuning_record(t)});
    ASSERT_NE(f.af(), nullptr);
    for (bool second_filter : {false, true}) {
        focus_model m = one_object(300, 20000);
        m.second_filter = second_filter;
        const loop_result r = run_loop(f.af(), m, 79, 1, 60);
        EXPECT_GE(r.lens, 0);
        EXPECT_LE(r.lens, zo::lens_span(f.af()->lens));
        EXPECT_EQ(r.status, 3);
        af_reinit(f.af());
    }
}

INSTANTIATE_TEST_SUITE_P(Af, AfClosedLoopLayout,
                         testing::Values(layout_case{1, 1, 70, 67}, layout_case{2, 1, 70, 67},
                                         layout_case{8, 4, 100, 100}, layout_case{32, 1, 100, 100},
                                         layout_case{1, 32, 10, 10}));

}  // namespace

namespace {

TEST(AfClosedLoop, AStillRequestEndsAfterItsFrames) {
    zo_test::af_tuning_layout t;
    t.max_af_iter_still_request = 5;
    af_fixture f({zo_test::af_tuning_record(t)});
    const loop_result r = run_loop(f.af(), one_object(300, 20000), 79, 1, 40);
    // Every frame counts, the ones waiting for the lens too: the fifth
    // ends the request. Its samples show no peak above the noise, so it
    // fails, with the lens at the sharpest place it measured, short of focus.
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.frames, 5);
    EXPECT_GT(r.lens, 79);
    EXPECT_LT(r.lens, 300);
}

TEST(AfClosedLoop, DarkVideoWaitsAtTheDefaultPosition) {
    af_fixture f;
    af_state *af = f.af();
    const focus_model m = one_object(300, 20000);
    // 10 lux is below the tuned 18: no search, the lens goes home.
    loop_result r = run_loop(af, m, 400, 3, 20, false, 10.0f);
    EXPECT_EQ(af->video_suspended, 1);
    EXPECT_LE(std::abs(r.lens - af->default_position), 4);
    EXPECT_EQ(r.status, 0);
    // 12 lux is not yet a quarter brighter than the stored 10.
    r = run_loop(af, m, r.lens, 3, 10, false, 12.0f);
    EXPECT_EQ(af->video_suspended, 1);
    EXPECT_EQ(r.moves, 0);
    // Bright again: the search runs.
    r = run_loop(af, m, r.lens, 3, 40, false, 500.0f);
    EXPECT_EQ(af->video_suspended, 0);
    EXPECT_EQ(r.status, 3);
    EXPECT_LE(std::fabs(r.lens - 300), r.fine_step / 2.0);
}

}  // namespace

namespace {

// Sums of any value, frame after frame, with the lens where the run asks:
// under the sanitizers nothing overflows or reads outside its records.
TEST(AfClosedLoop, RandomStatisticsStayInBounds) {
    for (uint32_t frame_use : {0u, 1u, 3u}) {
        af_fixture f;
        af_state *af = f.af();
        uint32_t seed = 77 + frame_use;
        auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return seed;
        };
        int32_t lens = 200;
        uint64_t now = 1000000;
        for (int frame = 0; frame < 200; ++frame) {
            std::vector<int32_t> f1(size_t{grid_width} * grid_height), f2(f1.size());
            for (size_t i = 0; i < f1.size(); ++i) {
                f1[i] = static_cast<int32_t>(next());
                f2[i] = static_cast<int32_t>(next() >> (next() % 32));
            }
            if (frame % 3 == 0) f2.clear();
            af_frame_builder b;
            b.grid_cells(grid_width, grid_height, f1, f2)
                .time(now += 100000)
                .lux(static_cast<float>(next() % 2000));
            zo::af_frame_view view = b.view();
            view.total_exposure_us = static_cast<int32_t>(next() % 40000) - 100;
            view.motion_level = static_cast<uint8_t>(next());
            zo::af_run_request q = zo_test::af_request(0, lens);
            q.frame_use = frame_use;
            q.lens_move_time_us = now - 100000;
            zo::af_run_on_view(*af, view, q, nullptr);
            if (af->results.lens_action) lens = af->results.next_lens_position;
            ASSERT_GE(lens, 0);
            ASSERT_LE(lens, zo::lens_span(af->lens));
            ASSERT_LE(af->peak_state.accepted_count, zo::af_search_regions(*af));
        }
    }
}

}  // namespace
