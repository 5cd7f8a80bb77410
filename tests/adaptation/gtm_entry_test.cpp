// The library creates GTM when the tuning asks for it, and its tone entry
// point hands out GTM's table.
#include <gtest/gtest.h>

#include "sim/tuning_writer.h"
#include "zo_kvo.h"

namespace {

using namespace zo_test;

zo_kvo_handle *instance_with(bytes &file) {
    const binary_data blob = as_blob(file);
    return zo_kvo_init(&blob, nullptr, nullptr, 32, 24, 2, nullptr, nullptr);
}

TEST(GtmEntry, TheToneEntryReturnsGtmsTable) {
    bytes file = kvob_container({gtm_record(104, 512, 128, 0x54)});
    zo_kvo_handle *h = instance_with(file);
    ASSERT_NE(h, nullptr);
    tone_results *out = nullptr;
    const tone_run_input input{-1, -1, 0.0f, 0};
    // Without statistics there is no frame: the table leaves every level as
    // it is.
    ASSERT_EQ(zo_kvo_gbce_run(h, &input, &out), result_ok);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->gamma_lut_r, nullptr);
    EXPECT_EQ(out->gamma_lut_size, 0u);
    ASSERT_EQ(out->tone_map_lut_size, 2048u);
    for (uint32_t i = 0; i < 2048; ++i) ASSERT_EQ(out->tone_map_lut[i], 1.0f) << i;
    // A GBCE level of 0 hands out the last results without a run.
    tone_results *again = nullptr;
    const tone_run_input off{0, -1, 0.0f, 0};
    ASSERT_EQ(zo_kvo_gbce_run(h, &off, &again), result_ok);
    EXPECT_EQ(again, out);
    zo_kvo_deinit(h);
}

TEST(GtmEntry, TheToneModuleIsChosenOnceAtCreation) {
    struct Case {
        const char *name;
        uint16_t first_flags, second_flags;
        bool gtm;
    };
    const Case cases[] = {
        {"bit 0x40 set", 0x54, 0x14, true},
        {"bit 0x40 clear", 0x14, 0x54, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bytes first = kvob_container({gtm_record(104, 512, 128, c.first_flags)});
        bytes second = kvob_container({gtm_record(104, 512, 128, c.second_flags)});
        zo_kvo_handle *h = instance_with(first);
        ASSERT_NE(h, nullptr);
        for (int tuning = 0; tuning < 2; ++tuning) {
            tone_results *out = nullptr;
            const tone_run_input input{-1, -1, 0.0f, 0};
            ASSERT_EQ(zo_kvo_gbce_run(h, &input, &out), result_ok);
            // GBCE always has a gamma table, GTM never.
            EXPECT_EQ(out->gamma_lut_r == nullptr, c.gtm) << tuning;
            const binary_data blob = as_blob(second);
            ASSERT_EQ(zo_kvo_set_tuning(h, &blob), result_ok);
        }
        zo_kvo_deinit(h);
    }
}

}  // namespace
