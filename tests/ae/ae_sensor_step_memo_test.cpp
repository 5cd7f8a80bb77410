// The sensor step a run's plan entries share: whatever it takes from an
// earlier entry, each result must be the one the exported step gives on the
// same inputs, the units it does not write left as the entry had them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ae/ae_exposure_program.h"
#include "ae/ae_sensor_step_memo.h"
#include "tests/support/ae_builder.h"

namespace {

using namespace zo_test;

struct step_case {
    const char *what;
    uint32_t time_step, lower, upper;
    uint8_t gain_locked, time_locked;
    uint32_t total, time;
    float gain_0, gain_1;
    int32_t iso;  // not written by the step
};

// In order through one memo: each case after the first changes one input of
// the one before it, or repeats it.
constexpr step_case steps[] = {
    {"first", 3, 100, 66666, 0, 0, 60000, 25000, 2.4f, 1.0f, 240},
    {"repeated", 3, 100, 66666, 0, 0, 60000, 25000, 2.4f, 1.0f, 240},
    {"a field the step leaves", 3, 100, 66666, 0, 0, 60000, 25000, 2.4f, 1.0f, 999},
    {"lower bound", 3, 40000, 66666, 0, 0, 60000, 25000, 2.4f, 1.0f, 999},
    {"upper bound", 3, 40000, 20000, 0, 0, 60000, 25000, 2.4f, 1.0f, 999},
    {"upper bound back", 3, 40000, 66666, 0, 0, 60000, 25000, 2.4f, 1.0f, 999},
    {"time step", 900, 40000, 66666, 0, 0, 60000, 25000, 2.4f, 1.0f, 999},
    {"time locked", 900, 40000, 66666, 0, 1, 60000, 25000, 2.4f, 1.0f, 999},
    {"gain locked", 900, 40000, 66666, 1, 1, 60000, 25000, 2.4f, 1.0f, 999},
    {"gain", 900, 40000, 66666, 1, 1, 60000, 25000, 2.45f, 1.3f, 999},
    {"total", 900, 40000, 66666, 1, 1, 70000, 25000, 2.45f, 1.3f, 999},
    {"time", 900, 40000, 66666, 1, 1, 70000, 25003, 2.45f, 1.3f, 999},
    {"time repeated", 900, 40000, 66666, 1, 1, 70000, 25003, 2.45f, 1.3f, 999},
    {"negative zero gain", 900, 40000, 66666, 0, 0, 70000, 25003, -0.0f, 1.3f, 999},
    {"zero gain", 900, 40000, 66666, 0, 0, 70000, 25003, 0.0f, 1.3f, 999},
    {"not a number", 900, 40000, 66666, 0, 0, 70000, 25003, NAN, 1.3f, 999},
    {"not a number repeated", 900, 40000, 66666, 0, 0, 70000, 25003, NAN, 1.3f, 999},
    // Past the longest frame the lines grow unless a time step covers the
    // time the frame misses.
    {"longer than a frame", 900, 100, 400000, 0, 1, 120000, 60000, 2.0f, 1.0f, 999},
    {"its time step", 30000, 100, 400000, 0, 1, 120000, 60000, 2.0f, 1.0f, 999},
};

// Units left from an earlier frame, different for every entry.
sensor_units earlier_units(uint16_t seed) {
    sensor_units u{};
    u.fine_integration = seed;
    u.coarse_integration = uint16_t(seed + 1);
    u.analog_code = uint16_t(seed + 2);
    u.digital_code = uint16_t(seed + 3);
    u.line_length = uint16_t(seed + 4);
    u.frame_length = uint16_t(seed + 5);
    for (uint16_t k = 0; k < 4; ++k) u.stage_codes[k] = uint16_t(seed + 6 + k);
    return u;
}

TEST(AeSensorStepMemo, EveryEntryGetsTheExportedStepsResult) {
    const gain_table table;
    sensor_descriptor no_clock = exact_descriptor();
    no_clock.pixel_clock_mhz = 0.0f;  // realises no time: the step leaves the times
    const sensor_descriptor descriptors[] = {exact_descriptor(), no_clock};
    cmc_sensor_timing timing{};
    timing.max_frame_length_lines = 4000;
    for (const sensor_descriptor &d : descriptors) {
        SCOPED_TRACE(d.pixel_clock_mhz);
        zo::sensor_step_memo memo(&timing, &d, table.get());
        uint16_t seed = 1000;
        for (const step_case &c : steps) {
            SCOPED_TRACE(c.what);
            exposure_parameters p = unit_exposure();
            p.exposure_time = c.time;
            p.total_target_exposure = c.total;
            p.stages[0].gain = c.gain_0;
            p.stages[1].gain = c.gain_1;
            p.iso = c.iso;
            sensor_units u = earlier_units(seed);
            seed = uint16_t(seed + 100);
            exposure_parameters expected = p;
            sensor_units expected_units = u;
            limit_and_redistribute_sensor(&timing, &d, table.get(), c.time_step, c.lower, c.upper,
                                          c.gain_locked, c.time_locked, &expected, &expected_units,
                                          0);
            memo.limit(c.time_step, c.lower, c.upper, c.gain_locked, c.time_locked, p, u);
            EXPECT_EQ(std::memcmp(&p, &expected, sizeof p), 0);
            EXPECT_EQ(std::memcmp(&u, &expected_units, sizeof u), 0);
            EXPECT_EQ(p.exposure_time, expected.exposure_time);
            EXPECT_EQ(u.coarse_integration, expected_units.coarse_integration);
            EXPECT_EQ(u.analog_code, expected_units.analog_code);
            EXPECT_EQ(u.stage_codes[3], expected_units.stage_codes[3]);
        }
    }
}

}  // namespace
