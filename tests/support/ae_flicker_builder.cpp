/*
 * Prepares input for the flicker detector and measures banding independently of it. Frames come
 * from simulator grids or from one luma value per row, such as banded_rows computes from the
 * light's modulation. Each way of making a frame first fills the exposure records and the luma
 * grids, then calls refresh() to join the two by pointer. The last two functions read a sensor
 * descriptor and a grid without touching a detector.
 */
#include "tests/support/ae_flicker_builder.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace zo_test {

// The arena has to exist before the state placed in it, which the declaration order of the members
// ensures.
flicker_detector_fixture::flicker_detector_fixture()
    : arena_(zo_alloc_init(get_flicker_detection_memory_size())),
      state_(flicker_detection_init(arena_)) {
    if (!state_) throw std::runtime_error("no flicker detector");
    zo::start_flicker_decision(state_);
}

flicker_detector_fixture::~flicker_detector_fixture() {
    // The state lives in the arena, so it goes first.
    flicker_detection_deinit(state_);
    zo_alloc_deinit(arena_);
}

flicker_frame::flicker_frame(const sim::frame &f) {
    const statistics_input &in = f.statistics;
    for (uint32_t k = 0; k < in.num_rgbs_grids; ++k) {
        const rgbs_grid &g = *in.rgbs_grids[k];
        const size_t cells = size_t{g.width} * g.height;
        std::vector<uint8_t> luma(cells);
        double sum = 0.0, saturated = 0.0;
        for (size_t i = 0; i < cells; ++i) {
            const rgbs_cell &c = g.cells[i];
            // Averages the four channels after summing them: four times 255 is 1020, and 1020 >> 2
            // is 255 again.
            luma[i] = uint8_t((c.gr + c.r + c.b + c.gb) >> 2);
            sum += luma[i];
            // The two greens count as one channel, hence the divisor of 3 per cell below. Greens
            // of 254 and 255 average to 254 and are not saturated.
            saturated += (c.r == 255) + (c.b == 255) + (((c.gr + c.gb) >> 1) == 255);
        }
        zo::flicker_exposure_statistics e;
        e.grid_width = g.width;
        e.grid_height = g.height;
        e.has_analysis = cells > 0;
        e.weighted_luma_mean = cells ? float(sum / double(cells)) : 0.0f;
        e.saturated_share = cells ? float(saturated / (3.0 * double(cells))) : 0.0f;
        // The grid and the exposure settings share the index k, so the settings need an entry for
        // each grid.
        e.total_exposure = uint32_t(std::lround(f.settings.exposures[k].total()));
        luma_.push_back(std::move(luma));
        exposures_.push_back(e);
    }
    refresh();
}

// Repeats each row's value across the width. The mean is a fixed 100 whatever the rows hold, so a
// test that depends on it edits exposures() and refreshes.
flicker_frame::flicker_frame(const std::vector<uint8_t> &rows_luma, uint16_t width,
                             uint32_t total_exposure) {
    std::vector<uint8_t> luma;
    for (uint8_t v : rows_luma) luma.insert(luma.end(), width, v);
    zo::flicker_exposure_statistics e;
    e.grid_width = width;
    e.grid_height = uint16_t(rows_luma.size());
    e.has_analysis = true;
    e.weighted_luma_mean = 100.0f;
    e.total_exposure = total_exposure;
    luma_.push_back(std::move(luma));
    exposures_.push_back(e);
    refresh();
}

flicker_frame flicker_frame::without_grid() {
    flicker_frame f;
    // No luma grid is added beside the exposure, so refresh() has no pointer to set for it.
    f.exposures_.push_back({});
    f.refresh();
    return f;
}

flicker_frame flicker_frame::without_luma(uint16_t width, uint16_t height) {
    flicker_frame f;
    zo::flicker_exposure_statistics e;
    e.grid_width = width;
    e.grid_height = height;
    f.exposures_.push_back(e);
    f.refresh();
    return f;
}

// Stops at the shorter list, since a frame may have an exposure without a luma grid. Call it again
// after editing exposures(), so that the statistics take up the change.
void flicker_frame::refresh() {
    for (size_t k = 0; k < exposures_.size() && k < luma_.size(); ++k)
        exposures_[k].luma = luma_[k].empty() ? nullptr : luma_[k].data();
    statistics_.exposures = exposures_;
}

std::vector<uint8_t> banded_rows(uint32_t rows, double level, double light_hz, double depth,
                                 double start_us, double readout_us, double exposure_us) {
    // Radians per microsecond, to match the times: 100 Hz has a period of 10000 us.
    const double w = 2.0 * 3.141592653589793 * light_hz * 1e-6;
    std::vector<uint8_t> out(rows);
    for (uint32_t r = 0; r < rows; ++r) {
        const double t = start_us + readout_us * r / rows;
        // The average of the cosine over the exposure, from its integral. An exposure of one whole
        // period, 10000 us at 100 Hz, makes the sines cancel and the bands vanish. A zero exposure
        // takes the light at that instant and avoids dividing by zero; with an exposure, light_hz
        // must not be zero.
        const double mean =
            exposure_us > 0.0 ? 1.0 + depth * (std::sin(w * t) - std::sin(w * (t - exposure_us))) /
                                          (w * exposure_us)
                              : 1.0 + depth * std::cos(w * t);
        // Peaks clip: level 200 at depth 0.5 reaches 300 and is stored as 255.
        out[r] = uint8_t(std::clamp(std::lround(level * mean), 0l, 255l));
    }
    return out;
}

uint32_t frame_time_us(const sensor_descriptor &d) {
    const double lines = double(d.frame_length_lines) - double(d.vertical_blanking_lines);
    // Pixels over MHz give microseconds: 3000 active lines of 1000 pixels at 100 MHz last 30000
    // us. The fraction is cut off.
    return uint32_t(lines * d.line_length_pixels / d.pixel_clock_mhz);
}

// Row means of 90 and 110 have a mean of 100 and a deviation of 10, so the result is 0.1. An empty
// or black grid gives 0.
double row_band_amplitude(const rgbs_grid &g) {
    if (g.height == 0 || g.width == 0) return 0.0;
    std::vector<double> means(g.height, 0.0);
    for (uint32_t y = 0; y < g.height; ++y) {
        for (uint32_t x = 0; x < g.width; ++x) {
            const rgbs_cell &c = g.cells[size_t{y} * g.width + x];
            means[y] += (c.gr + c.r + c.b + c.gb) / 4.0;
        }
        means[y] /= g.width;
    }
    double mean = 0.0;
    for (double m : means) mean += m;
    mean /= g.height;
    double squares = 0.0;
    for (double m : means) squares += (m - mean) * (m - mean);
    return mean > 0.0 ? std::sqrt(squares / g.height) / mean : 0.0;
}

}  // namespace zo_test
