/*
 * Turns a light spectrum and a surface reflectance into R, G and B sensor responses. The
 * constructor samples the channel sensitivities and the material reflectances once on a wavelength
 * grid, then scales the sensor so that white under D65 reads exposure_scale(). Later responses are
 * sums over that grid, so the spectra passed in must be sampled on the same one. Lens shading
 * evaluates the filters again for each radius, because the IR-cut edge moves.
 */
#include "sim/sensor_model.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace sim {

namespace {

// The library's lux constant: lux = K / (total exposure x ISO) x luma.
constexpr double lux_constant = 7758375424.0;
constexpr double base_iso = 100.0;
constexpr double mid_grey = 0.18;

double bump(double nm, double mean, double width) {
    const double t = (nm - mean) / width;
    return std::exp(-0.5 * t * t);
}

// A falling logistic edge: 0.5 at `edge`, about 0.27 at 9 nm beyond it.
double ir_cut(double nm, double edge) {
    return 1.0 / (1.0 + std::exp((nm - edge) / 9.0));
}

double luma(const rgb &c) {
    return (c.r + 2.0 * c.g + c.b) / 4.0;
}

}  // namespace

spectrum light_per_lux(const wavelengths &grid, light_kind kind, double cct) {
    spectrum s(grid.count());
    if (kind == light_kind::tri_band)
        s = tri_band_lamp(grid, cct);
    else if (kind == light_kind::led)
        s = white_led(grid, cct);
    else
        for (int i = 0; i < grid.count(); ++i)
            s[i] = kind == light_kind::daylight ? daylight(grid.at(i), cct)
                                                : blackbody(grid.at(i), cct);
    const double lux = illuminance_lux(grid, s);
    // A spectrum without visible power stays as it is, which avoids a division by zero.
    if (lux > 0.0)
        for (double &v : s) v /= lux;
    return s;
}

// A spectral step other than 10 falls back to 5 nm.
sensor_model::sensor_model(const sensor_spec &spec)
    : spec_(spec), grid_{spec.spectral_step_nm == 10 ? 10 : 5} {
    for (int c = 0; c < 3; ++c) {
        sensitivity_[c].resize(grid_.count());
        for (int i = 0; i < grid_.count(); ++i) sensitivity_[c][i] = sensitivity(c, grid_.at(i));
    }
    material_spectra_.resize(material_count);
    for (int m = 0; m < material_count; ++m) {
        material_spectra_[m].resize(grid_.count());
        for (int i = 0; i < grid_.count(); ++i)
            material_spectra_[m][i] = reflectance(static_cast<material>(m), grid_.at(i));
    }
    // This has to come after the sensitivities are filled, since white_response() sums over them.
    // white_scale_ is still 1.0 here, so the quotient is the whole scale and not a correction to
    // an earlier one.
    const rgb white = white_response(light_per_lux(grid_, light_kind::daylight, 6504.0));
    white_scale_ = exposure_scale() / luma(white);
}

double sensor_model::sensitivity(int channel, double nm, double shift_nm) const {
    const std::array<double, 9> &mix = spec_.crosstalk;
    // The identity matrix skips the mix, so one filter is evaluated instead of three. The
    // comparison is exact: a matrix that is off by a rounding error goes through the mix.
    const bool mixed = mix != std::array<double, 9>{1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
    if (!mixed || channel < 0 || channel > 2) return filter(channel, nm, shift_nm);
    const double *row = &mix[static_cast<size_t>(channel) * 3];
    return row[0] * filter(0, nm, shift_nm) + row[1] * filter(1, nm, shift_nm) +
           row[2] * filter(2, nm, shift_nm);
}

double sensor_model::filter(int channel, double nm, double shift_nm) const {
    // A positive shift lowers the edge wavelength: with the default 650 nm, a shift of 20 cuts at
    // 630 nm. Only the main lobes follow the spec's scales; the side lobes stay put.
    const double cut = ir_cut(nm, spec_.ir_cut_nm - shift_nm);
    const auto lobe = [this, nm](int c, double mean, double width) {
        return bump(nm, mean * spec_.lobe_peak_scale[c], width * spec_.lobe_width_scale[c]);
    };
    // Main lobes with the small side lobes of real dye filters.
    switch (channel) {
        case 0:
            return spec_.unit_red * cut *
                   (0.75 * lobe(0, 600.0, 33.0) + 0.05 * bump(nm, 450.0, 25.0) +
                    0.04 * bump(nm, 530.0, 30.0));
        case 1:
            return cut * (1.0 * lobe(1, 535.0, 38.0) + 0.04 * bump(nm, 450.0, 30.0) +
                          0.06 * bump(nm, 610.0, 30.0));
        default:
            return spec_.unit_blue * cut *
                   (0.90 * lobe(2, 455.0, 27.0) + 0.05 * bump(nm, 540.0, 35.0));
    }
}

rgb sensor_model::response(const spectrum &light, const spectrum &reflectance) const {
    rgb out;
    const int n = grid_.count();
    for (int i = 0; i < n; ++i) {
        const double p = light[i] * reflectance[i];
        out.r += p * sensitivity_[0][i];
        out.g += p * sensitivity_[1][i];
        out.b += p * sensitivity_[2][i];
    }
    // The grid step makes the sum an integral over wavelength, so 5 nm and 10 nm grids give
    // comparable values.
    const double scale = white_scale_ * grid_.step_nm;
    return {out.r * scale, out.g * scale, out.b * scale};
}

rgb sensor_model::white_response(const spectrum &light) const {
    return response(light, spectrum(grid_.count(), 1.0));
}

double sensor_model::exposure_scale() {
    // 100 / (7758375424 x 0.18) is about 7.16e-8 per microsecond x gain x lux.
    return base_iso / (lux_constant * mid_grey);
}

std::array<rgb, shading_radii> sensor_model::shading(const spectrum &light) const {
    std::array<rgb, shading_radii> out{};
    const int n = grid_.count();
    rgb centre;
    for (int i = 0; i < n; ++i) {
        centre.r += light[i] * sensitivity_[0][i];
        centre.g += light[i] * sensitivity_[1][i];
        centre.b += light[i] * sensitivity_[2][i];
    }
    for (int k = 0; k < shading_radii; ++k) {
        // Steps are even in the squared radius, not in the radius. For k = 8, r2 is 8 / 16 = 0.5,
        // and the default spec gives a common factor of 1 - 0.55 x 0.5 = 0.725 and a shift of 10
        // nm.
        const double r2 = static_cast<double>(k) / (shading_radii - 1);
        // A fall-off of relative illumination common to all channels, and the
        // filter's edge moving with the angle of the rays.
        const double common = 1.0 - (1.0 - spec_.corner_illumination) * r2;
        const double shift = spec_.ir_cut_corner_shift_nm * r2;
        rgb at;
        for (int i = 0; i < n; ++i) {
            const double nm = grid_.at(i);
            at.r += light[i] * sensitivity(0, nm, shift);
            at.g += light[i] * sensitivity(1, nm, shift);
            at.b += light[i] * sensitivity(2, nm, shift);
        }
        // Each channel is divided by its own centre sum, so the light must excite all three. At k
        // = 0 the shift is 0 and the factor 1, which makes the ratio 1.
        out[k] = {common * at.r / centre.r, common * at.g / centre.g, common * at.b / centre.b};
    }
    return out;
}

}  // namespace sim
