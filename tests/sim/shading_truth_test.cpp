// The simulator's lens shading against the ISP's tables: a grey wall lit by
// daylight and corrected with the incandescent light's tables leaves the
// gradient that light-source estimation reads, and the estimation's weights
// move from the incandescent light to the light the truth names.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <vector>

#include "analysis/atbx_lse_state.h"
#include "analysis/atbx_module.h"
#include "analysis/atbx_state.h"
#include "core/config/tuning_configuration.h"
#include "platform/zo_mkn.h"
#include "sim/camera.h"
#include "sim/shading_truth.h"
#include "sim/tuning_writer.h"
#include "tests/support/shading_rig.h"

namespace {

// Both constants index the module's lights, the weight and bias vectors and the characterization's
// lsc.light_sources alike, so all of these must keep one order.
constexpr size_t k_incandescent = 1;  // "A" of the module's lights
constexpr size_t k_daylight = 5;      // "D65"

// A toolbox of the simulated module whose tuning asks for light-source
// estimation, and its camera on a scene.
class estimation_rig {
public:
    // The applied light decides only which shading tables correct the frames; the scene's own
    // light comes with s. If the configuration fails to initialise, atbx_ stays null and ready()
    // reports it.
    estimation_rig(const sim::scene &s, size_t applied_light)
        : cmc_(module_.characterization()),
          mkn_(zo_mkn_init(0, 1u << 22, 0)),
          tables_(module_, applied_light) {
        std::vector<std::vector<uint8_t>> records = module_.tuning_records();
        // Both record changes must come before the container is built, because the configuration
        // is parsed from that file.
        records[0] = sim::with_estimation_lux_limits(records[0], 2000, 8000);
        records.push_back(zo_test::sa_record(103, 1));
        file_ = zo_test::kvob_container(records);
        const binary_data blob = zo_test::as_blob(file_);
        config_ = tuningconfiguration_init(&blob, nullptr, cmc_->data(), nullptr);
        if (config_) atbx_ = atbx_init(nullptr, config_, 80, 60, 1, mkn_, nullptr);
        sim::camera_options options;
        options.statistics.faces = false;
        camera_ = std::make_unique<sim::camera>(module_, s, 7, options);
        // The camera gets a pointer to the tables held by this rig, so tables_ has to stay alive
        // as long as camera_ renders.
        camera_->set_isp(nullptr, nullptr, &tables_.tables());
        // The exposure that puts the wall mid-scale.
        const sim::frame &first = camera_->render();
        // The first render serves only to learn the target exposure. The second one runs with that
        // exposure set, before run() takes a frame.
        camera_->set_exposure(uint32_t(first.truth.target_total_exposure), 1.0f);
        camera_->render();
    }
    // Goes in reverse order of creation: the toolbox was initialised with both the configuration
    // and the makernote, so it goes first.
    ~estimation_rig() {
        atbx_deinit(atbx_);
        tuningconfiguration_deinit(config_);
        zo_mkn_uninit(mkn_);
    }

    // Tests assert this before run() and confidence(), which use atbx_ unchecked. A non-null atbx_
    // also means config_ is set, since the toolbox is initialised only with a configuration.
    bool ready() const { return atbx_ && atbx_->lse; }
    const sim::camera_module &module() const { return module_; }

    // One frame through the toolbox and the estimation; the truth's light.
    size_t run(std::vector<uint16_t> &weights, const std::vector<uint16_t> &held,
               const std::vector<uint16_t> &bias) {
        // The estimation updates weights in place, while held and bias are only read. The checks
        // here are EXPECT_ because ASSERT_ needs a function that returns void.
        const sim::frame &f = camera_->render();
        const statistics_input &s = f.statistics;
        atbx_frame *frame = atbx_frame_init(
            atbx_, s.frame_id, s.frame_timestamp, s.no_lux_update, s.ae_results, s.aux_record,
            s.rgbs_grids, s.num_rgbs_grids, s.hdr_rgbs_grid, s.af_grids, s.num_af_grids,
            s.histograms, s.num_histograms, s.faces, s.camera_orientation, s.pa_results,
            s.shading_tables, s.awb_results, s.depth_grids, s.num_depth_grids, s.ir_grid);
        EXPECT_NE(frame, nullptr);
        std::vector<uint32_t> ccts;
        // One colour temperature per module light, in the module's order, so that entry i belongs
        // to weight i.
        for (const sim::reference_light &l : module_.lights()) ccts.push_back(uint32_t(l.cct));
        const cmc_lsc &lsc = *cmc_->data()->lsc;
        // The crop starts at 0, 0 and spans the full width and height of the shading grid.
        const uint16_t crop[4] = {0, 0, lsc.width, lsc.height};
        EXPECT_NE(atbx_lse_run(frame, weights.data(), held.data(), bias.data(), cmc_->data(),
                               config_->chromaticity, crop, uint32_t(f.truth.cct), ccts.data()),
                  nullptr);
        return sim::lit_by(module_, f.truth);
    }

