// The shading adaptor in closed loop on the simulated module: each frame the
// camera renders its statistics, auto exposure, white balance and the shading
// adaptor run through the public entry points, and their results go back to
// the sensor and the ISP, whose shading tables correct the next frame; the ISP
// starts with tables that correct nothing. Unlike
// the simulator's loop it hands out the frame and the tables in effect, so
// that a test can read what the corrected frame looks like.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/camera.h"
#include "sim/camera_module.h"
#include "sim/cmc_builder.h"
#include "zo_kvo.h"

namespace zo_test {

// A plain grey wall at 400 lux under one light: what shading shows on.
sim::scene grey_wall(sim::light_kind kind, double cct);

class shading_rig {
public:
    explicit shading_rig(const sim::scene &s, uint64_t seed = 1);
    ~shading_rig();
    shading_rig(const shading_rig &) = delete;
    shading_rig &operator=(const shading_rig &) = delete;

    bool created() const { return handle_ != nullptr; }
    const sim::camera_module &module() const { return module_; }

    // Renders a frame, runs the modules on it and applies their results.
    const sim::frame &step();
    // The tables the shading adaptor returned for the last frame, or NULL.
    const sa_results *tables() const { return tables_; }

private:
    sim::camera_module module_;
    std::unique_ptr<zo_test::cmc_builder> cmc_;
    std::vector<uint8_t> tuning_;
    std::vector<uint8_t> nvm_;
    makernote *makernote_ = nullptr;
    zo_kvo_handle *handle_ = nullptr;
    std::unique_ptr<sim::camera> camera_;
    std::vector<uint16_t> unity_;
    sensor_descriptor descriptor_{};
    frame_params crop_{};
    const sa_results *tables_ = nullptr;
};

// Mean of each channel over the corner blocks of a grid against its centre
// block: 1 for a frame without shading.
struct corner_ratios {
    double r = 0.0;
    double g = 0.0;
    double b = 0.0;
};
corner_ratios corner_to_centre(const rgbs_grid &grid);

}  // namespace zo_test
