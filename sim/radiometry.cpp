/*
 * Turns spectra sampled on a wavelength grid into colours and lux, and builds the spectra of light
 * sources. Colour results come from cie_xyz, which sums a spectrum against the fitted observer
 * curves. The blackbody locus is traced by sending blackbody spectra through that same sum and
 * into the uv plane; the colour temperature search, the distance from the locus and the lamps'
 * target white rest on it. The two lamp models fix one part of their spectrum and solve for the
 * weights of two others, so that the whole lands on that white. No state is kept between calls.
 */
#include "sim/radiometry.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace sim {

namespace {

// One lobe of the fit: a Gaussian with different widths on either side.
double lobe(double nm, double mean, double below, double above) {
    // The two halves meet at the mean, where t is 0 and the lobe is 1 whichever width is taken.
    // One width away on either side it has fallen to exp(-0.5), about 0.607.
    const double t = (nm - mean) / (nm < mean ? below : above);
    return std::exp(-0.5 * t * t);
}

// The daylight basis from 380 to 780 nm every 10 nm.
constexpr std::array<double, 41> daylight_s0 = {
    63.4,  65.8,  94.8,  104.8, 105.9, 96.8, 113.9, 125.6, 125.5, 121.3, 121.3, 113.5, 113.1, 110.8,
    106.5, 108.8, 105.3, 104.4, 100.0, 96.0, 95.1,  89.1,  90.5,  90.3,  88.4,  84.0,  85.1,  81.9,
    82.6,  84.9,  81.3,  71.9,  74.3,  76.4, 63.3,  71.7,  77.0,  65.2,  47.7,  68.6,  65.0};
// S1 and S2 are both 0.0 at index 18, which is 560 nm, so whatever weights daylight gives them its
// value there stays S0's 100.
constexpr std::array<double, 41> daylight_s1 = {
    38.5,  35.0,  43.4,  46.3,  43.9,  37.1,  36.7,  35.9,  32.6,  27.9,  24.3, 20.1,  16.2,  13.2,
    8.6,   6.1,   4.2,   1.9,   0.0,   -1.6,  -3.5,  -3.5,  -5.8,  -7.2,  -8.6, -9.5,  -10.9, -10.7,
    -12.0, -14.0, -13.6, -12.0, -13.3, -12.9, -10.6, -11.6, -12.2, -10.2, -7.8, -11.2, -10.4};
constexpr std::array<double, 41> daylight_s2 = {
    3.0,  1.2,  -1.1, -0.5, -0.7, -1.2, -2.6, -2.9, -2.8, -2.6, -2.6, -1.8, -1.5, -1.3,
    -1.2, -1.0, -0.5, -0.3, 0.0,  0.2,  0.5,  2.1,  3.2,  4.1,  4.7,  5.1,  6.7,  7.3,
    8.6,  9.8,  10.2, 8.3,  9.6,  8.5,  7.0,  7.6,  8.0,  6.7,  5.2,  7.4,  6.8};

// Wavelengths outside the table take its end values. The index stops at 39 so that i + 1 stays
// inside: 780 nm gives i = 39 and f = 1, the last entry exactly. For S0 at 565 nm, at = 18.5 mixes
// 100.0 and 96.0 into 98.0.
double basis_at(const std::array<double, 41> &basis, double nm) {
    const double at = std::clamp((nm - first_nm) / 10.0, 0.0, 40.0);
    const int i = std::min(static_cast<int>(at), 39);
    const double f = at - i;
    return basis[i] * (1.0 - f) + basis[i + 1] * f;
}

// CIE 1960 uv of a chromaticity.
std::array<double, 2> uv(chromaticity c) {
    const double d = -2.0 * c.x + 12.0 * c.y + 3.0;
    return {4.0 * c.x / d, 6.0 * c.y / d};
}

// The grid is fixed at 5 nm whatever grid the caller's spectrum uses, so the locus does not shift
// with it. The blackbody's scale cancels in cie_xy.
chromaticity blackbody_xy(double kelvin) {
    const wavelengths grid{5};
    spectrum s(grid.count());
    for (int i = 0; i < grid.count(); ++i) s[i] = blackbody(grid.at(i), kelvin);
    return cie_xy(grid, s);
}

// The inverse of uv: x = y = 1/3 goes to u = 0.2105, v = 0.3158, and comes back from here.
chromaticity xy_of_uv(double u, double v) {
    const double d = 2.0 * u - 8.0 * v + 4.0;
    return {3.0 * u / d, 2.0 * v / d};
}

// The unit normal to the locus at `kelvin` in the uv plane, pointing to
// green (larger v), from the locus's tangent a little either side.
std::array<double, 2> locus_normal(double kelvin) {
    const auto a = uv(blackbody_xy(kelvin * 0.99)), b = uv(blackbody_xy(kelvin * 1.01));
    const double du = b[0] - a[0], dv = b[1] - a[1];
    const double n = std::hypot(du, dv);
    std::array<double, 2> normal = {-dv / n, du / n};
    // A quarter turn of the tangent can point to either side of the locus; the flip makes a
    // positive duv mean green in white_lamp_xy.
    if (normal[1] < 0.0) normal = {-normal[0], -normal[1]};
    return normal;
}

// What a sum of spectra gives against the chromaticity (x, y): zero in both
// where the sum has that chromaticity. Linear in the spectrum.
std::array<double, 2> off_target(const wavelengths &grid, const spectrum &s, chromaticity xy) {
    const tristimulus t = cie_xyz(grid, s);
    const double sum = t.x + t.y + t.z;
    return {t.x - xy.x * sum, t.y - xy.y * sum};
}

// `fixed` + a `first` + b `second` with the weights that give the lamp's
// white; the weights are at least zero, for lamps of 2700 to 6500 K they are
// well above it.
spectrum weighed_to_white(const wavelengths &grid, spectrum fixed, const spectrum &first,
                          const spectrum &second, double kelvin) {
    const chromaticity target = white_lamp_xy(kelvin);
    const auto f = off_target(grid, fixed, target);
    const auto p = off_target(grid, first, target);
    const auto q = off_target(grid, second, target);
    // Being linear, the offsets must satisfy f + a p + b q = 0, two equations solved here by
    // Cramer's rule. If det is 0 the two parts pull along the same line and `fixed` is returned
    // unchanged.
    const double det = p[0] * q[1] - p[1] * q[0];
    double a = 0.0, b = 0.0;
    if (det != 0.0) {
        // A negative weight would take light away, so it is held at 0; the sum then no longer
        // reaches the target white.
        a = std::max(0.0, (-f[0] * q[1] + f[1] * q[0]) / det);
        b = std::max(0.0, (-p[0] * f[1] + p[1] * f[0]) / det);
    }
    for (size_t i = 0; i < fixed.size(); ++i) fixed[i] += a * first[i] + b * second[i];
    return fixed;
}

// A line's centre may fall between samples: 436 nm on the 5 nm grid peaks at 435 nm with 0.986.
// The weights are solved on these sampled values, so the white still comes out right on that grid.
spectrum sampled(const wavelengths &grid, double mean, double width) {
    spectrum s(grid.count());
    for (int i = 0; i < grid.count(); ++i) s[i] = lobe(grid.at(i), mean, width, width);
    return s;
}

}  // namespace

