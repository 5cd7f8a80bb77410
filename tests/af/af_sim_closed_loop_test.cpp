// Still-capture focus searches on the scene simulator: the lens ends where the
// focus region is sharp, within the frames a still request may take, and a
// scene without texture ends the search as failed.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sim/loop.h"
#include "sim/presets.h"
#include "sim/run.h"
#include "sim/scene.h"
#include "tests/support/af_sim_outcome.h"

namespace {

constexpr int max_frames = 30;

// The fine pass steps 6 positions on the simulated lens (a quarter of its
// coarse step, rounded down): the lens ends within half of that.
constexpr double tolerance = 3.0;
constexpr double fine_step = 6.0;

// A card filling the frame at depth_mm, so that no other depth shares the
// focus window.
sim::scene card_at(double depth_mm, double texture) {
    sim::scene s;
    s.name = "af_card";
    s.start.background = sim::material::grey_36;
    s.start.background_depth_mm = 4000.0;
    s.start.background_texture = texture;
    s.start.light.main = {sim::light_kind::daylight, 5000.0};
    s.start.light.lux = 800.0;
    const sim::region card{
        .kind = texture > 0.0 ? sim::shape::checkerboard : sim::shape::rectangle,
        .surface = sim::material::grey_60,
        .second_surface = sim::material::grey_18,
        .period = 0.03,
        .depth_mm = depth_mm,
        .texture = texture,
    };
    s.start.regions = {card};
    return s;
}

struct outcome {
    int32_t status = 0;
    int frames = sim::never_converged;  // frames until the results ended the search
    double lens = 0.0;
    double focus = 0.0;
    double distance_mm = 0.0;  // what AF reported at the end
    double start_lens = 0.0;   // the camera starts at infinity focus, AF's default here
};

// With hold_exposure the exposure the camera starts at stays on auto
// exposure's manual road, so that no exposure step stops the search.
outcome still_search(const sim::scene &s, uint64_t seed, int frames = max_frames,
                     bool hold_exposure = false, int32_t start_lens = -1,
                     bool second_filter = true) {
    sim::loop_options o;
    o.frame_use = 1;
    o.camera.statistics.af_sensor_filters = true;
    o.camera.statistics.af_second_filter = second_filter;
    o.camera.initial_lens_position = start_lens;
    // Without phase detection: the contrast search alone finds the focus.
    o.camera.statistics.depth_width = 0;
    // A still capture follows a preview in which the exposure settled: the
    // camera starts where auto exposure settles on the card (10 ms x 1.4),
    // so the search does not stop for an exposure that is still moving.
    o.camera.initial_gain = 1.4f;
    if (hold_exposure) {
        o = sim::settled_start(s, o, seed);
        o.manual_exposure_us = o.camera.initial_exposure_us;
        o.manual_gain = o.camera.initial_gain;
    }
    const sim::run r = sim::run_loop(s, frames, seed, o);
    outcome out;
    const zo_test::af_sim_outcome ended = zo_test::af_still_outcome(r);
    out.status = ended.status;
    out.frames = ended.frames;
    out.lens = ended.lens;
    out.start_lens = r.frames.front().applied.lens_position;
    out.focus = r.frames.back().truth.focus_position;
    if (r.frames.back().af.value) out.distance_mm = r.frames.back().af.value->focus_distance_mm;
    return out;
}

TEST(AfSimClosedLoop, StillSearchFocusesNearAndFarObjects) {
    for (const double depth : {150.0, 4000.0}) {
        SCOPED_TRACE(depth);
        const outcome o = still_search(card_at(depth, 0.3), 1);
        EXPECT_EQ(o.status, 3);
        EXPECT_LE(o.frames, max_frames);
        EXPECT_LE(std::fabs(o.lens - o.focus), tolerance);
        // The distance AF reports is the one it focused at; within the
        // search's tolerance a far card's distance spans much more.
        EXPECT_NEAR(o.distance_mm, depth, depth < 1000.0 ? 0.1 * depth : 0.5 * depth);
    }
}

// The lens may rest at either end of its travel when the request comes (it is
// sent to the default position first) or near the far end, and a sensor may
// carry one AF filter or two.
TEST(AfSimClosedLoop, StillSearchFindsTheCardFromEitherEndWithOneFilterOrTwo) {
    const sim::scene s = card_at(400.0, 0.3);
    for (const bool second_filter : {true, false})
        for (const int32_t start : {0, 20, 1023}) {
            SCOPED_TRACE(testing::Message()
                         << "second filter " << second_filter << ", start " << start);
            const outcome o = still_search(s, 1, max_frames, false, start, second_filter);
            EXPECT_EQ(o.status, 3);
            EXPECT_LE(o.frames, max_frames);
            EXPECT_LE(std::fabs(o.lens - o.focus), tolerance);
        }
}

// A scene without any texture gives the search no peak to find: it ends as
// failed, within the frames a still request may take, and the lens goes back
// to the default position. The exposure is held: on a flat card auto exposure
// still steps by more than a tenth a few frames into the request, and that
// step alone stops the search as failed, which says nothing about the noise.
// The textureless card's sums sit on a floor (150 000 to 200 000, moving by
// 1 % from frame to frame); noise peaks of a region or two pass the coarse
// sweep's rules on some seeds and the next focus change reads 7 to 10, so no
// sweep decision ends the sweep. The noise check past the middle of the range
// (or the fine pass's, when a noise peak ends the sweep earlier) finds that no
// region swung above the noise: 10 to 14 frames on eighty seeds.
TEST(AfSimClosedLoop, AFlatSceneFailsTheSearch) {
    for (const uint64_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u}) {
        SCOPED_TRACE(seed);
        // A few frames beyond the limit let the lens walk back.
        const outcome o = still_search(card_at(1000.0, 0.0), seed, max_frames + 8, true);
        EXPECT_EQ(o.status, 4);
        EXPECT_LE(o.frames, max_frames);
        // Four whole steps bring it back: within the four positions that
        // count as there.
        EXPECT_NEAR(o.lens, o.start_lens, 4.0);
    }
}

