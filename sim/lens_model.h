// The lens: a thin lens on a focus actuator whose positions move it linearly
// away from the sensor, with the sag of gravity, and the blur of defocus.
#pragma once

#include <cstdint>

#include "sim/dc_iris_model.h"

namespace sim {

struct lens_spec {
    double focal_length_mm = 4.39;
    double f_number = 2.4;
    int32_t position_min = 0;
    int32_t position_max = 1023;
    // Position that focuses at infinity with the camera level, as the
    // characterization and the factory calibration (NVM) measured it.
    double infinity_position = 150.0;
    // How far this unit's infinity has since moved (temperature, age): the
    // lens focuses as if infinity lay at infinity_position + this.
    double infinity_drift_positions = 0.0;
    double um_per_position = 0.4;  // lens travel per actuator step
    // Positions the focus moves per unit tilt ratio (-x / y of gravity): the
    // lens sags when the camera points up or down.
    double gravity_positions = 80.0;
    uint32_t movement_time_us = 24000;
    double nearest_mm = 100.0;  // closest focusing distance
    // A DC iris in front of the fixed aperture, when present.
    dc_iris_spec dc_iris;

    bool operator==(const lens_spec &) const = default;
};

// The lens as it left the factory: without the unit's drift.
lens_spec as_characterized(const lens_spec &spec);

class lens_model {
public:
    explicit lens_model(const lens_spec &spec = {}) : spec_(spec) {}
    const lens_spec &spec() const { return spec_; }

    // Image distance beyond the focal length, in um, that focuses at depth_mm.
    double extension_um(double depth_mm) const;

    // Actuator position that focuses at depth_mm, unclamped.
    double in_focus_position(double depth_mm, double tilt) const;

    // Standard deviation, in pixels, of the blur of a point at depth_mm with
    // the lens at `position`: the defocus disc and a small floor of the optics.
    double blur_sigma_px(double depth_mm, double position, double tilt, double pixel_um) const;

    // Distance in mm that the position focuses at (infinity as 1e9).
    double focus_distance_mm(double position, double tilt) const;

private:
    double gravity_shift(double tilt) const { return spec_.gravity_positions * tilt; }
    double infinity() const { return spec_.infinity_position + spec_.infinity_drift_positions; }
    lens_spec spec_;
};

}  // namespace sim
