// A frame handed to a module's run as data: the exposures' grids, frame
// analyses with their percentile arrays laid out in a registry's order, the
// faces and AE's facts, seen through a frame view with no toolbox behind it.
// And a percentile registry for modules created without a toolbox.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "analysis/frame_view.h"

namespace zo_test {

// The registry a module registers its fractions in, standing in for the
// toolbox's.
class test_registry {
public:
    // Empties the registry; with `room` >= 0 fills its frame slot so that
    // only `room` more fractions fit.
    void reset(int room = -1);
    // The fractions the module registered in the frame slot, ascending.
    std::vector<float> fractions() const;
    percentile_registry *get() { return &table_; }
    const percentile_registry *get() const { return &table_; }

private:
    percentile_registry table_{};
};

// A frame of a fixed number of exposures. What is not set reads as absent.
class frame_view_builder {
public:
    // registry: the order of the analyses' percentile arrays, or NULL.
    frame_view_builder(uint32_t exposures, const percentile_registry *registry);
    frame_view_builder(const frame_view_builder &) = delete;
    frame_view_builder &operator=(const frame_view_builder &) = delete;

    // The frame's plain fields (timestamps, AE's facts, lux, flags...).
    zo::frame_view_data &data() { return data_; }
    zo::frame_view_exposure &exposure(uint32_t e) { return exposures_.at(e); }

    // The exposure's grid record as given; a grid of cells the caller keeps.
    void grid(uint32_t e, const rgbs_grid &record);
    void grid(uint32_t e, std::span<const rgbs_cell> cells, uint16_t width, uint16_t height);
    // Gives the exposure a frame analysis with this top bin.
    frame_analysis &analysis(uint32_t e, uint32_t top_level = 255);
    // The analysis's histogram and weighted histogram over luma bins the
    // caller keeps; the bin count is `bins`.
    void histogram(uint32_t e, std::span<const uint32_t> luma, uint32_t bins);
    void weighted(uint32_t e, std::span<const uint32_t> luma, uint32_t bins);
    // At the index of every fraction of the registry's frame slot, value(fraction).
    void luma_percentiles(uint32_t e, const std::function<float(float)> &value);
    void weighted_channel_percentiles(uint32_t e, const std::function<float(float)> &value);
    void weighted_sum_percentiles(uint32_t e, const std::function<float(float)> &value);
    void faces(std::vector<zo::frame_view_face> faces);

    zo::frame_view view() const { return zo::frame_view(&data_); }

private:
    void fill(float *values, const std::function<float(float)> &value) const;

    const percentile_registry *registry_;
    std::vector<zo::frame_view_exposure> exposures_;
    std::vector<frame_analysis> analyses_;
    std::vector<rgbs_grid> grids_;
    std::vector<kvo_histogram> histograms_;
    std::vector<kvo_histogram> weighted_;
    std::vector<zo::frame_view_face> faces_;
    zo::frame_view_data data_;
};

}  // namespace zo_test
