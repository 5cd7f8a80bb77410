// Light as spectra: sampling from 380 to 780 nm, the CIE 1931 2-degree
// colour-matching functions, blackbody and daylight power distributions, and
// the chromaticity, illuminance and colour temperature of a spectrum.
#pragma once

#include <vector>

namespace sim {

inline constexpr double first_nm = 380.0;
inline constexpr double last_nm = 780.0;

// Wavelengths every step_nm (5 or 10) from first_nm to last_nm.
struct wavelengths {
    int step_nm = 5;
    int count() const { return static_cast<int>((last_nm - first_nm) / step_nm) + 1; }
    double at(int i) const { return first_nm + step_nm * i; }
};

// Samples of a spectral quantity over a wavelength grid.
using spectrum = std::vector<double>;

spectrum sample(const wavelengths &grid, double (*f)(double nm));

// The CIE 1931 2-degree observer, from the multi-lobe Gaussian fit of Wyman,
// Sloan and Shirley (2013); within about 1 % of the tabulated functions.
double cie_x_bar(double nm);
double cie_y_bar(double nm);
double cie_z_bar(double nm);

// Spectral radiance of a blackbody by Planck's law, relative units.
double blackbody(double nm, double kelvin);

// CIE daylight of the D series at a correlated colour temperature from 4000 K
// to 25000 K, built from the S0, S1, S2 basis (linearly interpolated between
// its 10 nm samples); relative units with S0(560 nm) = 100.
double daylight(double nm, double kelvin);

struct chromaticity {
    double x = 0.0;
    double y = 0.0;
};

// Sums of the spectrum against the colour-matching functions.
struct tristimulus {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};
tristimulus cie_xyz(const wavelengths &grid, const spectrum &power);
chromaticity cie_xy(const wavelengths &grid, const spectrum &power);

// Illuminance in lux of a spectral irradiance given in W / (m^2 nm).
double illuminance_lux(const wavelengths &grid, const spectrum &irradiance);

// The chromaticity white lamps are made to: the blackbody's at `kelvin`
// moved across the locus (in the CIE 1960 uv plane) by the centre of the bins
// lamps are sorted into, -0.0001 at 2700 K, +0.0010 at 4000 K, +0.0030 at
// 6500 K (`duv` above the locus is towards green).
chromaticity white_lamp_xy(double kelvin);
double duv_of(chromaticity xy);

// Lamps at a nominal CCT from 2700 to 6500 K whose light has the chromaticity
// `white_lamp_xy` gives, relative units. A tri-band fluorescent: lines at
// 436, 544 and 611 nm over a weak continuum of its CCT, the blue and red
// lines weighed to its white. A phosphor white LED: a blue pump at 452 nm
// under a broad yellow-green phosphor at 550 nm and a red one at 625 nm, the
// pump's and the red phosphor's shares weighed to its white.
spectrum tri_band_lamp(const wavelengths &grid, double kelvin);
spectrum white_led(const wavelengths &grid, double kelvin);

// Correlated colour temperature: the blackbody temperature whose chromaticity
// lies nearest in the CIE 1960 uv plane, searched from 1000 K to 25000 K.
double correlated_colour_temperature(chromaticity xy);

}  // namespace sim
