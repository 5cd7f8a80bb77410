// The DC iris in closed loop. The simulated lens's iris moves at a speed its
// drive sets, 3 frames late, and holds still at a drive its characterization
// does not know. On a street too bright for the camera's shortest exposure
// the iris takes the brightness over and settles; under clouds it reopens
// part way and settles again; at dusk it opens fully and hands the
// brightness back to the exposure time. Fixed seeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "sim/loop.h"
#include "sim/presets.h"
#include "tests/support/alloc_fail.h"

namespace {

struct phase {
    const char *name;
    int from, to;  // frames [from, to)
};
constexpr phase bright{"bright street", 0, 150};
constexpr phase clouds{"clouds", 150, 240};
constexpr phase dusk{"dusk", 240, 360};

// The brightness a phase ends on: the error against the truth over its last
// ten frames, EV.
double settled(const std::vector<double> &error, const phase &p) {
    double sum = 0.0;
    for (int f = p.to - 10; f < p.to; ++f) sum += error[f];
    return sum / 10.0;
}

// The error against where the phase ends.
std::vector<double> from_settled(const std::vector<double> &error, const phase &p) {
    const double end = settled(error, p);
    std::vector<double> out(error.begin() + p.from, error.begin() + p.to);
    for (double &e : out) e -= end;
    return out;
}

// Turns of the brightness beyond the tolerance around where it ends: hunting.
int turns(const std::vector<double> &off, double tolerance) {
    int n = 0, side = 0;
    for (double e : off) {
        if (!(std::fabs(e) > tolerance)) continue;
        const int s = e > 0.0 ? 1 : -1;
        if (side != 0 && s != side) ++n;
        side = s;
    }
    return n;
}

class AeIrisClosedLoop : public testing::TestWithParam<uint64_t> {};

TEST_P(AeIrisClosedLoop, TheIrisHoldsBrightScenesWithoutHuntingAndHandsBackAtDusk) {
    const sim::loop_options options = sim::dc_iris_options();
    const sim::dc_iris_spec &iris = options.module.lens.dc_iris;
    const sim::run r = sim::run_loop(sim::preset("dc_iris_street"), dusk.to, GetParam(), options);
    ASSERT_TRUE(r.created);
    const std::vector<double> error = r.ae_error_ev();
    // Where exposure control alone puts this scene, once the iris is open.
    const double by_exposure = settled(error, dusk);

    // From the first frame the iris is new to the controller, which may
    // swing once while it learns; under the clouds it knows the iris and
    // follows the light without a turn, in a fifth of the time.
    struct iris_phase {
        phase p;
        int frames_to_settle;
        int turns;
    };
    for (const auto &[p, frames_to_settle, most_turns] :
         {iris_phase{bright, 90, 2}, iris_phase{clouds, 25, 0}}) {
        SCOPED_TRACE(p.name);
        const std::vector<double> off = from_settled(error, p);
        EXPECT_LT(sim::frames_to_converge(off, 1.0 / 12.0), frames_to_settle);
        EXPECT_LE(turns(off, 1.0 / 6.0), most_turns);
        // The picture as bright as exposure control makes it (the iris
        // meters the frame's mean, exposure its weighted average).
        EXPECT_LT(std::fabs(settled(error, p) - by_exposure), 0.3);
        // The iris carries the brightness: closed, with the exposure held at
        // the camera's shortest.
        const sim::frame_record &end = r[p.to - 1];
        EXPECT_LT(end.applied.iris_transmission, 0.7);
        EXPECT_NEAR(end.applied.exposures[0].time_us, 1000.0, 20.0);
        // It settles on this unit's hold, learned (where the iris creeps
        // less than a thousandth of a stop a frame), not on the
        // characterized start 15 positions away.
        int lo = INT32_MAX, hi = INT32_MIN;
        for (int f = p.to - 30; f < p.to; ++f) {
            lo = std::min(lo, r[f].applied.iris_drive);
            hi = std::max(hi, r[f].applied.iris_drive);
        }
        EXPECT_LE(hi - lo, 4);
        EXPECT_LE(std::fabs(lo - iris.hold_position), 8.0);
        EXPECT_LE(std::fabs(hi - iris.hold_position), 8.0);
    }

    // At dusk the iris opens fully and the exposure time takes over.
    SCOPED_TRACE("dusk");
    const sim::frame_record &end = r[dusk.to - 1];
    ASSERT_TRUE(end.ae.value);
    EXPECT_EQ(end.ae.value->iris_command, 2u);
    EXPECT_EQ(end.applied.iris_drive, iris.position_max);
    EXPECT_EQ(end.applied.iris_transmission, 1.0);
    EXPECT_GT(end.applied.exposures[0].time_us, 3000.0);
    const std::vector<double> off = from_settled(error, dusk);
    EXPECT_LT(sim::frames_to_converge(off, 1.0 / 6.0), 80);
    EXPECT_EQ(turns(off, 1.0 / 6.0), 0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, AeIrisClosedLoop, testing::Values(1u, 2u, 3u, 4u));

// Once the first frames have sized what they need, a frame on which auto
// exposure drives the iris (predicting, learning, moving the window) takes
// nothing from the heap.
TEST(AeIrisClosedLoopFrames, AFrameDrivingTheIrisAllocatesNothing) {
    sim::scene street = sim::preset("dc_iris_street");
    street.start.light.changes.clear();
    sim::loop_session session(street, 1, sim::dc_iris_options());
    ASSERT_TRUE(session.created());
    sim::frame_record record;
    for (int f = 0; f < 12; ++f) session.step(nullptr);
    const long allocations = zo_test::count_allocations([&] {
        for (int f = 0; f < 60; ++f) session.step(nullptr);
    });
    EXPECT_EQ(allocations, 0);
    session.step(&record);
    ASSERT_TRUE(record.ae.value);
    EXPECT_LT(record.applied.iris_transmission, 0.5);  // the iris was in charge
}

}  // namespace
