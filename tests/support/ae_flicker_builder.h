// Flicker detector fixtures: a detector in its own arena, frames of band
// statistics computed from the light's modulation, and the detector's view of
// a simulator frame.
#pragma once

#include <cstdint>
#include <vector>

#include "ae/ae_flicker_decision.h"
#include "ae/ae_flicker_detection.h"
#include "sim/camera.h"
#include "toolkit/arena.h"

namespace zo_test {

// A detector made by flicker_detection_init in an arena of exactly its size,
// with the decision fields as a new AE state starts them.
class flicker_detector_fixture {
public:
    flicker_detector_fixture();
    ~flicker_detector_fixture();
    flicker_detector_fixture(const flicker_detector_fixture &) = delete;
    flicker_detector_fixture &operator=(const flicker_detector_fixture &) = delete;
    flicker_detection_state *get() const { return state_; }
    flicker_detection_instance &first() const { return state_->instances[0]; }

private:
    alloc_arena *arena_;
    flicker_detection_state *state_;
};

// One frame's statistics as the detector reads them, owning its luma grids.
class flicker_frame {
public:
    // The frame's exposures: luminance grids of the RGBS grids, the saturated
    // share and mean of their channels, and the totals the sensor realised.
    explicit flicker_frame(const sim::frame &f);
    // One exposure of width x rows cells, every cell of row r at rows_luma[r].
    flicker_frame(const std::vector<uint8_t> &rows_luma, uint16_t width, uint32_t total_exposure);
    // An exposure without a grid (width 0) or with a grid but no luma.
    static flicker_frame without_grid();
    static flicker_frame without_luma(uint16_t width, uint16_t height);

    const zo::flicker_frame_statistics &statistics() const { return statistics_; }
    zo::flicker_frame_statistics &statistics() { return statistics_; }
    std::vector<zo::flicker_exposure_statistics> &exposures() { return exposures_; }
    void refresh();

private:
    flicker_frame() = default;
    std::vector<std::vector<uint8_t>> luma_;
    std::vector<zo::flicker_exposure_statistics> exposures_;
    zo::flicker_frame_statistics statistics_;
};

// Rows of a flat scene under a light modulated as 1 + depth x cos(2 pi f t):
// row r of a frame starting at start_us is read at start_us + r x readout /
// rows and integrates the exposure before that.
std::vector<uint8_t> banded_rows(uint32_t rows, double level, double light_hz, double depth,
                                 double start_us, double readout_us, double exposure_us);

// Frame time of the simulator's sensor as the AE run derives it from the
// descriptor: the active lines of a frame.
uint32_t frame_time_us(const sensor_descriptor &d);

// Band amplitude of a flat grid: the spread of its row means relative to
// their mean (root mean square).
double row_band_amplitude(const rgbs_grid &g);

}  // namespace zo_test
