// The stabiliser of the total target exposure: its hold against reversals,
// the time window, the reset requests, the lux- and face-dependent converged
// thresholds, and in closed loop on a plant whose brightness follows the
// exposure, convergence without overshoot or hunting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ae/ae_convergence.h"
#include "analysis/ae_exchange.h"
#include "analysis/atbx_module.h"
#include "analysis/gtm_exchange.h"
#include "tests/support/ae_metering_builder.h"
#include "tests/support/exchange_records.h"

namespace {

using zo_test::ae_frames;

// Owns one filter for the length of a scope, so a test that leaves early through an ASSERT still
// destroys it. Do not copy it: both copies would destroy the same filter.
struct filter_owner {
    temporal_filter *f = filter_create(filter_type_decaying_mean, 34, nullptr, 1);
    ~filter_owner() { filter_destroy(f); }
};

// The step from 1000 to 900 goes against a last step of +5, which the hold would turn into 1000 if
// a frame were given. With a null frame the hold is skipped, and the last step stays 5 instead of
// becoming -100 or 0.
TEST(AeStabilizeTotal, WithoutAnAnalysisTheNewTotalPasses) {
    filter_owner filter;
    uint32_t window = 1000000;
    int32_t last = 5;
    EXPECT_EQ(stabilize_total_target_exposure(nullptr, &window, 256, filter.f, &last, 0, 900, 1000),
              900u);
    EXPECT_EQ(last, 5);
}

// The sign of the last step is compared with that of new minus previous. When they oppose, the
// previous total is returned and the last step becomes 0, so a hold lasts one call: the next one
// meets the "no step before" row and may move either way. Otherwise the difference is stored, such
// as 1100 - 1000 = 100.
TEST(AeStabilizeTotal, NeverReversesTheLastStep) {
    struct Case {
        const char *name;
        int32_t last;
        uint32_t new_total, previous;
        uint32_t expected;
        int32_t last_after;
    } cases[] = {
        {"up, then down: held", 5, 900, 1000, 1000, 0},
        {"down, then up: held", -5, 1100, 1000, 1000, 0},
        {"up, then up", 5, 1100, 1000, 1100, 100},
        {"no step before: free", 0, 900, 1000, 900, -100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ae_frames f;
        atbx_frame *frame = f.next();
        ASSERT_NE(frame, nullptr);
        // Each case gets its own empty filter, because a sample left by an earlier case could be
        // averaged into the exact totals expected here.
        filter_owner filter;
        uint32_t window = 1000000;
        int32_t last = c.last;
        EXPECT_EQ(stabilize_total_target_exposure(frame, &window, 256, filter.f, &last, 0,
                                                  c.new_total, c.previous),
                  c.expected);
        EXPECT_EQ(last, c.last_after);
    }
}

// The window is both input and output: the call lowers it to the convergence time scaled by the
// unsaturated share, and never raises it. 256 in Q8 is one second, so with 50 of 100 counts at 255
// the limit is 1000000 x 0.5 = 500000 us. A window of 300000 us is already below its limit of
// 1000000 and stays.
TEST(AeStabilizeTotal, SaturationShortensTheWindowWhichOnlyShrinks) {
    struct Case {
        const char *name;
        zo_test::luma_counts luma;
        uint32_t window, expected;
    } cases[] = {
        {"no saturation: the convergence time", {{100, 100}}, 2000000, 1000000},
        {"half saturated: half of it", {{100, 50}, {255, 50}}, 2000000, 500000},
        {"a shorter window stays", {{100, 100}}, 300000, 300000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ae_frames f;
        f.set_luma(0, c.luma);
        atbx_frame *frame = f.next();
        ASSERT_NE(frame, nullptr);
        filter_owner filter;
        // A copy, since the call writes the shortened window back through the pointer.
        uint32_t window = c.window;
        int32_t last = 0;
        stabilize_total_target_exposure(frame, &window, 256, filter.f, &last, 0, 900, 1000);
        EXPECT_EQ(window, c.expected);
    }
}

// The hold needs the frame's two-exposure index to name the other exposure. Exposure 1 is
// converged and is the one being stabilised: with the index at 0 it keeps its previous 1000, with
// the index at 1 it takes the new 900.
TEST(AeStabilizeTotal, AConvergedExposureOfTheTwoExposureModeHolds) {
    ae_frames f(2);
    atbx_frame *frame = f.next();
    ASSERT_NE(frame, nullptr);
    zo_test::set_exchange(frame, &ae_frame_exchange::two_exposure_mode, 1);
    zo_test::set_exchange(frame, &ae_frame_exchange::two_exposure_index, 0);
    frame->exposures[1].converged = 1;
    filter_owner filter;
    uint32_t window = 1000000;
    int32_t last = 0;
    // The last step is 0 here, so the reversal hold cannot be what returns 1000; only the
    // converged flag can.
    EXPECT_EQ(stabilize_total_target_exposure(frame, &window, 256, filter.f, &last, 1, 900, 1000),
              1000u);
    zo_test::set_exchange(frame, &ae_frame_exchange::two_exposure_index, 1);
    EXPECT_EQ(stabilize_total_target_exposure(frame, &window, 256, filter.f, &last, 1, 900, 1000),
              900u);
}

// One exposure's stabilisation as the run drives it.
struct stabilizer {
    ae_frames frames;
    zo::ae_config config{};  // of frames' tuning: retune() after editing it
    zo::ae_convergence_state state{};
    zo::ae_debug_history history{};
    ae_exposure_result results[zo::ae_exposure_slots]{};
    exposure_limits limits{};
    // Its pointers lead to the results, limits, config and history of this same object, so a
    // stabilizer must stay where it was built: a copy would go on reading the original's members.
    zo::ae_stabilize_inputs in{};
    // Indexed by exposure, then by plan entry. With an exposure count of 1 the tests fill and read
    // only [0][0].
    uint32_t totals[zo::ae_exposure_slots][zo::ae_plan_entries]{};

    // The order matters: the tuning is edited first, retune() turns it into the config, and only
    // then is the state initialised from that config and given its filters. All stages start at
    // unity gain, so the largest total is 66666 until a test widens a stage.
    stabilizer() {
        // Converged thresholds apart from the tuned one: 0.05 without faces,
        // 0.04 with them, 0.032 tuned.
        frames.main().converged_threshold_mev = 50;
        frames.main().converged_threshold_faces_mev = 40;
        retune();
        zo::ae_convergence_state_init(state, config);
        zo::ae_convergence_size_filters(state, 34, 256);
        zo::ae_convergence_make_face_median_filters(state);
        state.convergence_time_q8 = 256;
        limits.max_exposure_time = 66666;
        for (auto &s : limits.stages) s = {1.0f, 1.0f};
        in.exposure_count = 1;
        in.previous_exposure_count = 1;
        in.stabilise = 1;
        in.exposures = results;
        in.limits = &limits;
        in.config = &config;
        in.history = &history;
        in.converged_lux = -1.0f;
    }
    // Releases the filters the constructor had the state make, the sized ones and the face medians
    // alike.
    ~stabilizer() { zo::ae_convergence_destroy_filters(state); }
    // Assigns into the existing member, so the config pointer in the inputs stays valid and the
    // next run sees the new values.
    void retune() { config = zo::ae_config_of(frames.tuning(), nullptr); }

    // A frame at total exposure time x 2.0 of the builder's gain.
    atbx_frame *frame_at(uint32_t time) {
        frames.stats().parameters[0].exposure_time = time;
        return frames.next();
    }
    // Enough frames at one exposure for the filtered lux to settle.
    atbx_frame *settled_at(uint32_t time) {
        // Only builds frames and never runs the stabiliser, so thresholds and totals in the state
        // are still untouched when it returns.
        atbx_frame *frame = nullptr;
        for (int k = 0; k < 40; ++k) frame = frame_at(time);
        return frame;
    }
    // The totals array is input and output: the wanted total goes in at [0][0] and the stabilised
    // one replaces it there.
    uint32_t run(atbx_frame *frame, uint32_t total) {
        totals[0][0] = total;
        zo::ae_stabilize_exposures(zo::frame_view(frame), state, in, totals);
        return totals[0][0];
    }
};

TEST(AeStabilizeExposures, ConvergedThresholdsFollowLuxAndFaces) {
    // The builder's frames read lux = 2.54e7 / total: 10000 us x 2 is about
    // 1270 lux, 1300000 us x 2 about 9.8 lux and 846700 us x 2 about 15.
    struct Case {
        const char *name;
        uint32_t time;
        uint8_t converged, region_metered, face_hold, face_hold_flag;
        float distance, threshold_before, expected;
        // Last and defaulted, so only the doubling row has to name it: there 50 makes the face
        // threshold 0.05, equal to the one without faces, and the result is 2 x 0.05 = 0.1.
        uint16_t faces_mev = 40;
    } cases[] = {
        {"converged in daylight", 10000, 1, 0, 0, 0, 0.0f, 0.032f, 0.05f},
        {"converged in the dark: six times", 1300000, 1, 0, 0, 0, 0.0f, 0.032f, 0.3f},
        {"converged at 15 lux: half way", 846700, 1, 0, 0, 0, 0.0f, 0.032f, 0.175f},
        {"stable face in the dark: five times", 1300000, 1, 0, 1, 1, 0.0f, 0.032f, 0.2f},
        {"face hold without a stable face keeps the larger", 10000, 1, 0, 1, 0, 0.0f, 0.07f, 0.07f},
        {"face hold without a stable face: at least c", 10000, 1, 0, 1, 0, 0.0f, 0.04f, 0.05f},
        // Landing on the face threshold doubles it.
        {"face hold at the face threshold doubles it", 10000, 1, 0, 1, 0, 0.0f, 0.04f, 0.1f, 50},
        {"not converged, far: the tuned value", 10000, 0, 0, 0, 0, 0.5f, 0.3f, 0.032f},
        {"not converged, near: unchanged", 10000, 0, 0, 0, 0, 0.1f, 0.3f, 0.3f},
        {"a metered region counts as not converged", 10000, 1, 1, 0, 0, 0.1f, 0.3f, 0.3f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        stabilizer s;
        s.frames.main().converged_threshold_faces_mev = c.faces_mev;
        s.retune();
        atbx_frame *frame = s.settled_at(c.time);
        ASSERT_NE(frame, nullptr);
        s.results[0].converged = c.converged;
        s.results[0].distance = c.distance;
        s.in.region_metered = c.region_metered;
        s.in.face_hold = c.face_hold;
        s.in.face_hold_flag = c.face_hold_flag;
        // Set after the frames are built and before the only run, because the rows that keep or
        // compare the old threshold depend on exactly this value.
        s.state.convergence_threshold[0] = c.threshold_before;
        s.run(frame, 20000);
        // Wider than the 1e-6 used elsewhere, because the ramp between dark and daylight is read
        // at a lux that is only about 15.
        EXPECT_NEAR(s.state.convergence_threshold[0], c.expected, 0.002f);
    }
}

// The exposure is converged in every row, so 0.05 means no reset and 0.032 means one. For the
// limit jump both conditions must hold: 50000 to 133332 is far more than 10 %, and 133000 lies
// about 0.25 % below the new largest total, whereas 100000 lies 25 % below it.
TEST(AeStabilizeExposures, ResetsTakeTheTunedThreshold) {
    struct Case {
        const char *name;
        uint8_t lux_changed, region_changed;
        uint32_t previous_max_total;
        uint32_t stabilized;
        float expected;
    } cases[] = {
        {"no reset", 0, 0, 133332, 1000, 0.05f},
        {"lux changed", 1, 0, 133332, 1000, 0.032f},
        {"region changed", 0, 1, 133332, 1000, 0.032f},
        // The largest total moved by more than 10 % while the exposure sits
        // within 2 % of it.
        {"a limit jump under the exposure", 0, 0, 50000, 133000, 0.032f},
        {"a limit jump away from the exposure", 0, 0, 50000, 100000, 0.05f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        stabilizer s;
        s.limits.stages[0] = {1.0f, 2.0f};  // largest total 133332
        atbx_frame *frame = s.settled_at(10000);
        s.results[0].converged = 1;
        s.in.lux_changed = c.lux_changed;
        s.in.region_changed = c.region_changed;
        s.state.previous_max_total = c.previous_max_total;
        s.state.stabilized_total[0] = c.stabilized;
        s.run(frame, 20000);
        EXPECT_NEAR(s.state.convergence_threshold[0], c.expected, 1e-6f);
        // The largest total is stored on each run, reset or not, so a jump is measured against the
        // run before and does not count again on the next one.
        EXPECT_EQ(s.state.previous_max_total, 133332u);
    }
}

// The first run, with the switch still off, gives the normal 0.05 and lets the state see the
// switch change afterwards. The loop goes on to 60 so that it also proves the resets end.
TEST(AeStabilizeExposures, SwitchingTheToneModuleOnResetsForFortyRuns) {
    stabilizer s;
    atbx_frame *frame = s.settled_at(10000);
    s.results[0].converged = 1;
    s.run(frame, 20000);
    EXPECT_NEAR(s.state.convergence_threshold[0], 0.05f, 1e-6f);
    // Set on one frame but still in force on the later ones, which the loop takes fresh from the
    // builder.
    zo_test::set_exchange(frame, &gtm_exchange::feature_switch, 1);
    int resets = 0;
    for (int k = 0; k < 60; ++k) {
        frame = s.frame_at(10000);
        s.run(frame, 20000);
        if (std::fabs(s.state.convergence_threshold[0] - 0.032f) < 1e-6f) ++resets;
    }
    EXPECT_EQ(resets, 40);
}

// The returned total is 20000 in every row; what a restart changes is the state. It sets both
// totals to the new one, empties the filter and takes the tuned threshold. A frozen frame
// suppresses the restart an EV change asks for.
TEST(AeStabilizeExposures, WithoutStabilisingARestartTakesTheTotal) {
    struct Case {
        const char *name;
        uint8_t ev_changed, frozen, switch_pending;
        bool restarted;
    } cases[] = {
        {"EV changed", 1, 0, 0, true},
        {"EV changed on a frozen frame", 1, 1, 0, false},
        {"a pending mode switch", 0, 0, 1, true},
        {"nothing asked", 0, 0, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        stabilizer s;
        atbx_frame *frame = s.frame_at(10000);
        const int32_t sample = 777;
        // One sample is put in beforehand so that the count tells an emptied filter (0) from an
        // untouched one (1).
        filter_put_data(s.state.stabilize_filter[0], &sample, 0, 1000000, 1);
        s.state.stabilized_total[0] = s.state.current_total[0] = 500;
        s.state.convergence_threshold[0] = 0.3f;
        s.in.stabilise = 0;
        s.in.ev_changed = c.ev_changed;
        s.in.frozen = c.frozen;
        s.in.switch_pending = c.switch_pending;
        EXPECT_EQ(s.run(frame, 20000), 20000u);
        EXPECT_EQ(s.state.stabilized_total[0], c.restarted ? 20000u : 500u);
        EXPECT_EQ(s.state.current_total[0], c.restarted ? 20000u : 500u);
        EXPECT_EQ(filter_get_count(s.state.stabilize_filter[0]), c.restarted ? 0u : 1u);
        EXPECT_NEAR(s.state.convergence_threshold[0], c.restarted ? 0.032f : 0.3f, 1e-6f);
    }
}

TEST(AeStabilizeExposures, KeepsTheLargestTotalWithinItsRange) {
    // Limits whose largest total saturates at the u32 maximum are kept as
    // that maximum: as a float it rounds up past it, and the cast back
    // wrapped to 0.
    struct Case {
        const char *name;
        uint32_t max_time;
        float max_gain;
        uint32_t expected;
    } cases[] = {
        {"a sensor's limits", 66666, 8.0f, 533328},
        {"the largest time at unity gain", UINT32_MAX, 1.0f, UINT32_MAX},
        {"beyond the range", UINT32_MAX, 16.0f, UINT32_MAX},
        {"three seconds at ISO 3200", 3000000, 32.0f, 96000000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        stabilizer s;
        s.limits.max_exposure_time = c.max_time;
        // The other stages keep the unity gain of the constructor, so the largest total is simply
        // time x this gain: 66666 x 8 = 533328.
        s.limits.stages[0] = {1.0f, c.max_gain};
        s.run(s.frame_at(10000), 20000);
        EXPECT_EQ(s.state.previous_max_total, c.expected);
    }
}

// The highlights start a blend when they move enough under unchanged light: 200 to 100 is 50 %,
// 100 to 110 only 10 %. A start leaves the counter at 4, and a running blend goes from 3 to 2. A
// light change or convergence sets it to 0 and passes the total whole. At 128 / 256 the blend is
// 0.5 x 20000 + 0.5 x 10000 = 15000.
TEST(AeStabilizeExposures, AHighlightChangeUnderTheSameLightBlendsTheTotal) {
    struct Case {
        const char *name;
        uint8_t converged;
        float lux_then;  // lux of the history slot at the ring index; < 0: today's
        uint32_t highlight_then, highlight_now;
        uint32_t counter_before;
        uint32_t expected, counter_after;
    } cases[] = {
        // Half a second of convergence time: half the new total, half the
        // last stabilised one.
        {"highlights moved by more than 30 %", 0, -1, 200, 100, 0, 15000, 4},
        {"a running blend continues", 0, -1, 100, 100, 3, 15000, 2},
        {"highlights steady: no blend", 0, -1, 100, 110, 0, 20000, 0},
        {"the light changed: the blend stops", 0, 100, 200, 100, 3, 20000, 0},
        {"converged: the blend stops", 1, -1, 200, 100, 3, 20000, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        stabilizer s;
        // The state and the tuning each hold the convergence time, so both are set to 128 and
        // agree.
        s.state.convergence_time_q8 = 128;
        s.frames.main().convergence_time_q8 = 128;
        s.retune();
        atbx_frame *frame = s.settled_at(10000);
        const float lux = atbx_lux_level_estimate(frame);
        // With the ring index at 2, slot 2 holds the older entry to compare with and slot 1, just
        // before it, the latest.
        s.history.index = 2;
        s.history.lux[2] = uint32_t(c.lux_then < 0 ? lux : c.lux_then);
        s.history.highlight_percentile[2] = c.highlight_then;
        s.history.highlight_percentile[1] = c.highlight_now;
        // Today's lux of about 1270 goes here in every row; the "light changed" row moves only the
        // history slot, to 100.
        s.in.converged_lux = lux;
        s.results[0].converged = c.converged;
        s.state.stabilized_total[0] = 10000;
        zo_test::set_exchange(frame, &ae_frame_exchange::blend_counter, c.counter_before);
        EXPECT_EQ(s.run(frame, 20000), c.expected);
        EXPECT_EQ(zo::frame_view(frame).from_ae().blend_counter, c.counter_after);
    }
}

// A plant whose brightness is proportional to the exposure, clipped at the
// top of the range, metered against a fixed target and band; the loop does
// what the run does with the results: the frame's own total is kept once it
// converges.
struct plant_run {
    std::vector<uint32_t> totals;
    std::vector<float> brightness;
    std::vector<uint8_t> converged;
};

// The frames keep a constant exposure time, so their lux stays steady; the feedback runs only
// through the applied total. Each turn derives the brightness from it, asks for a new total,
// judges convergence, and lets the stabiliser decide what is applied next.
plant_run run_plant(float brightness_per_total, uint32_t start_total, int frames) {
    stabilizer s;
    zo::ae_update_convergence_time(s.state, s.config, -1.0f);
    // Seeded with the start total, so the first run blends from where the plant really is and not
    // from 0.
    s.state.stabilized_total[0] = s.state.current_total[0] = start_total;
    s.in.exposures = s.results;
    const float target = 0.18f;
    uint32_t applied = start_total;
    plant_run out;
    for (int k = 0; k < frames; ++k) {
        atbx_frame *frame = s.frame_at(10000);
        // At the clip the metering shows that the scene is too bright but not by how much: 150000
        // at 0.18 / 800 per unit would be 33.75 and reads as 1.
        const float b = std::min(1.0f, brightness_per_total * float(applied));
        const convergence_record R{0.027f, 0.117f, b, target};
        uint32_t total = zo::calculate_total_target_exposure(s.history, R, applied);
        // The new total is judged with the threshold the previous run left, while the frame's own
        // total is judged with the fixed tuned 0.032. If the latter converges, its total and
        // result replace the new ones, which is what stops the loop from making ever smaller
        // corrections.
        convergence_result c = convergence(&R, total, 1, 0, s.state.convergence_threshold[0]);
        const convergence_result own = convergence(&R, applied, 1, 0, 0.032f);
        if (own.converged) {
            total = applied;
            c = own;
        }
        // Must be stored before the run, which reads them through the inputs' results pointer.
        s.results[0].converged = c.converged;
        s.results[0].distance = c.distance;
        applied = s.run(frame, total);
        // The total recorded for frame k is the one chosen on it, while the brightness beside it
        // came from the total before; the effect of totals[k] shows in brightness[k + 1].
        out.totals.push_back(applied);
        out.brightness.push_back(b);
        out.converged.push_back(c.converged);
    }
    return out;
}

TEST(AeStabilizeClosedLoop, ConvergesWithoutOvershootAndThenHolds) {
    struct Case {
        const char *name;
        float per_total;  // brightness per unit of total
        uint32_t start;
    } cases[] = {
        {"dark scene from a short exposure", 0.18f / 600000.0f, 15000},
        {"bright scene from a long exposure, clipped at first", 0.18f / 800.0f, 150000},
        {"a scene near the start", 0.18f / 20000.0f, 15000},
    };
    // Long enough to leave 80 frames after frame 119, whose total the final check requires to stay
    // exactly the same.
    constexpr int frames = 200;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const plant_run r = run_plant(c.per_total, c.start, frames);
        // The total at which the plant reads the target of 0.18: 600000, 800 and 20000 for the
        // three scenes. Only the second one has to come down from its start.
        const float ideal = 0.18f / c.per_total;
        const bool rising = ideal > float(c.start);
        int first = -1;
        for (int k = 0; k < frames && first < 0; ++k)
            if (r.converged[k]) first = k;
        // Converged within the tuned second (30 frames at 30 fps) from the
        // first frame that is not clipped, and reported so from then on.
        int unclipped = 0;
        while (unclipped < frames && r.brightness[unclipped] >= 1.0f) ++unclipped;
        // Has to stop the test: with first still -1 the loop below would index before the start of
        // the vector.
        ASSERT_GE(first, 0);
        EXPECT_LE(first, unclipped + 30);
        for (int k = first; k < frames; ++k) EXPECT_EQ(r.converged[k], 1) << "frame " << k;
        // The totals never pass the ideal total, and never step back against
        // the way they came by a visible amount (a two-hundredth of an EV).
        for (uint32_t t : r.totals) {
            // The tolerance is the tuned threshold in EV: 2^0.032 is about 1.022, so the dark
            // scene may reach roughly 613000 for an ideal of 600000.
            if (rising)
                EXPECT_LE(float(t), ideal * std::exp2(0.032f));
            else
                EXPECT_GE(float(t), ideal * std::exp2(-0.032f));
        }
        // The furthest total so far in the direction of travel, a running maximum when rising and
        // minimum when falling. Comparing with it and not with the frame before also catches a
        // slow drift back made of steps too small to fail one by one.
        float furthest = float(r.totals[0]);
        for (int k = 1; k < frames; ++k) {
            const float t = float(r.totals[k]);
            furthest = rising ? std::max(furthest, t) : std::min(furthest, t);
            EXPECT_LT(std::fabs(std::log2(t / furthest)), 0.005f) << "frame " << k;
        }
        // From a few seconds on the exposure does not move at all.
        for (int k = 120; k < frames; ++k) EXPECT_EQ(r.totals[k], r.totals[119]) << "frame " << k;
    }
}

}  // namespace
