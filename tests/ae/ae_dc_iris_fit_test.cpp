// The DC iris's line fit on a controller's frames: the inverse of its fixed
// normal matrix is formed once, so that later frames take nothing from the
// heap, and a frame whose factorisation could not get its scratch memory
// skips the prediction without keeping later frames from forming it.
#include <gtest/gtest.h>

#include "ae/ae_dc_iris.h"
#include "analysis/atbx_module.h"
#include "tests/support/alloc_fail.h"
#include "toolkit/arena.h"

namespace {

struct controller {
    alloc_arena *arena = zo_alloc_init(zo::dc_iris_arena_share());
    dc_iris_state *st = dc_iris_init(arena, 8, nullptr);
    aperture_result ap{0.0f, 0, 250};
    atbx_frame frame{};

    ~controller() {
        dc_iris_deinit(st);
        zo_alloc_deinit(arena);
    }
    // Frames a little darker than the target: the position stays put, so
    // the history test passes once the rings hold it.
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            frame.timestamp += 33333;
            ASSERT_EQ(calculate_dc_aperture(st, &frame, 0, &ap, 100.0f, 90.0f), result_ok);
        }
    }
    bool fit_formed() const {
        const float(&inv)[2][2] = st->fit[1];
        return inv[0][0] != 0.0f || inv[0][1] != 0.0f || inv[1][0] != 0.0f || inv[1][1] != 0.0f;
    }
};

TEST(AeDcIrisFit, TheInverseIsFormedOnceAndAfterAFailureOnALaterFrame) {
    controller c;
    ASSERT_NE(c.st, nullptr);
    {
        zo_test::alloc_failure fail(0, /*sticky*/ true);
        c.frames(8);
        EXPECT_GT(fail.attempts(), 0);  // the fit asked for its scratch
    }
    EXPECT_FALSE(c.fit_formed());
    EXPECT_EQ(zo_test::count_allocations([&] { c.frames(1); }), 1);
    EXPECT_TRUE(c.fit_formed());
    EXPECT_EQ(zo_test::count_allocations([&] { c.frames(50); }), 0);
}

}  // namespace
