// Discrete scene detection on the simulator. In the closed loop every module
// runs and the scene mode comes back through the public API: a dim room
// decides low light on the eighth frame and holds it, a bright sky band the
// bright segment, a face the face mode, a pan motion. The close-object modes
// and the close portrait ask for an AF grid of at least 20 cells each way:
// on the simulator's 40 x 30 option AF reports the distance they need, and
// they run in closed loop too; the close objects also run on the
// simulator's frames through the toolbox with the focus distance of the
// scene's truth.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <memory>
#include <string>

#include "analysis/atbx_module.h"
#include "analysis/dsd_module.h"
#include "sim/camera.h"
#include "sim/loop.h"
#include "sim/presets.h"
#include "sim/rng.h"
#include "sim/toolbox_probe.h"
#include "tests/support/atbx_builder.h"
#include "tests/support/dsd_builder.h"

namespace {

struct loop_case {
    const char *preset;
    int32_t mode;
    int first_frame;  // the first frame that decides it
};

TEST(DsdClosedLoop, EachPresetDecidesItsModeAndHoldsIt) {
    const loop_case cases[] = {
        {"low_light", dsd_mode_low_light, 7},
        {"bright_sky_band", dsd_mode_bright_segment, 7},
        // Exposed as auto exposure settles, the face's pass across the frame
        // moves the image enough to read as a face in motion; motion needs a
        // frame before it, so the decision comes one call later.
        {"moving_face", dsd_mode_face_motion, 8},
    };
    for (const loop_case &c : cases) {
        SCOPED_TRACE(c.preset);
        const sim::scene scene = sim::preset(c.preset);
        const sim::run r = sim::run_loop(scene, 40, 11, sim::settled_start(scene, {}));
        ASSERT_TRUE(r.created);
        // The decision ring's eight entries: nothing before the eighth call.
        for (int f = 0; f < c.first_frame; ++f) EXPECT_EQ(r.scene_mode(f), dsd_mode_none) << f;
        for (int f = c.first_frame; f < 40; ++f) EXPECT_EQ(r.scene_mode(f), c.mode) << f;
    }
}

// The simulator's camera, the toolbox and the detector, frame by frame, with
// AF's focus distance taken from the scene.
struct frame_case {
    const char *preset;
    uint16_t focus_distance_mm;
    int32_t mode;
};

TEST(DsdOnSimulatedFrames, CloseStripesAndACloseDocumentDecideTheirModes) {
    const frame_case cases[] = {
        {"close_stripes", 300, dsd_mode_edge_pattern},
        {"close_document", 150, dsd_mode_rectangular_object},
    };
    const sim::camera_module module;
    for (const frame_case &c : cases) {
        SCOPED_TRACE(c.preset);
        zo_test::toolbox t;
        atbx_state *atbx = t.create(80, 60, 1);
        ASSERT_NE(atbx, nullptr);
        // Created on the toolbox, so that its percentiles are registered there.
        std::unique_ptr<dsd_state, decltype(&dsd_deinit)> dsd(dsd_init(atbx), dsd_deinit);
        ASSERT_NE(dsd, nullptr);
        sim::camera_options options;
        options.statistics.af_width = 40;
        options.statistics.af_height = 30;
        // A lens without shading: the simulated AF responses carry it, and
        // the edge map's min-max scaling would fill the bright centre.
        options.statistics.shading = sim::shading_mode::none;
        options.initial_exposure_us = 20000;
        // In focus, as AF leaves the lens on a still scene.
        options.initial_lens_position =
            int32_t(module.lens().in_focus_position(c.focus_distance_mm, 0.0));
        sim::camera camera(module, sim::preset(c.preset), 3, options);
        pa_results_v1 pa{};
        pa.color_gains[0] = pa.color_gains[1] = pa.color_gains[2] = pa.color_gains[3] = 1.0f;
        pa.ccm[0] = pa.ccm[4] = pa.ccm[8] = 1.0f;
        // White balance as a converged AWB gives it, from the light's truth.
        const sim::frame_truth &light = camera.render().truth;
        pa.color_gains[1] = float(1.0 / light.r_g);
        pa.color_gains[2] = float(1.0 / light.b_g);
        camera.set_isp(nullptr, &pa, nullptr);
        const af_results af = zo_test::af_at_distance(c.focus_distance_mm);
        int32_t mode = dsd_mode_none;
        for (int f = 0; f < 12; ++f) {
            atbx_frame *frame = sim::take_statistics(atbx, camera.render().statistics);
            ASSERT_NE(frame, nullptr);
            mode = dsd_run(dsd.get(), frame, &af, 0xffd);
            if (f < 7) {
                EXPECT_EQ(mode, dsd_mode_none) << f;
            }
        }
        EXPECT_EQ(mode, c.mode);
    }
}

}  // namespace

