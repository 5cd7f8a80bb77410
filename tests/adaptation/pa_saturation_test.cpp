/*
 * Looks up a saturation factor by light level in a table, and checks the separate weight that a
 * published tone value gives. The lookup returns a result code and writes the factor through a
 * pointer, so the tests preset the factor and check both: a refused table has to leave the preset
 * as it was.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "adaptation/pa_module.h"
#include "adaptation/pa_state.h"

namespace {

TEST(ModifySaturation, InterpolatesTheTableInLuxInAnyOrder) {
    // The table out of order: the neighbours are found by lux level.
    const std::vector<zo::saturation_entry> entries = {{1000, 1.2f}, {10, 0.5f}, {100, 1.0f}};
    const zo::saturation_table table{1, uint32_t(entries.size()), entries.data()};
    struct lux_case {
        float lux, factor;
    };
    // 55 lux lies halfway from 10 to 100, giving 0.5 + 0.5 x 0.5 = 0.75; 5 and 2000 lie outside
    // the table and take the nearest end's factor.
    for (const lux_case c :
         {lux_case{5, 0.5f}, {10, 0.5f}, {55, 0.75f}, {100, 1.0f}, {550, 1.1f}, {2000, 1.2f}}) {
        float factor = -1.0f;
        EXPECT_EQ(modify_saturation(&table, &factor, c.lux), result_ok);
        EXPECT_NEAR(factor, c.factor, 1e-6f) << c.lux;
    }
}

TEST(ModifySaturation, ReportsAMissingOrEmptyTableAndIgnoresADisabledOne) {
    const zo::saturation_entry entry = {10, 0.5f};
    const zo::saturation_table disabled{0, 1, &entry}, empty{1, 0, nullptr};
    float factor = 0.3f;
    EXPECT_EQ(modify_saturation(nullptr, &factor, 50), result_unsupported);
    EXPECT_EQ(factor, 0.3f);
    EXPECT_EQ(modify_saturation(&empty, &factor, 50), result_bad_argument);
    EXPECT_EQ(factor, 0.3f);
    // The entry alone would give 0.5 at 50 lux; a table whose first field is 0 gives the neutral
    // 1.0 instead.
    EXPECT_EQ(modify_saturation(&disabled, &factor, 50), result_ok);
    EXPECT_EQ(factor, 1.0f);

    // Entries no level compares with leave the factor.
    const zo::saturation_entry nan_entry = {std::numeric_limits<float>::quiet_NaN(), 2.0f};
    const zo::saturation_table nan_table{1, 1, &nan_entry};
    EXPECT_EQ(modify_saturation(&nan_table, &factor, 50), result_ok);
    EXPECT_EQ(factor, 1.0f);
}

TEST(ToneSaturation, LowersTheFactorByAtMostAQuarter) {
    struct tone_case {
        float published, weight;
    };
    // The weight is 0.75 up to 0.15 and 1 from 1.0 on, linear between: 0.575 is the midpoint,
    // hence 0.875.
    for (const tone_case c :
         {tone_case{0.0f, 0.75f}, {0.15f, 0.75f}, {0.575f, 0.875f}, {1.0f, 1.0f}, {1.4f, 1.0f}})
        EXPECT_NEAR(zo::pa_tone_saturation_weight(c.published), c.weight, 1e-6f) << c.published;
}

}  // namespace
