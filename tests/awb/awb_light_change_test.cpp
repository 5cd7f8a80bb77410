// A still scene's settled white point does not depend on the light before it:
// a user walks from a lamp-lit room into a garden. The garden (foliage on
// 70 % of the frame, an 18 % card on 10 %) first under illuminant A at
// 300 lux for four seconds, then under D65 at 2000 lux for six, against a
// fresh instance given the same D65 frames, on the simulator's module with
// the built-in and with the module's white-balance tuning. Beside it, the
// watch that tells a new light from a still scene's noise, and what the store
// does with a new light.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "awb/awb_state.h"
#include "core/frame/zo_kvo_handle.h"
#include "sim/awb_families.h"
#include "sim/loop.h"
#include "sim/presets.h"
#include "tests/support/awb_builder.h"

namespace {

// Whites on the locus's neighbourhood, each about 10 degrees from the next.
constexpr float lamp[2] = {0.84f, 0.21f};
constexpr float lamp_near[2] = {0.83f, 0.22f};  // within the noise of `lamp`
constexpr float daylight[2] = {0.49f, 0.64f};
constexpr float shade[2] = {0.42f, 0.80f};

constexpr float unknown[2] = {0.0f, 0.0f};

struct watch_case {
    const char *name;
    std::vector<const float *> estimates;
    std::vector<bool> ae_converged;  // per estimate; shorter: converged from there on
    int new_light_at;                // the estimate that shows a new light; -1: none
    // The frame's grey world per estimate; empty: the estimate's own (the
    // scene's colours move with the light, as under a new light).
    std::vector<const float *> grey_worlds = {};
};

// The watch over a sequence of estimates. A new light moves the frame's grey
// world with the estimates; a still scene whose estimates flip leaves it.
TEST(LightWatch, TellsANewLightFromAStillScenesNoise) {
    const std::vector<watch_case> cases = {
        {"a step that stays",
         {lamp, lamp, lamp, lamp, daylight, daylight, daylight, daylight},
         {},
         7},
        {"noise is no step",
         {lamp, lamp_near, lamp, lamp_near, lamp, lamp_near, lamp, lamp},
         {},
         -1},
        {"a step that comes back",
         {lamp, lamp, lamp, lamp, daylight, daylight, daylight, lamp, lamp},
         {},
         -1},
        {"a second answer the light gave before",
         {lamp, lamp, lamp, lamp, daylight, daylight, lamp, lamp, lamp, lamp, daylight, daylight,
          daylight, daylight},
         {},
         -1},
        {"the first estimates of a new light scatter",
         {lamp, lamp, lamp, lamp, shade, daylight, daylight, daylight, daylight},
         {},
         8},
        {"auto exposure still settling: no light before",
         {lamp, lamp, lamp, lamp, daylight, daylight, daylight, daylight},
         {false, false, false, false},
         -1},
        {"two answers in turn, each met again",
         {lamp, daylight, daylight, daylight, daylight, lamp, daylight, lamp, lamp, lamp, lamp,
          daylight, daylight, daylight, daylight},
         {},
         -1},
        {"a start that settled elsewhere, then a new light",
         {lamp, daylight, daylight, daylight, daylight, daylight, daylight, daylight, shade, shade,
          shade, shade},
         {},
         11},
        {"a step the scene's colours do not follow",
         {lamp, lamp, lamp, lamp, daylight, daylight, daylight, daylight, lamp, lamp, lamp, lamp,
          daylight, daylight, daylight, daylight},
         {},
         -1,
         {lamp, lamp_near, lamp, lamp_near, lamp, lamp_near, lamp, lamp_near, lamp, lamp_near, lamp,
          lamp_near, lamp, lamp_near, lamp, lamp_near}},
        {"the scene's colours unknown: the estimates alone tell",
         {lamp, lamp, lamp, lamp, daylight, daylight, daylight, daylight},
         {},
         7,
         {unknown, unknown, unknown, unknown, unknown, unknown, unknown, unknown}},
        {"the new light's first estimate still near the light before's",
         {lamp, lamp, lamp, lamp, lamp_near, daylight, daylight, daylight, daylight},
         {},
         8,
         {lamp, lamp, lamp, lamp, daylight, daylight, daylight, daylight, daylight}},
        {"a new view under the same light, whose estimates then flip",
         {lamp, lamp, lamp, lamp, lamp, lamp, lamp, lamp, daylight, daylight, daylight, daylight},
         {},
         -1,
         {lamp, lamp, lamp, lamp, shade, shade, shade, shade, shade, shade, shade, shade}},
    };
    for (const watch_case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.grey_worlds.empty() || c.grey_worlds.size() == c.estimates.size());
        awb_light_watch w{};
        awb_frame_inputs in{};
        int seen = -1;
        for (size_t i = 0; i < c.estimates.size(); ++i) {
            in.ae_converged = i < c.ae_converged.size() && !c.ae_converged[i] ? 0 : 1;
            const float *grey = c.grey_worlds.empty() ? c.estimates[i] : c.grey_worlds[i];
            if (zo::awb_watch_light(in, w, c.estimates[i], grey) && seen < 0) seen = int(i);
        }
        EXPECT_EQ(seen, c.new_light_at);
    }
}

