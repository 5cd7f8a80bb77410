// The flash decision: modes, the threshold against the latest total target,
// the backlight test, the pre-flash sequence and its limit, the pending
// window and the sequence reset.
#include <gtest/gtest.h>

#include "ae/ae_flash.h"
#include "ae/ae_state.h"
#include "analysis/atbx_module.h"
#include "tests/support/ae_metering_builder.h"
#include "tests/support/ae_state_builder.h"
#include "tests/support/statistics_builder.h"
#include "toolkit/arena.h"

namespace {

using zo_test::ae_instance;

// Feeds built frames to ae_calculate_flash_status and compares its answer, and the counters it
// leaves in the AE state, with the expected ones. A test takes a frame with next(), may set what
// the decision reads from the state, such as the latest total or the convergence distance, and
// then calls decide(). That order matters, because decide() stores the time of the current frame
// and the following call judges its own frame against it. Tests that pass no frame or need their
// own histogram call the function directly.
struct flash_fixture {
    ae_instance ae;
    zo_test::statistics_builder stats{1, 32, 24};
    atbx_frame *frame = nullptr;

    flash_fixture() { preflash_frames(2); }
    void preflash_frames(uint16_t n) {
        ae.block()->main->max_preflash_frames = n;
        EXPECT_EQ(ae.retune(), result_ok);
    }
    // The next frame; flash entry status `status` (-1: no flash entry).
    void next(int32_t status, bool new_timestamp = true) {
        stats.frame_id += 1;
        // A frame taken without a new timestamp still gets a new id, yet it counts as a repeat:
        // the pre-flash count goes by the time.
        if (new_timestamp) stats.timestamp += 33333;
        if (status >= 0) stats.set_flash(uint32_t(status));
        frame = stats.take_into(ae.tools().get());
        // A failed assertion leaves only next(), so the calling test goes on with a null frame.
        ASSERT_NE(frame, nullptr);
        // Clearing the count on the taken frame removes the entry even if an earlier call gave the
        // builder a flash status.
        if (status < 0) frame->flash_count = 0;
    }
    // Call it before decide(), which reads this slot as the latest total. Against the default
    // threshold 100001 asks for the flash and 100000 does not.
    void latest_total(uint32_t total) {
        zo::ae_debug_history &h = ae.get()->metering.history;
        h.total_target[zo::ae_history_previous_slot(h)] = total;
    }
    ae_flash_status decide(uint32_t mode, bool timed, uint32_t threshold = 100000) {
        const ae_flash_status st =
            ae_calculate_flash_status(frame, ae.get(), threshold, timed, mode);
        // Without this store a repeated frame would look new and be counted as another pre-flash.
        ae.get()->last_timestamp = frame ? frame->timestamp : 0;
        return st;
    }
};

TEST(AeFlash, ModesAndTheThresholdDecide) {
    struct Case {
        const char *name;
        uint32_t mode;
        // Where a flash is wanted, true gives the continuous light and false the pre-flash or main
        // flash of a capture.
        bool timed;
        int32_t entry;
        // Matters in automatic mode: a total of 200000 with the mode off still gives no flash, and
        // a running pre-flash goes on to the main flash at a total of 0.
        uint32_t latest;
        ae_flash_status expected;
    } cases[] = {
        {"on, continuous", 1, true, 0, 0, ae_flash_continuous},
        {"on, capture without a flash entry", 1, false, -1, 0, ae_flash_main},
        {"on, capture after a frame without flash", 1, false, 0, 0, ae_flash_pre},
        {"auto, threshold equal to the latest total", 0, false, 0, 100000, ae_flash_none},
        {"auto, latest total above the threshold", 0, false, 0, 100001, ae_flash_pre},
        {"auto, continuous and dark", 0, true, 0, 200000, ae_flash_continuous},
        {"auto, a pre-flash running", 0, false, 2, 0, ae_flash_main},
        {"off", 2, false, 0, 200000, ae_flash_none},
        {"main flash entry", 1, false, 3, 0, ae_flash_main},
        {"hold entry", 1, false, 4, 0, ae_flash_pre},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        flash_fixture f;
        f.next(c.entry);
        f.latest_total(c.latest);
        EXPECT_EQ(f.decide(c.mode, c.timed), c.expected);
    }
}

TEST(AeFlash, ThePreFlashSequenceEndsWithTheMainFlash) {
    flash_fixture f;
    f.preflash_frames(3);
    f.ae.get()->storage.exposures[0].distance = 1.0f;  // far from converged
    f.next(0);
    EXPECT_EQ(f.decide(1, false), ae_flash_pre);
    // The count goes 1, 2, 2, 3 over the four calls that answer pre-flash, the second 2 being the
    // repeated frame; the fifth call finds 3 and ends the sequence.
    EXPECT_EQ(f.ae.get()->preflash_count, 1);
    f.next(2);
    EXPECT_EQ(f.decide(1, false), ae_flash_pre);
    // A repeated frame does not count again.
    f.next(2, /*new_timestamp*/ false);
    EXPECT_EQ(f.decide(1, false), ae_flash_pre);
    EXPECT_EQ(f.ae.get()->preflash_count, 2);
    f.next(2);
    EXPECT_EQ(f.decide(1, false), ae_flash_pre);
    EXPECT_EQ(f.ae.get()->preflash_count, 3);
    // At the limit of three the main flash follows, converged or not.
    f.next(2);
    EXPECT_EQ(f.decide(1, false), ae_flash_main);
    // Converged under the pre-flash: the main flash at once.
    flash_fixture g;
    g.ae.get()->storage.exposures[0].distance = 0.05f;
    g.next(2);
    EXPECT_EQ(g.decide(1, false), ae_flash_main);
}

TEST(AeFlash, AnOffModeWithAConvergenceTimeResetsTheSequence) {
    flash_fixture f;
    ae_state &s = *f.ae.get();
    // All three start away from zero, so the zeros checked below can only come from the reset.
    s.preflash_count = 3;
    s.flash_hold_time = 5000;
    s.capture_frames = 4;
    f.next(0);
    EXPECT_EQ(f.decide(2, true), ae_flash_none);
    EXPECT_EQ(s.preflash_count, 0);
    EXPECT_EQ(s.flash_hold_time, 0u);
    EXPECT_EQ(s.capture_frames, 0u);
}

TEST(AeFlash, APendingRequestLastsFiveCalls) {
    flash_fixture f;
    f.ae.get()->flash_pending = 1;
    f.next(0);
    // One frame serves all six calls, which shows that the window counts calls and not new
    // timestamps.
    for (int k = 0; k < 5; ++k) EXPECT_EQ(f.decide(0, true), ae_flash_continuous) << k;
    EXPECT_EQ(f.decide(0, true), ae_flash_none);
    EXPECT_EQ(f.ae.get()->flash_pending, 0);
}

TEST(AeFlash, WithoutAFrameNoPreFlashIsCounted) {
    flash_fixture f;
    f.frame = nullptr;
    // A missing frame acts like one without a flash entry, so mode 1 goes straight to the main
    // flash; with the state missing too the answer is no flash.
    EXPECT_EQ(ae_calculate_flash_status(nullptr, f.ae.get(), 100000, 0, 1), ae_flash_main);
    EXPECT_EQ(f.ae.get()->preflash_count, 0);
    EXPECT_EQ(ae_calculate_flash_status(nullptr, nullptr, 100000, 0, 1), ae_flash_none);
}

TEST(AeFlash, ABacklitHistogramWantsTheFlashWithItsFeatureBit) {
    struct Case {
        const char *name;
        // Half of the pixels lie in this bin and half in bin 200, so P10 is this bin and P90 is
        // 200: 200 / 5 = 40 and 200 / 100 = 2.
        uint32_t dark_bin;
        uint32_t feature_mask;
        ae_flash_status expected;
    } cases[] = {
        {"P90 / P10 = 40", 5, 1u << 4, ae_flash_pre},
        {"P90 / P10 = 40 without the bit", 5, 0, ae_flash_none},
        {"P90 / P10 = 2", 100, 1u << 4, ae_flash_none},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        zo_test::ae_frames frames;
        alloc_arena *arena = zo_alloc_init(get_ae_memory_size());
        ae_state *ae =
            ae_init(arena, &frames.tuning(), nullptr, nullptr, frames.atbx(), nullptr, nullptr);
        ASSERT_NE(ae, nullptr);
        ae->feature_mask = c.feature_mask;
        frames.set_luma(0, {{c.dark_bin, 50}, {200, 50}});
        frames.stats().set_flash(0);
        atbx_frame *f = frames.next();
        EXPECT_EQ(ae_calculate_flash_status(f, ae, 100000, 0, 0), c.expected);
        // The state lives in the arena, so it is shut down before the arena is released.
        ae_deinit(ae);
        zo_alloc_deinit(arena);
    }
}

}  // namespace
