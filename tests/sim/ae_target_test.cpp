// The simulator's truth of auto exposure's target: worked out from the grid
// the camera rendered and the tuning's metering rule, it agrees with the
// target auto exposure set itself within a grey level, follows the tuning,
// and shows where the 18 %-grey exposure would have judged AE wrongly.
#include <gtest/gtest.h>

#include <cmath>

#include "core/config/tuning_view_ae.h"
#include "sim/ae_target.h"
#include "sim/ae_tuning_record.h"
#include "sim/loop.h"
#include "sim/presets.h"

namespace {

constexpr double grey_level = 1.0 / 255.0;

// The largest distance, in grey levels, between the simulator's target and
// AE's over the last `frames` frames: AE meters on a cadence, and its last
// target equals the frame's once the exposure stands.
double worst_disagreement(const sim::run &r, size_t frames) {
    double worst = 0.0;
    for (size_t i = r.size() > frames ? r.size() - frames : 0; i < r.size(); ++i) {
        const sim::frame_record &f = r[i];
        if (!f.toolbox || !f.toolbox->metered || !f.ae.value) return INFINITY;
        worst = std::max(worst, std::fabs(double(f.toolbox->metering.target_average) -
                                          f.ae.value->target_average) /
                                    grey_level);
    }
    return worst;
}

sim::loop_options options_for(const sim::preset_info &p) {
    return p.dc_iris ? sim::dc_iris_options({}) : sim::loop_options{};
}

// The truth is the simulator's own: its count of the cells it rendered and
// the metering rule as documented. AE, which meters the library's histogram
// with its own code, converges on every preset against it and ends within a
// grey level of it.
TEST(SimAeTarget, AgreesWithAutoExposuresOwnTargetWithinAGreyLevel) {
    for (const sim::preset_info &p : sim::presets()) {
        SCOPED_TRACE(p.name);
        const sim::run r = sim::run_loop(sim::preset(p.name), p.frames, 1, options_for(p));
        ASSERT_TRUE(r.created);
        EXPECT_LE(worst_disagreement(r, 20), 1.0);
        EXPECT_NE(r.ae_target_frames_to_converge(), sim::never_converged);
    }
}

// The colour step and the weights as the truth counts them, worked by hand:
// a cell of Gr = Gb = 100, R = 50, B = 20 under gains 1, 2 and 3 and the
// identity matrix is R 100.5, G 100.5, B 60.5 (bins 100, 100, 60), channel
// mean bin 87 and luma bin (100 + 2 x 100 + 60) / 4 = 90; a cell whose red
// clips at 255 after its gain counts in the top bin.
TEST(SimAeTarget, CountsTheRenderedCellsAfterTheColourStepAndTheWeights) {
    rgbs_cell cells[2] = {{100, 50, 20, 100, 0}, {100, 200, 20, 100, 0}};
    rgbs_grid grid{cells, 2, 1, 1, 0};
    const rgbs_grid *grids[1] = {&grid};
    pa_results_v1 pa{};
    pa.color_gains[0] = pa.color_gains[3] = 1.0f;
    pa.color_gains[1] = 2.0f;
    pa.color_gains[2] = 3.0f;
    pa.ccm[0] = pa.ccm[4] = pa.ccm[8] = 1.0f;
    uint8_t weights[2] = {3, 1};
    weight_grid w{2, 1, weights};
    ae_results ae{};
    ae.weight_grid = &w;
    statistics_input in{};
    in.rgbs_grids = grids;
    in.num_rgbs_grids = 1;
    in.pa_results = &pa;
    in.ae_results = &ae;
    sim::weighted_histogram h;
    ASSERT_TRUE(sim::count_weighted_histogram(in, h));
    EXPECT_EQ(h.total, 4u);
    EXPECT_EQ(h.channels[100], 3u + 3u + 1u);  // both greens of the first cell, the second's
    EXPECT_EQ(h.channels[60], 3u + 1u);
    EXPECT_EQ(h.channels[255], 1u);
    EXPECT_EQ(h.sum[87], 3u);
    EXPECT_EQ(h.luma[90], 3u);
    // The second cell: R 255.5, G 100.5, B 60.5, mean bin 138, luma 128.
    EXPECT_EQ(h.sum[138], 1u);
    EXPECT_EQ(h.luma[128], 1u);
    // Without the colour parameters applied to the frame there is no truth.
    in.pa_results = nullptr;
    EXPECT_FALSE(sim::count_weighted_histogram(in, h));
}

// A module whose tuning asks for a brighter picture: the truth moves with the
// tuning, as AE does.
TEST(SimAeTarget, FollowsTheTuningsTargets) {
    sim::loop_options brighter;
    const sim::module_spec module;
    brighter.tuning_records = {sim::ae_tuning_record(
        module.ae_convergence_time_q8, [](zo::ae_main_block &m) { m.base_target_q15 = 9830; })};
    const sim::scene office = sim::preset("daylight_office");
    const sim::run as_shipped = sim::run_loop(office, 60, 1);
    const sim::run bright = sim::run_loop(office, 60, 1, brighter);
    ASSERT_TRUE(as_shipped.created && bright.created);
    const double shipped_target = as_shipped.curve(sim::series::ae_target_average).back();
    const double bright_target = bright.curve(sim::series::ae_target_average).back();
    EXPECT_GT(bright_target, shipped_target + 10 * grey_level);
    EXPECT_LE(worst_disagreement(bright, 20), 1.0);
    EXPECT_LT(std::fabs(bright.ae_target_final_error_ev()), sim::run::ae_target_band_ev);
}

// The 18 %-grey exposure is no target of an average-metering AE: in the
// office, whose window and chart lift the mean, AE settles well under it
// while it stands on its own target.
TEST(SimAeTarget, TheGreyCardExposureWouldJudgeAutoExposureWrongly) {
    const sim::run r = sim::run_loop(sim::preset("daylight_office"), 120, 1);
    ASSERT_TRUE(r.created);
    EXPECT_LT(r.ae_final_error_ev(), -1.0);
    EXPECT_LT(std::fabs(r.ae_target_final_error_ev()), sim::run::ae_target_band_ev);
    EXPECT_NE(r.ae_target_frames_to_converge(), sim::never_converged);
}

// Face metering is outside the simulator's rule: with it switched on, a lit
// face before a window pulls AE's target away from the frame's.
TEST(SimAeTarget, FaceMeteringIsNotPartOfTheTruth) {
    sim::loop_options faces;
    faces.ae_switches.face_metering = 2;
    const sim::run r = sim::run_loop(sim::preset("backlit_face"), 120, 1, faces);
    ASSERT_TRUE(r.created);
    EXPECT_GT(worst_disagreement(r, 20), 1.0);
}

}  // namespace

