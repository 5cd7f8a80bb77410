// The depth search in closed loop on the scene simulator: with a confident
// phase-detection grid the lens goes straight to focus (status 5, then 3) in a
// few frames and stays; a grid that is not sure (never, in the dark, on faint
// texture) leaves the scene to the contrast search, which still finds focus,
// and one barely sure reports no false focus; with two depths in the window
// the nearer one wins, and the lens stops on the subject a region holds.
#include <gtest/gtest.h>

#include <cmath>

#include "sim/loop.h"
#include "sim/presets.h"
#include "sim/run.h"
#include "sim/scene.h"

namespace {

constexpr int frames = 40;
constexpr double tolerance = 3.0;
// Moves of 80 % of the remaining defocus at most (the regions' confidence
// scales their estimates), each followed by the frame the lens takes to
// settle, and one frame of confirmation.
constexpr int depth_frames = 12;
// The contrast search's frames of a still request.
constexpr int contrast_frames = 30;

sim::region card(double left, double right, double depth_mm) {
    return {.kind = sim::shape::checkerboard,
            .left = left,
            .right = right,
            .surface = sim::material::grey_60,
            .second_surface = sim::material::grey_18,
            .period = 0.03,
            .depth_mm = depth_mm,
            .texture = 0.3};
}

sim::scene scene_of(std::vector<sim::region> regions, double background_mm = 4000.0) {
    sim::scene s;
    s.name = "af_depth";
    s.start.background = sim::material::grey_36;
    s.start.background_depth_mm = background_mm;
    s.start.background_texture = 0.3;
    s.start.light.main = {sim::light_kind::daylight, 5000.0};
    s.start.light.lux = 800.0;
    s.start.regions = std::move(regions);
    return s;
}

struct outcome {
    int settled = sim::never_converged;  // frames until status 3
    bool depth_seen = false;             // status 5 before
    bool contrast_seen = false;          // status 1 or 2 before
    bool held = true;                    // lens and status stayed from then on
    double lens = 0.0;
    sim::frame_record last;
};

outcome focus_run(const sim::scene &s, uint32_t frame_use, const sim::loop_options &base = {},
                  uint64_t seed = 1) {
    sim::loop_options o = base;
    o.frame_use = frame_use;
    o.camera.statistics.af_sensor_filters = true;
    const sim::run r = sim::run_loop(s, frames, seed, o);
    outcome out;
    int32_t settled_lens = 0;
    for (const sim::frame_record &f : r.frames) {
        if (!f.af.value) continue;
        const int32_t st = f.af.value->status;
        if (out.settled == sim::never_converged) {
            out.depth_seen = out.depth_seen || st == 5;
            out.contrast_seen = out.contrast_seen || st == 1 || st == 2;
            if (st == 3) {
                out.settled = f.frame + 1;
                settled_lens = f.af.value->next_lens_position;
            }
        } else if (st != 3 || f.af.value->next_lens_position != settled_lens) {
            out.held = false;
        }
    }
    out.last = r.frames.back();
    out.lens = out.last.applied.lens_position;
    return out;
}

// A preset of the simulator over its own length.
sim::run preset_run(const char *name, uint64_t seed) {
    int frames = 0;
    for (const sim::preset_info &p : sim::presets())
        if (p.name == name) frames = p.frames;
    return sim::run_loop(sim::preset(name), frames, seed);
}

// The run ends with focus found within the given distance of the subject.
void expect_focus_found(const sim::run &r, double within) {
    const sim::frame_record &last = r.frames.back();
    ASSERT_TRUE(last.af.value);
    EXPECT_EQ(last.af.value->status, 3);
    EXPECT_NEAR(last.applied.lens_position, last.truth.focus_position, within);
}

TEST(AfDepthSimClosedLoop, AConfidentGridMovesTheLensStraightToFocus) {
    // From the infinity position (150): a card 330 positions away (half the
    // travel to the nearest focus), 120 and 12 away.
    for (const uint32_t use : {0u, 1u}) {
        for (const double depth : {150.0, 400.0, 4000.0}) {
            SCOPED_TRACE(testing::Message() << "frame use " << use << ", card at " << depth);
            const outcome o = focus_run(scene_of({card(0.0, 1.0, depth)}), use);
            EXPECT_TRUE(o.depth_seen);
            EXPECT_FALSE(o.contrast_seen);
            EXPECT_LE(o.settled, depth_frames);
            EXPECT_TRUE(o.held);
            EXPECT_NEAR(o.lens, o.last.truth.focus_position, tolerance);
        }
    }
}

// The last of the moves is a single position: the approach goes on while the
// grid asks for a whole one.
TEST(AfDepthSimClosedLoop, HalfTheRangeAwayTakesElevenFramesAndEndsOnFocus) {
    const outcome o = focus_run(scene_of({card(0.0, 1.0, 150.0)}), 1);
    EXPECT_EQ(o.settled, 11);
    EXPECT_NEAR(o.lens, o.last.truth.focus_position, 0.5);
}

// A card in the middle of the frame, 60 % of it on each axis, at 400 mm.
sim::region middle_card(sim::shape kind, double texture) {
    sim::region r = card(0.2, 0.8, 400.0);
    r.top = 0.2;
    r.bottom = 0.8;
    r.kind = kind;
    r.texture = texture;
    return r;
}

// A grid that is never sure, a still request in dim light (the assist
// light's first frames are the contrast search's), a grid that the dark
// leaves unsure, and one over a texture too faint for the phase-detection
// pixels (they need ten times the texture the AF filters need) leave the
// scene to the contrast search, which still finds focus.
TEST(AfDepthSimClosedLoop, AGridThatIsNotSureLeavesFocusToTheContrastSearch) {
    const struct {
        const char *name;
        sim::region subject;
        double wall_texture;
        double lux;
        double confidence_scale;
        double confident_energy;
        uint32_t frame_use;
    } cases[] = {
        {"never sure, 150 mm", card(0.0, 1.0, 150.0), 0.3, 800.0, 0.0, 0.02, 1},
        {"never sure, 4 m", card(0.0, 1.0, 4000.0), 0.3, 800.0, 0.0, 0.02, 1},
        {"still request at 8 lux", middle_card(sim::shape::checkerboard, 0.0), 0.3, 8.0, 1.0, 0.02,
         1},
        {"faint texture", middle_card(sim::shape::rectangle, 0.1), 0.0, 800.0, 1.0, 0.2, 1},
    };
    for (const auto &c : cases) {
        for (const uint64_t seed : {1u, 2u}) {
            SCOPED_TRACE(testing::Message() << c.name << ", seed " << seed);
            sim::loop_options o;
            o.camera.statistics.depth.confidence_scale = c.confidence_scale;
            o.camera.statistics.depth.confident_energy = c.confident_energy;
            sim::scene scene = scene_of({c.subject});
            scene.start.background_texture = c.wall_texture;
            scene.start.light.lux = c.lux;
            // The contrast search stops for an exposure that is still on its
            // way, so the camera starts where auto exposure settles.
            const outcome r = focus_run(scene, c.frame_use, sim::settled_start(scene, o), seed);
            EXPECT_FALSE(r.depth_seen);
            EXPECT_TRUE(r.contrast_seen);
            EXPECT_LE(r.settled, contrast_frames);
            EXPECT_NEAR(r.lens, r.last.truth.focus_position, tolerance);
        }
    }
}

// The dark leaves the grid unsure in continuous stills, and the contrast
// search still finds focus.
TEST(AfDepthSimClosedLoop, TheDarkLeavesFocusToTheContrastSearch) {
    for (const uint64_t seed : {1u, 2u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        sim::loop_options o;
        sim::scene scene = scene_of({middle_card(sim::shape::checkerboard, 0.0)});
        scene.start.background_texture = 0.3;
        scene.start.light.lux = 1.0;
        const outcome r = focus_run(scene, 0, sim::settled_start(scene, o), seed);
        EXPECT_FALSE(r.depth_seen);
        EXPECT_TRUE(r.contrast_seen);
        EXPECT_LE(r.settled, contrast_frames);
        EXPECT_NEAR(r.lens, r.last.truth.focus_position, tolerance);
    }
}

// A texture at the edge of what the phase-detection pixels see: a region or
// two barely sure, whose estimates weigh nothing. The search may fail, but it
// never reports focus where the card is not.
void expect_no_false_focus_on_a_barely_sure_grid(bool start_colour) {
    for (const uint64_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        sim::scene scene = scene_of({middle_card(sim::shape::rectangle, 0.025)});
        scene.start.background_texture = 0.0;
        sim::loop_options o = sim::settled_start(scene, {});
        o.start_colour = start_colour;
        const outcome r = focus_run(scene, 1, o, seed);
        if (r.last.af.value && r.last.af.value->status == 3)
            EXPECT_NEAR(r.lens, r.last.truth.focus_position, tolerance);
        else
            EXPECT_EQ(r.settled, sim::never_converged);
    }
}

// From the start the simulator had before it programmed the ISP before the
// first frame: every seed's search fails (lens back at 151 to 153), so this
// passes by the failure branch.
TEST(AfDepthSimClosedLoop, ABarelySureGridReportsNoFalseFocus) {
    expect_no_false_focus_on_a_barely_sure_grid(false);
}

// From the programmed start every seed's search reports focus on the card
// (lens 272 against 271.8 from frame 20).
TEST(AfDepthSimClosedLoop, ABarelySureGridReportsNoFalseFocusFromTheProgrammedStart) {
    expect_no_false_focus_on_a_barely_sure_grid(true);
}

// Grids of one or two cells, odd sizes and grids larger than the search reads
// (read in blocks) all bring the lens to the card; one or two cells average
// less of the phase detection's noise.
TEST(AfDepthSimClosedLoop, OddAndOversizedGridsStillFocus) {
    const struct {
        uint16_t width, height;
        double tolerance;
    } sizes[] = {{1, 1, 6.0},         {2, 1, 6.0},         {5, 3, tolerance},
                 {15, 11, tolerance}, {40, 30, tolerance}, {80, 60, tolerance}};
    for (const auto &g : sizes) {
        SCOPED_TRACE(testing::Message() << g.width << " x " << g.height);
        sim::loop_options o;
        o.camera.statistics.depth_width = g.width;
        o.camera.statistics.depth_height = g.height;
        const outcome r = focus_run(scene_of({card(0.0, 1.0, 150.0)}), 1, o);
        EXPECT_TRUE(r.depth_seen);
        EXPECT_LE(r.settled, depth_frames);
        EXPECT_NEAR(r.lens, r.last.truth.focus_position, g.tolerance);
    }
}

TEST(AfDepthSimClosedLoop, TwoDepthsInTheWindowFocusOnTheNearer) {
    // A near card on the left half, the far wall on the right half.
    for (const double near_mm : {250.0, 600.0}) {
        SCOPED_TRACE(near_mm);
        const outcome o = focus_run(scene_of({card(0.0, 0.5, near_mm)}, 2000.0), 1);
        EXPECT_TRUE(o.depth_seen);
        EXPECT_LE(o.settled, depth_frames);
        EXPECT_NEAR(o.lens, o.last.truth.region_focus_positions[0], tolerance);
    }
}

// A card that holds the centre depth region's every cell, before a textured
// wall at 4 m: the centre region reads the card alone, and the lens stops on
// it, in continuous stills as on a still request. The card's squares carry no
// finer texture, so none of its pixels clip (a region with clipped cells
// takes part of its target from the whole frame's estimate, the wall's here).
TEST(AfDepthSimClosedLoop, TheLensStopsOnTheSubjectTheCentreRegionHolds) {
    sim::region subject = card(0.36, 0.64, 150.0);
    subject.top = 0.32;
    subject.bottom = 0.77;
    subject.texture = 0.0;
    for (const uint32_t use : {0u, 1u}) {
        for (const uint64_t seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(testing::Message() << "frame use " << use << ", seed " << seed);
            const outcome o = focus_run(scene_of({subject}), use, {}, seed);
            EXPECT_TRUE(o.depth_seen);
            EXPECT_FALSE(o.contrast_seen);
            EXPECT_LE(o.settled, depth_frames);
            EXPECT_TRUE(o.held);
            EXPECT_NEAR(o.lens, o.last.truth.region_focus_positions[0], tolerance);
        }
    }
}

// What a user expects of the simulator's card at 15 cm before the wall at
// 4 m: the lens on the card. The card (4 x 3.4 cells of the 16 x 12 grid) is
// smaller than a depth region (4 x 5 cells) and no region holds more than
// half of it; in the centre region 8 cells read the card, 8 straddle its top
// and bottom edges and read the card and the wall together, 4 read the wall.
// The region's band of confidence averaged the three and its target leaned
// towards the wall, so the lens stopped at 420 against the card's 481; the
// regions' sure cells now part into the card and the rest, and the nearer
// depth gives the estimate. The card's few sure cells read a position or two
// apart from frame to frame, and the approach ends a position ahead of the
// subject, so near the card it may take two more moves of two positions, each
// with the frames the lens takes to settle (seed 2: 18 frames, the others 10
// and 12).
TEST(AfDepthSimClosedLoop, ASmallCardBeforeAFarWallTakesTheFocus) {
    constexpr int two_depth_frames = depth_frames + 6;
    for (const uint32_t use : {0u, 1u}) {
        for (const uint64_t seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(testing::Message() << "frame use " << use << ", seed " << seed);
            const outcome o = focus_run(sim::preset("focus_near_far"), use, {}, seed);
            EXPECT_TRUE(o.depth_seen);
            EXPECT_LE(o.settled, two_depth_frames);
            EXPECT_TRUE(o.held);
            EXPECT_NEAR(o.lens, o.last.truth.focus_position, tolerance);
        }
    }
}

// The simulator's presets on which the depth grid alone finds the subject, at
// the confidence their light and texture give it (a chart under flickering
// tubes reads about half sure): the default run ends on the subject with focus
// found. A band of a few positions on the side still to go, taken on estimates
// scaled by that confidence, ended the chart under 50 Hz tubes 8 positions
// short with focus reported.
TEST(AfDepthSimClosedLoop, PresetsOfAMediumConfidenceGridEndOnTheSubject) {
    for (const char *name :
         {"flicker_50hz", "flicker_60hz", "chart_wall", "close_stripes", "close_document"}) {
        SCOPED_TRACE(name);
        expect_focus_found(preset_run(name, 1), tolerance);
    }
}

// A face at 80 cm before a wall at 5 m, the face window over it: the depth
// sub-grid is laid over the face's box, whose corners, and the column the
// sub-grid takes in beside the box, read the wall. Their band averaged the
// face and the wall and read the lens in focus 7 to 15 positions short of the
// face, where focus was reported; the cells beside the face's oval now lie
// in no region, and the approach ends on the face. It comes from one side:
// near the face the band's end read the wall a little beyond an estimate on
// the face's side, and the region's target swung to the wall's side, the
// lens 10 positions back (seed 1).
TEST(AfDepthSimClosedLoop, AFaceBeforeAWallTakesTheFocus) {
    constexpr double fine_step = 2.0 * tolerance;
    for (const uint64_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        const sim::run r = preset_run("face_green_wall", seed);
        bool depth_seen = false;
        int32_t first_move = 0;
        for (const sim::frame_record &f : r.frames) {
            if (!f.af.value || f.af.value->status != 5 || !f.af.value->lens_action) continue;
            depth_seen = true;
            const int32_t move = f.af.value->next_lens_position - f.applied.lens_position;
            if (first_move == 0) first_move = move;
            EXPECT_GE(int64_t{move} * first_move, 0) << "frame " << f.frame;
        }
        EXPECT_TRUE(depth_seen);
        expect_focus_found(r, fine_step);
    }
}

// The office's chart at 1.5 m before the wall at 4 m: the centre region is
// sure of the chart, the regions around it barely sure of the wall, and on
// frames where the sure region's weight is too small for a frame estimate
// the high-confidence average over all regions, which the wall fills, read
// the lens in focus up to 7 positions short of the chart, where the approach
// ended with focus found. Each region's own reading now proposes the move on
// such frames, and the lens ends within a fine step of the chart, in
// daylight as under mixed light.
TEST(AfDepthSimClosedLoop, TheOfficeEndsOnTheChart) {
    constexpr double fine_step = 2.0 * tolerance;
    for (const char *name : {"daylight_office", "mixed_light"}) {
        for (const uint64_t seed : {1u, 2u, 3u, 4u}) {
            SCOPED_TRACE(testing::Message() << name << ", seed " << seed);
            expect_focus_found(preset_run(name, seed), fine_step);
        }
    }
}

// The office at 15 lux, lit a hundredfold on frame 60: in the dim room the
// grid is unsure and the contrast search ends 4 to 8 positions short of the
// chart; the light change asks for a new search. The grid, now about half
// sure, has a confident region but too little weight for a frame estimate,
// and the average over all regions it then proposes, which the wall behind the
// chart fills, read the lens in focus where it stood: the depth search
// reported focus at once and no search ran again. One runs now (the contrast
// search, or the depth search's approach once the grid is sure), and the
// lens ends nearer the chart, with focus found.
TEST(AfDepthSimClosedLoop, ALightChangeSearchesFocusAgain) {
    constexpr int lit_frame = 60;
    int frames = 0;
    for (const sim::preset_info &p : sim::presets())
        if (p.name == "dark_to_bright") frames = p.frames;
    ASSERT_GT(frames, lit_frame);
    for (const uint64_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        const sim::run r = sim::run_loop(sim::preset("dark_to_bright"), frames, seed);
        const auto error = [](const sim::frame_record &f) {
            return std::fabs(f.applied.lens_position - f.truth.focus_position);
        };
        const sim::frame_record &dim = r.frames[lit_frame - 1];
        ASSERT_TRUE(dim.af.value);
        ASSERT_EQ(dim.af.value->status, 3);
        bool searched = false;
        for (int i = lit_frame; i < frames; ++i) {
            const auto &af = r.frames[size_t(i)].af.value;
            searched = searched || (af && (af->status == 1 || af->status == 2 || af->status == 5));
        }
        EXPECT_TRUE(searched);
        const sim::frame_record &last = r.frames.back();
        ASSERT_TRUE(last.af.value);
        EXPECT_EQ(last.af.value->status, 3);
        EXPECT_LT(error(last), error(dim));
    }
}

// The office cut to a sunny park: the cut asks for a new search, and on its
// first frames the frame still reads as moving, which widens the depth
// search's idle band threefold. The grid, sure of the park, read the lens
// some 20 positions off, inside the widened band, and focus was reported
// there for the eight frames the grid took to start its approach. The
// approach now starts at once, and no focus is reported off the park's
// subject before the next cut.
TEST(AfDepthSimClosedLoop, AfterACutFocusIsReportedOnlyOnTheNewSubject) {
    constexpr int park_from = 90, park_until = 180;
    constexpr double fine_step = 2.0 * tolerance;
    for (const uint64_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        const sim::run r = sim::run_loop(sim::preset("scene_cut"), park_until, seed);
        // Until the search restarts the lens holds the office's focus.
        int restart = park_until;
        for (int i = park_from; i < park_until && restart == park_until; ++i) {
            const auto &af = r.frames[size_t(i)].af.value;
            if (af && af->status != 3) restart = i;
        }
        ASSERT_LT(restart, park_from + 10);
        for (int i = restart; i < park_until; ++i) {
            const sim::frame_record &f = r.frames[size_t(i)];
            if (!f.af.value || f.af.value->status != 3) continue;
            EXPECT_LE(std::fabs(f.applied.lens_position - f.truth.focus_position), fine_step)
                << "frame " << i;
        }
        const sim::frame_record &last = r.frames.back();
        ASSERT_TRUE(last.af.value);
        EXPECT_EQ(last.af.value->status, 3);
        EXPECT_NEAR(last.applied.lens_position, last.truth.focus_position, tolerance);
    }
}

// In focus, a cut to a farther card: after the frames of confirmation the
// depth search moves the lens (the status stays 3) and lands on the new card
// without hunting, in video as in continuous stills.
TEST(AfDepthSimClosedLoop, AfterACutTheLensRefocusesInFocus) {
    constexpr int cut_frame = 20;
    for (const uint32_t use : {0u, 3u}) {
        SCOPED_TRACE(use);
        sim::scene s = scene_of({card(0.0, 1.0, 150.0)});
        sim::view after = s.start;
        after.regions = {card(0.0, 1.0, 600.0)};
        s.cuts = {{cut_frame, after}};
        sim::loop_options o;
        o.frame_use = use;
        const sim::run r = sim::run_loop(s, 60, 1, o);
        int refocused = sim::never_converged;
        int32_t lens = 0;
        bool held = true, left_focus = false;
        for (const sim::frame_record &f : r.frames) {
            if (f.frame < cut_frame || !f.af.value) continue;
            left_focus = left_focus || f.af.value->status != 3;
            const double error = std::fabs(f.applied.lens_position - f.truth.focus_position);
            if (refocused == sim::never_converged && error <= tolerance) {
                refocused = f.frame - cut_frame + 1;
                lens = f.applied.lens_position;
            } else if (refocused != sim::never_converged && f.applied.lens_position != lens) {
                held = false;
            }
        }
        EXPECT_FALSE(left_focus);
        EXPECT_LE(refocused, depth_frames);
        EXPECT_TRUE(held);
    }
}

}  // namespace
