// Run inputs that re-size a module's filters (the caller's convergence times)
// change them inside the frame without taking memory, and the other run
// inputs of AE and white balance take none either.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/zo_mkn.h"
#include "tests/support/alloc_fail.h"
#include "tests/support/shading_rig.h"
#include "zo_kvo.h"

namespace {

// Seconds a caller hands in, frame after frame; -1 asks for the tuned time.
struct time_sequence {
    const char *name;
    float ae[6];
    float awb[6];
};

constexpr time_sequence kSequences[] = {
    {"ae_alone", {0.5f, 2.0f, 0.0f, 255.99f, 0.1f, 1e9f}, {-1, -1, -1, -1, -1, -1}},
    {"awb_alone", {-1, -1, -1, -1, -1, -1}, {0.5f, 2.0f, 0.05f, 255.99f, 0.1f, 1e9f}},
    {"both_every_frame",
     {3.0f, 0.2f, 40.0f, 0.0f, 7.5f, 0.3f},
     {0.2f, 3.0f, 0.0f, 40.0f, 0.3f, 7.5f}},
};

class RunInputMemory : public ::testing::TestWithParam<time_sequence> {};

TEST_P(RunInputMemory, ChangingTheConvergenceTimesAllocatesNothing) {
    const time_sequence &seq = GetParam();
    const sim::camera_module module;
    const std::unique_ptr<zo_test::cmc_builder> cmc = module.characterization();
    std::vector<uint8_t> tuning_file = module.tuning_file();
    const binary_data tuning{tuning_file.data(), uint32_t(tuning_file.size())};
    sim::camera_options options;
    sim::camera camera(module, zo_test::grey_wall(sim::light_kind::daylight, 5500.0), 3, options);
    makernote *mkn = zo_mkn_init(0, 1u << 22, 0);
    zo_kvo_handle *h = zo_kvo_init(&tuning, nullptr, nullptr, options.statistics.grid_width,
                                   options.statistics.grid_height, 1, cmc->data(), mkn);
    ASSERT_NE(h, nullptr);
    const sensor_descriptor descriptor = module.descriptor();
    ae_run_input_v1 ae{};
    ae.num_exposures = 1;
    ae.sensor_descriptors = &descriptor;
    ae.num_sensor_descriptors = 1;
    awb_run_input_v1 awb{};
    // Only the library's calls are counted, not the simulated camera's.
    const auto one_frame = [&](float ae_time, float awb_time) {
        const sim::frame &f = camera.render();
        ae.manual_convergence_time = ae_time;
        awb.manual_convergence_time = awb_time;
        ae_results *ae_out = nullptr;
        awb_results *awb_out = nullptr;
        long attempts = 0;
        {
            zo_test::alloc_failure counter(-1, false, true);
            EXPECT_EQ(zo_kvo_statistics_set_v4(h, &f.statistics), result_ok);
            EXPECT_EQ(zo_kvo_ae_run_v1(h, &ae, &ae_out), result_ok);
            EXPECT_EQ(zo_kvo_awb_run_v1(h, &awb, &awb_out), result_ok);
            attempts = counter.attempts();
        }
        if (ae_out && ae_out->exposure_count > 0) camera.apply_ae(*ae_out);
        camera.set_isp(awb_out, nullptr, nullptr);
        return attempts;
    };
    // The first frames size the makernote's records.
    for (int f = 0; f < 4; ++f) one_frame(-1.0f, -1.0f);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(one_frame(seq.ae[k], seq.awb[k]), 0) << "frame " << k;

    // With the other run inputs changing too (every white-balance mode, with
    // its range and white coordinate, and AE's modes): a first pass adds the
    // makernote records the new modes write (a flash frame's, for one), and
    // from then on no frame takes memory.
    const awb_cct_range range{3000, 6000};
    const awb_white_coordinate at{4000, 3000};
    awb.manual_cct_range = &range;
    awb.manual_white_coordinate = &at;
    for (uint32_t pass = 0; pass < 2; ++pass) {
        for (uint32_t mode = 0; mode < 16; ++mode) {
            awb.operation_mode = mode;
            ae.operation_mode = mode % 6;
            ae.metering_mode = mode % 3;
            ae.priority_mode = mode % 3;
            ae.flash_mode = mode % 4;
            ae.frame_use = mode % 3;
            ae.ev_shift = float(mode % 5) - 2.0f;
            const long allocations = one_frame(seq.ae[mode % 6], seq.awb[mode % 6]);
            if (pass == 1) {
                EXPECT_EQ(allocations, 0) << "mode " << mode;
            }
        }
    }
    zo_kvo_deinit(h);
    zo_mkn_uninit(mkn);
}

INSTANTIATE_TEST_SUITE_P(Times, RunInputMemory, ::testing::ValuesIn(kSequences),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