// Estimates that are no white are left out: the watch neither follows nor
// counts them.
TEST(LightWatch, LeavesOutEstimatesThatAreNoWhite) {
    awb_light_watch w{};
    awb_frame_inputs in{};
    in.ae_converged = 1;
    const float nan_white[2] = {std::nanf(""), 0.5f};
    const float negative[2] = {-0.5f, 0.5f};
    for (const float *e :
         {lamp, lamp, lamp, lamp, daylight, nan_white, daylight, negative, daylight})
        EXPECT_FALSE(zo::awb_watch_light(in, w, e, e));
    EXPECT_TRUE(zo::awb_watch_light(in, w, daylight, daylight));  // the fourth of the run
}

constexpr uint64_t period_15hz = 66667;

// The store of a fresh instance in auto mode, one estimate every two frames
// at 15 Hz.
struct store_bench {
    zo_test::awb_tuning tuning;
    zo_test::awb_instance awb{tuning.config()};
    zo_test::awb_frame frame{16, 12};
    awb_frame_inputs &in = frame.inputs();
    uint64_t t = 20 * period_15hz;

    store_bench() {
        in.ae_converged = 1;
        if (!awb.state) return;
        awb.state->last_mode = 0;
        awb.state->hold = 0;
    }
    // The white point the store gives for an estimate, the frame's grey world
    // `grey` (NULL: the estimate, as the scene's colours follow the light).
    std::vector<float> store(const float white[2], float confidence, const float *grey = nullptr) {
        float wp[2] = {white[0], white[1]}, c = confidence;
        in.timestamp_us = t;
        t += 2 * period_15hz;
        const float *g = grey ? grey : white;
        frame.render_grey(g[0], g[1]);
        zo::awb_hold_and_store(in, *awb.state, 0, wp, c);
        return {wp[0], wp[1]};
    }
};

// Under a new light every estimate is taken as it is until the light before
// has aged out of the filter (its age limit, one second); then the filter
// starts afresh from its own output and weak estimates are held again as
// after a seed.
TEST(LightWatch, TheStoreTakesInANewLightAndThenHoldsAgain) {
    store_bench bench;
    ASSERT_NE(bench.awb.state, nullptr);
    awb_state &s = *bench.awb.state;
    auto store = [&](const float white[2], float confidence) {
        return bench.store(white, confidence);
    };
    for (int i = 0; i < 40; ++i) store(lamp, 1.0f);
    // Weak estimates under the lamp are held.
    EXPECT_NEAR(store(daylight, 0.1f)[0], lamp[0], 0.01f);
    for (int i = 0; i < 3; ++i) store(daylight, 0.1f);
    EXPECT_EQ(s.light_release, 1);
    std::vector<float> taken = store(daylight, 0.1f);
    EXPECT_EQ(taken[0], daylight[0]);
    EXPECT_EQ(taken[1], daylight[1]);
    for (int i = 0; i < 8; ++i) store(daylight, 0.1f);
    EXPECT_EQ(s.light_release, 0);
    float filtered[2] = {0.0f, 0.0f};
    filter_get_data_f(s.white_point_filter, filtered);
    EXPECT_NEAR(filtered[0], daylight[0], 1e-4f);
    EXPECT_NEAR(filtered[1], daylight[1], 1e-4f);
    // Held again once the filter holds enough: a weak estimate elsewhere keeps
    // the daylight's white point.
    for (int i = 0; i < 8; ++i) store(daylight, 0.1f);
    const std::vector<float> held = store(shade, 0.1f);
    EXPECT_NEAR(held[0], daylight[0], 1e-4f);
    EXPECT_NEAR(held[1], daylight[1], 1e-4f);
}

