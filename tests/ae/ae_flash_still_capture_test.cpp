// A still capture with the flash in closed loop: the camera previews a dim
// room, then the shutter is pressed and auto exposure runs a still capture
// (capture use 1, no convergence time). In low light the preview asks for the
// flash, the capture holds the exposure for 200 ms, runs its pre-flash
// frames, metered under the pre-flash, and ends on the main flash, whose
// picture is about as bright as the preview's. Fixed seeds.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sim/loop.h"
#include "sim/presets.h"

namespace {

constexpr int shutter = 60;

// AE's flash status per frame, 0 on a frame without results.
std::vector<uint32_t> statuses(const sim::run &r) {
    std::vector<uint32_t> out;
    for (const sim::frame_record &f : r.frames)
        out.push_back(f.ae.value ? f.ae.value->flash_status : 0);
    return out;
}

sim::run still_capture(const char *preset, uint32_t flash_mode, uint64_t seed) {
    sim::scene s = sim::preset(preset);
    s.flashes.clear();  // only the flash auto exposure asks for
    sim::loop_options options;
    options.ae_flash_mode = flash_mode;
    options.ae_switches.flash_hold = 2;
    options.still_capture_from = shutter;
    return sim::run_loop(s, shutter + 30, seed, options);
}

class AeFlashStillCapture : public testing::TestWithParam<uint64_t> {};

TEST_P(AeFlashStillCapture, LowLightHoldsPreFlashesAndEndsOnTheMainFlash) {
    const sim::run r = still_capture("flash_in_tungsten", 0, GetParam());
    ASSERT_TRUE(r.created);
    const std::vector<uint32_t> status = statuses(r);
    // The dim preview asks for the flash on continuous frames.
    for (int f = shutter - 30; f < shutter; ++f) EXPECT_EQ(status[f], 1u) << "frame " << f;

    // The shutter: the preview's exposure is held for 200 ms of frames.
    ASSERT_EQ(status[shutter], 4u);
    const double held = r[shutter].ae.value->total();
    EXPECT_NEAR(held, r[shutter - 1].ae.value->total(), held * 1e-3);
    int f = shutter;
    while (f < int(r.size()) && status[f] == 4) {
        EXPECT_EQ(r[f].ae.value->total(), held) << "frame " << f;
        ++f;
    }
    const double hold_us = double(r[f].timestamp_us - r[shutter].timestamp_us);
    EXPECT_GE(hold_us, 200000.0);
    EXPECT_LT(hold_us, 200000.0 + 2 * 33334.0);

    // Pre-flash requests, then the main flash.
    const int first_preflash = f;
    while (f < int(r.size()) && status[f] == 2) ++f;
    EXPECT_GT(f, first_preflash);
    ASSERT_LT(f, int(r.size()));
    EXPECT_EQ(status[f], 3u) << "frame " << f;

    // On the sensor: pre-flash frames come before the main-flash frame.
    int preflash_frames = 0, main = -1;
    for (int g = shutter; g < int(r.size()) && main < 0; ++g) {
        if (r[g].applied.flash_status == 2) ++preflash_frames;
        if (r[g].applied.flash_status == 3) main = g;
    }
    EXPECT_GT(preflash_frames, 0);
    ASSERT_GT(main, 0);
    // Metered under the pre-flash, the still takes the flash's light into
    // account: a far shorter exposure than the preview's, and a picture as
    // bright as the preview within half a stop (the held exposure under the
    // flash would be over two stops brighter).
    const sim::frame_record &still = r[main];
    EXPECT_LT(still.applied.exposures[0].total(), held / 3.0);
    const double preview = r[shutter - 1].truth.picture_level;
    ASSERT_GT(preview, 0.0);
    EXPECT_LT(std::fabs(std::log2(still.truth.picture_level / preview)), 0.5)
        << "still " << still.truth.picture_level << ", preview " << preview;
}

INSTANTIATE_TEST_SUITE_P(Seeds, AeFlashStillCapture, testing::Values(1u, 2u, 3u));

// Without the need for it, or with the flash off, a still capture fires no
// flash; the flash off also skips the hold.
TEST(AeFlashStillCapture, BrightLightOrTheFlashOffFireNoFlash) {
    struct still_case {
        const char *preset;
        uint32_t flash_mode;
        bool hold;
    };
    for (const still_case &c :
         {still_case{"daylight_office", 0, true}, still_case{"flash_in_tungsten", 2, false}}) {
        SCOPED_TRACE(testing::Message() << c.preset << ", flash mode " << c.flash_mode);
        const sim::run r = still_capture(c.preset, c.flash_mode, 1);
        ASSERT_TRUE(r.created);
        const std::vector<uint32_t> status = statuses(r);
        int holds = 0;
        for (int f = 0; f < int(r.size()); ++f) {
            EXPECT_TRUE(status[f] == 0 || status[f] == 4) << "frame " << f << ": " << status[f];
            EXPECT_TRUE(r[f].applied.flash_status == 0 || r[f].applied.flash_status == 4);
            holds += status[f] == 4;
        }
        EXPECT_EQ(holds > 0, c.hold);
    }
}

}  // namespace
