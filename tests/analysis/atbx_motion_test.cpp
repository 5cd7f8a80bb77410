// The motion levels of exposure 0: the luminance difference to the previous
// frame, its three-frame mean, and the share of AF blocks whose contrast
// changed.
#include <gtest/gtest.h>

#include <vector>

#include "analysis/atbx_state.h"
#include "tests/support/atbx_builder.h"
#include "tests/support/statistics_builder.h"

namespace {

using zo_test::statistics_builder;
using zo_test::toolbox;

struct Motion : testing::Test {
    toolbox t;
    atbx_state *atbx = t.create(80, 60, 1);
    uint64_t next_id = 1;

    // A frame whose every channel of every cell holds value.
    atbx_frame *grey_frame(uint8_t value, uint16_t width = 16, uint16_t height = 12) {
        statistics_builder s(1, width, height);
        for (rgbs_cell &c : s.cells[0]) c = {value, value, value, value, 0};
        s.frame_id = next_id++;
        return s.take_into(atbx);
    }

    // A frame whose AF grid's first filter gives every block of
    // (width / 8) x (height / 6) cells the block value `value`: the block's
    // responses plus one divided by the square of its height.
    atbx_frame *af_frame(int64_t per_cell, uint16_t width = 24, uint16_t height = 18,
                         bool first_filter = true) {
        // An RGBS grid of the AF grid's size, so that intake takes the AF
        // grid as it is.
        statistics_builder s(1, width, height);
        s.set_af(width, height, false);
        for (int32_t &v : s.responses_1[0]) v = int32_t(per_cell);
        if (!first_filter) s.responses_1[0].clear();
        s.frame_id = next_id++;
        return s.take_into(atbx);
    }
};

TEST_F(Motion, AUniformShiftGivesItsShareOfEightLevels) {
    const struct {
        int shift;
        uint8_t level;
    } cases[] = {{0, 0}, {1, 12}, {4, 50}, {8, 100}, {-8, 100}, {40, 100}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shift);
        toolbox fresh;
        atbx = fresh.create(80, 60, 1);
        atbx_frame *first = grey_frame(100);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(atbx_motion_level_estimate_diff_luminance(first), 0);
        atbx_frame *second = grey_frame(uint8_t(100 + c.shift));
        EXPECT_EQ(atbx_motion_level_estimate_diff_luminance(second), c.level);
        const atbx_frame_results &r = second->cache->results;
        EXPECT_FLOAT_EQ(r.luma_mean, float(100 + c.shift));
        EXPECT_FLOAT_EQ(r.luma_change, float(std::abs(c.shift)) / float(100 + c.shift));
    }
}

TEST_F(Motion, AStillSceneGivesNoMotionAndTheMeanDecays) {
    atbx_frame *f = grey_frame(100);
    EXPECT_EQ(atbx_filtered_motion_level_estimate_diff_luminance(f), 0);
    f = grey_frame(108);
    EXPECT_EQ(atbx_filtered_motion_level_estimate_diff_luminance(f), 50);  // (0 + 100) / 2
    // Asked again in the same frame, the level is the cached one and the mean
    // takes no second sample.
    EXPECT_EQ(atbx_motion_level_estimate_diff_luminance(f), 100);
    EXPECT_EQ(atbx_filtered_motion_level_estimate_diff_luminance(f), 50);
    const uint8_t decay[] = {33, 33, 0};
    for (const uint8_t want : decay) {
        f = grey_frame(108);
        EXPECT_EQ(atbx_motion_level_estimate_diff_luminance(f), 0);
        EXPECT_EQ(atbx_filtered_motion_level_estimate_diff_luminance(f), want);
    }
}

TEST_F(Motion, AGridOfAnotherSizeStartsAgain) {
    grey_frame(10, 16, 12);
    atbx_motion_level_estimate_diff_luminance(atbx->frames[0]);
    atbx_frame *f = grey_frame(200, 8, 6);
    EXPECT_EQ(atbx_motion_level_estimate_diff_luminance(f), 0);
    f = grey_frame(204, 8, 6);
    EXPECT_EQ(atbx_motion_level_estimate_diff_luminance(f), 50);
}