// Strong estimates (at or above the confidence floor, with auto exposure
// standing) make the white point; weak ones a watch's step away from them,
// under the same light (the frame's grey world stays), are another answer of
// the scene and do not pull it: neither once the store holds weak estimates,
// nor while it still takes them as they are to leave its seed. The weak ones
// that went in before the first strong one stood in for it and go. Strong
// estimates made while auto exposure moves do not count: the first frames'
// can be wrong. A new light still comes in.
struct take {
    const float *white;
    float confidence;
    int count;
    bool ae_standing = true;
    const float *grey = nullptr;  // NULL: the estimate's own
};

struct keeps_case {
    const char *name;
    bool leaving_seed;  // the store still takes weak estimates as they are
    std::vector<take> takes;
    const float *gives;     // the white point the store gives for the last estimate
    const float *filtered;  // the filtered white point after it; NULL: not asked
    bool new_light;         // the store took a new light in
};

TEST(LightWatch, WeakEstimatesElsewhereLeaveWhatStrongOnesMade) {
    std::vector<take> flipping = {{daylight, 1.0f, 6}};
    for (int i = 0; i < 10; ++i) {
        flipping.push_back({lamp, 0.1f, 1, true, daylight});
        flipping.push_back({daylight, 1.0f, 1});
    }
    flipping.push_back({lamp, 0.1f, 1, true, daylight});
    const std::vector<keeps_case> cases = {
        {"a still scene flips to a weak answer",
         false,
         {{daylight, 1.0f, 40}, {lamp, 0.1f, 8, true, daylight}},
         daylight,
         daylight,
         false},
        {"a new light after strong estimates",
         false,
         {{daylight, 1.0f, 40}, {lamp, 0.1f, 4}},
         lamp,
         nullptr,
         true},
        {"flips while the store leaves its seed", true, flipping, daylight, daylight, false},
        {"weak estimates stood in before the first strong one",
         true,
         {{lamp, 0.1f, 6, true, daylight}, {daylight, 1.0f, 1}},
         daylight,
         daylight,
         false},
        {"strong estimates while auto exposure moves",
         true,
         {{daylight, 1.0f, 6, false}, {lamp, 0.1f, 1, true, daylight}},
         lamp,
         nullptr,
         false},
    };
    for (const keeps_case &k : cases) {
        SCOPED_TRACE(k.name);
        store_bench bench;
        ASSERT_NE(bench.awb.state, nullptr);
        awb_state &s = *bench.awb.state;
        s.hold = k.leaving_seed ? 1 : 0;
        bool released = false;
        std::vector<float> given;
        for (const take &t : k.takes) {
            bench.in.ae_converged = t.ae_standing ? 1 : 0;
            for (int i = 0; i < t.count; ++i) {
                given = bench.store(t.white, t.confidence, t.grey);
                released = released || s.light_release;
            }
        }
        EXPECT_EQ(released, k.new_light);
        EXPECT_NEAR(given[0], k.gives[0], 1e-4f);
        EXPECT_NEAR(given[1], k.gives[1], 1e-4f);
        if (!k.filtered) continue;
        float filtered[2] = {0.0f, 0.0f};
        filter_get_data_f(s.white_point_filter, filtered);
        EXPECT_NEAR(filtered[0], k.filtered[0], 1e-4f);
        EXPECT_NEAR(filtered[1], k.filtered[1], 1e-4f);
    }
}