namespace {

int motion_frames(const sim::run &r, int from) {
    int n = 0;
    for (int f = from; f < int(r.frames.size()); ++f) n += r.scene_mode(f) == dsd_mode_motion;
    return n;
}

// Pans of 1 % to 8 % of the frame per frame, in any direction, over views of
// the presets, drawn with a fixed seed, the camera settled on the view before
// it turns: after the decision's eight frames, motion on most frames. (A
// view can reach another mode first, as the office's window reaches the
// bright segment.) As built, the AF responses' contrast barely moved over
// even texture: 10 of 180 frames at 4 %, none at 1 % or 8 %.
TEST(DsdMotionLoop, APanReadsAsMotionOnMostFramesAfterTheDecision) {
    const char *views[] = {"daylight_office", "tungsten_room", "chart_wall", "foliage_card"};
    constexpr int frames = 80, decided = 8, draws = 6;
    sim::rng draw(62);
    int moving = 0, counted = 0;
    std::string slow;
    for (int k = 0; k < draws; ++k) {
        const char *name = views[draw.next() % std::size(views)];
        const double speed = 0.01 * std::pow(8.0, draw.uniform());
        const double angle = 2.0 * 3.14159265358979 * draw.uniform();
        sim::scene s = sim::preset(name);
        s.pan_x = speed * std::cos(angle);
        s.pan_y = speed * std::sin(angle);
        const sim::run r = sim::run_loop(s, frames, uint32_t(k + 1), sim::settled_start(s, {}));
        ASSERT_TRUE(r.created);
        const int m = motion_frames(r, decided);
        moving += m;
        counted += frames - decided;
        if (m < (frames - decided) / 2)
            slow += std::string(" ") + name + "@" + std::to_string(speed);
    }
    EXPECT_GE(double(moving) / counted, 0.8) << slow;
}

// A still view while the camera changes the picture itself: AF sweeping its
// lens across a near card and a far wall (by contrast, without a depth
// grid, and with it), AE ramping after an eightfold light step and from a
// start ten times too short. None of it is motion; as built, motion came on
// for 8 to 34 frames.
TEST(DsdMotionLoop, TheCamerasOwnFocusAndExposureChangesAreNoMotion) {
    struct still_case {
        const char *what;
        const char *preset;
        bool depth;
        double light_step;
        uint32_t initial_exposure_us;
    };
    const still_case cases[] = {
        {"AF sweeping by contrast", "focus_near_far", false, 1.0, 0},
        {"AF by depth", "focus_near_far", true, 1.0, 0},
        {"AE after a light step", "daylight_office", true, 8.0, 0},
        {"AE from a short start", "chart_wall", true, 1.0, 1000},
    };
    for (const still_case &c : cases) {
        SCOPED_TRACE(c.what);
        sim::scene s = sim::preset(c.preset);
        if (c.light_step != 1.0)
            s.start.light.changes.push_back({30, s.start.light.lux * c.light_step, 0.0, 0});
        sim::loop_options o;
        if (!c.depth) o.camera.statistics.depth_width = o.camera.statistics.depth_height = 0;
        if (c.initial_exposure_us) o.camera.initial_exposure_us = c.initial_exposure_us;
        const sim::run r = sim::run_loop(s, 90, 5, o);
        ASSERT_TRUE(r.created);
        EXPECT_EQ(motion_frames(r, 0), 0);
    }
}

}  // namespace