spectrum sample(const wavelengths &grid, double (*f)(double nm)) {
    spectrum s(grid.count());
    for (int i = 0; i < grid.count(); ++i) s[i] = f(grid.at(i));
    return s;
}

double cie_x_bar(double nm) {
    return 1.056 * lobe(nm, 599.8, 37.9, 31.0) + 0.362 * lobe(nm, 442.0, 16.0, 26.7) -
           0.065 * lobe(nm, 501.1, 20.4, 26.2);
}

double cie_y_bar(double nm) {
    return 0.821 * lobe(nm, 568.8, 46.9, 40.5) + 0.286 * lobe(nm, 530.9, 16.3, 31.1);
}

double cie_z_bar(double nm) {
    return 1.217 * lobe(nm, 437.0, 11.8, 36.0) + 0.681 * lobe(nm, 459.0, 26.0, 13.8);
}

// The wavelength goes to metres to match c2, and kelvin must be above 0. At 560 nm and 6500 K the
// exponent is 3.95 and the result about 0.36.
double blackbody(double nm, double kelvin) {
    constexpr double c2 = 1.4388e-2;  // second radiation constant, m K
    const double m = nm * 1e-9;
    // Scaled so that values stay near 1 across the visible range.
    return 1e-30 / (std::pow(m, 5.0) * std::expm1(c2 / (m * kelvin)));
}

// The temperature gives x, x gives y on the daylight locus, and both give the weights of S1 and
// S2. At 6500 K, x = 0.3128 and y = 0.3292, so m1 is about -0.30 and m2 about -0.69.
double daylight(double nm, double kelvin) {
    const double t = std::clamp(kelvin, 4000.0, 25000.0);
    const double x = t <= 7000.0
                         ? 0.244063 + 0.09911e3 / t + 2.9678e6 / (t * t) - 4.6070e9 / (t * t * t)
                         : 0.237040 + 0.24748e3 / t + 1.9018e6 / (t * t) - 2.0064e9 / (t * t * t);
    const double y = -3.0 * x * x + 2.870 * x - 0.275;
    const double m = 0.0241 + 0.2562 * x - 0.7341 * y;
    const double m1 = (-1.3515 - 1.7703 * x + 5.9114 * y) / m;
    const double m2 = (0.0300 - 31.4424 * x + 30.0717 * y) / m;
    return basis_at(daylight_s0, nm) + m1 * basis_at(daylight_s1, nm) +
           m2 * basis_at(daylight_s2, nm);
}

