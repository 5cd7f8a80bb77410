// One distribution of a total exposure the way the run takes it for a single
// exposure: program, clamping, total, 50 Hz snapping, sensor quantisation.
#include <benchmark/benchmark.h>

#include <array>

#include "ae/ae_exposure_program.h"
#include "ae/ae_flicker_snapping.h"
#include "platform/zo_cmc.h"
#include "sim/cmc_builder.h"

namespace {

void BM_DistributeTotalExposure(benchmark::State &state) {
    const exposure_limits limits = {
        66,    10000, 25000,
        66666, 33293, 66626,
        2.0f,  4.0f,  {{1.0f, 16.0f}, {1.0f, 4.0f}, {1.0f, 1.0f}, {1.0f, 1.0f}}};
    // The numbers agree with the first two gain ranges of the limits: 1 + 240 / 16 = 16 and 1024 /
    // 256 = 4.
    const std::array<cmc_gain_stage, 2> stages = {
        zo_test::cmc_builder::linear_stage(cmc_gain_stage_analog, 1.0f, 1.0f / 16.0f, 0, 240),
        zo_test::cmc_builder::ratio_stage(cmc_gain_stage_digital, 256, 256, 1024)};
    const cmc_gain_stages table{uint32_t(stages.size()), stages.data()};
    const cmc_sensor_timing timing{10000, 20000};
    sensor_descriptor d{};
    d.pixel_clock_mhz = 266.4f;
    // With the pixel clock above, a line lasts 4896 / 266.4, about 18.4 microseconds.
    d.line_length_pixels = 4896;
    d.fine_integration_min = 8;
    d.fine_integration_margin = 16;
    d.coarse_integration_min = 2;
    d.coarse_integration_margin = 8;
    std::array<uint32_t, 10> classes{}, times{};
    classes.fill(flicker_none);
    // Holds pointers into both arrays and is made once, so whatever snapping writes there carries
    // over to the next iteration.
    zo::flicker_bookkeeping bookkeeping{classes.data(), times.data(), 33333, 0};

    uint32_t total = 1000;
    for (auto _ : state) {
        // Cleared for each iteration, so that no distribution starts from the one before.
        exposure_parameters p{};
        p.aperture_fnumber = -1.0f;
        p.stage_count = 2;
        sensor_units u{};
        calculate_distribution(&limits, total, &p);
        limit_and_redistribute_mode(&limits, &p, 0);
        update_total_target_exposure(nullptr, &p);
        // The first clamp ran with 0 for the lock; the clamp and the quantisation after this get
        // the returned value instead. The total is taken anew after each stage that may have
        // changed the parts.
        const uint8_t locked = zo::snap_to_flicker_period(nullptr, nullptr, flicker_mode_50hz, &p,
                                                          &limits, &bookkeeping, 1, 0);
        limit_and_redistribute_mode(&limits, &p, locked);
        update_total_target_exposure(nullptr, &p);
        limit_and_redistribute_sensor(&timing, &d, &table, 1, limits.frame_budget,
                                      limits.frame_budget_max, 0, locked, &p, &u, 0);
        update_total_target_exposure(nullptr, &p);
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize(u);
        // Grows by half, truncated (3375 becomes 5062), and returns to 1000 after the first total
        // of 4000000 or more, so the reported time is a mean over 22 totals. Below that bound
        // total * 3 stays under 12000000 and fits 32 bits.
        total = total < 4000000 ? total * 3 / 2 : 1000;  // walk the whole program
    }
}
BENCHMARK(BM_DistributeTotalExposure);

}  // namespace
