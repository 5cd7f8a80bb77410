// Creation, re-tuning and destruction of discrete scene detection, and the
// library's entry point reaching it.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/alloc_fail.h"
#include "tests/support/dsd_builder.h"
#include "tests/support/fake_modules.h"
#include "tests/support/frame_view_builder.h"
#include "zo_kvo.h"

namespace {

using zo_test::test_registry;

TEST(DsdLifecycle, RegistersTheFramePercentiles) {
    test_registry registry;
    EXPECT_EQ(dsd_register_percentiles(registry.get()), result_ok);
    // 0.5, 0.993, 0.99, 0.5, 0.2, 0.05, 0.95, 0.05, 0.95, 0.5: each once.
    EXPECT_EQ(registry.fractions(), (std::vector<float>{0.05f, 0.2f, 0.5f, 0.95f, 0.99f, 0.993f}));
    EXPECT_EQ(dsd_register_percentiles(nullptr), result_ok);
    EXPECT_EQ(dsd_update_tuning(nullptr), result_ok);
}

TEST(DsdLifecycle, ARefusedRegistrationIsReported) {
    // Room for none, for the first three and for all but the last of the six
    // fractions, in the order they are registered.
    struct room_case {
        int room;
        std::vector<float> kept;
    };
    const room_case cases[] = {
        {0, {}}, {3, {0.5f, 0.99f, 0.993f}}, {5, {0.05f, 0.2f, 0.5f, 0.99f, 0.993f}}};
    for (const room_case &c : cases) {
        test_registry registry;
        registry.reset(c.room);
        EXPECT_EQ(dsd_register_percentiles(registry.get()), result_bad_state) << c.room;
        // The others are still tried: every one there was room for is kept.
        EXPECT_EQ(registry.fractions(), c.kept) << c.room;
        // A state whose percentiles would read as 1 is not made.
        registry.reset(c.room);
        EXPECT_EQ(dsd_create(registry.get(), {80, 60}), nullptr) << c.room;
    }
}

TEST(DsdLifecycle, TheWorkAreaFollowsTheLargestGrid) {
    struct size_case {
        dsd_grid_size largest;
        bool work;
        uint32_t down_cells;
    };
    const size_case cases[] = {{{80, 60}, true, 26 * 20},   {{24, 18}, true, 24 * 18},
                               {{200, 200}, true, 66 * 66}, {{0, 60}, false, 0},
                               {{80, 0}, false, 0},         {{201, 60}, false, 0}};
    for (const size_case &c : cases) {
        test_registry registry;
        dsd_state *dsd = dsd_create(registry.get(), c.largest);
        ASSERT_NE(dsd, nullptr);
        ASSERT_EQ(dsd->work != nullptr, c.work) << c.largest.width << "x" << c.largest.height;
        if (dsd->work) {
            const dsd_work &w = *dsd->work;
            EXPECT_EQ(w.cells, c.largest.width * c.largest.height);
            EXPECT_EQ(w.down_cells, c.down_cells);
            EXPECT_NE(w.share_filter, nullptr);
            for (uint32_t i = 0; i < w.down_cells; ++i) ASSERT_EQ(w.down_weights[i], 1);
            for (const kvo_histogram *h : {w.results.rest_histogram, w.results.grown_histogram})
                EXPECT_EQ(h->bins, 256u);
            EXPECT_EQ(w.results.grown_share, 0);
            EXPECT_EQ(w.segment_frame_id, 0u);
        }
        EXPECT_EQ(dsd->stable_mode, 0);
        EXPECT_EQ(dsd_deinit(dsd), result_ok);
    }
    // Without a toolbox nothing is registered and no work area is made.
    dsd_state *dsd = dsd_init(nullptr);
    ASSERT_NE(dsd, nullptr);
    EXPECT_EQ(dsd->work, nullptr);
    dsd_deinit(dsd);
    EXPECT_EQ(dsd_deinit(nullptr), result_ok);
}

TEST(DsdLifecycle, AFailedAllocationGivesNoStateOrOneWithoutWorkArea) {
    test_registry registry;
    const long needed = zo_test::count_allocations([&] {
        dsd_deinit(dsd_create(registry.get(), {80, 60}));
    });
    ASSERT_GE(needed, 3);
    for (long fail_at = 0; fail_at < needed; ++fail_at) {
        dsd_state *dsd;
        {
            zo_test::alloc_failure failure(fail_at);
            dsd = dsd_create(registry.get(), {80, 60});
        }
        // The state first, then the work area (without which the image
        // detectors stay silent), then its filter.
        if (fail_at == 1) {
            ASSERT_NE(dsd, nullptr);
            EXPECT_EQ(dsd->work, nullptr);
        } else {
            EXPECT_EQ(dsd, nullptr) << fail_at;
        }
        dsd_deinit(dsd);
    }
}

TEST(DsdLifecycle, RunWithoutAStateDecidesNothing) {
    const af_results af = zo_test::af_at_distance(100);
    EXPECT_EQ(dsd_run(nullptr, nullptr, &af, 0xffd), dsd_mode_none);
}

// The instance creates the module and its entry point reports what the
// module decides: here over a hand-built frame, since the toolbox hands out
// none yet.
zo_test::dsd_test_frame g_frame;

const dsd_module_ops k_over_test_frame{
    .init = dsd_init,
    .update_tuning = dsd_update_tuning,
    .deinit = dsd_deinit,
    .run = [](dsd_state *dsd, atbx_frame *, const af_results *af,
              uint32_t mask) { return dsd_run_frame(*dsd, g_frame.view(), af, mask); },
};

TEST(DsdLifecycle, TheEntryPointReportsTheDecidedMode) {
    g_frame = {};
    g_frame.low_light = true;
    zo_test::replace_module dsd(&zo::module_set::dsd, k_over_test_frame);
    zo_kvo_handle *handle = zo_kvo_init(nullptr, nullptr, nullptr, 80, 60, 1, nullptr, nullptr);
    ASSERT_NE(handle, nullptr);
    const dsd_run_input in{nullptr, dsd_mode_low_light | dsd_mode_motion};
    dsd_results out = -1;
    for (int call = 1; call <= 7; ++call) {
        ASSERT_EQ(zo_kvo_dsd_run(handle, &in, &out), result_ok);
        EXPECT_EQ(out, dsd_mode_none) << call;
    }
    ASSERT_EQ(zo_kvo_dsd_run(handle, &in, &out), result_ok);
    EXPECT_EQ(out, dsd_mode_low_light);
    // Re-tuning keeps the decisions.
    const binary_data empty{nullptr, 0};
    ASSERT_EQ(zo_kvo_set_tuning(handle, &empty), result_ok);
    g_frame.low_light = false;
    ASSERT_EQ(zo_kvo_dsd_run(handle, &in, &out), result_ok);
    EXPECT_EQ(out, dsd_mode_low_light);
    zo_kvo_deinit(handle);
}

TEST(DsdLifecycle, TheLibraryRunsTheModule) {
    zo_kvo_handle *handle = zo_kvo_init(nullptr, nullptr, nullptr, 80, 60, 1, nullptr, nullptr);
    ASSERT_NE(handle, nullptr);
    const af_results af = zo_test::af_at_distance(100);
    const dsd_run_input in{&af, 0xffd};
    dsd_results out = -1;
    for (int call = 1; call <= 8; ++call) {
        ASSERT_EQ(zo_kvo_dsd_run(handle, &in, &out), result_ok);
        EXPECT_EQ(out, dsd_mode_none);
    }
    zo_kvo_deinit(handle);
}

}  // namespace
