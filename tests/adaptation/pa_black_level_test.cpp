/*
 * Checks how black levels are read from a table of exposure time and gain, and how the gain for
 * that lookup is multiplied up from an exposure's stages. Each table is a count and a pointer into
 * storage the test owns, so the entries must outlive the lookup. The lookup fills sixteen levels,
 * one per site, and returns a result code that tells an empty table from a missing one.
 */
#include <gtest/gtest.h>

#include <vector>

#include "adaptation/pa_module.h"
#include "adaptation/pa_state.h"

namespace {

// Each site gets its own level, the base plus its index, so a lookup that mixes up sites or fills
// them all from one fails.
cmc_black_level_entry entry(uint32_t time, float gain, float level) {
    cmc_black_level_entry e{time, gain, {}};
    for (int site = 0; site < 16; ++site) e.level[site] = level + float(site);
    return e;
}

TEST(BlackLevel, InterpolatesInGainWithinARowAndInTimeBetweenRows) {
    // The worked table, in any order.
    const std::vector<cmc_black_level_entry> entries = {entry(1000, 1.0f, 30), entry(100, 4.0f, 20),
                                                        entry(100, 1.0f, 10)};
    const cmc_black_level table{uint32_t(entries.size()), entries.data()};
    struct level_case {
        uint32_t time;
        float gain, level;
    };
    // At time 550 and gain 2.5, row 100 gives 15, halfway from 10 to 20, and row 1000 has only 30;
    // 550 is halfway between the rows, so 22.5. Times and gains outside the table take the nearest
    // edge.
    for (const level_case c : {level_case{550, 2.5f, 22.5f},
                               {2000, 2.5f, 30.0f},
                               {50, 2.5f, 15.0f},
                               {100, 0.5f, 10.0f},
                               {100, 8.0f, 20.0f},
                               {1000, 1.0f, 30.0f}}) {
        float out[16] = {};
        EXPECT_EQ(compute_black_level_compensation(&table, c.time, out, c.gain), result_ok);
        for (int site = 0; site < 16; ++site)
            EXPECT_NEAR(out[site], c.level + float(site), 1e-5f) << c.time << " " << c.gain;
    }
}

TEST(BlackLevel, OneEntryHoldsEverywhereAndAnEmptyTableLeavesTheLevels) {
    const cmc_black_level_entry only = entry(33000, 1.0f, 64);
    const cmc_black_level table{1, &only};
    for (uint32_t time : {10u, 33000u, 90000u}) {
        float out[16] = {};
        compute_black_level_compensation(&table, time, out, 3.0f);
        EXPECT_EQ(out[0], 64.0f);
        EXPECT_EQ(out[15], 79.0f);
    }
    // The later of two entries of one time and gain holds.
    const std::vector<cmc_black_level_entry> twice = {entry(100, 1.0f, 5), entry(100, 1.0f, 7)};
    const cmc_black_level repeated{2, twice.data()};
    float out[16] = {};
    compute_black_level_compensation(&repeated, 100, out, 1.0f);
    EXPECT_EQ(out[0], 7.0f);

    const cmc_black_level empty{0, nullptr};
    // The preset 3 must survive: an empty table succeeds without writing, while a null table is an
    // error.
    float kept[16] = {3.0f};
    EXPECT_EQ(compute_black_level_compensation(&empty, 100, kept, 1.0f), result_ok);
    EXPECT_EQ(kept[0], 3.0f);
    EXPECT_EQ(compute_black_level_compensation(nullptr, 100, kept, 1.0f), result_bad_argument);
}

TEST(BlackLevel, TakesTheTotalGainOfTheStagesInUse) {
    exposure_parameters p{};
    EXPECT_EQ(zo::pa_total_gain(p), 1.0f);
    p.stage_count = 2;
    p.stages[0].gain = 2.0f;
    p.stages[1].gain = 1.5f;
    // The third stage is set but not counted yet, so the product must stay 2 x 1.5 = 3. With the
    // count at 9 it becomes 2 x 1.5 x 9 x 0.5 = 13.5.
    p.stages[2].gain = 9.0f;
    EXPECT_EQ(zo::pa_total_gain(p), 3.0f);
    p.stage_count = 9;
    p.stages[3].gain = 0.5f;
    EXPECT_EQ(zo::pa_total_gain(p), 13.5f) << "at most four stages";
}

}  // namespace