// A light that moves the estimate by less than the watch's step shows no
// step: under it a weak estimate kept the held white point for good, so the
// settled point was the light before's. The store lets the held point go for
// weak estimates that agree elsewhere, unless strong estimates made it and
// auto exposure has stood since. Strong estimates under such a light went in
// by number, and the light before stayed in the filtered point for the
// filter's length (about two seconds at 15 Hz, where a fresh store stands on
// them within a few estimates): the filtered point gives way to estimates
// that agree elsewhere too, within the run that tells them settled and the
// samples' age limit; also while auto exposure leaves and regains its
// convergence from frame to frame. A strong estimate of an exposure auto
// exposure passed through on its way from one it had settled on is one
// sample among the light before's: it held the point the light before made
// for good.
struct held_case {
    const char *name;
    float before_confidence;  // of the estimates under the lamp
    bool ae_moves;            // auto exposure leaves its settled exposure between the two
    bool flip;                // the second estimates alternate with the lamp's
    bool taken;               // the white point ends at the second estimates
    float after_confidence = 0.1f;
    int after_count = 60;        // estimates under the second light
    bool ae_flickers = false;    // auto exposure converged on every other estimate after
    float convergence_s = 0.0f;  // the filter sized for this convergence time (0: as tuned)
    // The filtered white point is asked, not the one given for the last
    // estimate (a strong estimate goes in as it is).
    bool filtered = false;
    // Of the last estimate while auto exposure moves: a strong one there is
    // one sample among the lamp's.
    float moving_confidence = 0.1f;
    // The frame's colour stays the lamp's under the second estimates, so
    // that no step of it takes them in.
    bool colour_stays = false;
};

TEST(LightWatch, AHeldPointGivesWayToWeakEstimatesThatAgreeElsewhere) {
    constexpr float lamp_shifted[2] = {0.78f, 0.24f};  // 2.6 degrees from `lamp`
    const std::vector<held_case> cases = {
        {"weak before, weak after", 0.1f, false, false, true},
        {"strong before, weak after", 1.0f, false, false, false},
        {"strong before, auto exposure moved, weak after", 1.0f, true, false, true},
        {"strong before, auto exposure moved, weak after, the frame's colour stays", 1.0f, true,
         false, true, 0.1f, 60, false, 0.0f, false, 0.1f, true},
        {"strong before, auto exposure moved through a strong estimate, weak after", 1.0f, true,
         false, true, 0.1f, 60, false, 0.0f, false, 1.0f, true},
        {"weak before, auto exposure moved through a strong estimate, weak after", 0.1f, true,
         false, true, 0.1f, 60, false, 0.0f, false, 1.0f, true},
        {"weak estimates flipping", 0.1f, false, true, false},
        {"strong before, strong after", 1.0f, false, false, true, 1.0f, 20, false, 2.0f, true},
        {"strong before, strong after, auto exposure flickers", 1.0f, false, false, true, 1.0f, 20,
         true, 2.0f, true},
    };
    for (const held_case &k : cases) {
        SCOPED_TRACE(k.name);
        store_bench bench;
        ASSERT_NE(bench.awb.state, nullptr);
        // A filter of the tuned length fills under the lamp; a longer one is
        // filled as long.
        int before = 40;
        if (k.convergence_s > 0.0f) {
            const uint32_t length = awb_filter_length_of(k.convergence_s);
            ASSERT_TRUE(zo::filter_resize_in_place_f(bench.awb.state->white_point_filter, length));
            before = static_cast<int>(length) + 10;
        }
        for (int i = 0; i < before; ++i) bench.store(lamp, k.before_confidence);
        if (k.ae_moves) {
            bench.in.ae_converged = 0;
            for (int i = 0; i < 3; ++i) bench.store(lamp, i == 2 ? k.moving_confidence : 0.1f);
            bench.in.ae_converged = 1;
        }
        std::vector<float> out;
        for (int i = 0; i < k.after_count; ++i) {
            if (k.ae_flickers) bench.in.ae_converged = i % 2 ? 1 : 0;
            out = bench.store(k.flip && i % 2 ? lamp : lamp_shifted, k.after_confidence,
                              k.colour_stays ? lamp : nullptr);
        }
        if (k.filtered) filter_get_data_f(bench.awb.state->white_point_filter, out.data());
        const float *expected = k.taken ? lamp_shifted : lamp;
        EXPECT_NEAR(out[0], expected[0], 2e-3f);
        EXPECT_NEAR(out[1], expected[1], 2e-3f);
    }
}

