// A cell's colour as the image detectors read it: white balance, then the
// colour matrix, then the bin, as the toolbox's weighted histogram bins it,
// with gains and matrices that come with the statistics at their extremes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "analysis/dsd_detectors.h"

namespace {

constexpr float k_nan = std::numeric_limits<float>::quiet_NaN();
constexpr float k_inf = std::numeric_limits<float>::infinity();
constexpr std::array<float, 9> identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

TEST(DsdGridColour, CorrectsACellAsTheToolboxBinsIt) {
    struct colour_case {
        const char *name;
        rgbs_cell cell;              // gr, r, b, gb
        std::array<float, 3> gains;  // Gr, R, B
        std::array<float, 9> matrix;
        std::array<int32_t, 3> rgb;
    };
    const colour_case cases[] = {
        {"identity", {100, 80, 60, 100, 0}, {1, 1, 1}, identity, {80, 100, 60}},
        {"greens averaged, truncated", {101, 80, 60, 100, 0}, {1, 1, 1}, identity, {80, 100, 60}},
        {"gains limited to the top",
         {200, 200, 200, 200, 0},
         {1, 2, 0.5f},
         identity,
         {255, 200, 100}},
        {"rounded after the matrix",
         {100, 100, 100, 100, 0},
         {1, 1, 1},
         {0.5f, 0.25f, 0.25f, 0, 1.004f, 0, 0, 0, 0.996f},
         {100, 100, 100}},
        {"negative outputs read as 0",
         {50, 200, 50, 50, 0},
         {1, 1, 1},
         {1, -2, 0, 0, 1, 0, -1, 0, 1},
         {100, 50, 0}},
        // A NaN gain, or an infinite one on a channel of 0, saturates that
        // channel before the matrix; a NaN in the matrix zeroes its output.
        {"NaN gain", {100, 100, 100, 100, 0}, {k_nan, 1, 1}, identity, {100, 255, 100}},
        {"infinite gain on 0", {100, 0, 100, 100, 0}, {1, k_inf, 1}, identity, {255, 100, 100}},
        {"NaN in the matrix",
         {100, 100, 100, 100, 0},
         {1, 1, 1},
         {k_nan, 0, 0, 0, 1, 0, 0, 0, 1},
         {0, 100, 100}},
    };
    for (const colour_case &c : cases)
        EXPECT_EQ(dsd_corrected_rgb(c.cell, c.gains.data(), c.matrix.data()), c.rgb) << c.name;
}

}  // namespace
