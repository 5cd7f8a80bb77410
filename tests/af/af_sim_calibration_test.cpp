// Self-calibration on the scene simulator: a unit whose lens infinity has
// drifted from its characterization's is started again and again (the saved
// state carried from each session to the next), each time focusing a still
// request on a card at another distance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/zo_mkn.h"
#include "sim/loop.h"
#include "sim/run.h"
#include "sim/scene.h"

namespace {

constexpr int session_frames = 40;

sim::scene card_at(double depth_mm) {
    sim::scene s;
    s.name = "af_card";
    s.start.background = sim::material::grey_36;
    s.start.background_depth_mm = depth_mm;
    s.start.background_texture = 0.3;
    s.start.light.main = {sim::light_kind::daylight, 5000.0};
    s.start.light.lux = 800.0;
    s.start.regions = {sim::region{
        .kind = sim::shape::checkerboard,
        .surface = sim::material::grey_60,
        .second_surface = sim::material::grey_18,
        .period = 0.03,
        .depth_mm = depth_mm,
        .texture = 0.3,
    }};
    return s;
}

// The learned base range and the infinity estimate a saved state holds.
struct learned_state {
    int32_t positions[10] = {};
    uint16_t infinity_estimate = 0;
};

learned_state read_learned(const std::vector<uint8_t> &kvod) {
    learned_state out;
    const binary_data blob{const_cast<uint8_t *>(kvod.data()), static_cast<uint32_t>(kvod.size())};
    zo_mkn_record_header parameters{sizeof out.positions, mkn_data_u8, 3};
    if (zo_mkn_get_record(&blob, 0, &parameters, out.positions) != result_ok) return {};
    std::vector<uint8_t> record(128);
    zo_mkn_record_header header{static_cast<uint32_t>(record.size()), mkn_data_u8, 2};
    if (zo_mkn_get_record(&blob, 0, &header, record.data()) == result_ok)
        std::memcpy(&out.infinity_estimate, record.data() + 126, 2);
    return out;
}

struct session_outcome {
    int32_t status = 0;
    int frames = sim::never_converged;
    double lens = 0.0;
    double focus = 0.0;
    std::vector<uint8_t> kvod;
};

session_outcome still_session(double depth_mm, double drift, const std::vector<uint8_t> &kvod,
                              uint64_t seed) {
    sim::loop_options o;
    o.frame_use = 1;
    o.module.lens.infinity_drift_positions = drift;
    o.kvod = kvod;
    o.camera.initial_lens_position = 0;
    o.camera.statistics.af_sensor_filters = true;
    // Without phase detection: the calibration learns from contrast searches.
    o.camera.statistics.depth_width = 0;
    // A manual exposure, the camera's start one: every session sees its card
    // alike, and no search stops for an exposure on its way.
    o.manual_exposure_us = o.camera.initial_exposure_us;
    o.manual_gain = o.camera.initial_gain;
    sim::loop_session session(card_at(depth_mm), seed, o);
    session_outcome out;
    if (!session.created()) return out;
    for (int f = 0; f < session_frames; ++f) {
        sim::frame_record rec;
        session.step(&rec);
        out.lens = rec.applied.lens_position;
        out.focus = rec.truth.focus_position;
        if (!rec.af.value || out.frames != sim::never_converged) continue;
        const int32_t st = rec.af.value->status;
        if (st == 3 || st == 4) {
            out.status = st;
            out.frames = f + 1;
        }
    }
    out.kvod = session.kvod_data();
    return out;
}

// The unit's infinity has moved 30 positions toward the far end of the
// actuator since its characterization (150): it now lies at 120.
constexpr double drift = -30.0;
constexpr double true_infinity = 150.0 + drift;
// The fine pass steps 6 positions: the lens ends within half of that.
constexpr double tolerance = 3.0;
// Scenes from 3 m to 30 m, one per session.
constexpr double depths_mm[3] = {3000.0, 10000.0, 30000.0};
constexpr int rounds = 5;

struct history {
    std::vector<session_outcome> sessions;
    std::vector<int32_t> infinity;  // learned after each session
};

history repeated_sessions(double infinity_drift) {
    history h;
    std::vector<uint8_t> kvod;
    for (int i = 0; i < rounds * 3; ++i) {
        session_outcome o = still_session(depths_mm[i % 3], infinity_drift, kvod, 1 + uint64_t(i));
        kvod = o.kvod;
        h.infinity.push_back(read_learned(kvod).positions[1]);
        h.sessions.push_back(std::move(o));
    }
    return h;
}

// Mean search length of the far scenes (10 m and 30 m) of one round.
double far_frames(const history &h, int round) {
    return (h.sessions[3 * round + 1].frames + h.sessions[3 * round + 2].frames) / 2.0;
}

TEST(AfSimCalibration, RepeatedSearchesLearnTheDriftedInfinity) {
    const history h = repeated_sessions(drift);
    for (size_t i = 0; i < h.sessions.size(); ++i) {
        SCOPED_TRACE(i);
        const session_outcome &o = h.sessions[i];
        EXPECT_EQ(o.status, 3);
        EXPECT_LE(o.frames, session_frames);
        EXPECT_LE(std::fabs(o.lens - o.focus), tolerance);
        // The learned infinity only moves toward the true one, and not past
        // the farthest scene's focus.
        const int32_t before = i == 0 ? 150 : h.infinity[i - 1];
        EXPECT_LE(h.infinity[i], before);
        EXPECT_GE(h.infinity[i], true_infinity);
    }
    const int32_t learned = h.infinity.back();
    EXPECT_LE(learned - true_infinity, 0.25 * (150.0 - true_infinity));
}

// Each session starts the lens at the learned infinity, so the far scenes'
// searches have less of the range to cross. Every coarse step (26 positions)
// saved is a move and a measurement, two frames; a search that starts on its
// peak still steps out, back over its start and past it before the fine pass
// (18 frames). With the drift above the far scenes focus within one coarse
// step of the characterized infinity, so there is one step to save (20 to 18
// frames); this unit's infinity has moved 50 positions, nearly two steps.
constexpr double far_drift = -50.0;

TEST(AfSimCalibration, TheLearnedInfinityShortensFarSearches) {
    const history h = repeated_sessions(far_drift);
    for (size_t i = 0; i < h.sessions.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(h.sessions[i].status, 3);
        EXPECT_LE(std::fabs(h.sessions[i].lens - h.sessions[i].focus), tolerance);
    }
    EXPECT_LE(far_frames(h, rounds - 1), far_frames(h, 0) - 4.0);
    EXPECT_LE(far_frames(h, rounds - 2), far_frames(h, 0) - 4.0);
}

TEST(AfSimCalibration, ANewInstanceRestoresTheSavedStateByteForByte) {
    const session_outcome first = still_session(10000.0, drift, {}, 7);
    const session_outcome learned = still_session(30000.0, drift, first.kvod, 8);
    ASSERT_FALSE(learned.kvod.empty());
    sim::loop_options o;
    o.module.lens.infinity_drift_positions = drift;
    o.kvod = learned.kvod;
    sim::loop_session restored(card_at(10000.0), 9, o);
    ASSERT_TRUE(restored.created());
    EXPECT_EQ(restored.kvod_data(), learned.kvod);
    EXPECT_NE(read_learned(learned.kvod).positions[1], 150);
}

}  // namespace
