#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "af/af_focus_window.h"
#include "af/af_region_sums.h"
#include "af/af_state.h"
#include "tests/support/af_builder.h"

namespace {

using zo_test::af_fixture;
using zo_test::af_frame_builder;

// The tuned 5 x 3 window laid out on the frame's AF grid, as the run does.
struct summed {
    af_fixture f;
    bool present = false;

    summed(af_frame_builder &frame, float scale = 1.0f) {
        af_state &af = *f.af();
        const zo::af_frame_view &v = frame.view();
        zo::layout_regions(af.window, af.layout, v.grid->width, v.grid->height, false);
        present = zo::sum_region_statistics(af.window, {v.grid, v.rgbs, v.luma}, scale, af.work,
                                            af.region_statistics);
    }
    const af_region_statistics &rs() const { return f.af()->region_statistics; }
    const af_window &window() const { return f.af()->window; }
};

int32_t column_and_row(uint32_t x, uint32_t y) {
    return int32_t(x + 100 * y);
}
uint8_t luma_x_plus_y(uint32_t x, uint32_t y) {
    return uint8_t(x + y);
}
uint8_t column_5_saturated(uint32_t x, uint32_t) {
    return x == 5 ? 120 : 10;
}
int32_t one(uint32_t, uint32_t) {
    return 1;
}
int32_t largest(uint32_t, uint32_t) {
    return std::numeric_limits<int32_t>::max();
}
int32_t smallest(uint32_t, uint32_t) {
    return std::numeric_limits<int32_t>::min();
}

// 5 x 3 regions over 16 x 6 cells: regions 2 cells wide and 1 high from
// cell (2, 2), each covering its own block and the next, 12 columns in all.
TEST(AfRegionSums, OverlappingRegionsMatchTheHandSums) {
    af_frame_builder frame;
    frame.grid(16, 6, column_and_row).light(luma_x_plus_y, column_5_saturated);
    summed s(frame);
    ASSERT_TRUE(s.present);
    EXPECT_EQ(s.window().region_width, 2);
    EXPECT_EQ(s.window().region_height, 1);
    EXPECT_EQ(s.window().origin_x, 2);
    EXPECT_EQ(s.window().origin_y, 2);
    const af_region_statistics &rs = s.rs();
    EXPECT_EQ(rs.fv2, nullptr);
    // Region 0: cells (2..5, 2); region 4: (10..13, 2); region 7: (6..9, 3).
    EXPECT_EQ(rs.fv1[0], 202 + 203 + 204 + 205);
    EXPECT_EQ(rs.fv1[4], 210 + 211 + 212 + 213);
    EXPECT_EQ(rs.fv1[7], 306 + 307 + 308 + 309);
    EXPECT_EQ(rs.fv1[14], 410 + 411 + 412 + 413);
    EXPECT_EQ(rs.luma[0], 4 + 5 + 6 + 7);
    EXPECT_EQ(rs.saturation[0], (10 + 10 + 10 + 120) / 4);
    EXPECT_EQ(rs.unsaturated_cells[0], 3);
    EXPECT_EQ(rs.unsaturated_luma[0], (4 + 5 + 6) / 3);
    EXPECT_EQ(rs.max_saturation[0], 120);
    EXPECT_EQ(rs.luma_at_max_saturation[0], 7);
    EXPECT_EQ(rs.max_luma[0], 7);
    EXPECT_EQ(rs.saturation_at_max_luma[0], 120);
    EXPECT_EQ(rs.fv1_at_max_luma[0], 205);
    // Region 1 shares column 5 with region 0.
    EXPECT_EQ(rs.luma[1], 6 + 7 + 8 + 9);
    EXPECT_EQ(rs.unsaturated_luma[1], (6 + 8 + 9) / 3);
    EXPECT_EQ(rs.max_luma[1], 9);
    EXPECT_EQ(rs.saturation_at_max_luma[1], 10);
    EXPECT_EQ(rs.fv1_at_max_luma[1], 207);
    EXPECT_EQ(rs.saturation[2], 10);
    EXPECT_EQ(rs.unsaturated_luma[2], (8 + 9 + 10 + 11) / 4);
    EXPECT_EQ(rs.cells_per_block, 2u);
}

TEST(AfRegionSums, ScaleAndSecondFilter) {
    af_frame_builder frame;
    frame.grid(16, 6, column_and_row, one);
    summed s(frame, 0.5f);
    ASSERT_TRUE(s.present);
    ASSERT_NE(s.rs().fv2, nullptr);
    EXPECT_EQ(s.rs().fv1[0], 814 / 2);
    EXPECT_EQ(s.rs().fv2[0], 2);
}

// One AF cell per region: the luminance comes from the matching block of the
// RGBS grid, the centred 70 % x 67 % of it.
TEST(AfRegionSums, OneCellPerRegionReadsTheRgbsBlocks) {
    af_frame_builder frame;
    frame.grid(5, 3, column_and_row).rgbs_size(20, 12).light(luma_x_plus_y, column_5_saturated);
    summed s(frame);
    ASSERT_TRUE(s.present);
    const af_region_statistics &rs = s.rs();
    EXPECT_EQ(rs.fv1[0], 0);
    EXPECT_EQ(rs.fv1[7], 102);
    EXPECT_EQ(rs.fv1[14], 204);
    // Region 0: RGBS cells x 3..5, y 1..3 (margins 3 and 1, blocks of 3).
    EXPECT_EQ(rs.luma[0], 3 * (3 + 4 + 5) + 3 * (1 + 2 + 3));
    EXPECT_EQ(rs.max_saturation[0], 120);
    EXPECT_EQ(rs.max_luma[0], 8);
    EXPECT_EQ(rs.saturation[0], (6 * 10 + 3 * 120) / (5 * 3 * 3 * 3));
}

// A grid only as wide as the region columns: the regions of the last column
// end at the grid's edge and no index passes the region count.
TEST(AfRegionSums, AnExtentPastTheGridIsClipped) {
    af_frame_builder frame;
    frame.grid(5, 4, one);
    summed s(frame);
    ASSERT_TRUE(s.present);
    EXPECT_EQ(s.window().region_width, 1);
    EXPECT_EQ(s.window().origin_x, 0);
    const af_region_statistics &rs = s.rs();
    for (int r : {0, 1, 2, 3, 5, 13}) EXPECT_EQ(rs.fv1[r], 2) << r;
    for (int r : {4, 9, 14}) EXPECT_EQ(rs.fv1[r], 1) << r;
}

// A grid only as high as the region rows: every region keeps its own cells.
TEST(AfRegionSums, AGridAsHighAsTheRowsIsStillOverlapped) {
    af_frame_builder frame;
    frame.grid(16, 3, one);
    summed s(frame);
    ASSERT_TRUE(s.present);
    for (int r = 0; r < 15; ++r) EXPECT_EQ(s.rs().fv1[r], 4) << r;
}

TEST(AfRegionSums, ASmallerRgbsGridGivesNoLuminance) {
    af_frame_builder frame;
    frame.grid(16, 6, column_and_row).rgbs_size(4, 4);
    summed s(frame);
    ASSERT_TRUE(s.present);
    EXPECT_EQ(s.rs().fv1[0], 814);
    EXPECT_EQ(s.rs().luma[0], 0);
    EXPECT_EQ(s.rs().max_luma[0], 0);
}

TEST(AfRegionSums, SumsSaturateInsteadOfWrapping) {
    for (auto f : {largest, smallest}) {
        af_frame_builder frame;
        frame.grid(16, 6, f);
        summed s(frame);
        ASSERT_TRUE(s.present);
        EXPECT_EQ(s.rs().fv1[0], f(0, 0));
        EXPECT_EQ(s.rs().fv1[14], f(0, 0));
    }
}

TEST(AfRegionSums, NeedAnAfGridWithAFirstFilterAndAnRgbsGrid) {
    af_fixture f;
    af_state &af = *f.af();
    af_frame_builder frame;
    frame.grid(16, 6, one);
    const zo::af_frame_view &v = frame.view();
    EXPECT_FALSE(zo::sum_region_statistics(af.window, {v.grid, nullptr, v.luma}, 1.0f, af.work,
                                           af.region_statistics));
    EXPECT_EQ(af.region_statistics.present, 0);
    af_grid no_filter = *v.grid;
    no_filter.filter_response_1 = nullptr;
    EXPECT_FALSE(zo::sum_region_statistics(af.window, {&no_filter, v.rgbs, v.luma}, 1.0f, af.work,
                                           af.region_statistics));
    af_grid empty = *v.grid;
    empty.height = 0;
    EXPECT_FALSE(zo::sum_region_statistics(af.window, {&empty, v.rgbs, v.luma}, 1.0f, af.work,
                                           af.region_statistics));
}

}  // namespace