// A fresh instance's held point before auto exposure first settled is the
// mix of the frames it searched through. Weak estimates that flip between
// two answers less than a degree apart break every run that agrees within
// half of one; where neither came within a watch's step of that point for a
// run's length, it is no answer of the scene, and the instance held it for
// good. Where one of the answers stands near the held point, or auto
// exposure had settled (a scene that flips to its other answer for long), the
// point stays.
struct flip_case {
    const char *name;
    const float *first;
    const float *second;  // the estimates alternate between the two
    bool ae_settled;      // auto exposure stood under the held point's estimates
    bool taken;           // the white point ends within a degree of `first`
};

TEST(LightWatch, AHeldStartUpPointNoEstimateComesNearGivesWay) {
    constexpr float daylight_near[2] = {0.50f, 0.63f};  // 0.6 degrees from `daylight`
    constexpr float lamp_shifted[2] = {0.78f, 0.24f};   // 2.6 degrees from `lamp`
    const std::vector<flip_case> cases = {
        {"both a step from the held point", daylight, daylight_near, false, true},
        {"one near the held point", daylight, lamp_shifted, false, false},
        {"auto exposure had settled", daylight, daylight_near, true, false},
    };
    for (const flip_case &k : cases) {
        SCOPED_TRACE(k.name);
        store_bench bench;
        ASSERT_NE(bench.awb.state, nullptr);
        bench.in.ae_converged = k.ae_settled ? 1 : 0;
        for (int i = 0; i < 40; ++i) bench.store(lamp, 0.1f);
        std::vector<float> out;
        // The frame's colour stays, so that no step of it takes them in.
        for (int i = 0; i < 60; ++i) out = bench.store(i % 2 ? k.second : k.first, 0.1f, lamp);
        if (k.taken) {
            EXPECT_LT(sim::white_angle_deg(out[0], out[1], k.first[0], k.first[1]), 1.0);
        } else {
            EXPECT_NEAR(out[0], lamp[0], 1e-4f);
            EXPECT_NEAR(out[1], lamp[1], 1e-4f);
        }
    }
}

// After a change of light by less than the watch's step the strong estimates
// auto exposure passes through went into the filter by number, and under
// weak estimates after them the store held a mix of the light before and the
// first of them for good (a fresh instance under the same light stands on
// them). Where auto exposure left its exposure and the frame's colour moved,
// two strong estimates in a row that agree start the filter afresh; one alone
// does not (a frame caught between two exposures), nor do they where the
// frame's colour stood or auto exposure stood throughout.
struct restart_case {
    const char *name;
    int strong;         // strong estimates of the new light while auto exposure moves
    bool ae_moves;      // auto exposure leaves its settled exposure for them
    bool colour_moves;  // the frame's colour moves with them
    bool taken;         // the white point ends at the new light's strong estimates
};

