// The library's tone entry point runs GBCE and hands out its tables.
#include <gtest/gtest.h>

#include "zo_kvo.h"

namespace {

TEST(GbceEntry, TheToneEntryReturnsTheTables) {
    zo_kvo_handle *handle = zo_kvo_init(nullptr, nullptr, nullptr, 32, 24, 1, nullptr, nullptr);
    ASSERT_NE(handle, nullptr);
    tone_results *out = nullptr;
    const tone_run_input stretch{-1, -1, 0.0f, 0};
    ASSERT_EQ(zo_kvo_gbce_run(handle, &stretch, &out), result_ok);
    ASSERT_NE(out, nullptr);
    ASSERT_NE(out->gamma_lut_r, nullptr);
    // These compare pointers: the three channels share one table, so the checks on red below hold
    // for green and blue too.
    EXPECT_EQ(out->gamma_lut_g, out->gamma_lut_r);
    EXPECT_EQ(out->gamma_lut_b, out->gamma_lut_r);
    EXPECT_EQ(out->gamma_lut_size, 2048u);
    EXPECT_EQ(out->tone_map_lut, nullptr);
    EXPECT_EQ(out->gamma_lut_r[0], 0.0f);
    EXPECT_EQ(out->gamma_lut_r[2047], 1.0f);
    // With the ends fixed at 0 and 1, a table that never falls also stays within that range.
    for (uint32_t i = 1; i < out->gamma_lut_size; ++i)
        ASSERT_GE(out->gamma_lut_r[i], out->gamma_lut_r[i - 1]) << i;

    // Runs again on the same handle, so the tone map has to appear after a run that left it null.
    const tone_run_input dynamic{2, 2, 0.0f, 0};
    ASSERT_EQ(zo_kvo_gbce_run(handle, &dynamic, &out), result_ok);
    ASSERT_NE(out->tone_map_lut, nullptr);
    EXPECT_EQ(out->tone_map_lut_size, 2048u);
    zo_kvo_deinit(handle);
}

}  // namespace
