// Flicker detection and decision in closed loop on the scene simulator: the
// camera renders each frame under the scene's light, the detector and the
// decision see its statistics, and the decided mode snaps the exposure time
// that the camera takes for the frames after.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "ae/ae_exposure_program.h"
#include "ae/ae_flicker_decision.h"
#include "ae/ae_flicker_snapping.h"
#include "ae/ae_kvod.h"
#include "sim/camera.h"
#include "sim/presets.h"
#include "tests/support/ae_builder.h"
#include "tests/support/ae_flicker_builder.h"

namespace {

using zo_test::flicker_detector_fixture;
using zo_test::flicker_frame;

// The first difference needs two frames, the median five measurements, and
// its class must hold on two in a row: the sixth frame decides at the
// earliest. Two frames more allow for a measurement the check refuses.
constexpr int frames_to_decide = 8;
// The vote gives a mode once seven classes lead (6.3 > 6); with detection
// kept on, each class needs a full median again after the reset.
constexpr int frames_to_vote = 7 * frames_to_decide;

// The preset's tubes at 20 % depth, around a chart or on a bare wall.
sim::scene mains(double light_hz, bool bare_wall) {
    sim::scene s = sim::preset(light_hz == 120.0 ? "flicker_60hz" : "flicker_50hz");
    s.start.light.flicker_hz = light_hz;
    s.start.light.flicker_depth = light_hz > 0.0 ? 0.2 : 0.0;
    if (bare_wall) s.start.regions.clear();
    return s;
}

sim::camera_options options(uint32_t time_us, float gain) {
    sim::camera_options o;
    o.statistics.shading = sim::shading_mode::none;
    o.initial_exposure_us = time_us;
    o.initial_gain = gain;
    return o;
}

// One camera with the detector, the decision and the snapping of its
// exposure time, as the AE run would drive them for a steady total.
class flicker_loop {
public:
    flicker_loop(const sim::scene &s, uint32_t time_us, float gain, uint64_t seed = 1)
        : camera_(module_, s, seed, options(time_us, gain)), time_(time_us), gain_(gain) {
        classes_.fill(flicker_none);
    }

    bool snapping = true;
    bool keep_detecting = false;
    ae_persistent_record record{};

    uint32_t step() {
        const sim::frame &f = camera_.render();
        last_ = &f;
        const flicker_frame statistics(f);
        zo::flicker_decision_input in;
        in.frame_time_us = zo_test::frame_time_us(module_.descriptor());
        in.exposure_count = 1;
        in.shortest_exposure_time = uint32_t(std::lround(f.settings.exposures[0].time_us));
        in.largest_total_exposure = uint32_t(std::lround(f.settings.exposures[0].total()));
        in.frame_id = f.statistics.frame_id;
        in.keep_detecting = keep_detecting;
        mode_ = zo::decide_flicker_mode(detector_.get(), statistics.statistics(), in, &classes_[0],
                                        &record);
        if (snapping) snap();
        return mode_;
    }

    // Frames until the applied mode is `mode` (-1: not within `frames`).
    int frames_until(uint32_t mode, int frames) {
        for (int i = 0; i < frames; ++i)
            if (step() == mode) return i + 1;
        return -1;
    }

    const sim::frame &frame() const { return *last_; }
    uint32_t requested_time() const { return time_; }
    uint32_t accepted() const { return classes_[0]; }

private:
    void snap() {
        exposure_parameters p = zo_test::unit_exposure(1);
        p.exposure_time = time_;
        p.stages[0].gain = gain_;
        update_total_target_exposure(nullptr, &p);
        zo::flicker_bookkeeping b{classes_.data(), times_.data(), 33333, 0};
        const exposure_limits l = zo_test::default_exposure_limits();
        if (zo::snap_to_flicker_period(nullptr, nullptr, mode_, &p, &l, &b, 1, 0)) {
            time_ = p.exposure_time;
            gain_ = p.stages[0].gain;
            camera_.set_exposure(time_, gain_);
        }
        times_[0] = time_;
    }

