// The legacy colour record's black levels follow the sensor's colour pattern.
#include "core/frame/legacy_black_levels.h"

#include <gtest/gtest.h>

#include "platform/zo_cmc.h"

namespace {

// Calls legacy_black_levels once per colour pattern and compares the four levels, returned in the
// order Gr, R, B, Gb. Each case sets color_order on a local sensor record, which is attached to
// the cmc data only if with_sensor is true; the last check passes no data at all.
struct black_case {
    const char *name;
    bool with_sensor;
    uint16_t color_order;
    std::array<float, 4> expected;  // Gr, R, B, Gb
};

TEST(LegacyBlackLevels, TakeEachColourFromItsSite) {
    pa_results_v1 results{};
    // Each level is 100 plus its index, so the result shows where it was read: code 1 expects Gr
    // from index 1 and R from index 0.
    for (int k = 0; k < 16; ++k) results.black_level[k] = 100.0f + static_cast<float>(k);
    const black_case cases[] = {
        {"no sensor record: raster order", false, 0, {100, 101, 104, 105}},
        {"Gr R / B Gb", true, 0, {100, 101, 104, 105}},
        {"R Gr / Gb B", true, 1, {101, 100, 105, 104}},
        {"B Gb / Gr R", true, 2, {104, 105, 100, 101}},
        {"Gb B / R Gr", true, 3, {105, 104, 101, 100}},
        {"two sites per colour", true, 128, {100, 102, 104, 106}},
        {"unsupported code: raster order", true, 12, {100, 101, 104, 105}},
    };
    for (const black_case &c : cases) {
        SCOPED_TRACE(c.name);
        cmc_sensor sensor{};
        sensor.color_order = c.color_order;
        cmc_data cmc{};
        if (c.with_sensor) cmc.sensor = &sensor;
        EXPECT_EQ(zo::legacy_black_levels(results, &cmc), c.expected);
    }
    EXPECT_EQ(zo::legacy_black_levels(results, nullptr),
              (std::array<float, 4>{100, 101, 104, 105}));
}

}  // namespace