// The dim room with the sunlit window: the first search is stopped by the
// exposure still climbing, and the next one starts where that left the lens,
// nearer than the room's subjects, and sweeps towards near. Past the middle
// of the range, on the tails of their curves, the regions swing as little as
// a textureless scene's; the travel between infinity and the start is unseen,
// and the search goes on there. The contrast peak it ends on is the colour
// chart's (the wall behind it is fainter), focus found.
TEST(AfSimClosedLoop, ASearchThatStartedInsideTheRangeSweepsTheFarSide) {
    const sim::scene s = sim::preset("wide_range");
    const sim::run r = sim::run_loop(s, 120, 1);
    const sim::frame_record &last = r.frames.back();
    ASSERT_TRUE(last.af.value);
    EXPECT_EQ(last.af.value->status, 3);
    ASSERT_EQ(last.truth.region_focus_positions.size(), 3u);
    EXPECT_NEAR(last.applied.lens_position, last.truth.region_focus_positions[2], tolerance);
    // Once there, the lens stays: from the frame after the first success on,
    // it holds its last position.
    int success = -1;
    for (const sim::frame_record &f : r.frames)
        if (success < 0 && f.af.value && f.af.value->status == 3) success = f.frame;
    ASSERT_GE(success, 0);
    for (const sim::frame_record &f : r.frames) {
        if (f.frame <= success + 1) continue;
        EXPECT_EQ(f.applied.lens_position, last.applied.lens_position) << "frame " << f.frame;
    }
}

// A textureless scene from such a start reports no success either: after the
// unseen side it fails, within the frames a still request may take.
TEST(AfSimClosedLoop, AFlatSceneFromInsideTheRangeFailsTheSearch) {
    for (const uint64_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u}) {
        for (const int32_t start : {260, 290, 400}) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << ", start " << start);
            const outcome o = still_search(card_at(1000.0, 0.0), seed, max_frames + 8, true, start);
            EXPECT_EQ(o.status, 4);
            EXPECT_LE(o.frames, max_frames);
        }
    }
}

}  // namespace