TEST(LightWatch, StrongEstimatesWhileAutoExposureMovesStartTheFilterAfresh) {
    constexpr float shifted[2] = {0.78f, 0.24f};  // 2.6 degrees from `lamp`
    const std::vector<restart_case> cases = {
        {"two that agree", 2, true, true, true},
        {"one alone", 1, true, true, false},
        {"the frame's colour stands", 2, true, false, false},
        {"auto exposure stands", 2, false, true, false},
    };
    for (const restart_case &k : cases) {
        SCOPED_TRACE(k.name);
        store_bench bench;
        ASSERT_NE(bench.awb.state, nullptr);
        // The scene's weak answer (a surface that dominates the frame) stands
        // a step from the strong one under either light.
        for (int i = 0; i < 40; ++i) {
            bench.store(lamp, 1.0f);
            if (i % 8 == 7) bench.store(daylight, 0.1f, lamp);
        }
        const float *colour = k.colour_moves ? shifted : lamp;
        if (k.ae_moves) bench.in.ae_converged = 0;
        for (int i = 0; i < k.strong; ++i) bench.store(shifted, 1.0f, colour);
        std::vector<float> out;
        for (int i = 0; i < 30; ++i) {
            bench.in.ae_converged = i < 2 && k.ae_moves ? 0 : 1;
            out = bench.store(daylight, 0.1f, colour);
        }
        const float *expected = k.taken ? shifted : lamp;
        EXPECT_NEAR(out[0], expected[0], 5e-3f);
        EXPECT_NEAR(out[1], expected[1], 5e-3f);
    }
}

// A light that moves the estimates by less than the watch's step, under which
// they turn weak and flip between two answers near each other: no run of
// agreeing estimates shows it, and the point the strong ones made under the
// light before was held for good (a fresh store under the same light stands
// on the new estimates). So too a light whose estimates step onto an answer
// the light before gave for a moment (such a run is no new light: a still
// scene flips between its answers). The frame's colour steps with such a
// light and stays there while auto exposure, which had settled, moves: the
// store takes it in as a new light, also where the light before's
// estimates were strong. Not where auto exposure stood
// throughout, nor where it had never settled, nor where the frame's colour
// stood still (a neutral auto exposure left too dark keeps what the strong
// estimates gave, and a scene that flips back to its other answer keeps its
// point).
struct colour_step_case {
    const char *name;
    bool settled_before;  // auto exposure stood under the light before
    bool ae_moves;        // it leaves its exposure as the light changes
    bool colour_moves;    // the frame's colour steps with the new estimates
    bool seen_before;     // the new estimates are a step away, on an answer shown before
    bool taken;           // the white point ends between the new estimates
    // The light before's estimates were strong: an answer they stand beside
    // is kept out under that light, not under the next.
    bool strong_before = false;
};

TEST(LightWatch, AFrameColourThatStepsWhileAutoExposureMovesTakesTheLightIn) {
    constexpr float first[2] = {0.78f, 0.24f};         // 2.6 degrees from `lamp`
    constexpr float second[2] = {0.76f, 0.25f};        // 3.5 from `lamp`, 0.9 from `first`
    constexpr float daylight_two[2] = {0.50f, 0.62f};  // 1.0 from `daylight`
    const std::vector<colour_step_case> cases = {
        {"the colour steps as auto exposure moves", true, true, true, false, true},
        {"auto exposure stands throughout", true, false, true, false, false},
        {"auto exposure never settled before", false, true, true, false, false},
        {"the colour stands", true, true, false, false, false},
        {"onto an answer shown before, the colour steps", true, true, true, true, true},
        {"onto an answer shown before, the colour stands", true, true, false, true, false},
        {"onto an answer shown before beside strong ones, the colour steps", true, true, true, true,
         true, true},
        {"onto an answer shown before beside strong ones, the colour stands", true, true, false,
         true, false, true},
    };
    for (const colour_step_case &k : cases) {
        SCOPED_TRACE(k.name);
        store_bench bench;
        ASSERT_NE(bench.awb.state, nullptr);
        bench.in.ae_converged = k.settled_before ? 1 : 0;
        // Where the new estimates land on an answer shown before, the light
        // before gave weak ones, or strong ones under it alone: beside a
        // strong one of the light they come under, an answer a step away is
        // the scene's other one, which the store keeps out.
        const float before = k.seen_before && !k.strong_before ? 0.1f : 1.0f;
        for (int i = 0; i < 40; ++i) bench.store(lamp, before);
        if (k.seen_before) {
            // The scene's other answer for a moment, under the same light.
            for (int i = 0; i < 2; ++i) bench.store(daylight, 0.1f, lamp);
            for (int i = 0; i < 10; ++i) bench.store(lamp, before);
        }
        const float *a = k.seen_before ? daylight : first;
        const float *b = k.seen_before ? daylight_two : second;
        if (k.ae_moves) bench.in.ae_converged = 0;
        std::vector<float> out;
        for (int i = 0; i < 40; ++i) {
            if (i == 3 && k.settled_before) bench.in.ae_converged = 1;
            const float *white = i % 2 ? b : a;
            out = bench.store(white, 0.1f, k.colour_moves ? white : lamp);
        }
        const double from_lamp = sim::white_angle_deg(out[0], out[1], lamp[0], lamp[1]);
        const double from_between =
            sim::white_angle_deg(out[0], out[1], 0.5 * (a[0] + b[0]), 0.5 * (a[1] + b[1]));
        if (k.taken) {
            EXPECT_LT(from_between, 0.6);
        } else {
            EXPECT_LT(from_lamp, 0.05);
        }
    }
}

