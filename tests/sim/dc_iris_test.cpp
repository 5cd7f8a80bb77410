// The simulated DC iris: the characterization tells the library it is there
// and its scale; the drive the library asks for moves it from the frame its
// lag names, at a speed the drive's distance from the hold sets; a position
// off the scale leaves the drive as it was; the light it lets through darkens
// the picture as a shorter exposure would.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sim/camera.h"
#include "sim/presets.h"

namespace {

sim::camera_options flat() {
    sim::camera_options o;
    o.statistics.shading = sim::shading_mode::none;
    o.initial_exposure_us = 30000;
    return o;
}

// AE's results carrying nothing but an iris position.
void ask_iris(sim::camera &c, int32_t position) {
    aperture_result aperture{-1.0f, 0, position};
    ae_results r{};
    r.aperture = &aperture;
    c.apply_ae(r);
}

TEST(SimDcIris, TheCharacterizationNamesTheIrisAndItsScale) {
    for (bool present : {false, true}) {
        sim::module_spec spec;
        spec.lens.dc_iris.present = present;
        const auto cmc = sim::camera_module(spec).characterization();
        const cmc_optomechanics &o = *cmc->data()->optomechanics;
        EXPECT_EQ(o.iris_kind, present ? cmc_iris_dc : cmc_iris_fixed);
        if (present) {
            EXPECT_EQ(o.iris.min_position, spec.lens.dc_iris.position_min);
            EXPECT_EQ(o.iris.start_position, spec.lens.dc_iris.position_start);
            EXPECT_EQ(o.iris.max_position, spec.lens.dc_iris.position_max);
        }
    }
}

TEST(SimDcIris, ADriveMovesTheIrisFromTheFrameItsLagNames) {
    const sim::loop_options options = sim::dc_iris_options();
    const sim::dc_iris_spec &iris = options.module.lens.dc_iris;
    const sim::camera_module module(options.module);
    sim::camera c(module, sim::grey_card(2000.0), 1, flat());
    // The host starts the iris open, driving it open.
    const sim::frame &first = c.render();
    EXPECT_EQ(first.settings.iris_transmission, 1.0);
    EXPECT_EQ(first.settings.iris_drive, iris.position_max);
    const double open_level = first.truth.picture_level;

    // Asked after frame 0 to close at full speed: it moves from frame
    // 1 + lag on, by the full speed each frame.
    ask_iris(c, iris.position_min);
    std::vector<double> stops;
    for (int f = 1; f <= 1 + iris.lag_frames + 2; ++f)
        stops.push_back(-std::log2(c.render().settings.iris_transmission));
    for (int i = 0; i < iris.lag_frames; ++i) EXPECT_EQ(stops[i], 0.0) << "frame " << i + 1;
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(stops[iris.lag_frames + k], (k + 1) * iris.full_speed_stops, 1e-9);

    // Off the scale the drive stays; at the hold the iris stays.
    ask_iris(c, 0);
    ask_iris(c, int32_t(iris.hold_position));
    for (int f = 0; f < iris.lag_frames + 1; ++f) c.render();
    const sim::frame held = c.render();
    EXPECT_EQ(held.settings.iris_drive, int32_t(iris.hold_position));
    const double closed = -std::log2(held.settings.iris_transmission);
    EXPECT_EQ(-std::log2(c.render().settings.iris_transmission), closed);
    // The picture darkens with the light the iris takes away.
    EXPECT_NEAR(std::log2(open_level / held.truth.picture_level), closed, 0.05)
        << open_level << " open";
}

TEST(SimDcIris, TheSpeedGrowsWithTheDrivesDistanceFromTheHold) {
    const sim::dc_iris_spec iris = sim::dc_iris_options().module.lens.dc_iris;
    const double hold = iris.hold_position;
    struct speed_case {
        double drive;
        double stops;
    };
    // Half way to full speed in offset is a quarter of it in speed.
    const double half_way = iris.dead_band + (iris.full_speed_offset - iris.dead_band) / 2.0;
    const speed_case cases[] = {{hold, 0.0},
                                {hold + iris.dead_band, 0.0},
                                {hold - iris.dead_band, 0.0},
                                {hold + half_way, iris.full_speed_stops / 4.0},
                                {hold - half_way, -iris.full_speed_stops / 4.0},
                                {hold + iris.full_speed_offset, iris.full_speed_stops},
                                {double(iris.position_max), iris.full_speed_stops},
                                {double(iris.position_min), -iris.full_speed_stops}};
    for (const speed_case &c : cases)
        EXPECT_NEAR(sim::dc_iris_speed_stops(iris, c.drive), c.stops, 1e-12) << c.drive;
}

}  // namespace
