// Every buffer of intake is carved when the toolbox is made: once the
// makernote holds the frame's records, a frame costs no allocation.
#include <gtest/gtest.h>

#include "platform/zo_mkn.h"
#include "tests/support/alloc_fail.h"
#include "tests/support/atbx_builder.h"
#include "tests/support/statistics_builder.h"
#include "zo_kvo.h"

namespace {

using zo_test::statistics_builder;

// Every statistic the toolbox takes, uncorrected so that the shading tables
// are resized and applied.
statistics_builder full_frame(uint32_t exposures) {
    statistics_builder s(exposures, 80, 60);
    s.set_uncorrected();
    s.set_shading(17, 13, 10, 1500);
    s.set_af(40, 30, true);
    s.set_histograms(256);
    s.set_weight_grid(16, 12, 3);
    s.set_hdr(80, 60, 20, false);
    s.set_faces(4, 8);
    s.set_depth(16, 12);
    s.with_pa = s.with_awb = s.with_aux = true;
    return s;
}

TEST(ToolboxAllocations, IntakeAllocatesNothingPerFrame) {
    zo_test::toolbox t;
    atbx_state *atbx = t.create(80, 60, 3);
    ASSERT_NE(atbx, nullptr);
    statistics_builder stats = full_frame(3);
    ASSERT_NE(stats.take_into(atbx), nullptr);
    const long allocations = zo_test::count_allocations([&] {
        for (uint64_t id = 2; id < 40; ++id) {
            stats.frame_id = id;
            // Flash and non-flash frames, new frames and merges.
            stats.set_flash(id % 3 == 0 ? 3 : 0);
            stats.shading.updated = uint8_t(id % 2);
            ASSERT_NE(stats.take_into(atbx), nullptr);
            ASSERT_NE(stats.take_into(atbx), nullptr);
        }
    });
    EXPECT_EQ(allocations, 0);
}

TEST(ToolboxAllocations, AStatisticsHandOverAllocatesNothingAfterTheFirst) {
    zo_test::cmc_builder cmc;
    makernote *mkn = zo_mkn_init(0, 1u << 22, 0);
    zo_test::bytes file = zo_test::kvob_container({});
    const binary_data tuning = zo_test::as_blob(file);
    zo_kvo_handle *handle = zo_kvo_init(&tuning, nullptr, nullptr, 80, 60, 3, cmc.data(), mkn);
    ASSERT_NE(handle, nullptr);
    statistics_builder stats = full_frame(3);
    ASSERT_EQ(zo_kvo_statistics_set_v4(handle, &stats.input()), result_ok);
    // The first frame's analyses make room for their debug records.
    for (uint32_t e = 0; e < 3; ++e) zo_kvo_get_histograms_v1(handle, e);
    const long allocations = zo_test::count_allocations([&] {
        for (uint64_t id = 2; id < 20; ++id) {
            stats.frame_id = id;
            ASSERT_EQ(zo_kvo_statistics_set_v4(handle, &stats.input()), result_ok);
            for (uint32_t e = 0; e < 3; ++e) zo_kvo_get_histograms_v1(handle, e);
        }
    });
    EXPECT_EQ(allocations, 0);
    zo_kvo_deinit(handle);
    zo_mkn_uninit(mkn);
}

}  // namespace
