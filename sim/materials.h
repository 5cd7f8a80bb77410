// Surfaces of a scene: named smooth spectral reflectances.
#pragma once

#include <span>

namespace sim {

enum class material {
    grey_3,  // neutral greys by reflectance in percent
    grey_9,
    grey_18,
    grey_36,
    grey_60,
    grey_90,
    skin_light,
    skin_dark,
    foliage,
    sky,
    red,
    green,
    blue,
    yellow,
    cyan,
    magenta,
    orange,
    purple,
    brown,
    eye,  // the dark of an eye and of a mouth, for faces
    sand,
    brick,
    sea,
    count
};

inline constexpr int material_count = static_cast<int>(material::count);

// Reflectance, 0..1, at a wavelength from 380 to 780 nm.
double reflectance(material m, double nm);

const char *material_name(material m);

// The 24 patches of the colour chart, six per row: three chromatic rows of
// the familiar chart's kind followed by the six greys.
std::span<const material> colour_chart_patches();

}  // namespace sim
