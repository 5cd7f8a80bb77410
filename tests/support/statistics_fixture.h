// One frame's statistics as a caller hands them over, with every optional
// part present and switchable: an RGBS grid with the frame's copy of it, an AF
// grid, AE results with exposure parameters and a weight grid, a histogram.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "zo_kvo.h"

namespace zo_test {

struct statistics_fixture {
    std::vector<rgbs_cell> cells = std::vector<rgbs_cell>(4 * 3, rgbs_cell{10, 20, 30, 40, 0});
    rgbs_grid grid{cells.data(), 4, 3, 0, 0};
    rgbs_grid frame_copy{cells.data(), 4, 3, 0, 0};
    const rgbs_grid *grids[1] = {&grid};
    std::vector<int32_t> response = std::vector<int32_t>(2 * 2, -5);
    af_grid af{2, 2, 16, 16, response.data(), nullptr};
    const af_grid *af_grids[1] = {&af};
    std::array<exposure_parameters, 4> parameters{};
    ae_exposure_result exposure{};
    std::vector<uint8_t> weights = std::vector<uint8_t>(3 * 2, 9);
    weight_grid weight{3, 2, weights.data()};
    ae_results ae{};
    std::vector<uint32_t> bins = std::vector<uint32_t>(6 * 8, 1);
    kvo_histogram histogram{};
    const kvo_histogram *histograms[1] = {&histogram};
    statistics_input stats{};

    statistics_fixture() {
        parameters[0].exposure_time = 10000;
        exposure.parameters = parameters.data();
        ae.exposures = &exposure;
        ae.exposure_count = 1;
        ae.weight_grid = &weight;
        histogram.bins = 8;
        histogram.r = bins.data();
        histogram.g = bins.data() + 8;
        histogram.b = bins.data() + 16;
        histogram.sum = bins.data() + 24;
        stats.frame_id = 1;
        stats.ae_results = &ae;
        stats.rgbs_grids = grids;
        stats.num_rgbs_grids = 1;
        stats.af_grids = af_grids;
        stats.num_af_grids = 1;
        stats.histograms = histograms;
        stats.num_histograms = 1;
    }
};

}  // namespace zo_test
