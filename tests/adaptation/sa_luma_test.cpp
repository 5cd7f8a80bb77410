/*
 * Covers luma shading in its two halves: building one correction plane for each strength entry,
 * and choosing by lux which two entries to mix and with what weights. The planes live in a buffer
 * the caller supplies through the grids, and the grids' count ties the two halves together, since
 * the strength calculation is given no other entry count. Entries come in no particular order, so
 * the indexes refer to positions in the caller's list.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "adaptation/sa_module.h"
#include "tests/support/cmc_builder.h"

namespace {

// Pairs of lux and strength in percent, brightest first, so that a lookup relying on ascending
// order would fail.
const std::vector<zo::sa_luma_point> two_levels = {{1000, 80}, {100, 40}};

TEST(LumaShading, InterpolatesTheStrengthInLuxAndHoldsTheEnds) {
    std::vector<float> planes(2);
    const sa_luma_grids grids{2, 1, 1, planes.data()};
    struct lux_case {
        uint32_t lux;
        float strength;
    };
    // 550 is halfway between 100 and 1000, so the strength is halfway between 40 and 80.
    for (const lux_case c :
         {lux_case{550, 60.0f}, {100, 40.0f}, {50, 40.0f}, {1000, 80.0f}, {4000, 80.0f}}) {
        sa_luma_shading out{};
        EXPECT_EQ(sa_calculate_luma_shading_strength(two_levels.data(), &grids, c.lux, &out),
                  result_ok);
        EXPECT_NEAR(out.strength, c.strength, 1e-4f) << c.lux;
        EXPECT_NEAR(out.low_weight + out.high_weight, 1.0f, 1e-6f);
    }
    sa_luma_shading out{};
    EXPECT_EQ(sa_calculate_luma_shading_strength(nullptr, &grids, 5, &out), result_bad_argument);
    // No planes means no luma shading: success with strength 0, unlike the null entries above.
    const sa_luma_grids empty{0, 1, 1, planes.data()};
    EXPECT_EQ(sa_calculate_luma_shading_strength(two_levels.data(), &empty, 5, &out), result_ok);
    EXPECT_EQ(out.strength, 0.0f);
}

TEST(LumaShading, PicksTheLaterOfEqualEntries) {
    const std::vector<zo::sa_luma_point> entries = {{100, 10}, {500, 20}, {100, 30}, {500, 40}};
    // 9 is no valid index here, so an output left unwritten would show.
    uint16_t low = 9, high = 9;
    // 300 lies between the two 100s, at 0 and 2, and the two 500s, at 1 and 3; the later of each
    // pair wins.
    EXPECT_EQ(sa_calculate_luma_shading_coef(entries.data(), 4, 300, &low, &high), result_ok);
    EXPECT_EQ(low, 2);
    EXPECT_EQ(high, 3);
    EXPECT_EQ(sa_calculate_luma_shading_coef(entries.data(), 4, 10, &low, &high), result_ok);
    EXPECT_EQ(low, 2) << "below the table: the smallest lux";
    EXPECT_EQ(high, 2);
    EXPECT_EQ(sa_calculate_luma_shading_coef(entries.data(), 0, 10, &low, &high), result_ok);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(sa_calculate_luma_shading_coef(nullptr, 4, 10, &low, &high), result_bad_argument);
}

TEST(LumaCorrectionGrids, FallFromOneAtTheCentreToTheStrengthAtTheImageCircle) {
    zo_test::cmc_builder cmc;  // radius: the sensor's half-diagonal
    const cmc_data &data = *cmc.data();
    const uint16_t w = 17, h = 13;
    std::vector<float> planes(2 * w * h);
    // The caller sets just the buffer, which must hold count x width x height floats; the call
    // fills in the other fields.
    sa_luma_grids grids{0, 0, 0, planes.data()};
    const std::vector<zo::sa_luma_point> entries = {{100, 40}, {1000, 100}};
    ASSERT_EQ(sa_calculate_luma_correction_grids(entries.data(), data.sensor, data.optical, 2, w, h,
                                                 &grids),
              result_ok);
    EXPECT_EQ(grids.count, 2);
    EXPECT_EQ(grids.width, w);
    const float *first = planes.data();
    // Row 6, column 8 is the exact middle of 17 x 13, both sizes being odd.
    EXPECT_NEAR(first[6 * w + 8], 1.0f, 1e-6f) << "the centre cell";
    EXPECT_NEAR(first[0], 0.4f, 1e-3f) << "a corner cell lies on the image circle";
    // The second entry's strength is 100 %, so its plane is flat at 1.
    for (size_t c = 0; c < size_t{w} * h; ++c) EXPECT_NEAR(planes[w * h + c], 1.0f, 1e-6f);
    EXPECT_EQ(
        sa_calculate_luma_correction_grids(nullptr, data.sensor, data.optical, 2, w, h, &grids),
        result_bad_argument);
}

TEST(LumaCorrectionGrids, WalkTheValidPixelMapNoFurtherThanItsRaster) {
    const uint16_t w = 9, h = 7;
    const std::vector<zo::sa_luma_point> entries = {{100, 50}};
    std::vector<float> exact(w * h), claimed(w * h);
    const auto grids_of = [&](const cmc_optical &optical, std::vector<float> &planes) {
        sa_luma_grids grids{0, 0, 0, planes.data()};
        EXPECT_EQ(
            sa_calculate_luma_correction_grids(entries.data(), nullptr, &optical, 1, w, h, &grids),
            result_ok);
    };
    // A 4 x 4 map: a border of invalid pixels around a valid 2 x 2 core.
    const std::vector<cmc_optical_run> runs = {{5, 0}, {2, 1}, {2, 0}, {2, 1}, {5, 0}};
    // The runs are a length and a valid flag, read row by row: 5 + 2 + 2 + 2 + 5 = 16 pixels,
    // exactly the 4 x 4 raster.
    cmc_optical optical{200, 4, 4, uint32_t(runs.size()), runs.data(), 0};
    grids_of(optical, exact);
    // The same raster with runs that claim more than it holds: a count far
    // beyond the array and a last run past the raster's end.
    const std::vector<cmc_optical_run> long_runs = {{5, 0}, {2, 1}, {2, 0}, {2, 1}, {900, 0}};
    // The first four runs cover 11 pixels, so the walk may take just 5 of the last 900 and must
    // stop there, before it reads a sixth run that does not exist.
    cmc_optical overlong{200, 4, 4, 1000000, long_runs.data(), 0};
    grids_of(overlong, claimed);
    // Exact equality is fair here: both calls see the same 16 pixels and do the same arithmetic.
    EXPECT_EQ(exact, claimed);
}

}  // namespace
