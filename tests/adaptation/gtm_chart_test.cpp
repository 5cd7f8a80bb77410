// Test-chart detection: the black-and-white checker weight, the colour
// chart's search and checks, each bounded to the grid, and the hysteresis
// and pulls of both in the run. Charts are painted cell by cell, and rendered
// by the scene simulator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "adaptation/gtm_chart.h"
#include "adaptation/gtm_checker_kernel.h"
#include "sim/camera.h"
#include "tests/support/gtm_builder.h"

namespace {

using namespace zo_test;

constexpr float nan_value = std::numeric_limits<float>::quiet_NaN();
const rgbs_cell background{128, 128, 128, 128, 0};

rgbs_grid grid_of(std::vector<rgbs_cell> &cells, uint16_t width, uint16_t height) {
    return {cells.data(), width, height, 0, 0};
}

// A 3-row grid whose middle row holds a checker over `columns` columns from
// the first quad of the middle third.
std::vector<rgbs_cell> checker_strip(uint16_t width, int32_t columns, rgbs_cell dark,
                                     rgbs_cell light) {
    std::vector<rgbs_cell> cells = uniform_cells(width, 3, background);
    const int32_t first = width / 3;
    for (int32_t row = 1; row <= 2; ++row)
        for (int32_t col = first; col < first + columns; ++col)
            cells[row * width + col] = (row + col) % 2 == 0 ? dark : light;
    return cells;
}

TEST(GtmBwChart, TheWeightCountsCheckerQuadsAndTheirColour) {
    const rgbs_cell dark{40, 40, 40, 40, 0}, light{200, 200, 200, 200, 0};
    const rgbs_cell tinted{200, 210, 190, 200, 0};    // chroma 0.039 at the light cells
    const rgbs_cell stronger{200, 219, 181, 200, 0};  // chroma 0.0745
    const rgbs_cell coloured{160, 200, 120, 160, 0};
    struct Case {
        const char *name;
        uint16_t width;
        int32_t quads;  // checker quads in the middle row
        rgbs_cell light;
        float weight;
    };
    const Case cases[] = {
        {"five quads", 36, 5, light, 0.0f},
        {"six quads", 36, 6, light, 0.2f},
        {"eight quads", 36, 8, light, 0.6f},
        {"ten quads", 36, 10, light, 1.0f},
        {"twelve quads", 36, 12, light, 1.0f},
        {"a faint tint", 36, 12, tinted, 1.0f},
        {"a stronger tint", 36, 12, stronger, 0.5098f},
        {"a strong colour", 36, 12, coloured, 0.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A checker over n + 1 columns makes n checker quads.
        std::vector<rgbs_cell> cells = checker_strip(c.width, c.quads + 1, dark, c.light);
        const rgbs_grid grid = grid_of(cells, c.width, 3);
        EXPECT_NEAR(get_special_chart_weight(&grid), c.weight, 1e-3f);
    }
}

// The colour that clears the weight is read from exactly the cells of the
// quads counted: the middle third's quads of a 36 x 3 grid cover rows 1..2
// and columns 12..24.
TEST(GtmBwChart, OnlyTheCountedQuadsCellsCanClearTheWeight) {
    const rgbs_cell dark{40, 40, 40, 40, 0}, light{200, 200, 200, 200, 0};
    const rgbs_cell coloured{160, 200, 120, 160, 0};
    struct Case {
        int32_t row, col;
        float weight;
    };
    const Case cases[] = {{1, 12, 0.0f}, {2, 24, 0.0f}, {1, 24, 0.0f}, {2, 12, 0.0f},
                          {0, 12, 1.0f}, {2, 25, 1.0f}, {1, 11, 1.0f}, {0, 24, 1.0f}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "colour at row " << c.row << ", column " << c.col);
        std::vector<rgbs_cell> cells = checker_strip(36, 13, dark, light);
        cells[c.row * 36 + c.col] = coloured;
        const rgbs_grid grid = grid_of(cells, 36, 3);
        EXPECT_NEAR(get_special_chart_weight(&grid), c.weight, 1e-3f);
    }
}

TEST(GtmBwChart, SmallGridsAndCellsWithoutABalanceAreHandled) {
    // Fewer than three rows: no middle third.
    std::vector<rgbs_cell> two = checker_cells(30, 2, 40, 200);
    rgbs_grid grid = grid_of(two, 30, 2);
    EXPECT_EQ(get_special_chart_weight(&grid), 0.0f);
    // Sixteen rows or more whose central cells all clip or are black: the
    // balance gains stay 1 and the checker counts.
    std::vector<rgbs_cell> clipped = checker_cells(24, 18, 0, 255);
    grid = grid_of(clipped, 24, 18);
    EXPECT_EQ(get_special_chart_weight(&grid), 1.0f);
    std::vector<rgbs_cell> checker = checker_cells(16, 12, 30, 220);
    grid = grid_of(checker, 16, 12);
    EXPECT_EQ(get_special_chart_weight(&grid), 1.0f);
    std::vector<rgbs_cell> flat = uniform_cells(16, 12, background);
    grid = grid_of(flat, 16, 12);
    EXPECT_EQ(get_special_chart_weight(&grid), 0.0f);
    EXPECT_EQ(get_special_chart_weight(nullptr), 0.0f);
    const rgbs_grid no_cells{nullptr, 16, 12, 0, 0};
    EXPECT_EQ(get_special_chart_weight(&no_cells), 0.0f);
}

// A checkerboard of one grid cell a square, as the simulated camera sees it.
std::vector<rgbs_cell> rendered_checkerboard(uint16_t width, uint16_t height) {
    sim::scene s;
    s.name = "checkerboard";
    s.start.background_texture = 0.0;
    s.start.light.lux = 1000.0;
    sim::region board;
    board.kind = sim::shape::checkerboard;
    board.surface = sim::material::grey_18;
    board.second_surface = sim::material::grey_90;
    board.period = 1.0 / width;
    board.texture = 0.0;
    s.start.regions = {board};
    sim::camera_options o;
    o.statistics.shading = sim::shading_mode::none;
    o.statistics.grid_width = width;
    o.statistics.grid_height = height;
    o.initial_exposure_us = 5000;
    const sim::camera_module module;
    sim::camera cam(module, s, 1, o);
    const rgbs_grid &g = *cam.render().statistics.rgbs_grids[0];
    return {g.cells, g.cells + size_t{g.width} * g.height};
}

// The weight cell by cell, every quad and every cell's chroma taken with its
// own divisions.
float weight_cell_by_cell(const std::vector<rgbs_cell> &cells, int32_t width, int32_t height) {
    const auto at = [&](int32_t row, int32_t col) { return cells[size_t(row) * width + col]; };
    const auto green = [](const rgbs_cell &c) { return (float(c.gr) + float(c.gb)) / 2.0f; };
    const int32_t p = height / 3, q = width / 3;
    if (p == 0) return 0.0f;
    float e = 1.0f, d = 1.0f;
    if (height >= 16 && width >= 16) {
        float sr = 0.0f, sg = 0.0f, sb = 0.0f;
        for (int32_t row = height / 2 - 8; row < height / 2 + 8; ++row)
            for (int32_t col = width / 2 - 8; col < width / 2 + 8; ++col) {
                const rgbs_cell c = at(row, col);
                const float r = c.r, g = green(c), b = c.b;
                if (r > 0 && r < 255 && g > 0 && g < 255 && b > 0 && b < 255) {
                    sr += r;
                    sg += g;
                    sb += b;
                }
            }
        if (sr > 0 && sg > 0 && sb > 0) {
            e = sg / sr;
            d = sg / sb;
        }
    }
    const int32_t last_row = std::min(2 * p - 1, height - 2);
    const int32_t last_col = std::min(2 * q - 1, width - 2);
    int32_t checkers = 0;
    float max_chroma = 0.0f;
    for (int32_t row = p; row <= last_row; ++row)
        for (int32_t col = q; col <= last_col; ++col) {
            const float tl = green(at(row, col)) / 255.0f, tr = green(at(row, col + 1)) / 255.0f;
            const float bl = green(at(row + 1, col)) / 255.0f;
            const float br = green(at(row + 1, col + 1)) / 255.0f;
            checkers += zo::gtm_checker_count_plain(std::vector<float>{tl, tr}.data(),
                                                    std::vector<float>{bl, br}.data(), 1);
            for (const rgbs_cell &c :
                 {at(row, col), at(row, col + 1), at(row + 1, col), at(row + 1, col + 1)}) {
                const float r = float(c.r) * e / 255.0f, g = green(c) / 255.0f;
                const float b = float(c.b) * d / 255.0f;
                if (!(r < 1.0f && g < 1.0f && b < 1.0f)) continue;
                const float m = (r + g + b) / 3.0f;
                max_chroma = std::max(max_chroma, std::max({m - r, m - g, m - b}));
            }
        }
    const float neutral = std::clamp((0.1f - max_chroma) / 0.05f, 0.0f, 1.0f);
    if (!(neutral > 0.0f)) return 0.0f;
    return std::clamp(float(checkers - 5) / 5.0f, 0.0f, 1.0f) * neutral;
}

// Random checkers, faintly and strongly coloured, some cells clipped: the
// weight is the cell-by-cell one, bit for bit.
TEST(GtmBwChart, TheWeightIsTheCellByCellOne) {
    std::mt19937 rng(56);
    const int32_t shapes[][2] = {{16, 12}, {80, 60}, {47, 33}, {9, 5}};
    for (const auto &shape : shapes) {
        for (int trial = 0; trial < 20; ++trial) {
            const int32_t width = shape[0], height = shape[1];
            std::vector<rgbs_cell> cells(size_t(width) * height);
            const int tint = trial % 4 == 0 ? 40 : trial % 4;
            for (int32_t row = 0; row < height; ++row)
                for (int32_t col = 0; col < width; ++col) {
                    const int base = (row + col) % 2 ? 200 : 30;
                    const auto byte = [&](int delta) {
                        return uint8_t(std::clamp(base + delta + int(rng() % 7) - 3, 0, 255));
                    };
                    cells[size_t(row) * width + col] = {byte(0), byte(tint), byte(-tint), byte(0),
                                                        0};
                    if (rng() % 50 == 0) cells[size_t(row) * width + col].r = 255;
                }
            const rgbs_grid grid{cells.data(), uint16_t(width), uint16_t(height), 0, 0};
            const float expected = weight_cell_by_cell(cells, width, height);
            const float got = get_special_chart_weight(&grid);
            EXPECT_EQ(std::memcmp(&expected, &got, sizeof got), 0)
                << width << " x " << height << " trial " << trial << ": " << got << " against "
                << expected;
        }
    }
}

TEST(GtmBwChart, ACheckerboardSetsTheChartFlagAndPullsTheGammaToOne) {
    gtm_tuning_fixture tuning;
    gtm_instance g(tuning.config());
    gtm_scene scene = gtm_scene::uniform(background);
    scene.exposures[0].set_grid(48, 36, rendered_checkerboard(48, 36));
    scene.lux = 1.0f;  // a scene the curve would otherwise darken
    scene.bw_detection = 1;
    g.warm_up(&scene);
    for (int run = 0; run < 40; ++run) ASSERT_EQ(g.run(&scene.next()), result_ok);
    EXPECT_EQ(scene.flags.bw_chart_detected, 1);
    EXPECT_FLOAT_EQ(g->last_gamma, 1.0f);

    // Without the feature flag the weight is not measured and the flag keeps
    // its value.
    gtm_instance off(tuning.config());
    gtm_scene plain = scene;
    plain.bw_detection = 0;
    plain.flags.bw_chart_detected = 7;
    off.warm_up(&plain);
    for (int run = 0; run < 40; ++run) ASSERT_EQ(off.run(&plain.next()), result_ok);
    EXPECT_EQ(plain.flags.bw_chart_detected, 7);
    EXPECT_GT(off->last_gamma, 1.01f);

    // A flat scene is not a checker: the flag goes back to 0.
    scene.exposures[0].uniform_grid(48, 36, background);
    ASSERT_EQ(g.run(&scene.next()), result_ok);
    EXPECT_EQ(scene.flags.bw_chart_detected, 0);
}

TEST(GtmColourChart, APaintedChartWithAFaceIsFound) {
    const colour_chart_layout layout;
    std::vector<rgbs_cell> cells = colour_chart_cells(layout);
    const zo::gtm_grid grid{cells.data(), layout.width, layout.height};
    const zo::gtm_chart_position p = zo::gtm_blue_and_yellow(grid, {1.0f, 1.0f});
    EXPECT_EQ(p.blue_row, layout.blue_row);
    EXPECT_EQ(p.blue_col, layout.blue_col);
    EXPECT_EQ(p.yellow_row, layout.blue_row);
    EXPECT_EQ(p.yellow_col, layout.blue_col + 3 * layout.patch);
    float fix_r = 0.0f, fix_b = 0.0f;
    getWBFix(cells.data(), layout.width, layout.height, 1928, 1088, p.blue_row, 1.0f, 1.0f,
             p.blue_col, p.yellow_col, &fix_r, &fix_b);
    EXPECT_FLOAT_EQ(fix_r, 1.0f);
    EXPECT_FLOAT_EQ(fix_b, 1.0f);
    EXPECT_TRUE(zo::gtm_find_colour_chart(grid, 1.0f, 1.0f, 1));
    EXPECT_FALSE(zo::gtm_find_colour_chart(grid, 1.0f, 1.0f, 0)) << "no face, no chart";
    // The grey row corrects a white point far from the chart's greys.
    EXPECT_TRUE(zo::gtm_find_colour_chart(grid, 1.6f, 0.7f, 1));
    EXPECT_FALSE(zo::gtm_find_colour_chart(grid, 0.0f, 1.0f, 1));
    EXPECT_FALSE(zo::gtm_find_colour_chart(grid, nan_value, 1.0f, 1));
}

// Each check of the colour-chart test, broken on a painted chart, refuses it
// alone: without that check the chart passes.
void paint(std::vector<rgbs_cell> &cells, const colour_chart_layout &l, int32_t top, int32_t left,
           int32_t rows, int32_t cols, rgbs_cell cell) {
    for (int32_t r = top; r < top + rows; ++r)
        for (int32_t c = left; c < left + cols; ++c) cells[r * l.width + c] = cell;
}

void paint_patch(std::vector<rgbs_cell> &cells, const colour_chart_layout &l, int32_t right,
                 int32_t below, rgbs_cell cell) {
    paint(cells, l, l.blue_row - 1 + below * l.patch, l.blue_col - 1 + right * l.patch, l.patch,
          l.patch, cell);
}

TEST(GtmColourChart, EveryCheckCanRefuseAChart) {
    const colour_chart_layout layout;
    using cells_t = std::vector<rgbs_cell>;
    struct Case {
        const char *name;
        void (*edit)(cells_t &, const colour_chart_layout &);
        uint32_t flag;  // the check that refuses it
    };
    const Case cases[] = {
        {"green patch not green",
         [](cells_t &c, const colour_chart_layout &l) {
             paint_patch(c, l, 1, 0, {40, 160, 40, 40, 0});
         },
         1},
        {"red patch not red",
         [](cells_t &c, const colour_chart_layout &l) {
             paint_patch(c, l, 2, 0, {150, 60, 60, 150, 0});
         },
         2},
        {"magenta patch not magenta",
         [](cells_t &c, const colour_chart_layout &l) {
             paint_patch(c, l, 4, 0, {150, 60, 130, 150, 0});
         },
         3},
        {"cyan patch not cyan",
         [](cells_t &c, const colour_chart_layout &l) {
             paint_patch(c, l, 5, 0, {60, 160, 60, 60, 0});
         },
         4},
        {"light grey tinted",
         [](cells_t &c, const colour_chart_layout &l) {
             paint_patch(c, l, 2, 1, {120, 150, 120, 120, 0});
         },
         5},
        {"black tinted",
         [](cells_t &c, const colour_chart_layout &l) {
             paint_patch(c, l, 5, 1, {25, 45, 25, 25, 0});
         },
         6},
        {"black brighter than the light grey",
         [](cells_t &c, const colour_chart_layout &l) {
             paint_patch(c, l, 5, 1, {200, 200, 200, 200, 0});
         },
         7},
        {"patches above and left of several colours",
         [](cells_t &c, const colour_chart_layout &l) {
             paint(c, l, 19, 37, 6, 3, {60, 140, 60, 60, 0});
         },
         9},
        {"left of the chart coloured, above it brighter",
         [](cells_t &c, const colour_chart_layout &l) {
             paint(c, l, 32, 36, 9, 10, {60, 100, 60, 60, 0});
             paint(c, l, 19, 37, 6, 6, {90, 90, 90, 90, 0});
         },
         10},
        {"left of the chart brighter than above it",
         [](cells_t &c, const colour_chart_layout &l) {
             paint(c, l, 32, 36, 9, 10, {80, 80, 80, 80, 0});
         },
         11},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cells_t cells = colour_chart_cells(layout);
        c.edit(cells, layout);
        const zo::gtm_grid grid{cells.data(), layout.width, layout.height};
        const zo::gtm_chart_position p = zo::gtm_blue_and_yellow(grid, {1.0f, 1.0f});
        ASSERT_EQ(p.blue_col, layout.blue_col);
        std::array<uint32_t, 12> flags;
        flags.fill(1);
        EXPECT_FALSE(zo::gtm_vcx_test(grid, 1928, 1088, {1.0f, 1.0f}, p, flags.data(), true));
        flags[c.flag] = 0;
        EXPECT_TRUE(zo::gtm_vcx_test(grid, 1928, 1088, {1.0f, 1.0f}, p, flags.data(), true));
    }
}

// A grey row that needs a white-balance correction outside 0.98 .. 1.01
// leaves the black patch's colour unchecked.
TEST(GtmColourChart, ACorrectedGreyRowSkipsTheBlackNeutralityCheck) {
    const colour_chart_layout layout;
    std::vector<rgbs_cell> cells = colour_chart_cells(layout);
    // The black patch reads 20 too red; the grey row's mean then asks for a
    // red correction of 1.04.
    const int32_t top = layout.blue_row - 1 + layout.patch,
                  left = layout.blue_col - 1 + 5 * layout.patch;
    for (int32_t r = top; r < top + layout.patch; ++r)
        for (int32_t col = left; col < left + layout.patch; ++col)
            cells[r * layout.width + col] = {25, 45, 25, 25, 0};
    const zo::gtm_grid grid{cells.data(), layout.width, layout.height};
    const zo::gtm_chart_position p = zo::gtm_blue_and_yellow(grid, {1.0f, 1.0f});
    float fix_r, fix_b;
    zo::gtm_white_balance_fix(grid, 1928, 1088, p, {1.0f, 1.0f}, &fix_r, &fix_b);
    EXPECT_NEAR(fix_r, 1050.0f / 1010.0f, 1e-5f);
    EXPECT_FLOAT_EQ(fix_b, 1.0f);
    EXPECT_TRUE(zo::gtm_find_colour_chart(grid, 1.0f, 1.0f, 1));
    std::array<uint32_t, 12> flags;
    flags.fill(1);
    EXPECT_FALSE(zo::gtm_vcx_test(grid, 1928, 1088, {fix_r, fix_b}, p, flags.data(), true));
}

TEST(GtmColourChart, ChartsTooSmallOrWithoutBlueOrYellowAreNotFound) {
    // Patches of less than half a cell: the yellow one column right of blue.
    const colour_chart_layout layout;
    std::vector<rgbs_cell> cells = colour_chart_cells(layout);
    const zo::gtm_grid grid{cells.data(), layout.width, layout.height};
    std::array<uint32_t, 12> flags;
    flags.fill(1);
    zo::gtm_chart_position p;
    p.blue_row = layout.blue_row;
    p.blue_col = layout.blue_col;
    p.yellow_col = layout.blue_col + 1;
    EXPECT_FALSE(zo::gtm_vcx_test(grid, 1928, 1088, {1.0f, 1.0f}, p, flags.data(), true));
    // A grid so flat that the patch height falls below half a cell.
    EXPECT_LT(getPatchHeightInBlocks(1928, 1088, 96, 6, 1.0f), 0.5f);
    EXPECT_EQ(getPatchHeightInBlocks(1928, 1088, 0, 6, 1.0f), 0.0f);
    EXPECT_EQ(getPatchHeightInBlocks(1928, 0, 96, 6, 1.0f), 0.0f);

    // All black: every blue cost is 0 / 0 and no cell is the bluest.
    std::vector<rgbs_cell> black = uniform_cells(96, 54, {0, 0, 0, 0, 0});
    int32_t br = 5, bc = 5, yr = 5, yc = 5;
    get_blue_and_yellow(black.data(), 96, 54, &br, &bc, &yr, 1.0f, 1.0f, &yc);
    EXPECT_EQ(br, 0);
    EXPECT_EQ(bc, -1);
    EXPECT_EQ(yr, 0);
    EXPECT_EQ(yc, -1);
    EXPECT_FALSE(zo::gtm_find_colour_chart({black.data(), 96, 54}, 1.0f, 1.0f, 1));
    // Blue but nothing yellow on its row.
    std::vector<rgbs_cell> blue = uniform_cells(96, 54, {40, 30, 120, 40, 0});
    get_blue_and_yellow(blue.data(), 96, 54, &br, &bc, &yr, 1.0f, 1.0f, &yc);
    EXPECT_GE(bc, 0);
    EXPECT_EQ(yc, -1);
    EXPECT_FALSE(zo::gtm_find_colour_chart({blue.data(), 96, 54}, 1.0f, 1.0f, 1));
}

// A chart at the grid's edge puts the positions of the checks outside: none
// is read, and the test fails.
TEST(GtmColourChart, PositionsOutsideTheGridFailTheTest) {
    struct Case {
        const char *name;
        colour_chart_layout layout;
    };
    colour_chart_layout right_edge, bottom_edge, top_edge;
    right_edge.width = 56;
    right_edge.height = 32;
    right_edge.blue_row = 22;
    right_edge.blue_col = 37;
    bottom_edge.blue_row = 52;
    top_edge.blue_row = 10;
    const Case cases[] = {
        {"right edge", right_edge}, {"bottom edge", bottom_edge}, {"top edge", top_edge}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<rgbs_cell> cells = colour_chart_cells(c.layout);
        std::array<uint32_t, 12> flags;
        flags.fill(1);
        const uint8_t found = vcxTest(nullptr, cells.data(), c.layout.width, c.layout.height, 1928,
                                      1088, 1.0f, 1.0f, c.layout.blue_row, c.layout.blue_col,
                                      c.layout.blue_col + 3 * c.layout.patch, flags.data());
        EXPECT_EQ(found, 0);
        zo::gtm_chart_position p;
        p.blue_row = c.layout.blue_row;
        p.blue_col = c.layout.blue_col;
        p.yellow_col = c.layout.blue_col + 3 * c.layout.patch;
        EXPECT_FALSE(zo::gtm_vcx_test({cells.data(), c.layout.width, c.layout.height}, 1928, 1088,
                                      {1.0f, 1.0f}, p, flags.data(), true));
    }
    // The grey row of a chart whose yellow lies left of the image.
    std::vector<rgbs_cell> cells = colour_chart_cells({});
    float fix_r = 0.0f, fix_b = 0.0f;
    getWBFix(cells.data(), 96, 54, 1928, 1088, 36, 1.0f, 1.0f, 49, -400, &fix_r, &fix_b);
    EXPECT_EQ(fix_r, 1.0f);
    EXPECT_EQ(fix_b, 1.0f);
    getWBFix(cells.data(), 96, 54, 1928, 1088, 60, 1.0f, 1.0f, 49, 61, &fix_r, &fix_b);
    EXPECT_EQ(fix_r, 1.0f);
    // A grey row without green, or gains of 0, correct nothing.
    std::vector<rgbs_cell> black = uniform_cells(96, 54, {0, 0, 0, 0, 0});
    getWBFix(black.data(), 96, 54, 1928, 1088, 36, 1.0f, 1.0f, 49, 61, &fix_r, &fix_b);
    EXPECT_EQ(fix_r, 1.0f);
    EXPECT_EQ(fix_b, 1.0f);
    getWBFix(cells.data(), 96, 54, 1928, 1088, 36, 0.0f, 0.0f, 49, 61, &fix_r, &fix_b);
    EXPECT_EQ(fix_r, 1.0f);
    EXPECT_EQ(fix_b, 1.0f);
    EXPECT_EQ(vcxTest(nullptr, cells.data(), 96, 54, 1928, 1088, 1.0f, 1.0f, 36, 49, 61, nullptr),
              0);
}

TEST(GtmColourChart, TheGridHelpersStayInsideTheGrid) {
    std::vector<rgbs_cell> cells = uniform_cells(4, 3, {10, 20, 30, 40, 0});
    const rgbs_grid grid = grid_of(cells, 4, 3);
    EXPECT_EQ(getR(&grid, 2, 3), 20.0f);
    EXPECT_EQ(getB(&grid, 0, 0), 30.0f);
    EXPECT_EQ(getG(&grid, 1, 1), 25.0f);
    for (auto [row, col] : {std::pair{3, 0}, {0, 4}, {-1, 0}, {0, -1}}) {
        EXPECT_EQ(getR(&grid, row, col), 0.0f);
        EXPECT_EQ(getG(&grid, row, col), 0.0f);
    }
    EXPECT_EQ(getR(nullptr, 0, 0), 0.0f);
    EXPECT_EQ(getIndex(2, 3, 4), 11);
    int32_t row = -1, col = -1;
    getIndices(11, 4, &row, &col);
    EXPECT_EQ(row, 2);
    EXPECT_EQ(col, 3);
    getIndices(11, 0, &row, &col);  // no width: nothing written
    EXPECT_EQ(row, 2);
    getBlockByDistFromBlue(10, 20, &row, &col, 4.0f, 3.0f, 2.0f, -1.0f);
    EXPECT_EQ(row, 7);
    EXPECT_EQ(col, 28);
    getBlockByDistFromBlue(10, 20, &row, &col, nan_value, 3.0f, 2.0f, 1.0f);
    EXPECT_LT(col, 0);
    EXPECT_EQ(getPatchWidthInBlocks(10, 22), 4.0f);

    // Runs: the middle of the blue run, and of a two-cell yellow run the
    // brighter cell.
    std::vector<rgbs_cell> row_cells = uniform_cells(10, 1, background);
    for (int c = 2; c <= 6; ++c) row_cells[c] = {40, 30, 120, 40, 0};
    EXPECT_EQ(getMidBlue(row_cells.data(), 10, 5, 0, 9, 0, 1.0f, 1.0f), 4);
    EXPECT_EQ(getMidBlue(row_cells.data(), 10, 5, 4, 9, 0, 1.0f, 1.0f), 5) << "limits bound it";
    EXPECT_EQ(getMidBlue(row_cells.data(), 10, 5, -50, 500, 0, 1.0f, 1.0f), 4);
    EXPECT_EQ(getMidBlue(row_cells.data(), 10, 12, 0, 9, 0, 1.0f, 1.0f), 12) << "outside: as given";
    EXPECT_EQ(getMidBlueVert(row_cells.data(), 10, 0, 0, 0, 3, 1.0f, 1.0f), 0);
    row_cells[7] = {170, 180, 40, 170, 0};
    row_cells[8] = {175, 185, 40, 175, 0};
    EXPECT_EQ(getMidYellow(row_cells.data(), 10, 7, 0, 9, 0, 1.0f, 1.0f), 8);
    row_cells[8] = row_cells[7];
    EXPECT_EQ(getMidYellow(row_cells.data(), 10, 8, 0, 9, 0, 1.0f, 1.0f), 8) << "equal: the second";
}

// A chart as the simulated camera renders it, with the module's white point.
std::vector<rgbs_cell> rendered_chart(std::array<double, 2> *white_point) {
    sim::scene s;
    s.name = "colour chart";
    s.start.background = sim::material::grey_18;
    s.start.background_texture = 0.0;
    s.start.light.lux = 1000.0;
    sim::region chart;
    chart.kind = sim::shape::colour_chart;
    // Patches a twentieth of the frame wide, the saturated row in the window
    // where the detector looks for the blue patch.
    const double pw = 0.05, ph = pw * 4208.0 / 3120.0;
    chart.left = 0.45;
    chart.right = 0.45 + 6 * pw;
    chart.top = 0.612 - 2 * ph;
    chart.bottom = chart.top + 4 * ph;
    chart.texture = 0.0;
    s.start.regions = {chart};
    sim::camera_options o;
    o.statistics.shading = sim::shading_mode::none;
    o.initial_exposure_us = 16000;
    const sim::camera_module module;
    *white_point = module.white_point(sim::light_kind::daylight, 6504.0);
    sim::camera cam(module, s, 1, o);
    const rgbs_grid &g = *cam.render().statistics.rgbs_grids[0];
    return {g.cells, g.cells + size_t{g.width} * g.height};
}

// More than three consecutive hits report the chart, more than 150
// consecutive misses drop it; a detected chart pulls the gamma to 1.
TEST(GtmColourChart, TheRunReportsAChartAfterFourHitsAndDropsItAfter151Misses) {
    std::array<double, 2> wp;
    const std::vector<rgbs_cell> chart = rendered_chart(&wp);
    gtm_tuning_fixture tuning;
    gtm_instance g(tuning.config());
    gtm_scene scene = gtm_scene::uniform(background);
    scene.exposures[0].set_grid(80, 60, chart);
    // A chart spans the whole range: its pull is complete.
    scene.exposures[0].levels(g->config.dark_fraction, 0.0f, g->config.bright_fraction, 1.0f);
    scene.facts.awb_r_per_g = static_cast<float>(wp[0]);
    scene.facts.awb_b_per_g = static_cast<float>(wp[1]);
    scene.colour_detection = 1;
    scene.stable_face = 1;
    scene.faces = {gtm_test_face::at_bin(120)};
    gtm_scene missing = scene;
    missing.faces.clear();
    g.warm_up(&scene);
    // A miss between hits starts the count again.
    for (int hit = 1; hit <= 3; ++hit) ASSERT_EQ(g.run(&scene.next()), result_ok);
    ASSERT_EQ(g.run(&missing.next()), result_ok);
    EXPECT_EQ(missing.chart_state, 0);
    for (int hit = 1; hit <= 4; ++hit) {
        ASSERT_EQ(g.run(&scene.next()), result_ok);
        EXPECT_EQ(scene.chart_state, hit == 4 ? 1 : 0) << hit;
    }
    for (int run = 0; run < 60; ++run) ASSERT_EQ(g.run(&scene.next()), result_ok);
    EXPECT_NEAR(g->last_gamma, 1.0f, 1e-4f);
    for (int miss = 1; miss <= 151; ++miss) {
        ASSERT_EQ(g.run(&missing.next()), result_ok);
        EXPECT_EQ(missing.chart_state, miss == 151 ? 0 : 1) << miss;
    }
    // Without the feature flag the chart state stays as it is.
    gtm_scene off = scene;
    off.colour_detection = 0;
    off.chart_state.reset();
    ASSERT_EQ(g.run(&off.next()), result_ok);
    EXPECT_FALSE(off.chart_state.has_value());
}

// Without the default exposure's frame analysis both chart steps are skipped.
TEST(GtmColourChart, WithoutAFrameAnalysisNoChartIsCounted) {
    const colour_chart_layout layout;
    gtm_tuning_fixture tuning;
    gtm_instance g(tuning.config());
    gtm_scene scene = gtm_scene::uniform(background);
    scene.exposures[0].set_grid(layout.width, layout.height, colour_chart_cells(layout));
    scene.exposures[0].analysis = false;
    scene.colour_detection = scene.bw_detection = 1;
    scene.faces = {gtm_test_face::at_bin(120)};
    g.warm_up(&scene);
    for (int run = 0; run < 6; ++run) ASSERT_EQ(g.run(&scene.next()), result_ok);
    EXPECT_EQ(g->chart_hit_count, 0u);
    EXPECT_FALSE(scene.chart_state.has_value());
    scene.exposures[0].analysis = true;
    for (int run = 0; run < 4; ++run) ASSERT_EQ(g.run(&scene.next()), result_ok);
    EXPECT_EQ(scene.chart_state, 1);
}

}  // namespace