// The lit panel before the dark room, its exposure settled and held, the lens
// a little nearer than the panel: on some seeds a region's focus value rises
// by a noise bump in the fine pass and falls from it by less than the noise.
// That is no peak, and no success is reported away from the panel: the
// search either ends within a fine step of it or fails. (From 200 on seed 3
// a success still ends 10 positions off, through the coarse peak.)
TEST(AfSimClosedLoop, ANoiseBumpInTheFinePassIsNoSuccess) {
    const sim::scene s = sim::preset("bright_rectangle");
    for (const int32_t start : {150, 200})
        for (const uint64_t seed : {1u, 2u, 4u}) {
            SCOPED_TRACE(testing::Message() << "start " << start << ", seed " << seed);
            sim::loop_options o = sim::settled_start(s, sim::loop_options{}, seed);
            o.camera.initial_lens_position = start;
            o.manual_exposure_us = o.camera.initial_exposure_us;
            o.manual_gain = o.camera.initial_gain;
            const sim::run r = sim::run_loop(s, 60, seed, o);
            const sim::frame_record &last = r.frames.back();
            ASSERT_TRUE(last.af.value);
            const int32_t status = last.af.value->status;
            EXPECT_TRUE(status == 3 || status == 4) << "status " << status;
            if (status == 3) {
                EXPECT_LE(std::fabs(last.applied.lens_position - last.truth.focus_position),
                          fine_step);
            }
        }
}

// A head and shoulders in shade before a sky six times brighter: the sky's
// regions swing only by their noise, which is several times the subject's,
// and the subject's regions swing by more than ten times their own. The
// search finds the subject (the default run's seeds 1 and 3; on seeds 2 and
// 4 the search still ends without a verdict, and the lens waits), and no
// seed reports success off it.
TEST(AfSimClosedLoop, ADarkSubjectBeforeABrightSkyIsTextured) {
    const sim::scene s = sim::preset("silhouette_sky");
    for (const uint64_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        const sim::run r = sim::run_loop(s, 90, seed);
        const sim::frame_record &last = r.frames.back();
        ASSERT_TRUE(last.af.value);
        const int32_t status = last.af.value->status;
        if (seed == 1 || seed == 3) {
            EXPECT_EQ(status, 3);
        }
        if (status == 3) {
            EXPECT_LE(std::fabs(last.applied.lens_position - last.truth.focus_position), fine_step);
        }
    }
}

// The lit panel before the dark room in continuous stills: the first search
// starts on the first frame, before auto exposure has taken a step, and auto
// exposure's first step stops it. That stop says nothing of the focus: the
// search starts again once the exposure has settled and finds the panel.
TEST(AfSimClosedLoop, ASearchStoppedByTheExposureStartsAgainOnceItSettled) {
    const sim::scene s = sim::preset("bright_rectangle");
    for (const uint64_t seed : {2u, 4u}) {
        SCOPED_TRACE(seed);
        const sim::run r = sim::run_loop(s, 90, seed);
        // The first search stops without a verdict: status 0, never 4.
        int stopped = -1, restarted = -1;
        for (const sim::frame_record &f : r.frames) {
            if (!f.af.value) continue;
            const int32_t status = f.af.value->status;
            EXPECT_NE(status, 4) << "frame " << f.frame;
            if (stopped < 0 && f.frame > 0 && status == 0) stopped = f.frame;
            if (stopped >= 0 && restarted < 0 && status == 1) restarted = f.frame;
        }
        EXPECT_GE(stopped, 0);
        EXPECT_GT(restarted, stopped);
        const sim::frame_record &last = r.frames.back();
        ASSERT_TRUE(last.af.value);
        EXPECT_EQ(last.af.value->status, 3);
        EXPECT_LE(std::fabs(last.applied.lens_position - last.truth.focus_position), fine_step);
    }
}

