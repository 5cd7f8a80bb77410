// The closed loop: every preset runs on the library as it stands, and what
// the modules return reaches the sensor, the lens and the flash on the frames
// it should.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sim/loop.h"
#include "sim/presets.h"
#include "tests/support/fake_modules.h"

namespace {

TEST(SimLoop, EveryPresetRunsOnTheLibraryAsItStands) {
    for (const sim::preset_info &p : sim::presets()) {
        SCOPED_TRACE(p.name);
        const sim::scene s = sim::preset(p.name);
        const sim::run r =
            sim::run_loop(s, 12, 1, p.dc_iris ? sim::dc_iris_options() : sim::loop_options{});
        ASSERT_TRUE(r.created);
        ASSERT_EQ(r.size(), 12u);
        for (const sim::frame_record &f : r.frames) {
            EXPECT_GT(f.truth.lux, 0.0);
            EXPECT_GT(f.truth.target_total_exposure, 0.0);
            EXPECT_GT(f.truth.r_g, 0.0);
            EXPECT_GT(f.truth.b_g, 0.0);
            EXPECT_EQ(f.truth.cut, sim::is_cut(s, f.frame));
        }
        EXPECT_EQ(r.summary().size(), 10u);
    }
    EXPECT_THROW(sim::preset("no_such_scene"), std::out_of_range);
}

// Stand-in modules that ask for something new on every frame: AE a longer
// exposure and, once, the main flash; AF the next lens position. The real
// toolbox, whose statistics intake only keeps the exposure it is handed, so
// that no other module runs on a frame.
struct toy_world {
    int ae_runs = 0;
    int af_runs = 0;
    ae_results ae{};
    ae_exposure_result exposure{};
    exposure_parameters parameters[4]{};
    flash_result flash[2]{};
    af_results af{};
    std::vector<uint32_t> handed_back;  // exposure time of each frame's AE record
    // The colour gains each frame's statistics came with; empty without any.
    std::vector<std::vector<float>> handed_gains;
    int state = 0;  // any address serves as a module state
};
toy_world toy;

uint32_t asked_time(int run) {
    return 1000u + 700u * static_cast<uint32_t>(run);
}

class toy_modules {
public:
    toy_modules() {
        toy = toy_world{};
        atbx_.frame_init = [](atbx_state *, uint64_t, uint64_t, uint8_t, const ae_results *ae,
                              const statistics_aux_record *, const rgbs_grid *const *, uint32_t,
                              const hdr_rgbs_grid *, const af_grid *const *, uint32_t,
                              const kvo_histogram *const *, uint32_t, const face_state *, uint32_t,
                              const pa_results_v1 *pa, const shading_table_set *,
                              const awb_results *, const depth_grid *const *, uint32_t,
                              const ir_grid *) -> atbx_frame * {
            toy.handed_back.push_back(ae->exposures[0].parameters[0].exposure_time);
            toy.handed_gains.push_back(pa ? std::vector<float>(pa->color_gains, pa->color_gains + 4)
                                          : std::vector<float>{});
            return nullptr;
        };
        ae_.init = [](alloc_arena *, ae_tuning_block *, cmc_data *, const binary_data *,
                      atbx_state *, makernote *,
                      const char *) { return reinterpret_cast<ae_state *>(&toy.state); };
        ae_.run = [](atbx_frame *, ae_state *, uint32_t, const exposure_coordinate *,
                     const exposure_window *, uint32_t, float, float, float, uint32_t, uint32_t,
                     const ae_feature_switches *, sensor_descriptor *, uint32_t, const int64_t *,
                     const float *, const int16_t *, const ae_manual_limits *, const uint32_t *,
                     uint32_t, uint32_t, uint32_t) {
            const int run = toy.ae_runs++;
            toy.parameters[0] = {};
            toy.parameters[0].exposure_time = asked_time(run);
            toy.parameters[0].analog_gain = 1.0f;
            toy.parameters[0].digital_gain = 1.0f;
            toy.exposure = {};
            toy.exposure.parameters = toy.parameters;
            toy.ae.exposures = &toy.exposure;
            toy.ae.exposure_count = 1;
            toy.flash[0] = {run == 4 ? 3u : 0u, 100};
            toy.ae.flash = toy.flash;
            toy.ae.flash_count = 1;
            return result_ok;
        };
        ae_.get_results = [](ae_state *) { return &toy.ae; };
        // The toy state is not an AE state: nothing may read it as one.
        ae_.get_tuning_block = [](ae_state *) -> ae_tuning_block * { return nullptr; };
        ae_.get_requested_limits = [](ae_state *) -> exposure_limits * { return nullptr; };
        ae_.get_debug_value = [](ae_state *) -> float * { return nullptr; };
        ae_.get_kvod = [](ae_state *, makernote *) { return result_ok; };
        ae_.calculate_exposure_limits = [](ae_tuning_block *, uint32_t, uint32_t, uint32_t,
                                           exposure_limits *) {};
        af_.run = [](atbx_frame *, af_state *, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                     const af_focus_window *, int32_t, uint64_t, const manual_focus_params *,
                     uint8_t) {
            const int run = toy.af_runs++;
            toy.af = {};
            toy.af.lens_action = 1;
            toy.af.next_lens_position = 200 + 10 * run;
            return result_ok;
        };
        af_.get_results = [](af_state *) { return &toy.af; };
        ae_.deinit = [](ae_state *) {};
    }
    toy_modules(const toy_modules &) = delete;
    toy_modules &operator=(const toy_modules &) = delete;

private:
    atbx_module_ops atbx_{};
    ae_module_ops ae_{};
    af_module_ops af_{};
    zo_test::replace_module<atbx_module_ops> atbx_slot_{&zo::module_set::atbx, atbx_};
    zo_test::replace_module<ae_module_ops> ae_slot_{&zo::module_set::ae, ae_};
    zo_test::replace_module<af_module_ops> af_slot_{&zo::module_set::af, af_};
};

TEST(SimLoop, WhatTheModulesReturnReachesTheCameraAfterTheLatency) {
    for (int latency : {0, 1, 2}) {
        SCOPED_TRACE(latency);
        toy_modules modules;
        sim::loop_options options;
        options.camera.exposure_latency = latency;
        options.camera.initial_exposure_us = 20000;
        const sim::run r = sim::run_loop(sim::preset("daylight_office"), 12, 1, options);
        ASSERT_EQ(r.size(), 12u);
        ASSERT_EQ(toy.handed_back.size(), 12u);
        for (int f = 0; f < 12; ++f) {
            SCOPED_TRACE(f);
            const sim::frame_record &rec = r[f];
            ASSERT_TRUE(rec.ae.value);
            EXPECT_EQ(rec.ae.value->exposure_time_us, asked_time(f));
            // The request of frame f shapes frame f + 1 + latency.
            const int asked_on = f - 1 - latency;
            const double expected = asked_on >= 0 ? asked_time(asked_on) : 20000.0;
            EXPECT_NEAR(rec.applied.exposures[0].time_us, expected, 0.5);
            EXPECT_EQ(toy.handed_back[f], static_cast<uint32_t>(std::lround(expected)));
            EXPECT_EQ(rec.applied.flash_status, asked_on == 4 ? 3u : 0u);
            // Lens moves settle before the next frame.
            EXPECT_EQ(rec.applied.lens_position, f == 0 ? 150 : 200 + 10 * (f - 1));
        }
    }
}

// The ISP is programmed before the first frame, so frame 0 already comes
// back through the colour gains the adaptor makes of white balance's starting
// white point; the frames after it through those of the frame before.
TEST(SimLoop, TheFirstFrameComesBackThroughTheStartingColour) {
    for (const bool start_colour : {true, false}) {
        SCOPED_TRACE(start_colour);
        toy_modules modules;
        sim::loop_options options;
        options.start_colour = start_colour;
        const sim::run r = sim::run_loop(sim::preset("daylight_office"), 3, 1, options);
        ASSERT_EQ(r.size(), 3u);
        ASSERT_EQ(toy.handed_gains.size(), 3u);
        ASSERT_TRUE(r[0].pa.value);
        const std::vector<float> first(r[0].pa.value->color_gains.begin(),
                                       r[0].pa.value->color_gains.end());
        // Without statistics white balance stays at its starting white point.
        EXPECT_EQ(toy.handed_gains[1], first);
        if (!start_colour) {
            EXPECT_TRUE(toy.handed_gains[0].empty());
            continue;
        }
        EXPECT_EQ(toy.handed_gains[0], first);
        EXPECT_GT(std::fabs(first[1] - 1.0f) + std::fabs(first[2] - 1.0f), 0.1f);
    }
}

TEST(SimLoop, ConvergenceCountsFramesUntilTheErrorStaysWithinTheTolerance) {
    const double nan = std::nan("");
    struct Case {
        std::vector<double> error;
        int from;
        int frames;
    } cases[] = {
        {{1.0, 0.5, 0.1, 0.05, 0.0}, 0, 2},
        {{0.0, 0.5, 0.1, 0.05, 0.0}, 0, 2},  // it left the tolerance after frame 0
        {{0.0, 0.0}, 0, 0},
        {{1.0, 0.0, 1.0}, 0, sim::never_converged},
        {{1.0, 0.0, nan}, 0, sim::never_converged},
        {{1.0, 1.0, 0.0, 0.0}, 1, 1},
        {{}, 0, sim::never_converged},
    };
    for (const Case &c : cases) EXPECT_EQ(sim::frames_to_converge(c.error, 0.1, c.from), c.frames);
}

}  // namespace
