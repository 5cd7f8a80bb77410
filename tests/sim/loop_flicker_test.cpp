// The runner's record of flicker: the band amplitude the camera rendered into
// the statistics (truth) and the mode auto exposure decided. Under mains light
// the bands are there until the mode is decided and gone once the exposure
// time it brings reaches the sensor; under steady light there are none.
#include <gtest/gtest.h>

#include <algorithm>

#include "sim/loop.h"
#include "sim/presets.h"

namespace {

TEST(SimLoopFlicker, TheRecordedBandsDropOnceTheModeIsDecided) {
    struct flicker_case {
        const char *preset;
        double depth;
        uint32_t mode;
    };
    const flicker_case cases[] = {{"flicker_50hz", 0.2, flicker_mode_50hz},
                                  {"flicker_50hz", 0.6, flicker_mode_50hz},
                                  {"flicker_60hz", 0.6, flicker_mode_60hz}};
    for (const flicker_case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.preset << " at depth " << c.depth);
        sim::scene s = sim::preset(c.preset);
        s.start.light.flicker_depth = c.depth;
        const sim::run r = sim::run_loop(s, 90, /*seed*/ 5);
        ASSERT_TRUE(r.created);
        const std::vector<double> bands = r.curve(sim::series::band_amplitude);
        const std::vector<double> modes = r.curve(sim::series::flicker_mode);
        // The frame from which the decided mode holds to the end.
        int decided = int(r.size());
        while (decided > 0 && modes[decided - 1] == c.mode) --decided;
        ASSERT_LT(decided, 60);
        ASSERT_GT(decided, 0);
        const double before = *std::max_element(bands.begin(), bands.begin() + decided);
        EXPECT_GT(before, 0.1 * c.depth);
        // The snapped exposure reaches the sensor after the request's latency.
        const int applied = decided + 2;
        const double after = *std::max_element(bands.begin() + applied, bands.end());
        EXPECT_LT(after, before / 20.0) << "decided on frame " << decided;
    }
}

TEST(SimLoopFlicker, SteadyLightRecordsNoBandsAndNoMode) {
    sim::scene s = sim::preset("flicker_50hz");
    s.start.light.flicker_depth = 0.0;
    const sim::run r = sim::run_loop(s, 90, /*seed*/ 5);
    ASSERT_TRUE(r.created);
    for (const sim::frame_record &f : r.frames) {
        EXPECT_EQ(f.truth.band_amplitude, 0.0);
        ASSERT_TRUE(f.ae.value);
        EXPECT_EQ(f.ae.value->flicker_mode, uint32_t(flicker_none));
    }
    // The curve counts "none" as the light's curve does.
    for (double mode : r.curve(sim::series::flicker_mode)) EXPECT_EQ(mode, 0.0);
}

}  // namespace
