// The object's colour check over the frame analysis's corrected levels: the
// levels are the bins the cells give, and the check reads them at the RGBS
// cell under each object cell, whatever the two grids' sizes.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "analysis/dsd_detectors.h"
#include "tests/support/dsd_builder.h"

namespace {

constexpr std::array<float, 3> unit_gains = {1.0f, 1.0f, 1.0f};
constexpr std::array<float, 9> identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// Three planes of one level per RGBS cell.
struct planes {
    std::vector<uint8_t> r, g, b;
    explicit planes(size_t cells) : r(cells), g(cells), b(cells) {}
    void set(size_t at, std::array<int32_t, 3> rgb) {
        r[at] = uint8_t(rgb[0]);
        g[at] = uint8_t(rgb[1]);
        b[at] = uint8_t(rgb[2]);
    }
    zo::frame_view_corrected_levels levels() const { return {r.data(), g.data(), b.data()}; }
};

// An object mask of rows x cols over an RGBS grid of width x height: grey
// cells of some contrast or coloured cells, the levels either the cells' own
// bins or planted (a grey spread under the object, pure red elsewhere).
TEST(DsdObjectColour, ReadsTheLevelsAtTheCellUnderEachObjectCell) {
    struct size_case {
        int32_t rows, cols;
        uint16_t width, height;
    };
    const size_case sizes[] = {
        {60, 80, 80, 60}, {60, 80, 40, 30}, {30, 40, 80, 60}, {60, 80, 80, 7}};
    for (const size_case &s : sizes) {
        for (const bool neutral : {true, false}) {
            SCOPED_TRACE(std::to_string(s.cols) + "x" + std::to_string(s.rows) + " over " +
                         std::to_string(s.width) + "x" + std::to_string(s.height) +
                         (neutral ? " grey" : " coloured"));
            std::vector<rgbs_cell> cells(size_t{s.width} * s.height);
            for (uint32_t y = 0; y < s.height; ++y)
                for (uint32_t x = 0; x < s.width; ++x) {
                    const auto v = uint8_t(40 + 20 * (x % 10));
                    cells[y * s.width + x] = neutral ? rgbs_cell{v, v, v, v, 0}
                                                     : rgbs_cell{v, uint8_t(v / 2 + 120), v, v, 0};
                }
            const rgbs_grid grid{cells.data(), s.width, s.height, 0, 0};
            std::vector<uint8_t> object(size_t(s.rows) * s.cols, 0);
            for (int32_t y = s.rows / 3; y < s.rows / 2; ++y)
                for (int32_t x = s.cols / 4; x < s.cols / 2; ++x)
                    object[size_t(y) * s.cols + x] = 1;

            const bool recomputed = dsd_object_is_neutral(object.data(), s.rows, s.cols, grid,
                                                          unit_gains.data(), identity.data());
            EXPECT_EQ(recomputed, neutral);
            planes own(cells.size());
            for (size_t i = 0; i < cells.size(); ++i)
                own.set(i, dsd_corrected_rgb(cells[i], unit_gains.data(), identity.data()));
            EXPECT_EQ(dsd_object_is_neutral(object.data(), s.rows, s.cols, grid, unit_gains.data(),
                                            identity.data(), own.levels()),
                      recomputed);

            planes planted(cells.size());
            for (size_t i = 0; i < cells.size(); ++i) planted.set(i, {255, 0, 0});
            for (int32_t y = 0; y < s.rows; ++y)
                for (int32_t x = 0; x < s.cols; ++x) {
                    if (!object[size_t(y) * s.cols + x]) continue;
                    const rgbs_cell &under = dsd_rgbs_under(
                        grid, uint32_t(s.rows), uint32_t(s.cols), uint32_t(y), uint32_t(x));
                    const auto v = int32_t(20 + 7 * ((y + x) % 30));
                    planted.set(size_t(&under - cells.data()), {v, v, v});
                }
            EXPECT_TRUE(dsd_object_is_neutral(object.data(), s.rows, s.cols, grid,
                                              unit_gains.data(), identity.data(),
                                              planted.levels()));
        }
    }
}

// The check's reading holds only while the frame analysis bins every cell as
// the detectors correct it.
TEST(DsdObjectColour, TheFrameAnalysisLevelsAreTheCellsCorrectedBins) {
    const zo_test::dsd_toolbox_frame toolbox(10);
    ASSERT_NE(toolbox.frame, nullptr);
    const zo::frame_view view(toolbox.frame);
    const pa_results_v1 *pa = view.pa();
    ASSERT_NE(pa, nullptr);
    const zo::frame_view_corrected_levels levels =
        view.corrected_levels(0, pa->color_gains, pa->ccm);
    ASSERT_TRUE(levels.present());
    const rgbs_grid *grid = view.rgbs(0);
    ASSERT_NE(grid, nullptr);
    size_t differing = 0;
    for (size_t i = 0; i < size_t{grid->width} * grid->height; ++i) {
        const std::array<int32_t, 3> rgb =
            dsd_corrected_rgb(grid->cells[i], pa->color_gains, pa->ccm);
        differing += rgb[0] != levels.r[i] || rgb[1] != levels.g[i] || rgb[2] != levels.b[i];
    }
    EXPECT_EQ(differing, 0u);
}

}  // namespace