constexpr int k_lamp_frames = 120;
constexpr int k_daylight_frames = 180;
constexpr uint64_t k_cameras = 6;

double angle_deg(const sim::awb_sample &a, const sim::awb_sample &b) {
    return sim::white_angle_deg(a.final_r_g, a.final_b_g, b.final_r_g, b.final_b_g);
}

// The white points of a run, frame by frame.
std::vector<sim::awb_sample> whites(const sim::scene &s, int frames, const sim::module_spec &module,
                                    sim::awb_family_tuning tuning) {
    sim::loop_options options;
    options.module = module;
    options.tuning_records = sim::awb_family_records(options.module, tuning);
    const sim::run r = sim::run_loop(s, frames, 3, options);
    EXPECT_TRUE(r.created);
    std::vector<sim::awb_sample> out;
    for (const sim::frame_record &f : r.frames)
        out.push_back(f.awb.value ? *f.awb.value : sim::awb_sample{});
    EXPECT_EQ(out.size(), size_t(frames));
    if (out.size() < size_t(frames)) out.resize(size_t(frames));
    return out;
}

// Two seconds of frames at the simulator's 30 Hz.
constexpr int k_two_seconds = 60;

// The settled white point under the garden's daylight after the lamp against a
// fresh instance's, on the simulator's own camera and on cameras of other
// designs, each within 1 degree. Beside it, two seconds after the light
// changed, the white point against where the fresh instance settles, also
// within 1 degree.
void expect_forgets_the_lamp(sim::awb_family_tuning tuning) {
    sim::scene garden = sim::preset("foliage_card");
    garden.start.light.main = {sim::light_kind::daylight, 6504.0};
    garden.start.light.lux = 2000.0;
    sim::scene walk = garden;
    walk.start.light.main = {sim::light_kind::blackbody, 2856.0};
    walk.start.light.lux = 300.0;
    walk.cuts = {{k_lamp_frames, garden.start}};
    for (uint64_t camera = 0; camera <= k_cameras; ++camera) {
        SCOPED_TRACE(testing::Message() << "camera " << camera);
        const sim::module_spec module =
            camera == 0 ? sim::module_spec{} : sim::draw_awb_family(camera).module;
        const std::vector<sim::awb_sample> fresh =
            whites(garden, k_daylight_frames, module, tuning);
        const std::vector<sim::awb_sample> after =
            whites(walk, k_lamp_frames + k_daylight_frames, module, tuning);
        const double apart = angle_deg(after.back(), fresh.back());
        testing::Test::RecordProperty("apart_deg_" + std::to_string(camera), std::to_string(apart));
        EXPECT_LE(apart, 1.0);
        const double soon = angle_deg(after[k_lamp_frames + k_two_seconds - 1], fresh.back());
        testing::Test::RecordProperty("two_seconds_apart_deg_" + std::to_string(camera),
                                      std::to_string(soon));
        EXPECT_LE(soon, 1.0) << "two seconds after the light changed";
    }
}

