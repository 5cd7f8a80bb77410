// Smoothing of a two-exposure exposure over the convergence time.
#include <gtest/gtest.h>

#include <cmath>

#include "ae/ae_smoothing.h"
#include "tests/support/ae_builder.h"

namespace {

using namespace zo_test;

struct filter_owner {
    temporal_filter *f = filter_create(filter_type_decaying_mean, 8, nullptr, 4);
    ~filter_owner() { filter_destroy(f); }
};

exposure_parameters at(uint32_t time, float gain) {
    exposure_parameters p = unit_exposure();
    p.exposure_time = time;
    p.stages[0].gain = gain;
    return p;
}

TEST(AeSmoothing, AveragesTheLastConvergenceTimeAndRequantises) {
    const gain_table table;
    const sensor_descriptor d = exact_descriptor();
    struct Case {
        const char *name;
        uint64_t second_at;  // us after the first sample
        uint32_t time_low, time_high;
    } cases[] = {
        // Within the second the older sample still counts, with less weight.
        {"half a second apart", 500000, 16000, 17000},
        // A second later it has aged out.
        {"two seconds apart", 2000000, 20000, 20000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        filter_owner owner;
        ASSERT_NE(owner.f, nullptr);
        zo::exposure_smoothing s{owner.f, 1000, 256, nullptr, table.get(), nullptr};
        exposure_parameters first = at(10000, 1.0f);
        sensor_units u{};
        zo::smooth_exposure_parameters(s, &d, &first, &u);
        s.timestamp += c.second_at;
        exposure_parameters p = at(20000, 2.0f);
        zo::smooth_exposure_parameters(s, &d, &p, &u);
        EXPECT_GE(p.exposure_time, c.time_low);
        EXPECT_LE(p.exposure_time, c.time_high);
        // Gains come back as codes of the stages.
        EXPECT_EQ(p.analog_gain, p.stages[0].gain);
        EXPECT_EQ(p.digital_gain, p.stages[1].gain);
        EXPECT_EQ(u.analog_code, u.stage_codes[0]);
        EXPECT_FLOAT_EQ(p.stages[0].gain, 1.0f + u.stage_codes[0] / 16.0f);
        EXPECT_EQ(u.digital_code, 256);
        EXPECT_EQ(p.total_target_exposure,
                  uint32_t(0.5f + float(p.exposure_time) * p.stages[0].gain));
    }
}

TEST(AeSmoothing, WithoutFilterOrStagesNothingBreaks) {
    exposure_parameters p = at(20000, 2.0f);
    zo::smooth_exposure_parameters({nullptr, 0, 256, nullptr, nullptr, nullptr}, nullptr, &p,
                                   nullptr);
    EXPECT_EQ(p.exposure_time, 20000u);
    filter_owner owner;
    p.stages[0].gain = NAN;
    zo::smooth_exposure_parameters({owner.f, 0, 256, nullptr, nullptr, nullptr}, nullptr, &p,
                                   nullptr);
    EXPECT_EQ(p.exposure_time, 20000u);
    EXPECT_EQ(p.stages[0].gain, 0.0f);  // a gain that is no number smooths as 0
}

}  // namespace
