// AF grids at intake: copied, resampled onto their exposure's RGBS grid or
// onto the buffer, or left out when they cannot be held.
#include <gtest/gtest.h>

#include "analysis/atbx_state.h"
#include "tests/support/atbx_builder.h"
#include "tests/support/statistics_builder.h"

namespace {

using zo_test::statistics_builder;

// One grid handed to intake and what should come of it. Rows that expect the grid to be left out
// omit the out_ sizes, since the test moves on before reading them.
struct af_case {
    const char *name;
    uint16_t width, height, block_width, block_height;
    bool with_rgbs;
    bool first_response;
    bool second_response;
    bool taken;
    uint16_t out_width = 0, out_height = 0, out_block_width = 0, out_block_height = 0;
};

TEST(AfIntake, GridsAreCopiedResampledOrLeftOut) {
    // Blocks scale by output size over input size, so that the grid still covers the same area: 16
    // by 12 cells of 10 by 10 become 8 by 6 cells of 5 by 5, and 400 by 150 cells of 16 by 12
    // become 200 by 200 cells of 8 by 16. A width of 65535 going from 2 cells to 8 would need
    // 262140 and stops at 65535.
    const af_case cases[] = {
        {"the RGBS grid's size", 8, 6, 16, 12, true, true, true, true, 8, 6, 16, 12},
        {"onto the RGBS grid", 16, 12, 10, 10, true, true, true, true, 8, 6, 5, 5},
        {"no RGBS grid, within the buffer", 30, 20, 4, 4, false, true, true, true, 30, 20, 4, 4},
        {"no RGBS grid, beyond the buffer", 400, 150, 16, 12, false, true, true, true, 200, 200, 8,
         16},
        {"one cell wide, within the buffer", 1, 300, 3, 3, true, true, true, true, 1, 300, 3, 3},
        {"one cell wide, beyond the buffer", 1, 40001, 3, 3, true, true, true, false},
        {"no first response", 8, 6, 16, 12, true, false, true, false},
        {"no second response", 8, 6, 16, 12, true, true, false, true, 8, 6, 16, 12},
        {"blocks scaled past 16 bits", 2, 2, 65535, 40000, true, true, true, true, 8, 6, 65535,
         65535},
        {"no cells", 0, 5, 1, 1, true, true, true, false},
        {"beyond what the resampler takes", 40000, 2, 1, 1, false, true, true, false},
    };
    for (const af_case &c : cases) {
        SCOPED_TRACE(c.name);
        zo_test::toolbox t;
        // The rows count on these 40000 cells. The limit is on cells and not on sides: 1 by 300 is
        // taller than 200 and is still copied, while 1 by 40001 is one cell too many.
        atbx_state *atbx = t.create(200, 200, 1);
        ASSERT_NE(atbx, nullptr);
        statistics_builder stats(1, 8, 6);
        stats.with_grids = c.with_rgbs;
        stats.set_af(c.width, c.height, true);
        stats.af[0].block_width = c.block_width;
        stats.af[0].block_height = c.block_height;
        stats.input();
        // The two responses are not equal: without the first the whole grid is left out, without
        // the second the grid is taken and only filter_response_2 stays null.
        if (!c.first_response) stats.responses_1[0].clear();
        if (!c.second_response) stats.responses_2[0].clear();
        atbx_frame *frame = stats.take_into(atbx);
        ASSERT_NE(frame, nullptr);
        const af_grid *grid = frame->exposures[0].af_grid;
        if (!c.taken) {
            EXPECT_EQ(grid, nullptr);
            continue;
        }
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(grid->width, c.out_width);
        EXPECT_EQ(grid->height, c.out_height);
        EXPECT_EQ(grid->block_width, c.out_block_width);
        EXPECT_EQ(grid->block_height, c.out_block_height);
        ASSERT_NE(grid->filter_response_1, nullptr);
        // A copy ends with the caller's last value; a resampled grid starts
        // with its first.
        const bool copied = c.out_width == c.width && c.out_height == c.height;
        // The first response counts up with the cell index, so the last cell of an 8 by 6 copy
        // must read 47, and a copy cut short would show there.
        const uint32_t at = copied ? uint32_t(c.width) * c.height - 1 : 0;
        EXPECT_EQ(grid->filter_response_1[at], int32_t(at));
        if (c.second_response) {
            ASSERT_NE(grid->filter_response_2, nullptr);
            // The second response is the first one negated, which tells the two apart in a copy:
            // 47 against -47.
            EXPECT_EQ(grid->filter_response_2[at], -int32_t(at));
        } else {
            EXPECT_EQ(grid->filter_response_2, nullptr);
        }
    }
}

TEST(AfIntake, ASecondResponseComesBackWithTheNextGridThatHasOne) {
    zo_test::toolbox t;
    atbx_state *atbx = t.create(80, 60, 1);
    statistics_builder stats(1, 8, 6);
    stats.set_af(8, 6, false);
    atbx_frame *frame = stats.take_into(atbx);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->exposures[0].af_grid->filter_response_2, nullptr);
    stats.set_af(8, 6, true);
    // A new id makes this a new frame instead of a merge into the one that had no second response.
    stats.frame_id = 2;
    frame = stats.take_into(atbx);
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(frame->exposures[0].af_grid->filter_response_2, nullptr);
    EXPECT_EQ(frame->exposures[0].af_grid->filter_response_2[3], -3);
}

TEST(AfIntake, AGridLeftOutInAMergeLeavesTheOneTakenBefore) {
    zo_test::toolbox t;
    atbx_state *atbx = t.create(80, 60, 1);
    statistics_builder stats(1, 8, 6);
    stats.set_af(8, 6, false);
    ASSERT_NE(stats.take_into(atbx), nullptr);
    // The same frame again, with a grid the buffer cannot hold.
    stats.set_af(1, 5000, true);
    // 5000 cells exceed the 80 by 60 buffer's 4800, and a grid one cell wide is left out instead
    // of resampled.
    atbx_frame *frame = stats.take_into(atbx);
    ASSERT_NE(frame, nullptr);
    const af_grid *grid = frame->exposures[0].af_grid;
    ASSERT_NE(grid, nullptr);
    // The rejected grid had 5000 rows and a second response, so 6 rows and a null pointer show
    // that nothing of it reached the frame.
    EXPECT_EQ(grid->height, 6);
    EXPECT_EQ(grid->filter_response_2, nullptr);
}

}  // namespace
