// The registry and the sensor rings through the toolbox: what a module
// registers at creation is what a frame of that toolbox reads back, a re-tuning
// clears it, and events handed to the toolbox are what AF reads.
#include <gtest/gtest.h>

#include "analysis/atbx_module.h"
#include "tests/support/atbx_builder.h"
#include "tests/support/statistics_builder.h"

namespace {

TEST(ToolboxRegistry, FractionsRegisteredOnTheToolboxAreReadThroughItsFrames) {
    zo_test::toolbox t;
    atbx_state *atbx = t.create(80, 60, 1);
    ASSERT_NE(atbx, nullptr);
    ASSERT_EQ(atbx_register_precentile(atbx, 0, 0.9f), result_ok);
    ASSERT_EQ(atbx_register_precentile(atbx, 0, 0.1f), result_ok);
    zo_test::statistics_builder stats(1, 8, 6);
    atbx_frame *frame = stats.take_into(atbx);
    ASSERT_NE(frame, nullptr);
    const float values[20] = {12.5f, 200.7f};
    EXPECT_EQ(atbx_get_percentile_f(frame, 0, values, 0.1f), 12.5f);
    EXPECT_EQ(atbx_get_percentile(frame, 0, values, 0.9f), 200);
    EXPECT_EQ(atbx_get_percentile_f(frame, 1, values, 0.1f), 1.0f);
    EXPECT_EQ(atbx_register_precentile(nullptr, 0, 0.5f), result_bad_argument);

    ASSERT_EQ(t.retune({}), result_ok);
    EXPECT_EQ(atbx_get_percentile_f(frame, 0, values, 0.1f), 1.0f);
}

TEST(ToolboxRegistry, EventsHandedToTheToolboxAreReadNewestFirstThroughAFrame) {
    zo_test::toolbox t;
    atbx_state *atbx = t.create(80, 60, 1);
    ASSERT_NE(atbx, nullptr);
    zo_test::statistics_builder stats(1, 8, 6);
    atbx_frame *frame = stats.take_into(atbx);
    ASSERT_NE(frame, nullptr);
    sensor_event_axes out[2]{};
    EXPECT_EQ(atbx_get_sensor_events_accelerometer(frame, 0, 0, 1, out), 0u);

    sensor_event_axes samples[3]{};
    for (uint32_t i = 0; i < 3; ++i) samples[i].timestamp = 1000 * (i + 1);
    sensor_events events{};
    events.accelerometer = samples;
    events.num_accelerometer = 3;
    ASSERT_EQ(atbx_set_sensor_events(atbx, &events), result_ok);
    ASSERT_EQ(atbx_get_sensor_events_accelerometer(frame, 0, 0, 2, out), 2u);
    EXPECT_EQ(out[0].timestamp, 3000u);
    EXPECT_EQ(out[1].timestamp, 2000u);
    EXPECT_EQ(atbx_set_sensor_events(nullptr, &events), result_bad_argument);
}

}  // namespace
