// The image sensor: smooth spectral sensitivities of a typical RGGB sensor
// behind an IR-cut filter, its photometric calibration, noise and full well,
// and the lens shading that differs by channel and by illuminant.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sim/materials.h"
#include "sim/radiometry.h"

namespace sim {

// A response per colour channel; the two greens of the 2 x 2 pattern share
// one filter.
struct rgb {
    double r = 0.0;
    double g = 0.0;
    double b = 0.0;
};

struct sensor_spec {
    int spectral_step_nm = 5;  // 5 or 10
    uint16_t bit_depth = 10;
    uint16_t black_level = 64;  // raw units; the ISP subtracts it before the statistics
    double full_well_e = 6000.0;
    double read_noise_e = 2.5;
    uint16_t active_width = 4208;
    uint16_t active_height = 3120;
    double pixel_size_um = 1.4;
    double ir_cut_nm = 650.0;
    // Rays reaching the corner cross the IR-cut filter at an angle, which moves
    // its edge towards the blue by this much: the red channel shades more, and
    // more so under light rich in red.
    double ir_cut_corner_shift_nm = 20.0;
    // Relative illumination at the corner, before the filter's share.
    double corner_illumination = 0.45;
    // This unit's sensitivity against the golden sample of the characterization.
    double unit_red = 1.0;
    double unit_blue = 1.0;
    // A sensor of another design than this one (drawn by sim/awb_families.h):
    // each channel's main lobe (R, G, B) moved to this multiple of its peak
    // wavelength and widened by this factor, and each channel's output a mix
    // of the three filters' responses, rows R, G, B of a row-major matrix
    // (channel crosstalk). The defaults are this sensor.
    std::array<double, 3> lobe_peak_scale{1.0, 1.0, 1.0};
    std::array<double, 3> lobe_width_scale{1.0, 1.0, 1.0};
    std::array<double, 9> crosstalk{1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
};

// Where a radius of the image lies, as the squared distance from the centre
// over the squared half diagonal (0 at the centre, 1 in the corners).
inline constexpr int shading_radii = 17;

class sensor_model {
public:
    explicit sensor_model(const sensor_spec &spec = {});

    const sensor_spec &spec() const { return spec_; }
    const wavelengths &grid() const { return grid_; }

    // Relative sensitivity of a channel (0 R, 1 G, 2 B) at a wavelength, with
    // the IR-cut edge moved by `shift_nm` towards the blue.
    double sensitivity(int channel, double nm, double shift_nm = 0.0) const;

    // The response of a surface under light of 1 lux, in fractions of the full
    // scale per microsecond x gain (see exposure_scale).
    rgb response(const spectrum &light_per_lux, const spectrum &reflectance) const;
    rgb white_response(const spectrum &light_per_lux) const;
    rgb material_response(const spectrum &light_per_lux, material m) const {
        return response(light_per_lux, material_spectra_[static_cast<int>(m)]);
    }
    const spectrum &material_spectrum(material m) const {
        return material_spectra_[static_cast<int>(m)];
    }

    // The channel mean (R + 2G + B) / 4 of a perfect white under D65, in
    // fractions of the full scale per microsecond x gain x lux. An 18 % grey
    // so reads 100 / K, and the library's lux estimate K / (T x ISO) x luma
    // gives the true illuminance of an 18 % grey scene at the base ISO 100.
    static double exposure_scale();

    // Shading of each channel under a light at shading_radii radii from the
    // centre (see above): 1 at the centre, falling to the corners.
    std::array<rgb, shading_radii> shading(const spectrum &light_per_lux) const;

private:
    // One colour filter's sensitivity before the channels' crosstalk.
    double filter(int channel, double nm, double shift_nm) const;

    sensor_spec spec_;
    wavelengths grid_;
    std::array<spectrum, 3> sensitivity_;
    std::vector<spectrum> material_spectra_;
    double white_scale_ = 1.0;  // makes white under D65 read exposure_scale()
};

// Spectral power of a light normalised to an illuminance of 1 lux. A
// tri-band fluorescent is the narrow-line lamp of shops and offices (4000 K
// for the familiar kind), a white LED a blue pump under phosphors; both at
// their nominal CCT, as near the locus as such lamps are
// (`tri_band_lamp`, `white_led` in sim/radiometry.h).
enum class light_kind { blackbody, daylight, tri_band, led };
spectrum light_per_lux(const wavelengths &grid, light_kind kind, double cct);

}  // namespace sim
