// The face hold of a multi-exposure run: kept while the held faces are out
// of sight and nothing moved on, ended by a changed scene, a pre-flash or
// manual exposure input, and without a hold by the detector's exit delay;
// and the scene-change byte it reads, which multi-exposure runs now set.
#include <gtest/gtest.h>

#include <cstdint>

#include "ae/ae_hdr_face_hold.h"
#include "analysis/ae_exchange.h"
#include "analysis/atbx_frame.h"
#include "analysis/atbx_module.h"
#include "tests/support/ae_state_builder.h"
#include "tests/support/exchange_records.h"
#include "tests/support/statistics_builder.h"

namespace {

constexpr uint64_t now_us = 10000000;

struct Case {
    const char *what;
    uint8_t face_hold;
    uint32_t faces;
    uint8_t scene_changed;
    uint8_t preflash;
    uint8_t lux_changed;
    bool manual_gains;
    double since_face;  // in face exit delays
    bool ends;
    uint8_t frame_hold;  // the frame's face-hold byte afterwards
    uint8_t lux_changed_after;
};

TEST(AeHdrFaceHold, HeldWhileNothingMovesOnAndEndedOtherwise) {
    const Case cases[] = {
        {"held face out of sight", 1, 0, 0, 0, 0, false, 0.5, false, 1, 0},
        {"the face is back", 1, 1, 0, 0, 0, false, 0.5, false, 0, 0},
        {"the scene changed", 1, 0, 1, 0, 0, false, 0.5, true, 0, 1},
        {"a pre-flash", 1, 0, 0, 1, 0, false, 0.5, true, 0, 1},
        {"lux changed before", 1, 0, 0, 0, 1, false, 0.5, true, 0, 1},
        {"manual gains", 1, 0, 0, 0, 0, true, 0.5, true, 0, 0},
        {"no hold, within the delay", 0, 0, 0, 0, 0, false, 0.5, false, 0, 0},
        {"no hold, past the delay", 0, 0, 0, 0, 0, false, 2.0, true, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        zo_test::ae_instance ae;
        ASSERT_NE(ae.get(), nullptr);
        zo_test::statistics_builder stats(1, 32, 24);
        stats.timestamp = now_us;
        if (c.faces) stats.set_faces(c.faces, 0);
        if (c.preflash) {
            stats.flash[0].status = 2;
            stats.flash_count = 1;
        }
        atbx_frame *frame = stats.take_into(ae.tools().get());
        ASSERT_NE(frame, nullptr);
        zo_test::set_exchange(frame, &ae_frame_exchange::lux_scene_changed, c.scene_changed);
        ae_state &s = *ae.get();
        s.face_hold = c.face_hold;
        const double delay = double(s.config.face_exit_delay_us);
        s.face_timestamp[0] = now_us - uint64_t(c.since_face * delay);
        s.preflash_count = 1;
        s.lux_changed = c.lux_changed;
        const float gains[2] = {1.0f, 1.0f};
        zo::ae_run_inputs in;
        in.n = 2;
        if (c.manual_gains) in.manual_gains = gains;
        zo::ae_run_context run{s, in};
        run.frame = zo::frame_view(frame);
        EXPECT_EQ(zo::ae_hdr_face_hold(run), c.ends);
        EXPECT_EQ(zo::frame_view(frame).from_ae().face_hold, c.frame_hold);
        EXPECT_EQ(s.lux_changed, c.lux_changed_after);
    }
}

TEST(AeHdrFaceHold, NoFrameNoHoldToJudge) {
    zo_test::ae_instance ae;
    ASSERT_NE(ae.get(), nullptr);
    ae.get()->face_hold = 1;
    zo::ae_run_inputs in;
    zo::ae_run_context run{*ae.get(), in};
    EXPECT_FALSE(zo::ae_hdr_face_hold(run));
}

// A multi-exposure run tests the scene for a change before it meters, as a
// single-exposure run does: a dim room that turns to a white wall is marked
// changed, the same room once more is not.
TEST(AeHdrSceneChange, AMultiExposureRunMarksAChangedScene) {
    zo_test::ae_instance ae;
    ASSERT_NE(ae.get(), nullptr);
    zo_test::statistics_builder stats(1, 32, 24);
    const auto run_on = [&](uint8_t level) {
        for (rgbs_cell &c : stats.cells[0]) c = {level, level, level, level, 0};
        stats.frame_id += 1;
        stats.timestamp += 33333;
        zo_test::ae_run_args a;
        a.frame = stats.take_into(ae.tools().get());
        a.n = 2;
        EXPECT_EQ(ae.run(a), result_ok);
        return a.frame ? zo::frame_view(a.frame).from_ae().lux_scene_changed : uint8_t(0xff);
    };
    run_on(12);
    EXPECT_EQ(run_on(12), 0);
    EXPECT_EQ(run_on(255), 1);
}

}  // namespace
