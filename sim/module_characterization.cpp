// The characterization of the simulated module, measured on a golden sample:
// the same physics as the unit, without the unit's own deviations.
#include <algorithm>
#include <cmath>

#include "sim/camera_module.h"

namespace sim {

namespace {

// Actuator-independent distance codes are proportional to the lens extension.
constexpr double codes_per_um = 0.625;

// Rounds to the nearest integer and saturates: a negative value becomes 0 and one above 65535
// becomes 65535, where a bare cast would wrap.
uint16_t to_u16(double v) {
    return static_cast<uint16_t>(std::clamp(std::lround(v), 0L, 65535L));
}

// Fixed point with 10 fraction bits: 1.0 becomes 1024, and ratios of about 64 and up saturate.
uint16_t q10(double v) {
    return to_u16(v * 1024.0);
}

// Squared distance from the image centre over the squared half diagonal.
double radius2(double x, double y, double width, double height) {
    // x and y are fractions of the image, so a corner gives 1. On a 4:3 image the middle of the
    // right edge gives 16 / 25 = 0.64.
    const double dx = (x - 0.5) * width, dy = (y - 0.5) * height;
    return (dx * dx + dy * dy) / ((width * width + height * height) / 4.0);
}

// Interpolates linearly between table entries spaced evenly in squared radius, not in radius.
// Stopping the index at shading_radii - 2 keeps i + 1 inside the table: at r2 = 1 the last pair is
// used with f = 1. Colour 1 is red, 2 is blue and the others read green.
double falloff(const std::array<rgb, shading_radii> &shading, int colour, double r2) {
    const double at = std::clamp(r2, 0.0, 1.0) * (shading_radii - 1);
    const int i = std::min(static_cast<int>(at), shading_radii - 2);
    const double f = at - i;
    const auto pick = [colour](const rgb &c) {
        return colour == 1 ? c.r : colour == 2 ? c.b : c.g;
    };
    return pick(shading[i]) * (1.0 - f) + pick(shading[i + 1]) * f;
}

}  // namespace

std::unique_ptr<zo_test::cmc_builder> camera_module::measured_characterization() const {
    auto b = std::make_unique<zo_test::cmc_builder>();
    sensor_spec golden_spec = spec_.sensor;
    // Changes the copy alone. With both unit factors at 1.0, the white responses and shading below
    // are the golden sample's.
    golden_spec.unit_red = golden_spec.unit_blue = 1.0;
    const sensor_model golden(golden_spec);
    const wavelengths &grid = golden.grid();
    const sensor_spec &s = spec_.sensor;

    b->sensor().bit_depth = s.bit_depth;
    b->sensor().active_width = s.active_width;
    b->sensor().active_height = s.active_height;
    b->sensor().color_order = 0;
    b->base_iso().base_iso = 100;
    b->sensor_timing().max_frame_length_lines = spec_.max_frame_length_lines;
    b->sensor_timing().max_line_length_pixels = 32760;
    b->set_black_level(s.black_level);
    if (!spec_.gain_stages.empty()) b->set_gain_stages(spec_.gain_stages);

    const lens_spec &l = spec_.lens;
    // Measured on the golden sample, before any drift of the unit.
    const lens_model golden_lens(as_characterized(l));
    cmc_optomechanics &o = b->optomechanics();
    o.actuator_kind = 1;  // the focus range takes the calibration as it is
    o.offset_a = o.offset_b = to_u16(l.gravity_positions);
    // f squared over f-number times a blur of two pixels, in mm, capped at 1800. A 4 mm lens at
    // f/2 with 1 um pixels gives 16 / 0.004 = 4000, so 1800 is used.
    const double hyperfocal_mm = std::min(1800.0, l.focal_length_mm * l.focal_length_mm /
                                                      (l.f_number * 2.0 * s.pixel_size_um * 1e-3));
    // Reference distances 7 to 1: 85 mm, 100 mm, 300 mm, 500 mm, 950 mm,
    // 1200 mm and the hyperfocal distance.
    const double references[7] = {85.0, 100.0, 300.0, 500.0, 950.0, 1200.0, hyperfocal_mm};
    // Runs from near to far; an extension of 80 um becomes code 50. Entry 1 is read again below as
    // the near calibration code.
    for (int k = 0; k < 7; ++k)
        o.distance_codes[k] = to_u16(lens_.extension_um(references[k]) * codes_per_um);
    // Two pairs of code and position tie codes to the actuator: code 0 at the infinity position,
    // and the 100 mm code at the position where the golden lens focuses at 100 mm.
    o.calibration_code_far = 0;  // infinity
    o.calibration_position_far = static_cast<int16_t>(std::lround(l.infinity_position));
    o.calibration_code_near = o.distance_codes[1];  // 100 mm
    o.calibration_position_near =
        static_cast<int16_t>(std::lround(golden_lens.in_focus_position(100.0, 0.0)));
    // The code at the far end of the travel: 400 positions beyond infinity at 1 um each give 250.
    o.distance_code_8 =
        to_u16((l.position_max - l.infinity_position) * l.um_per_position * codes_per_um);
    o.lens_position_min = l.position_min;
    o.lens_position_max = l.position_max;
    o.focal_length = to_u16(l.focal_length_mm * 100.0);
    if (l.dc_iris.present) {
        o.iris_kind = cmc_iris_dc;
        o.iris = {l.dc_iris.position_min, l.dc_iris.position_start, l.dc_iris.position_max};
    }
    o.lens_extension_um[0] = to_u16(lens_.extension_um(85.0));
    for (int k = 1; k < 7; ++k) o.lens_extension_um[k] = to_u16(lens_.extension_um(references[k]));
    o.min_distance_cm = to_u16(l.nearest_mm / 10.0);
    o.pixel_size = o.pixel_size_2 = to_u16(s.pixel_size_um * 100.0);
    o.movement_time_us = l.movement_time_us;
    o.has_aperture = 1;
    b->aperture().fnumber_x100 = to_u16(l.f_number * 100.0);

    // Both lists grow by one entry per light, so shading[i] belongs to layouts[i]; the gain
    // callback depends on that.
    std::vector<zo_test::light_source_layout> layouts;
    std::vector<std::array<rgb, shading_radii>> shading;
    for (const reference_light &light : spec_.lights) {
        const spectrum power = light_per_lux(grid, light.kind, light.cct);
        const chromaticity xy = cie_xy(grid, power);
        const rgb w = golden.white_response(power);
        // The list's gains are the golden sample's R/G and B/G, against which
        // the NVM calibration measures this unit.
        layouts.push_back({light.id, xy.x, xy.y, w.r / w.g, w.b / w.g, w.r / w.g, w.b / w.g});
        shading.push_back(golden.shading(power));
    }
    b->set_light_sources(layouts);
    const double width = s.active_width, height = s.active_height;
    // The gain is the reciprocal of the falloff: a corner at half brightness gets 2.0. The
    // callback owns copies of the table and sizes.
    b->set_shading_gains(spec_.shading_table_width, spec_.shading_table_height, 12,
                         [shading, width, height](size_t light, int colour, double x, double y) {
                             return 1.0 /
                                    falloff(shading[light], colour, radius2(x, y, width, height));
                         });

    const rgb flash =
        golden.white_response(light_per_lux(grid, light_kind::blackbody, spec_.flash_cct));
    const double fr = flash.r / flash.g, fb = flash.b / flash.g;
    b->set_flashes({{q10(fr), q10(fb)}});
    // Four corners in order around a square of 0.05 either side of the flash white. For a ratio of
    // 0.6 the limits are 563 and 666.
    b->set_flash_white_map({q10(fr), q10(fb)}, {{q10(fr - 0.05), q10(fb - 0.05)},
                                                {q10(fr + 0.05), q10(fb - 0.05)},
                                                {q10(fr + 0.05), q10(fb + 0.05)},
                                                {q10(fr - 0.05), q10(fb + 0.05)}});
    return b;
}

}  // namespace sim
