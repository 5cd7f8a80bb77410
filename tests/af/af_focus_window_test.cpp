/*
 * Checks how a focus window becomes a grid of regions: first the counts and neighbour indices of a
 * columns-by-rows grid, then the rectangle in a coordinate space of 8192 by 8192, and last the
 * size and origin of the regions in statistics cells. The layout tests keep one af_window that a
 * layout call both reads and rewrites, so several of them change a field and lay out again to see
 * what carries over. tuned_window prepares that state, counts first and the default rectangle
 * second.
 */
#include <gtest/gtest.h>

#include <vector>

#include "af/af_focus_window.h"
#include "af/af_module.h"
#include "af/af_state.h"

namespace {

// The counts are fractions of the region total, rounded down but at least 1: 15 regions give 15 x
// 3 / 4 = 11, and a single region gives 1 throughout.
struct grid_case {
    const char *name;
    uint16_t columns;
    uint16_t rows;
    // count, half, third, quarter, fifth, sixth, three quarters, two thirds
    std::vector<int> counts;
    // centre, left, right, above, below, top left, top right, bottom left,
    // bottom right, last row start
    std::vector<int> regions;
    // One bit per region index, for the centre and those of its four neighbours that exist. A
    // neighbour that falls back to the centre's index adds no bit of its own.
    uint32_t cross_mask;
};

class AfRegionGrid : public testing::TestWithParam<grid_case> {};

// Indices count row by row: in five_by_three the centre is 1 x 5 + 2 = 7 and the last row starts
// at 10. With two rows the centre is region_count / 2, above and below repeat it, and the corners
// hold region_count, an index past the last region.
TEST_P(AfRegionGrid, NamesItsRegions) {
    const grid_case &c = GetParam();
    af_window w{};
    w.columns = c.columns;
    w.rows = c.rows;
    af_region_layout l{};
    update_woi_parameters(&w, &l);
    EXPECT_EQ(
        (std::vector<int>{w.region_count, w.half_count, w.third_count, w.quarter_count,
                          w.fifth_count, w.sixth_count, w.three_quarter_count, w.two_thirds_count}),
        c.counts);
    EXPECT_EQ((std::vector<int>{l.centre, l.left, l.right, l.above, l.below, l.top_left,
                                l.top_right, l.bottom_left, l.bottom_right, l.last_row_start}),
              c.regions);
    EXPECT_EQ(l.centre_cross_mask, c.cross_mask);
    // A row of regions takes one block more than it has columns, while a column takes exactly its
    // rows. The layout tests divide by these spans, 6 and 3 for the tuned grid.
    EXPECT_EQ(w.span_blocks_x, c.columns + 1);
    EXPECT_EQ(w.span_blocks_y, c.rows);
    EXPECT_EQ(w.overlap_factor, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Af, AfRegionGrid,
    testing::Values(
        grid_case{"one_region", 1, 1, {1, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 1, 1, 1, 1, 1}, 1},
        grid_case{"five_by_three",
                  5,
                  3,
                  {15, 7, 5, 3, 3, 2, 11, 10},
                  {7, 6, 8, 2, 12, 0, 4, 10, 14, 10},
                  (1u << 7) | (1u << 6) | (1u << 8) | (1u << 2) | (1u << 12)},
        grid_case{"three_by_three",
                  3,
                  3,
                  {9, 4, 3, 2, 1, 1, 6, 6},
                  {4, 3, 5, 1, 7, 0, 2, 6, 8, 6},
                  (1u << 4) | (1u << 3) | (1u << 5) | (1u << 1) | (1u << 7)},
        grid_case{"four_by_two_has_no_row_above",
                  4,
                  2,
                  {8, 4, 2, 2, 1, 1, 6, 5},
                  {4, 3, 5, 4, 4, 8, 8, 8, 8, 8},
                  (1u << 4) | (1u << 3) | (1u << 5)},
        grid_case{"thirty_two_regions",
                  16,
                  2,
                  {32, 16, 10, 8, 6, 5, 24, 21},
                  {16, 15, 17, 16, 16, 32, 32, 32, 32, 32},
                  (1u << 16) | (1u << 15) | (1u << 17)}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(AfFocusWindow, DefaultWindow) {
    af_window w{};
    // The three flags start set, so that their sum of 0 below shows the call clearing them.
    w.user_window = w.face_window = w.narrow_window = 1;
    set_default_woi_coordinates(&w);
    // The default is the middle half of the space both ways: from 8192 / 4 = 2048 to 6144.
    EXPECT_EQ(w.rect.x, 2048u);
    EXPECT_EQ(w.rect.y, 2048u);
    EXPECT_EQ(w.rect.width, 4096u);
    EXPECT_EQ(w.rect.height, 4096u);
    EXPECT_EQ(w.user_window + w.face_window + w.narrow_window, 0);
    EXPECT_EQ(w.window_changed, 1);
}

// Origin plus size has to be summed without 32-bit overflow: 8000 + 0xFFFFFF00 would wrap to 7744
// and look inside. An edge at 8192 itself is still valid.
TEST(AfFocusWindow, ValidRectanglesLieInsideTheSpace) {
    const struct {
        const char *name;
        af_window_rect rect;
        uint8_t user, face;
        bool valid;
    } cases[] = {
        {"inside", {100, 100, 4000, 4000}, 1, 0, true},
        {"whole_space", {0, 0, 8192, 8192}, 0, 1, true},
        {"neither_user_nor_face", {100, 100, 4000, 4000}, 0, 0, false},
        {"past_the_right_edge", {8000, 0, 500, 100}, 1, 0, false},
        {"width_wraps_unsigned", {8000, 0, 0xFFFFFF00u, 100}, 1, 0, false},
        {"height_wraps_unsigned", {0, 100, 100, 0xFFFFFFFFu}, 1, 0, false},
        {"origin_outside", {8193, 0, 0, 10}, 1, 0, false},
    };
    for (const auto &c : cases) {
        af_window w{};
        w.rect = c.rect;
        w.user_window = c.user;
        w.face_window = c.face;
        EXPECT_EQ(is_valid_roi(&w), c.valid) << c.name;
    }
    EXPECT_FALSE(is_valid_roi(nullptr));
}

// The moves of both edges on an axis are added and taken as a share of 8192. Shifting x by 81
// moves left and right edge, 162 / 8192 = 1.98 %, which is within 2; shifting by 82 gives 164 /
// 8192 = 2.002 %, which is beyond.
TEST(AfFocusWindow, CoordinateMovesAgainstATolerance) {
    const af_window_rect b{1000, 1000, 2000, 2000};
    const struct {
        const char *name;
        af_window_rect a;
        uint8_t tolerance;
        bool moved;
    } cases[] = {
        {"same", b, 0, false},
        {"both_horizontal_edges_by_1_pct", {1081, 1000, 2000, 2000}, 0, true},
        {"both_horizontal_edges_by_1_pct_within_2", {1081, 1000, 2000, 2000}, 2, false},
        {"edges_together_beyond_2_pct", {1082, 1000, 2000, 2000}, 2, true},
        {"vertical_edge", {1000, 1000, 2000, 2200}, 2, true},
        {"far_away_unsigned", {0xFFFFFFFFu, 0, 0xFFFFFFFFu, 0}, 100, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(check_focus_coordinates_update(&c.a, &b, c.tolerance), c.moved) << c.name;
}

// The change has to exceed the percentage, not just reach it: 1000 to 1150 is exactly 15 %, so it
// fails at 15 and passes at 14.
TEST(AfFocusWindow, SizeChangesNeedBothSides) {
    const af_window_rect b{0, 0, 1000, 1000};
    const af_window_rect wider{0, 0, 1200, 1000};
    const af_window_rect larger{0, 0, 1200, 1200};
    const af_window_rect just{0, 0, 1150, 1150};
    EXPECT_FALSE(check_focus_roi_size_change(&wider, &b, 15));
    EXPECT_TRUE(check_focus_roi_size_change(&larger, &b, 15));
    EXPECT_FALSE(check_focus_roi_size_change(&just, &b, 15));
    EXPECT_TRUE(check_focus_roi_size_change(&just, &b, 14));
}

af_window tuned_window() {
    af_window w{};
    // default_columns and default_rows keep the tuned grid, so that a layout that has reshaped
    // columns and rows for a window can return to it.
    w.columns = w.default_columns = 5;
    w.rows = w.default_rows = 3;
    w.width_pct = 70;
    w.height_pct = 67;
    af_region_layout l{};
    update_woi_parameters(&w, &l);
    set_default_woi_coordinates(&w);
    return w;
}

TEST(AfFocusWindow, DefaultRegionsShareTheTunedPartOfTheGrid) {
    af_window w = tuned_window();
    af_region_layout l{};
    EXPECT_FALSE(zo::layout_regions(w, l, 16, 12, false));
    // 70 % of 16 cells over 6 blocks: 1.87 -> 2; 67 % of 12 over 3: 2.68 -> 3.
    EXPECT_EQ(w.region_width, 2);
    EXPECT_EQ(w.region_height, 3);
    // Centred: centre cell 8 less half of 12, centre 6 less half of 9.
    EXPECT_EQ(w.origin_x, 2);
    // The spans end at 2 + 12 = 14 and 2 + 9 = 11, inside the 16 by 12 grid.
    EXPECT_EQ(w.origin_y, 2);
    // A B/W chart takes 40 %: 1.07 -> 1 and 1.6 -> 2.
    w.bw_chart = 1;
    zo::layout_regions(w, l, 16, 12, false);
    EXPECT_EQ(w.region_width, 1);
    EXPECT_EQ(w.region_height, 2);
}

TEST(AfFocusWindow, RoundingThatOverrunsTheGridRoundsDown) {
    af_window w = tuned_window();
    w.width_pct = 100;
    af_region_layout l{};
    // 100 % of 9 cells over 6 blocks: 1.5 -> 2 would need 12 cells.
    zo::layout_regions(w, l, 9, 12, false);
    // One cell per block spans 6 of the 9.
    EXPECT_EQ(w.region_width, 1);
}

TEST(AfFocusWindow, AUserWindowShapesItsRegions) {
    af_window w = tuned_window();
    w.user_window = 1;
    w.rect = {4096, 4096, 4096, 4096};
    af_region_layout l{};
    zo::layout_regions(w, l, 32, 24, false);
    // The window covers half the space each way, 16 by 12 of the 32 by 24 cells, and the layout
    // replaces the tuned 5 by 3 grid with 3 by 3 for it.
    EXPECT_EQ(w.columns, 3);
    EXPECT_EQ(w.rows, 3);
    EXPECT_EQ(w.region_count, 9);
    EXPECT_EQ(w.region_width, 4);   // 16 cells over 4 blocks
    EXPECT_EQ(w.region_height, 4);  // 12 cells over 3 blocks
    // Centred on cell 24 (and 18), but pushed back inside at the far edge.
    EXPECT_EQ(w.origin_x, 16);
    EXPECT_EQ(w.origin_y, 12);
    // Leaving the user window brings the tuned grid back.
    w.user_window = 0;
    zo::layout_regions(w, l, 32, 24, false);
    EXPECT_EQ(w.region_count, 15);
}

TEST(AfFocusWindow, SmallWindowsTakeAQuarterOfTheGrid) {
    af_window w = tuned_window();
    w.face_window = 1;
    w.rect = {1000, 1000, 1000, 1000};
    af_region_layout l{};
    // 1000 of 8192 is about 4 of 32 cells and 3 of 24, less than a quarter of the grid, so the
    // sizes come from 8 and 6 cells instead.
    EXPECT_TRUE(zo::layout_regions(w, l, 32, 24, true));
    EXPECT_EQ(w.region_width, 2);       // trunc(8 / 4)
    EXPECT_EQ(w.region_height, 2 + 0);  // nearest(6 / 3) = 2, enlarged by 2 / 3 = 0
    EXPECT_EQ(w.narrow_window, 0);      // not looked at with faces
    w.rect = {1000, 1000, 400, 400};
    EXPECT_FALSE(zo::layout_regions(w, l, 32, 24, false));
    EXPECT_EQ(w.narrow_window, 1);
}

// 70 % of one cell over six blocks rounds to 0, so a minimum of one cell applies. Six blocks
// cannot fit on one cell, and the origin stays at 0 instead of going negative.
TEST(AfFocusWindow, RegionsStayOnTinyGrids) {
    af_window w = tuned_window();
    af_region_layout l{};
    zo::layout_regions(w, l, 1, 1, false);
    EXPECT_EQ(w.region_width, 1);
    EXPECT_EQ(w.region_height, 1);
    EXPECT_EQ(w.origin_x, 0);
    EXPECT_EQ(w.origin_y, 0);
}

}  // namespace
