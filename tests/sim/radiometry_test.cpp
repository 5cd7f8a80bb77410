#include <gtest/gtest.h>

#include <cmath>

#include "sim/radiometry.h"
#include "sim/sensor_model.h"

namespace {

using sim::light_kind;

// The published chromaticities of the CIE illuminants and of blackbodies; the
// colour-matching fit agrees to about 0.0015.
TEST(Spectra, LightsHaveTheirPublishedChromaticityAndTemperature) {
    struct Case {
        light_kind kind;
        double cct;
        double x, y;
    } cases[] = {
        {light_kind::daylight, 6504.0, 0.3127, 0.3290},   // D65
        {light_kind::daylight, 5003.0, 0.3457, 0.3585},   // D50
        {light_kind::daylight, 7504.0, 0.2990, 0.3149},   // D75
        {light_kind::blackbody, 2856.0, 0.4476, 0.4074},  // A
        {light_kind::blackbody, 4000.0, 0.3805, 0.3768},
    };
    const sim::wavelengths grid{5};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cct);
        const sim::chromaticity xy = sim::cie_xy(grid, sim::light_per_lux(grid, c.kind, c.cct));
        EXPECT_NEAR(xy.x, c.x, 0.0015);
        EXPECT_NEAR(xy.y, c.y, 0.0015);
        // Daylight lies a little off the blackbody locus, so its CCT is near
        // the nominal one; a blackbody's is its own temperature.
        const double tolerance = c.kind == light_kind::daylight ? 0.01 : 0.002;
        EXPECT_NEAR(sim::correlated_colour_temperature(xy) / c.cct, 1.0, tolerance);
    }
}

// White lamps are made to lie near the locus at the CCT they are sold as:
// phosphor LEDs within about 0.006 of the blackbody in Duv, tri-band
// fluorescents (the F10 to F12 kind) within a few thousandths. On either grid.
TEST(Spectra, LampsLieNearTheLocusAtTheirNominalTemperature) {
    struct Case {
        light_kind kind;
        double most_duv;
    } cases[] = {{light_kind::led, 0.006}, {light_kind::tri_band, 0.004}};
    for (int step : {5, 10}) {
        const sim::wavelengths grid{step};
        for (const Case &c : cases) {
            for (double cct = 2700.0; cct <= 6500.0; cct += 475.0) {
                SCOPED_TRACE(testing::Message() << "step " << step << ", kind "
                                                << static_cast<int>(c.kind) << ", " << cct << " K");
                const sim::chromaticity xy =
                    sim::cie_xy(grid, sim::light_per_lux(grid, c.kind, cct));
                EXPECT_NEAR(sim::correlated_colour_temperature(xy) / cct, 1.0, 0.01);
                EXPECT_LE(std::abs(sim::duv_of(xy)), c.most_duv);
            }
        }
    }
}

TEST(Spectra, LightsAreScaledToOneLuxOnEitherGrid) {
    for (int step : {5, 10}) {
        const sim::wavelengths grid{step};
        for (light_kind kind :
             {light_kind::daylight, light_kind::blackbody, light_kind::tri_band, light_kind::led})
            EXPECT_NEAR(sim::illuminance_lux(grid, sim::light_per_lux(grid, kind, 5000.0)), 1.0,
                        1e-9);
    }
}

}  // namespace
