// Auto exposure in closed loop on the scene simulator: the library's
// exposure goes to the simulated sensor and comes back with the next frame's
// statistics. Fixed seeds; the frames are 33 ms apart, so the tuned
// convergence time of one second is about 30 frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "sim/loop.h"
#include "sim/presets.h"
#include "tests/support/alloc_fail.h"

namespace {

// The tuned convergence time in frames, with the frames the sensor takes to
// apply a request and the first frames without statistics.
constexpr int convergence_frames = 30 + 6;
constexpr double tolerance_ev = 1.0 / 6.0;

sim::scene office_at(double lux) {
    sim::scene s = sim::preset("daylight_office");
    s.start.light.lux = lux;
    return s;
}

// The exposure totals the library asked for over [from, to).
std::vector<double> asked_totals(const sim::run &r, int from, int to) {
    std::vector<double> out;
    for (int f = from; f < to && f < int(r.frames.size()); ++f)
        if (r.frames[f].ae.value) out.push_back(r.frames[f].ae.value->total());
    return out;
}

TEST(AeClosedLoopStill, AConvergedStillSceneKeepsItsExposure) {
    const sim::run r = sim::run_loop(office_at(300.0), 180, 3);
    ASSERT_TRUE(r.created);
    const std::vector<double> t = asked_totals(r, 90, 180);
    ASSERT_FALSE(t.empty());
    const auto [lo, hi] = std::minmax_element(t.begin(), t.end());
    EXPECT_LT(std::log2(*hi / *lo), 0.03) << "the exposure hunts on a still scene";
}

// Every frame runs the whole library, AE included, without a heap allocation
// once the makernote has room for every record.
TEST(AeClosedLoopStill, AFrameAllocatesNothing) {
    sim::loop_session session(office_at(300.0), 5);
    ASSERT_TRUE(session.created());
    for (int f = 0; f < 10; ++f) session.step(nullptr);
    zo_test::alloc_failure counter(-1);
    for (int f = 0; f < 20; ++f) session.step(nullptr);
    EXPECT_EQ(counter.attempts(), 0);
}

}  // namespace

namespace {

// A new tuning between frames rebinds the module, which keeps the exposure
// it learned instead of starting over.
TEST(AeClosedLoopStill, RetuningMidRunKeepsTheLearnedExposure) {
    sim::loop_session session(office_at(300.0), 9);
    ASSERT_TRUE(session.created());
    sim::frame_record before;
    for (int f = 0; f < 80; ++f) session.step(&before);
    ASSERT_TRUE(before.ae.value);
    ASSERT_EQ(session.retune({}), result_ok);
    for (int f = 0; f < 10; ++f) {
        sim::frame_record after;
        session.step(&after);
        ASSERT_TRUE(after.ae.value);
        EXPECT_LT(std::fabs(std::log2(after.ae.value->total() / before.ae.value->total())), 0.05)
            << "frame " << f << " after the re-tuning";
    }
}

}  // namespace
