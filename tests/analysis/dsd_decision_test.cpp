// The decision ring and the motion detector: a mode is reported from the
// eighth call in a row that decides it, and holds until eight calls in a row
// decide something else.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/dsd_builder.h"

namespace {

using zo_test::dsd_run_times;
using zo_test::dsd_test_frame;
using zo_test::dsd_test_state;

// Drives the path from a frame to the reported mode at three depths: dsd_run_frame for the whole
// run, dsd_decide for the ring alone, and dsd_detect_motion for one detector. The ring turns
// single decisions into a stable mode, and the motion detector reads that stable mode back to
// choose its threshold. It also keeps a call counter and the last fetched level in the state, so
// the order and number of calls matter in each test.
TEST(DsdDecision, EightLowLightFramesReportLowLightOnTheEighthCall) {
    dsd_test_state dsd;
    dsd_test_frame dark;
    dark.low_light = true;
    for (int call = 1; call <= 7; ++call)
        EXPECT_EQ(dsd_run_frame(*dsd, dark.view(), nullptr, dsd_mode_low_light), dsd_mode_none)
            << call;
    EXPECT_EQ(dsd_run_frame(*dsd, dark.view(), nullptr, dsd_mode_low_light), dsd_mode_low_light);

    dsd_test_frame bright;
    bright.low_light = false;
    for (int call = 1; call <= 7; ++call)
        EXPECT_EQ(dsd_run_frame(*dsd, bright.view(), nullptr, dsd_mode_low_light),
                  dsd_mode_low_light)
            << call;
    // One dark frame among them starts the count again.
    EXPECT_EQ(dsd_run_frame(*dsd, dark.view(), nullptr, dsd_mode_low_light), dsd_mode_low_light);
    // Fourteen of the last fifteen frames are bright by now, but the dark one split them into two
    // runs of seven, so low light still holds.
    EXPECT_EQ(dsd_run_times(*dsd, bright, nullptr, dsd_mode_low_light, 7), dsd_mode_low_light);
    EXPECT_EQ(dsd_run_frame(*dsd, bright.view(), nullptr, dsd_mode_low_light), dsd_mode_none);
}

TEST(DsdDecision, TheRingHoldsTheLastEightDecisions) {
    struct step {
        int32_t decision;
        int32_t reported;
    };
    dsd_test_state dsd;
    // Counting from 0, step 7 completes eight 0x8 decisions. The 0x8 at step 9 breaks the first
    // 0x10, so the new run covers steps 10 to 17 and is reported only at 17. The final 0 does not
    // disturb it.
    const std::vector<step> steps = {
        {0x8, 0},    {0x8, 0},    {0x8, 0},    {0x8, 0},     {0x8, 0},    {0x8, 0},    {0x8, 0},
        {0x8, 0x8},  {0x10, 0x8}, {0x8, 0x8},  {0x10, 0x8},  {0x10, 0x8}, {0x10, 0x8}, {0x10, 0x8},
        {0x10, 0x8}, {0x10, 0x8}, {0x10, 0x8}, {0x10, 0x10}, {0, 0x10}};
    for (size_t k = 0; k < steps.size(); ++k)
        EXPECT_EQ(dsd_decide(*dsd, steps[k].decision), steps[k].reported) << k;
}

TEST(DsdDecision, NothingEnabledDecidesNone) {
    dsd_test_state dsd;
    dsd_test_frame dark;
    dark.low_light = true;
    // The level is far above the motion threshold, so only the mask keeps the result at none.
    dark.contrast_motion = 100;
    EXPECT_EQ(dsd_run_times(*dsd, dark, nullptr, 0, 8), dsd_mode_none);
    EXPECT_EQ(dsd_run_times(*dsd, dark, nullptr, 0x2, 8), dsd_mode_none);
}

TEST(DsdMotion, TheLevelIsFetchedOnEverySecondCall) {
    dsd_test_state dsd;
    dsd_test_frame moving;
    moving.contrast_motion = 30;
    // The first call uses the stored level of 0: the frame's is not fetched.
    EXPECT_EQ(dsd_detect_motion(*dsd, moving.facts(), nullptr), dsd_mode_none);
    EXPECT_EQ(dsd->contrast_motion, 0);
    EXPECT_EQ(dsd_detect_motion(*dsd, moving.facts(), nullptr), dsd_mode_motion);
    EXPECT_EQ(dsd->contrast_motion, 30);
    moving.contrast_motion = 0;
    // Kept from the last fetch until the next one.
    EXPECT_EQ(dsd_detect_motion(*dsd, moving.facts(), nullptr), dsd_mode_motion);
    EXPECT_EQ(dsd->contrast_motion, 30);
    EXPECT_EQ(dsd_detect_motion(*dsd, moving.facts(), nullptr), dsd_mode_none);
    EXPECT_EQ(dsd->contrast_motion, 0);
    EXPECT_EQ(dsd->call_counter, 4u);
}

TEST(DsdMotion, AReportedMotionHoldsAtALowerLevel) {
    struct motion_case {
        uint8_t level;
        bool motion_reported;
        int32_t decided;
    };
    // Without a reported motion the level must exceed 25: 25 fails and 26 passes. Once motion is
    // reported, 18 is enough and 17 is not, which stops a level near the limit from flickering.
    const motion_case cases[] = {
        {20, false, dsd_mode_none},  {20, true, dsd_mode_motion}, {17, true, dsd_mode_none},
        {18, true, dsd_mode_motion}, {25, false, dsd_mode_none},  {26, false, dsd_mode_motion},
    };
    for (const motion_case &c : cases) {
        dsd_test_state dsd;
        dsd->stable_mode = c.motion_reported ? dsd_mode_motion : dsd_mode_none;
        // An odd counter makes this the fetching call; at 0 the stored level would be used and the
        // frame's level ignored.
        dsd->call_counter = 1;
        dsd_test_frame frame;
        frame.contrast_motion = c.level;
        EXPECT_EQ(dsd_detect_motion(*dsd, frame.facts(), nullptr), c.decided)
            << int(c.level) << " " << c.motion_reported;
    }
}

TEST(DsdMotion, AnAbsentLevelKeepsTheStoredOne) {
    dsd_test_state dsd;
    dsd->contrast_motion = 40;
    dsd->call_counter = 1;
    dsd_test_frame frame;  // no contrast motion
    // A fetching call that finds no level decides none, despite the stored 40. The next call does
    // not fetch, so it uses that 40 again and decides motion.
    EXPECT_EQ(dsd_detect_motion(*dsd, frame.facts(), nullptr), dsd_mode_none);
    EXPECT_EQ(dsd->contrast_motion, 40);
    EXPECT_EQ(dsd_detect_motion(*dsd, frame.facts(), nullptr), dsd_mode_motion);
}

TEST(DsdMotion, ReachesTheMotionDetectorWithoutAFrame) {
    dsd_test_state dsd;
    const zo::frame_view none;
    for (int k = 0; k < 8; ++k) EXPECT_EQ(dsd_run_frame(*dsd, none, nullptr, 0xffd), 0);
    // The result is 0 in any case, so the counter is what shows that the motion detector ran on
    // all eight calls.
    EXPECT_EQ(dsd->call_counter, 8u);
}

}  // namespace