namespace {

// The close-object modes on the simulated module in closed loop, AF on an AF
// grid of 40 x 30 cells (the simulator's option; the modes ask for 20 each
// way) reporting the distance it focused at.
sim::loop_options close_focus(sim::shading_mode shading) {
    sim::loop_options o;
    o.camera.statistics.af_width = 40;
    o.camera.statistics.af_height = 30;
    o.camera.statistics.shading = shading;
    return o;
}

int first_frame_of(const sim::run &r, int32_t mode) {
    for (int f = 0; f < int(r.frames.size()); ++f)
        if (r.scene_mode(f) == mode) return f;
    return int(r.frames.size());
}

// With vignetting the AF responses fall off towards the corners as the light
// does, and the edge map scaled from them saw the bright centre alone: close
// stripes never reached their mode (0 of 60 frames, against 45 without
// vignetting). Where the library holds the lens-shading tables, as the ISP
// corrects the grids with them or leaves them to the library, a close-up is
// a close-up whatever the vignetting: the mode comes on the frame it comes
// on without vignetting and holds. A close document reaches its mode at
// 150 mm, and holds it.
TEST(DsdCloseObjectsLoop, TheCloseUpModesComeWhateverTheVignetting) {
    struct close_case {
        const char *preset;
        int32_t mode;
    };
    const close_case cases[] = {{"close_stripes", dsd_mode_edge_pattern},
                                {"close_document", dsd_mode_rectangular_object}};
    constexpr int frames = 50;
    for (const close_case &c : cases) {
        SCOPED_TRACE(c.preset);
        const sim::run flat =
            sim::run_loop(sim::preset(c.preset), frames, 3, close_focus(sim::shading_mode::none));
        ASSERT_TRUE(flat.created);
        const int on = first_frame_of(flat, c.mode);
        EXPECT_LE(on, 20);
        for (const sim::shading_mode shading :
             {sim::shading_mode::corrected, sim::shading_mode::uncorrected}) {
            SCOPED_TRACE(int(shading));
            const sim::run r =
                sim::run_loop(sim::preset(c.preset), frames, 3, close_focus(shading));
            ASSERT_TRUE(r.created);
            const int first = first_frame_of(r, c.mode);
            EXPECT_LE(first, on + 2);
            for (int f = first; f < frames; ++f) EXPECT_EQ(r.scene_mode(f), c.mode) << f;
        }
    }
}

}  // namespace

namespace {

// A face filling a quarter of the frame's width at about 80 cm, before a
// green wall and backlit before a window: once AF reports the distance it
// focused at, the close portrait comes on and holds while the face stays.
TEST(DsdCloseObjectsLoop, ACloseFaceIsAClosePortrait) {
    struct portrait_case {
        const char *preset;
        int by;  // the frame by which the mode holds
    };
    const portrait_case cases[] = {{"face_green_wall", 20}, {"backlit_face", 32}};
    constexpr int frames = 60;
    for (const portrait_case &c : cases) {
        SCOPED_TRACE(c.preset);
        const sim::run r = sim::run_loop(sim::preset(c.preset), frames, 3,
                                         close_focus(sim::shading_mode::corrected));
        ASSERT_TRUE(r.created);
        for (int f = c.by; f < frames; ++f) EXPECT_EQ(r.scene_mode(f), dsd_mode_face_close) << f;
        const auto &af = r.frames[frames - 1].af.value;
        ASSERT_TRUE(af);
        EXPECT_GT(af->focus_distance_mm, 600);
        EXPECT_LT(af->focus_distance_mm, 1100);
    }
}

}  // namespace
