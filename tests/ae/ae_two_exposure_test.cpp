#include <gtest/gtest.h>

#include <cstdint>

#include "ae/ae_run_steps.h"
#include "ae/ae_sensor_units.h"
#include "ae/ae_state.h"
#include "tests/support/ae_builder.h"
#include "tests/support/ae_state_builder.h"

namespace {

using zo_test::ae_instance;
using zo_test::ae_run_args;

void pair_exposures(ae_instance &ae) {
    ASSERT_TRUE(zo_test::use_two_exposures(ae, false));
}

// Both exposures share one frame: their coarse integration times stay apart
// and inside it, also for frames too short to hold the tuned margins.
TEST(AeTwoExposure, CoarseTimesStayApartInsideTheFrame) {
    for (uint16_t frame_lines : {3000, 400, 12, 3}) {
        SCOPED_TRACE(frame_lines);
        ae_instance ae;
        pair_exposures(ae);
        ae_run_args a;
        a.n = 2;
        sensor_descriptor d = zo_test::exact_descriptor();
        d.frame_length_lines = frame_lines;
        d.vertical_blanking_lines = 0;
        a.descriptors = {d};
        for (int run = 0; run < 3; ++run) ASSERT_EQ(ae.run(a), result_ok);
        const sensor_units &u0 = ae.results().exposures[0].units[0];
        const sensor_units &u1 = ae.results().exposures[1].units[0];
        const uint32_t c = zo::time_to_units(ae.get()->sensor_timing, d,
                                             ae.get()->requested_limits[1].frame_budget_max)
                               .coarse;
        EXPECT_LE(uint32_t{u0.coarse_integration} + u1.coarse_integration, c + 1u);
        EXPECT_LE(u0.coarse_integration, u1.coarse_integration);
        EXPECT_LT(u0.coarse_integration, 60000);  // no wrap below 0
        EXPECT_LT(u1.coarse_integration, 60000);
    }
}

// Exposure 1 gets the frame time exposure 0 leaves; a frame budget shorter
// than exposure 0 leaves it nothing instead of wrapping to four thousand
// seconds.
TEST(AeTwoExposure, ASecondExposureGetsWhatTheFirstLeavesOfTheFrame) {
    ae_instance ae;
    pair_exposures(ae);
    ae_run_args a;
    a.n = 2;
    ASSERT_EQ(ae.run(a), result_ok);
    const exposure_limits &l1 = ae.get()->requested_limits[1];
    EXPECT_LE(l1.max_exposure_time, l1.frame_budget);
    EXPECT_LE(ae.exposure(1).exposure_time, l1.frame_budget_max);

    ae.get()->requested_limits[1].frame_budget = 100;
    zo::ae_share_frame_budget(ae.get()->requested_limits[1], 5000);
    EXPECT_EQ(ae.get()->requested_limits[1].max_exposure_time, 0u);
    EXPECT_EQ(ae.get()->requested_limits[1].program_time_1, 0u);
}

}  // namespace