namespace {

int preset_frames(const std::string &name) {
    for (const sim::preset_info &p : sim::presets())
        if (p.name == name) return p.frames;
    return 0;
}

// A preset's default run on seed ends with focus found, within the
// simulator's band.
void expect_run_in_focus(const char *name, uint64_t seed) {
    SCOPED_TRACE(testing::Message() << name << ", seed " << seed);
    const sim::run r = sim::run_loop(sim::preset(name), preset_frames(name), seed);
    const sim::frame_record &last = r.frames.back();
    ASSERT_TRUE(last.af.value);
    EXPECT_EQ(last.af.value->status, 3);
    EXPECT_LE(std::fabs(last.applied.lens_position - last.truth.focus_position), sim::run::af_band);
}

}  // namespace

// Scenes whose focus values hardly change across the top of the peak: the
// sum over the regions reads the same at several places within noise, and a
// single frame drawn high once made its place the sharpest and its parabola
// the peak (the backlit face 8.4 beyond it, the wide room 16 short). The
// frames at one place are averaged, and the default runs end within the
// simulator's band.
TEST(AfSimClosedLoop, AFlatTopEndsWhereItsPlacesReadSharpestOnAverage) {
    expect_run_in_focus("backlit_face", 2);
    expect_run_in_focus("wide_range", 4);
}

// On the lit panel AE's first step (a tenth of the exposure and more) comes
// on the search begun on frame 0, before it has measured anything: that says
// nothing of the scene. Over seeds 1 to 8 the stopped search ends with no
// outcome (status 0, not a failure), and the next one starts only once the
// exposure holds within 1 % from frame to frame.
TEST(AfSimClosedLoop, ASearchStoppedByTheFirstExposureStepStartsAgainOnceItSettles) {
    const std::string name = "bright_rectangle";
    for (uint64_t seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE(testing::Message() << name << ", seed " << seed);
        const sim::run r = sim::run_loop(sim::preset(name), preset_frames(name), seed);
        const std::vector<double> exposure = r.curve(sim::series::exposure_applied);
        auto status = [&](size_t k) {
            return r.frames[k].af.value ? r.frames[k].af.value->status : -1;
        };
        size_t stop = 0;
        while (stop < r.frames.size() && (status(stop) == 1 || status(stop) == 2)) ++stop;
        ASSERT_LT(stop, 4u) << "the first search was not stopped by the exposure step";
        EXPECT_EQ(status(stop), 0);
        size_t restart = stop;
        while (restart < r.frames.size() && status(restart) != 1) ++restart;
        ASSERT_LT(restart, r.frames.size()) << "no search started again";
        for (size_t k = restart - 2; k <= restart; ++k)
            EXPECT_LE(std::fabs(exposure[k] - exposure[k - 1]), 0.01 * exposure[k])
                << "frame " << k;
    }
}

// The lamp's flat interior fills the centre: its focus value swings by noise
// alone. From a start beside focus the first step towards near passes it and
// every region falls but one, which rises by a thousandth; that noise rise
// must not carry the sweep on to the near end, where the peak choice found
// only the interior's noise peak and the search ended off focus.
TEST(AfSimClosedLoop, ANoiseRiseDoesNotCarryTheSweepPastFocus) {
    expect_run_in_focus("bright_rectangle", 1);
}

// The lit panel and the dim room at 4 lux, each in its default run on seed 3:
// the fine pass's first pair of frames read the noise high (the panel's
// regions swung by 6.5 times it on the mean, the room's by 6.1, against 8),
// and a textured scene failed there. Measured again over three pairs, they
// read 7.7 and 9.4. In the dim room the pass then resolves no peak of its
// own, and the regions' sum is sharpest at a place the coarse sweep read once,
// a position from one of the pass's: the middle of the places around it
// stands for the top, not the parabola held on the near side of that place.
TEST(AfSimClosedLoop, ATexturedSceneIsMeasuredAgainBeforeItFails) {
    expect_run_in_focus("bright_rectangle", 3);
    expect_run_in_focus("low_light", 3);
}