// In auto mode a weak estimate (confidence below the floor) is replaced by the
// filtered white point, and that is what goes into the filter: under the
// garden's daylight, which the foliage makes hard to read, every estimate is
// weak, and the filter kept the lamp's white point (camera 4 ended 3.9
// degrees from a fresh instance, camera 5 15 degrees with the module's
// tuning). The estimates step away from the lamp's and stay there: a new
// light, taken in as it is. Two seconds after the light changed every camera
// stands within 0.03 degrees of where a fresh instance settles (camera 6
// stood 3.2 degrees off while strong estimates of the daylight, 3.5 degrees
// from the lamp's white point in all, went into the filter by number).
TEST(LightBefore, TheGardenAfterALampSettlesWhereAFreshInstanceDoes) {
    expect_forgets_the_lamp(sim::awb_family_tuning::builtin);
}

// A still scene under one light keeps its white point: the estimates of
// some flip between two answers as auto exposure moves (the backlit face's
// about 8 degrees apart), which is no new light. From frame 40, by which white
// balance has settled on every run, the white point's CCT stays within each scene's band over seeds
// 1 to 8: the bands are what the store gave with no watch at all (23 %, 15 %, 3.3 %, 1.9 %, 0.5 %
// and 0.0 % over 120 frames), with a margin; and the store never takes in a new light. (The watch
// kept two answers the light had given, and one met twice pushed the other out; the next flip to
// that one passed for a new light on the backlit face and the skin card, seed 7, and the backlit
// face's white point wandered from 7 800 K to 10 000 K.) About 5 s in release.
struct still_scene {
    const char *name;
    double cct_band;  // (largest - smallest) / smallest, after settling
};

TEST(LightBefore, AStillSceneUnderOneLightKeepsItsWhitePoint) {
    constexpr int frames = 90, settled_from = 40;
    const std::vector<still_scene> scenes = {
        {"backlit_face", 0.25},     {"skin_card", 0.18},       {"silhouette_sky", 0.04},
        {"daylight_office", 0.025}, {"face_green_wall", 0.01}, {"green_wall", 0.01},
    };
    for (const still_scene &c : scenes) {
        for (uint64_t seed = 1; seed <= 8; ++seed) {
            SCOPED_TRACE(testing::Message() << c.name << ", seed " << seed);
            int new_light_frames = 0;
            sim::loop_options options;
            options.toolbox = false;
            options.outputs = [&](const sim::frame_outputs &o) {
                if (o.handle->awb && o.handle->awb->light_release) ++new_light_frames;
            };
            const sim::run r = sim::run_loop(sim::preset(c.name), frames, seed, options);
            uint32_t lowest = UINT32_MAX, highest = 0;
            for (size_t i = settled_from; i < r.frames.size(); ++i) {
                ASSERT_TRUE(r.frames[i].awb.value);
                lowest = std::min(lowest, r.frames[i].awb.value->cct);
                highest = std::max(highest, r.frames[i].awb.value->cct);
            }
            ASSERT_GT(lowest, 0u);
            EXPECT_EQ(new_light_frames, 0);
            EXPECT_LE(double(highest - lowest) / lowest, c.cct_band)
                << lowest << " K to " << highest << " K";
        }
    }
}

// The same with the module's tuning. On drawn camera 5 auto exposure, which
// meters through the colour gains, settles the two runs about 20 % apart in
// exposure, and the garden's estimate, which the foliage pulls off the card,
// moves with the exposure; the white point still ends within 1 degree of a
// fresh instance's (0.003 degrees there, 0.02 at most on any camera). Two
// seconds after the light changed every camera stands within 0.02 degrees of
// where a fresh instance settles (camera 3 stood 3.1 degrees off while strong
// estimates of the daylight went into the filter by number).
TEST(LightBefore, TheGardenAfterALampSettlesWhereAFreshInstanceDoesModuleTuning) {
    expect_forgets_the_lamp(sim::awb_family_tuning::module);
}

}  // namespace