TEST_F(Motion, LuminanceMotionNeedsAGrid) {
    EXPECT_EQ(atbx_motion_level_estimate_diff_luminance(nullptr), 0);
    EXPECT_EQ(atbx_filtered_motion_level_estimate_diff_luminance(nullptr), 0);
    statistics_builder s(1, 16, 12);
    s.with_grids = false;
    atbx_frame *f = s.take_into(atbx);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(atbx_motion_level_estimate_diff_luminance(f), 0);
    EXPECT_EQ(f->cache->results.luma_motion_done, 0);
}

TEST_F(Motion, ContrastMotionCountsBlocksThatChangedByMoreThanFifteenPercent) {
    // 3 x 3 cells per block: 9 cells of 100 less one give a block value of
    // (899 + 1) / 9 = 100. The trimmed mean of {0, level} is level / 2.
    const struct {
        const char *name;
        int64_t second;
        uint8_t filtered;
    } cases[] = {
        {"unchanged", 100, 0},
        {"down to 85: 15 % does not count", 85, 0},
        {"down to 84: 16 % counts", 84, 50},
        {"up to 200", 200, 50},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        toolbox fresh;
        atbx = fresh.create(80, 60, 1);
        // Every cell of value v gives a block value of (9 v + 1) / 9 = v.
        EXPECT_EQ(atbx_motion_level_estimate_diff_contrast(af_frame(100)), 0);
        EXPECT_EQ(atbx_motion_level_estimate_diff_contrast(af_frame(c.second)), c.filtered);
        EXPECT_EQ(atbx->contrast_motion.block_values[47], uint32_t(c.second));
    }
}

TEST_F(Motion, ContrastSumsAndChangesDoNotWrap) {
    const struct {
        const char *name;
        int64_t first;
        int64_t second;
        uint8_t filtered;
    } cases[] = {
        // Nine cells of 500 000 000 pass 32 bits; 477 000 000 is under 5 % less.
        {"block sums beyond 32 bits", 500000000, 477000000, 0},
        {"changes of large blocks", 2000000000, 1000000000, 50},
        // A block of negative responses has no contrast.
        {"negative responses", 100, -2000000000, 50},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        toolbox fresh;
        atbx = fresh.create(80, 60, 1);
        atbx_motion_level_estimate_diff_contrast(af_frame(c.first));
        EXPECT_EQ(atbx_motion_level_estimate_diff_contrast(af_frame(c.second)), c.filtered);
    }
}

TEST_F(Motion, ContrastMotionWithoutBlocksOrResponses) {
    EXPECT_EQ(atbx_motion_level_estimate_diff_contrast(nullptr), 0);
    // Without its first filter's responses the grid is not compared.
    atbx_frame *f = af_frame(100, 24, 18, false);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(atbx_motion_level_estimate_diff_contrast(f), 0);
    EXPECT_EQ(filter_get_count(atbx->contrast_motion.filter), 0u);
    // A grid lower than 6 cells has no blocks: 0 goes into the mean and the
    // block values stay.
    atbx_motion_level_estimate_diff_contrast(af_frame(100));
    EXPECT_EQ(atbx_motion_level_estimate_diff_contrast(af_frame(500, 24, 5)), 0);
    EXPECT_EQ(atbx->contrast_motion.block_values[0], 100u);
    EXPECT_EQ(filter_get_count(atbx->contrast_motion.filter), 2u);
}

TEST_F(Motion, AnAfGridOfAnotherSizeStartsAgain) {
    atbx_motion_level_estimate_diff_contrast(af_frame(100, 24, 18));
    // 4 x 3-cell blocks of 100: (1200 + 1) / 9 = 133, a third more, but of
    // other cells.
    EXPECT_EQ(atbx_motion_level_estimate_diff_contrast(af_frame(100, 32, 18)), 0);
    EXPECT_EQ(atbx->contrast_motion.block_values[0], 133u);
}

}  // namespace