// The dim room at 4 lux from a settled preview with the lens at 400, far
// nearer than the room: the coarse sweep ends on the tails, and the fine
// pass's first pair shows no texture above the noise. A stop or a scene
// change while the lens holds for the second look leaves that verdict; taken
// as any other stop, it ended the pass with focus reported at the coarse
// peak, 230 positions off.
TEST(AfSimClosedLoop, ASecondLookCutShortReportsNoFocus) {
    const sim::scene s = sim::preset("low_light");
    constexpr uint64_t seed = 4;
    sim::loop_options o = sim::settled_start(s, sim::loop_options{}, seed);
    o.camera.initial_lens_position = 400;
    const sim::run r = sim::run_loop(s, 60, seed, o);
    for (const sim::frame_record &f : r.frames) {
        if (!f.af.value || f.af.value->status != 3) continue;
        EXPECT_LE(std::fabs(f.applied.lens_position - f.truth.focus_position), sim::run::af_band)
            << "frame " << f.frame;
    }
}

namespace {

// A preset's default runs over seeds 1 to 8: every run ends with an
// outcome (or, where so many are allowed, resting after a search gave up),
// and at least so many end with focus found within the simulator's band; at
// most so many report focus found off it. What the presets hold today: on
// bright_rectangle seed 7 a search stopped by an exposure step ends as failed
// 13 positions short and never restarts; daylight_office ends 1 to 6
// positions short of the chart. On dark_to_bright seed 7 the fine pass
// confirmed the chart's region at 181 (truth 182) and the sum over every
// region, the farther wall's included, moved it to 174, a place the region
// had measured less sharp beyond the noise: the region's own peak stands. On silhouette_sky
// the sky's regions swing by a tenth from frame to frame. An exposure that
// stepped by its rounding once failed the search for regions the sky's noise
// had turned, and a fine pass that had not yet reached the head, its subject's
// regions still climbing, ended with focus found at the coarse sweep's guess
// (18.9 positions off). The peak choice took a sky region whose peak one
// noise-high reading drew: where the sweep has measured the noise, each
// region's peak is weighed against its own, and the head's regions, which
// swing by 14-16 times theirs against the sky's 3-5, are chosen. A fine pass
// whose head regions swung by 10-13 times their noise failed as textureless,
// the sky's regions pulling the mean below the factor: a few regions that far
// above their noise are the subject's texture. Six of the eight runs now end
// on the head, the rest resting after a search gave up, none with focus found
// off it. backlit_face ends within 7 positions of the face on every seed.
struct preset_seeds {
    const char *name;
    int in_focus_at_least;
    int found_off_at_most;
    int idle_at_most = 0;  // runs that end resting after a search gave up
};

class AfSimPresetSeeds : public testing::TestWithParam<preset_seeds> {};

TEST_P(AfSimPresetSeeds, EndInFocusOverSeeds) {
    const preset_seeds &c = GetParam();
    int in_focus = 0, found_off = 0, idle = 0;
    for (uint64_t seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE(testing::Message() << c.name << ", seed " << seed);
        const sim::run r = sim::run_loop(sim::preset(c.name), preset_frames(c.name), seed);
        const sim::frame_record &last = r.frames.back();
        ASSERT_TRUE(last.af.value);
        const int32_t status = last.af.value->status;
        if (status == 0)
            ++idle;
        else
            EXPECT_TRUE(status == 3 || status == 4) << status;
        const double error = std::fabs(last.applied.lens_position - last.truth.focus_position);
        if (status == 3) ++(error <= sim::run::af_band ? in_focus : found_off);
    }
    EXPECT_GE(in_focus, c.in_focus_at_least);
    EXPECT_LE(found_off, c.found_off_at_most);
    EXPECT_LE(idle, c.idle_at_most);
}

std::string preset_case_name(const testing::TestParamInfo<preset_seeds> &info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Presets, AfSimPresetSeeds,
                         testing::Values(preset_seeds{"daylight_office", 8, 0},
                                         preset_seeds{"bright_rectangle", 7, 0},
                                         preset_seeds{"dark_to_bright", 8, 0},
                                         preset_seeds{"silhouette_sky", 6, 0, 3},
                                         preset_seeds{"backlit_face", 8, 0}),
                         preset_case_name);

}  // namespace