    sim::camera_module module_;
    sim::camera camera_;
    flicker_detector_fixture detector_;
    std::array<uint32_t, 10> classes_{};
    std::array<uint32_t, 10> times_{};
    uint32_t time_;
    float gain_;
    uint32_t mode_ = flicker_none;
    const sim::frame *last_ = nullptr;
};

// Band amplitude of the rendered grid, averaged over frames.
double mean_band_amplitude(flicker_loop &loop, int frames) {
    double sum = 0.0;
    for (int i = 0; i < frames; ++i) {
        loop.step();
        sum += zo_test::row_band_amplitude(*loop.frame().statistics.rgbs_grids[0]);
    }
    return sum / frames;
}

TEST(AeFlickerClosedLoop, MainsLightIsDecidedAndTheBandsVanish) {
    struct Case {
        const char *name;
        double light_hz;
        uint32_t mode;
        uint32_t period_us;
    } cases[] = {
        {"50 Hz mains", 100.0, flicker_mode_50hz, 10000},
        {"60 Hz mains", 120.0, flicker_mode_60hz, 8333},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        flicker_loop loop(mains(c.light_hz, true), 4000, 4.0f);
        const double banded = zo_test::row_band_amplitude(*[&] {
            loop.step();
            return loop.frame().statistics.rgbs_grids[0];
        }());
        const int frames = loop.frames_until(c.mode, frames_to_decide);
        ASSERT_GT(frames, 0);
        // The exposure moved to whole periods, and the mode holds while the
        // bands the detector saw are gone.
        for (int i = 0; i < 100; ++i) EXPECT_EQ(loop.step(), c.mode);
        EXPECT_EQ(loop.requested_time() % c.period_us, 0u);
        EXPECT_GE(loop.requested_time(), c.period_us);
        // The same wall under steady light, at the same exposure, seen with
        // other noise.
        flicker_loop steady(mains(0.0, true), loop.requested_time(),
                            16000.0f / float(loop.requested_time()), 3);
        steady.snapping = false;
        const double noise = mean_band_amplitude(steady, 20);
        const double left = mean_band_amplitude(loop, 20);
        EXPECT_GT(banded, 10.0 * noise);
        EXPECT_LT(left, 1.5 * noise) << "bands " << banded << ", noise " << noise;
    }
}

TEST(AeFlickerClosedLoop, FiftyHertzIsDecidedInASceneWithAChart) {
    flicker_loop loop(mains(100.0, false), 4000, 4.0f);
    EXPECT_GT(loop.frames_until(flicker_mode_50hz, frames_to_decide), 0);
    EXPECT_EQ(loop.requested_time() % 10000, 0u);
}

TEST(AeFlickerClosedLoop, SteadyLightNeverDecidesFlicker) {
    for (bool bare_wall : {true, false}) {
        SCOPED_TRACE(bare_wall ? "bare wall" : "chart");
        flicker_loop loop(mains(0.0, bare_wall), 4000, 4.0f, 7);
        loop.keep_detecting = true;
        int flickering = 0;
        for (int i = 0; i < 1000; ++i) flickering += loop.step() != flicker_none;
        EXPECT_EQ(flickering, 0);
        EXPECT_EQ(loop.accepted(), uint32_t(flicker_none));
        EXPECT_EQ(loop.record.vote_counter, 0u);
    }
}

// Bands of 120 Hz light do not average out over a 50 Hz period.
TEST(AeFlickerClosedLoop, AnExposureOnTheOtherMainsPeriodIsStillClassified) {
    flicker_loop loop(mains(120.0, true), 10000, 1.6f);
    loop.snapping = false;
    EXPECT_GT(loop.frames_until(flicker_mode_60hz, frames_to_decide), 0);
}

// An exposure of whole periods shows no bands to detect: the decided class
// holds while detection goes on.
TEST(AeFlickerClosedLoop, AnExposureOnThePeriodKeepsTheDecidedClass) {
    flicker_loop loop(mains(100.0, true), 10000, 1.6f);
    loop.snapping = false;
    loop.keep_detecting = true;
    for (int i = 0; i < 60; ++i) EXPECT_EQ(loop.step(), uint32_t(flicker_none));
    flicker_loop decided(mains(100.0, true), 4000, 4.0f);
    decided.keep_detecting = true;
    ASSERT_GT(decided.frames_until(flicker_mode_50hz, frames_to_decide), 0);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(decided.step(), uint32_t(flicker_mode_50hz));
    EXPECT_EQ(decided.requested_time(), 10000u);
}

// The vote over the saved history survives into the next instance, which then
// takes the learned class from its first agreeing frames.
TEST(AeFlickerClosedLoop, TheLearnedModeCarriesIntoTheNextInstance) {
    flicker_loop first(mains(100.0, false), 4000, 4.0f);
    first.snapping = false;
    first.keep_detecting = true;
    int frames = 0;
    while (first.record.flicker_mode != flicker_mode_50hz && frames < frames_to_vote) {
        first.step();
        ++frames;
    }
    ASSERT_EQ(first.record.flicker_mode, flicker_mode_50hz) << frames << " frames";
    EXPECT_EQ(first.record.vote_counter, 7u);

    makernote *saved = zo_mkn_init(0, 4096, 0);
    ASSERT_EQ(zo::write_ae_kvod(saved, &first.record), result_ok);
    const binary_data blob = zo_mkn_prepare(saved, 0);
    flicker_loop next(mains(100.0, false), 4000, 4.0f, 2);
    ASSERT_EQ(zo::read_ae_kvod(&blob, &next.record), result_ok);
    zo_mkn_uninit(saved);
    EXPECT_EQ(next.record.vote_counter, 7u);
    const int fresh_frames = flicker_loop(mains(100.0, false), 4000, 4.0f, 2)
                                 .frames_until(flicker_mode_50hz, frames_to_decide);
    const int learned_frames = next.frames_until(flicker_mode_50hz, frames_to_decide);
    ASSERT_GT(learned_frames, 0);
    EXPECT_LT(learned_frames, fresh_frames);
    EXPECT_EQ(next.record.vote_counter, 8u);
}

}  // namespace