    // Without an estimation the result is -1, which fails a test that expects a positive
    // confidence.
    float confidence() const { return atbx_->lse ? atbx_->lse->confidence : -1.0f; }

private:
    // The order of the members matters: cmc_ and tables_ are built from module_, and camera_ comes
    // last so that it is destroyed before the module and tables it was given.
    sim::camera_module module_;
    std::unique_ptr<zo_test::cmc_builder> cmc_;
    makernote *mkn_;
    sim::light_source_tables tables_;
    std::vector<uint8_t> file_;
    tuning_configuration *config_ = nullptr;
    atbx_state *atbx_ = nullptr;
    std::unique_ptr<sim::camera> camera_;
};

// Priors on one light; the bias on the two lights nearest the daylight.
std::vector<uint16_t> favouring(size_t light) {
    std::vector<uint16_t> w(7, 8);
    // The six other lights keep 8 each and this one takes 256 - 48 = 208, so the weights sum to
    // 256. The index must be below 7.
    w[light] = 256 - 6 * 8;
    return w;
}

TEST(ShadingTruth, TheEstimationMovesToTheLightTheTruthNames) {
    estimation_rig rig(zo_test::grey_wall(sim::light_kind::daylight, 6504.0), k_incandescent);
    ASSERT_TRUE(rig.ready());
    std::vector<uint16_t> weights = favouring(k_incandescent), held = weights;
    const std::vector<uint16_t> bias = {0, 0, 0, 0, 128, 128, 0};
    size_t truth = 0;
    for (int i = 0; i < 10; ++i) {
        const std::vector<uint16_t> before = weights;
        truth = rig.run(weights, held, bias);
        // held lags one frame behind: the next run gets the weights this run produced and, as
        // held, those it started from. On the first frame both are equal.
        held = before;
        EXPECT_NEAR(std::accumulate(weights.begin(), weights.end(), 0.0), 256.0, 4.0);
    }
    EXPECT_EQ(truth, k_daylight);
    // Daylight starts at 8 against 208 for the incandescent light, so it has to overtake within
    // the ten frames.
    EXPECT_GT(weights[k_daylight], weights[k_incandescent]);
    EXPECT_GT(rig.confidence(), 0.0f);
}

TEST(ShadingTruth, TablesThatFitTheLightKeepTheirWeights) {
    estimation_rig rig(zo_test::grey_wall(sim::light_kind::daylight, 6504.0), k_daylight);
    ASSERT_TRUE(rig.ready());
    std::vector<uint16_t> weights = favouring(k_daylight), held = weights;
    const std::vector<uint16_t> bias = {0, 0, 0, 0, 128, 128, 0};
    for (int i = 0; i < 10; ++i) {
        const std::vector<uint16_t> before = weights;
        EXPECT_EQ(rig.run(weights, held, bias), k_daylight);
        held = before;
    }
    // max_element returns the first of equal maxima, so a tie with a light of lower index fails as
    // well.
    EXPECT_EQ(std::max_element(weights.begin(), weights.end()) - weights.begin(),
              std::ptrdiff_t(k_daylight));
}

TEST(ShadingTruth, TheTablesAreTheCharacterizationsOfThatLight) {
    const sim::camera_module module;
    const sim::light_source_tables a(module, k_incandescent), d65(module, k_daylight);
    const auto cmc = module.characterization();
    const cmc_lsc &lsc = *cmc->data()->lsc;
    ASSERT_EQ(a.tables().width, lsc.width);
    ASSERT_EQ(a.tables().height, lsc.height);
    EXPECT_EQ(a.tables().fraction_bits, lsc.light_sources[k_incandescent].fraction_bits);
    const size_t corner = 0;
    // Red shades more under the incandescent light: its tables lift red more.
    ASSERT_NE(a.tables().tables[1], nullptr);
    EXPECT_GT(a.tables().tables[1][corner], d65.tables().tables[1][corner]);
    EXPECT_EQ(a.tables().tables[1][corner], lsc.light_sources[k_incandescent].tables[1][corner]);
    // An index past the module's lights gives null tables.
    const sim::light_source_tables none(module, 99);
    EXPECT_EQ(none.tables().tables[0], nullptr);
}

}  // namespace
