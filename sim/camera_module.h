// The simulated camera module: its sensor, lens, timing and flash, and the
// characterization (cmc_data), tuning file and NVM bytes that describe it to
// the library, each rendered from the same physical model.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/cmc_builder.h"
#include "sim/lens_model.h"
#include "sim/radiometry.h"
#include "sim/sensor_model.h"
#include "zo_kvo.h"

namespace sim {

// A light that the characterization lists.
struct reference_light {
    uint32_t id;  // light-source type code, 1.. in the order of the list
    const char *name;
    light_kind kind;
    double cct;
};

// The built-in tuning's AE convergence time (1 s, 8.8), for tests written
// against its pace.
inline constexpr uint16_t builtin_ae_convergence_time_q8 = 256;

struct module_spec {
    sensor_spec sensor;
    lens_spec lens;
    // Sensor timing of the one mode: 480 MHz, 5000 pixels a line and 3200
    // lines a frame make 33 333 us frames.
    float pixel_clock_mhz = 480.0f;
    uint16_t line_length_pixels = 5000;
    uint16_t frame_length_lines = 3200;
    uint16_t coarse_integration_min = 1;
    uint16_t coarse_integration_margin = 8;
    uint16_t fine_integration_min = 0;
    uint16_t fine_integration_margin = 16;
    uint32_t max_frame_length_lines = 16383;
    // The gain stages in sensor order; empty: an analog stage of 1x to 16x
    // and a digital one of 1x to 4x.
    std::vector<cmc_gain_stage> gain_stages;
    // Flash: illuminance at 1 m at full power, and its colour temperature.
    double flash_lux_at_1m = 1500.0;
    double flash_cct = 5600.0;
    // The characterized lights, by rising CCT.
    std::vector<reference_light> lights = {{1, "horizon", light_kind::blackbody, 2300.0},
                                           {2, "A", light_kind::blackbody, 2856.0},
                                           {3, "warm white", light_kind::blackbody, 3500.0},
                                           {4, "cool white", light_kind::blackbody, 4100.0},
                                           {5, "D50", light_kind::daylight, 5003.0},
                                           {6, "D65", light_kind::daylight, 6504.0},
                                           {7, "D75", light_kind::daylight, 7504.0}};
    // Auto exposure's convergence time, 8.8 s: 0.1 s, as a module tuned for
    // fast exposure ships it (the built-in tuning has 1 s).
    uint16_t ae_convergence_time_q8 = 26;
    // Auto exposure's tuning asks for the alternating two-exposure mode: runs
    // of two exposures where the frame's index moves between a short-long
    // pair and a long exposure that takes the frame (with
    // statistics_options::alternating_exposures, a sensor taking them on
    // alternate frames).
    bool ae_alternating_two_exposures = false;
    uint16_t shading_table_width = 17;
    uint16_t shading_table_height = 13;
    // CCTs of the AWB tuning record's locus entries, falling.
    std::vector<uint16_t> locus_ccts = {10000, 8000, 6500, 5500, 5000, 4500, 4000,
                                        3500,  3000, 2700, 2400, 2100, 1900};
};

class camera_module {
public:
    explicit camera_module(const module_spec &spec = {});

    const module_spec &spec() const { return spec_; }
    const sensor_model &sensor() const { return sensor_; }
    const lens_model &lens() const { return lens_; }

    // The sensor mode for AE: timing limits of the one mode.
    sensor_descriptor descriptor() const;

    // A characterization of this module. Each library instance patches the
    // one it is given in place, so every instance gets a fresh one: a copy of
    // the one the module's physics gave on first use.
    std::unique_ptr<zo_test::cmc_builder> characterization() const;

    // The tuning file: the AWB record with the sensor's locus and the base
    // ISO. Tests may add records (zo_test record builders) before building it.
    std::vector<std::vector<uint8_t>> tuning_records() const;
    std::vector<uint8_t> tuning_file() const;
    std::vector<uint8_t> tuning_file(const std::vector<std::vector<uint8_t>> &records) const;

    // The NVM bytes of this unit: the lens positions at infinity and macro and
    // the channel responses to each characterized light.
    std::vector<uint8_t> nvm() const;

    // Sensor R/G and B/G of a neutral surface under a light (the white point a
    // perfect AWB reports).
    std::array<double, 2> white_point(const spectrum &light_per_lux) const;
    std::array<double, 2> white_point(light_kind kind, double cct) const;

    // The characterization's light-source code of each light by index.
    const std::vector<reference_light> &lights() const { return spec_.lights; }

private:
    std::unique_ptr<zo_test::cmc_builder> measured_characterization() const;
    std::vector<std::vector<uint8_t>> made_tuning_records() const;
    std::vector<uint8_t> made_nvm() const;

    module_spec spec_;
    sensor_model sensor_;
    lens_model lens_;
    // The characterization, tuning records and NVM as first made, kept for
    // every later ask (a module's sessions take them once each); copies of
    // the module share them.
    struct made_once;
    std::shared_ptr<made_once> made_;
};

}  // namespace sim