namespace {

// The simulated module is tuned for fast exposure: a tenfold step of the
// light comes within 1/6 EV of AE's target for good in twelve frames or
// fewer, the sensor's latency included, on its 0.1 s (measured 12 up, 6
// down), where the built-in second takes twice as long or more (29 and 24).
TEST(SimAeTarget, TheModulesFastExposureSettlesATenfoldStepWithinTwelveFrames) {
    for (double factor : {10.0, 0.1}) {
        SCOPED_TRACE(factor);
        sim::scene s = sim::preset("daylight_office");
        s.start.light.lux = 300.0;
        s.start.light.changes.push_back({60, 300.0 * factor, 0.0, 0});
        sim::loop_options slow;
        slow.module.ae_convergence_time_q8 = sim::builtin_ae_convergence_time_q8;
        const sim::run fast = sim::run_loop(s, 150, 11);
        const sim::run built_in = sim::run_loop(s, 150, 11, slow);
        ASSERT_TRUE(fast.created && built_in.created);
        const double band = 1.0 / 6.0;
        const int fast_frames = fast.ae_target_frames_to_converge(band, 60);
        const int slow_frames = built_in.ae_target_frames_to_converge(band, 60);
        EXPECT_LE(fast_frames, 12);
        EXPECT_GE(slow_frames, 2 * fast_frames);
    }
}

}  // namespace
