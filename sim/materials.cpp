/*
 * Computes how much light a surface reflects at a wavelength in nanometres, using smooth analytic
 * curves instead of measured spectra. Each coloured material is a base level plus scaled steps and
 * bell shapes from two helpers, while the greys are flat. A chart lookup and a name lookup share
 * the same material enumeration, and nothing here keeps state.
 */
#include "sim/materials.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace sim {

namespace {

// A smooth step from 0 to 1 that passes 0.5 at the edge; one width above it the value is about
// 0.73. Negating both nm and edge turns it into a falling step. The width must be positive.
double rise(double nm, double edge, double width) {
    return 1.0 / (1.0 + std::exp((edge - nm) / width));
}

// A bell that peaks at 1 on the mean and falls to about 0.61 one width away.
double bump(double nm, double mean, double width) {
    const double t = (nm - mean) / width;
    return std::exp(-0.5 * t * t);
}

// Some materials fill two patches, such as purple at indices 4 and 9, so a patch is identified by
// position, not material. The last six run from light to dark grey.
constexpr std::array<material, 24> chart = {
    material::skin_dark, material::skin_light, material::sky,     material::foliage,
    material::purple,    material::cyan,       material::orange,  material::blue,
    material::red,       material::purple,     material::yellow,  material::orange,
    material::blue,      material::green,      material::red,     material::yellow,
    material::magenta,   material::cyan,       material::grey_90, material::grey_60,
    material::grey_36,   material::grey_18,    material::grey_9,  material::grey_3};

}  // namespace

double reflectance(material m, double nm) {
    double r = 0.0;
    switch (m) {
        case material::grey_3:
            r = 0.03;
            break;
        case material::grey_9:
            r = 0.09;
            break;
        case material::grey_18:
            r = 0.18;
            break;
        case material::grey_36:
            r = 0.36;
            break;
        case material::grey_60:
            r = 0.60;
            break;
        case material::grey_90:
            r = 0.90;
            break;
        // Skin rises towards red with a shallow haemoglobin dip in the green.
        case material::skin_light:
            r = 0.22 + 0.38 * rise(nm, 585.0, 22.0) - 0.04 * bump(nm, 555.0, 18.0);
            break;
        case material::skin_dark:
            r = 0.07 + 0.26 * rise(nm, 600.0, 30.0);
            break;
        // Chlorophyll's green peak and the red edge near 700 nm.
        case material::foliage:
            r = 0.04 + 0.09 * bump(nm, 550.0, 28.0) + 0.45 * rise(nm, 705.0, 12.0);
            break;
        case material::sky:
            // Falling step: about 0.42 at 400 nm, 0.29 at 485 and 0.15 at 600.
            r = 0.14 + 0.30 * rise(-nm, -485.0, 30.0);
            break;
        case material::red:
            r = 0.05 + 0.70 * rise(nm, 600.0, 12.0);
            break;
        case material::green:
            r = 0.05 + 0.45 * bump(nm, 530.0, 32.0);
            break;
        case material::blue:
            r = 0.05 + 0.50 * bump(nm, 450.0, 28.0);
            break;
        case material::yellow:
            r = 0.05 + 0.80 * rise(nm, 510.0, 14.0);
            break;
        case material::cyan:
            // Multiplying a falling and a rising step leaves a band between 430 and 575 nm, about
            // 0.59 at 500.
            r = 0.05 + 0.55 * rise(-nm, -575.0, 15.0) * rise(nm, 430.0, 15.0);
            break;
        case material::magenta:
            // The two lobes lie far enough apart that their heights never add up: about 0.55 at
            // 440 nm and 0.65 in the deep red.
            r = 0.05 + 0.50 * bump(nm, 440.0, 35.0) + 0.60 * rise(nm, 610.0, 15.0);
            break;
        case material::orange:
            r = 0.05 + 0.72 * rise(nm, 580.0, 14.0);
            break;
        case material::purple:
            r = 0.08 + 0.25 * bump(nm, 430.0, 40.0) + 0.30 * rise(nm, 640.0, 20.0);
            break;
        case material::brown:
            r = 0.05 + 0.22 * rise(nm, 585.0, 40.0);
            break;
        case material::eye:
            r = 0.04 + 0.02 * rise(nm, 600.0, 30.0);
            break;
        // Dry sand and brick rise towards the red; the sea is a dark blue-green.
        case material::sand:
            r = 0.18 + 0.30 * rise(nm, 520.0, 40.0);
            break;
        case material::brick:
            r = 0.07 + 0.33 * rise(nm, 590.0, 20.0);
            break;
        case material::sea:
            r = 0.03 + 0.09 * bump(nm, 490.0, 40.0);
            break;
        case material::count:
            break;
    }
    // The present curves already stay within 0 to 1; the clamp holds that range if coefficients
    // change. The count value, or one outside the enumeration, yields 0.
    return std::clamp(r, 0.0, 1.0);
}

// Names are indexed by enum value, so their order must follow the enumeration. Out-of-range
// values, negative ones included, give "?".
const char *material_name(material m) {
    static constexpr std::array<const char *, material_count> names = {
        "grey_3",  "grey_9", "grey_18", "grey_36", "grey_60", "grey_90", "skin_light", "skin_dark",
        "foliage", "sky",    "red",     "green",   "blue",    "yellow",  "cyan",       "magenta",
        "orange",  "purple", "brown",   "eye",     "sand",    "brick",   "sea"};
    const int i = static_cast<int>(m);
    return i >= 0 && i < material_count ? names[i] : "?";
}

// The span views static storage, so it stays valid for the whole program.
std::span<const material> colour_chart_patches() {
    return chart;
}

}  // namespace sim
