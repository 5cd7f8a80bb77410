// The office's grey wall on the simulator, in daylight at 600 lux and lit
// from 15 to 1 500 lux at once: a bluish window and the chart pull the
// estimates, and the CCT window with them, off the wall to its cool side,
// where the white map weighs the wall in its outer bands only and the
// window's light took the white point. On every seed the white point now
// ends on the wall's.
#include <gtest/gtest.h>

#include <cstdint>

#include "sim/loop.h"
#include "sim/presets.h"

namespace {

TEST(SimOfficeWall, TheWhitePointEndsOnTheGreyWallAtEveryLightLevel) {
    struct office_case {
        const char *preset;
        int frames;  // the default run's
    };
    for (const office_case &c : {office_case{"daylight_office", 120}, {"dark_to_bright", 150}}) {
        for (uint64_t seed = 1; seed <= 4; ++seed) {
            SCOPED_TRACE(testing::Message() << c.preset << ", seed " << seed);
            sim::loop_options options;
            options.toolbox = false;
            const sim::run r = sim::run_loop(sim::preset(c.preset), c.frames, seed, options);
            ASSERT_TRUE(r.created);
            // 0.009 to 0.049 relative before, over these seeds.
            EXPECT_LT(r.awb_final_error(), 0.01);
        }
    }
}

}  // namespace