// Multiplying by the step keeps totals comparable between 5 and 10 nm grids. `power` must hold at
// least grid.count() samples taken on this same grid.
tristimulus cie_xyz(const wavelengths &grid, const spectrum &power) {
    tristimulus t;
    for (int i = 0; i < grid.count(); ++i) {
        const double nm = grid.at(i);
        t.x += power[i] * cie_x_bar(nm) * grid.step_nm;
        t.y += power[i] * cie_y_bar(nm) * grid.step_nm;
        t.z += power[i] * cie_z_bar(nm) * grid.step_nm;
    }
    return t;
}

// A spectrum with no light has no chromaticity and gives (0, 0) instead of a division by zero.
chromaticity cie_xy(const wavelengths &grid, const spectrum &power) {
    const tristimulus t = cie_xyz(grid, power);
    const double sum = t.x + t.y + t.z;
    return sum > 0.0 ? chromaticity{t.x / sum, t.y / sum} : chromaticity{};
}

double illuminance_lux(const wavelengths &grid, const spectrum &irradiance) {
    return 683.0 * cie_xyz(grid, irradiance).y;
}

chromaticity white_lamp_xy(double kelvin) {
    const double t = std::clamp(kelvin, 1000.0, 25000.0);
    // At 2700 K this is 0.0079 - 0.0165 + 0.0085, about -0.0001: just below the locus.
    const double duv = 57700.0 / (t * t) - 44.6 / t + 0.0085;
    const auto p = uv(blackbody_xy(t));
    const auto n = locus_normal(t);
    return xy_of_uv(p[0] + duv * n[0], p[1] + duv * n[1]);
}

double duv_of(chromaticity xy) {
    const auto p = uv(xy);
    const auto q = uv(blackbody_xy(correlated_colour_temperature(xy)));
    const double d = std::hypot(p[0] - q[0], p[1] - q[1]);
    // The sign comes from v alone: a point below its nearest locus point counts as negative,
    // towards magenta.
    return p[1] < q[1] ? -d : d;
}

spectrum tri_band_lamp(const wavelengths &grid, double kelvin) {
    spectrum fixed(grid.count());
    // Dividing by the value at 560 nm holds the continuum at 0.15 there for any CCT, so its
    // strength against the green line does not change with temperature.
    const double at_560 = blackbody(560.0, kelvin);
    for (int i = 0; i < grid.count(); ++i) {
        const double nm = grid.at(i);
        fixed[i] = 0.15 * blackbody(nm, kelvin) / at_560 + 4.0 * lobe(nm, 544.0, 6.0, 6.0);
    }
    return weighed_to_white(grid, std::move(fixed), sampled(grid, 436.0, 6.0),
                            sampled(grid, 611.0, 7.0), kelvin);
}

spectrum white_led(const wavelengths &grid, double kelvin) {
    return weighed_to_white(grid, sampled(grid, 550.0, 40.0), sampled(grid, 452.0, 10.0),
                            sampled(grid, 625.0, 30.0), kelvin);
}

double correlated_colour_temperature(chromaticity xy) {
    const auto target = uv(xy);
    const auto distance = [&](double mired) {
        const auto p = uv(blackbody_xy(1e6 / mired));
        return std::hypot(p[0] - target[0], p[1] - target[1]);
    };
    // The distance has one minimum along the locus: a golden-section search in
    // mired, where the locus is nearly evenly spaced.
    double lo = 40.0, hi = 1000.0;
    // With this ratio one of the two inner points lands where the next, shorter interval needs it,
    // so each pass computes only one new distance. The first points are 406.7 and 633.3 mired; if
    // the first is nearer, hi becomes 633.3, 406.7 serves as b, and the new a is 266.6. Sixty
    // passes shrink the 960 mired to below 1e-9.
    constexpr double golden = 0.6180339887498949;
    double a = hi - golden * (hi - lo), b = lo + golden * (hi - lo);
    double fa = distance(a), fb = distance(b);
    for (int i = 0; i < 60; ++i) {
        if (fa < fb) {
            hi = b;
            b = a;
            fb = fa;
            a = hi - golden * (hi - lo);
            fa = distance(a);
        } else {
            lo = a;
            a = b;
            fa = fb;
            b = lo + golden * (hi - lo);
            fb = distance(b);
        }
    }
    return 1e6 / (0.5 * (lo + hi));
}

}  // namespace sim
