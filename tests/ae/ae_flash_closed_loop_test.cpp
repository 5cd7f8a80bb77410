// The flash decision in closed loop: continuous frames in a dark room ask
// for the flash once the exposure passes the limit set's flash threshold; a
// bright office never does, and neither does the dark room with the flash
// off. Fixed seeds.
#include <gtest/gtest.h>

#include "sim/loop.h"
#include "sim/presets.h"

namespace {

int frames_with_flash(const char *preset, uint32_t flash_mode) {
    sim::loop_options options;
    options.ae_flash_mode = flash_mode;
    const sim::run r = sim::run_loop(sim::preset(preset), 90, /*seed*/ 11, options);
    EXPECT_TRUE(r.created);
    int n = 0;
    for (int f = 45; f < int(r.size()); ++f) n += r[f].ae.value && r[f].ae.value->flash_status == 1;
    return n;
}

TEST(AeFlashClosedLoop, LowLightAsksForTheFlashAndDaylightDoesNot) {
    EXPECT_EQ(frames_with_flash("low_light", 0), 45);
    EXPECT_EQ(frames_with_flash("low_light", 2), 0);
    EXPECT_EQ(frames_with_flash("daylight_office", 0), 0);
}

}  // namespace
