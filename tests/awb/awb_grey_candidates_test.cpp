// Grey candidates: which cells count as grey, from which exposure, what the
// statistics pass gathers from them, the cell at a caller's coordinate and
// the quick grey world; and grids and inputs out of the expected ranges.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "awb/awb_state.h"
#include "core/config/makernote_record_ids.h"
#include "tests/support/awb_builder.h"
#include "tests/support/makernote_reader.h"

namespace {

using zo_test::awb_frame;
using zo_test::awb_instance;
using zo_test::awb_tuning;

// A state without characterization or reference gains: the box is the
// default 0.0996 < R/G, B/G < 2, the dark limit 2, the upper limit 204.
struct plain_awb {
    // Members are destroyed in reverse order, so the instance goes first, before the config and
    // tuning it was created from.
    awb_tuning tuning;
    tuning_configuration config;
    std::unique_ptr<awb_instance> awb;
    plain_awb(uint32_t max_width = 0, uint32_t max_height = 0) {
        // The copy lets the two pointers be cleared for this instance alone; the config that the
        // tuning itself holds keeps its own.
        config = *tuning.config();
        config.chromaticity = nullptr;
        config.cmc = nullptr;
        awb = std::make_unique<awb_instance>(&config, max_width, max_height);
    }
    // The tests change the instance's live state through this reference, for example tuning block
    // fields between two passes, without rebuilding the tuning.
    awb_state &state() { return *awb->state; }
};

struct cell_case {
    const char *name;
    rgbs_cell cell;
    bool grey;
};

class CandidateTest : public testing::TestWithParam<cell_case> {};

// Each case puts one cell in a 1 x 1 grid, so cell index 0 is the only candidate and the outcome
// depends on its values alone.
TEST_P(CandidateTest, TakesOnlyUnclippedCellsInsideTheBox) {
    plain_awb p;
    // Ties the dark limit passed as a literal 2 below to what the state really computes, so the
    // cases at and just above it stay meaningful.
    ASSERT_EQ(zo::awb_dark_limit(awb_frame(1, 1).inputs(), p.state()), 2);
    awb_frame frame(1, 1);
    frame.at(0, 0) = GetParam().cell;
    // Neither outcome gives -7, so the check below also proves that the function sets the exposure
    // when it refuses the cell.
    int32_t exposure = -7;
    const rgbs_cell *cell = zo::awb_grey_candidate(frame.inputs(), p.state(), 0, 2, 204, exposure);
    EXPECT_EQ(cell != nullptr, GetParam().grey);
    // 255 stands for "no exposure", both in the output argument and in the cell's usage map entry;
    // an accepted cell gets the index of the exposure it was taken from.
    EXPECT_EQ(exposure, GetParam().grey ? 0 : 255);
    EXPECT_EQ(p.state().usage_map[0], GetParam().grey ? 0 : 255);
}

// Cells {Gr, R, B, Gb, saturation}; G = (Gr + Gb) >> 1.
const cell_case cell_cases[] = {
    {"plain_grey", {100, 100, 100, 100, 0}, true},
    {"green_at_the_dark_limit", {2, 2, 2, 2, 0}, false},
    {"green_above_the_dark_limit", {3, 3, 3, 3, 0}, true},
    {"green_halves_round_down", {2, 3, 3, 3, 0}, false},
    {"green_at_the_upper_limit", {204, 150, 150, 204, 0}, false},
    {"green_below_the_upper_limit", {203, 150, 150, 203, 0}, true},
    {"red_at_the_upper_limit", {150, 204, 150, 150, 0}, false},
    {"blue_at_the_upper_limit", {150, 150, 204, 150, 0}, false},
    {"three_saturated", {100, 100, 100, 100, 3}, true},
    {"four_saturated", {100, 100, 100, 100, 4}, false},
    {"red_ratio_at_two", {50, 100, 50, 50, 0}, false},
    {"red_ratio_below_two", {51, 100, 50, 51, 0}, true},
    {"blue_ratio_at_two", {50, 50, 100, 50, 0}, false},
    {"no_red", {100, 0, 100, 100, 0}, false},
    {"red_just_above_the_minimum", {100, 10, 50, 100, 0}, true},
    {"red_below_the_minimum", {100, 9, 50, 100, 0}, false},
    {"blue_just_above_the_minimum", {100, 50, 10, 100, 0}, true},
    {"blue_below_the_minimum", {100, 50, 9, 100, 0}, false},
};

INSTANTIATE_TEST_SUITE_P(Cells, CandidateTest, testing::ValuesIn(cell_cases),
                         [](const testing::TestParamInfo<cell_case> &info) {
                             return std::string(info.param.name);
                         });

TEST(GreyCandidates, ACellClippedInOneExposurePassesFromTheNext) {
    plain_awb p;
    awb_frame frame(4, 3, 2);
    frame.at(1, 1, 0) = {250, 250, 250, 250, 0};
    frame.at(1, 1, 1) = {90, 80, 70, 90, 0};
    int32_t exposure = -1;
    // Index 5 is the cell at column 1, row 1 of a grid 4 wide (1 * 4 + 1). Exposure 0 has 250
    // there, over the upper limit of 204, so the search goes on to exposure 1.
    const rgbs_cell *cell = zo::awb_grey_candidate(frame.inputs(), p.state(), 5, 2, 204, exposure);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->r, 80);
    EXPECT_EQ(exposure, 1);
    EXPECT_EQ(p.state().usage_map[5], 1);
}

// A cell index means a place only in a grid of the default exposure's size:
// an exposure of another size is not read there.
TEST(GreyCandidates, AnExposureOfAnotherGridSizeIsSkipped) {
    plain_awb p;
    awb_frame frame(4, 3, 2);
    // Exposure 1 is clipped at the cell asked for, so it cannot supply the result; a cell returned
    // below could only have come from the mismatched exposure 0.
    frame.at(3, 2, 1) = {250, 250, 250, 250, 0};
    // Exposure 0 now has 6 cells, each of them grey. Index 11, the last cell of the 4 x 3 grid,
    // would lie past their end.
    frame.cells(0).assign(2 * 3, rgbs_cell{90, 80, 70, 90, 0});
    awb_frame_inputs in = frame.inputs();
    frame.grid(0).width = 2;
    int32_t exposure = -1;
    EXPECT_EQ(zo::awb_grey_candidate(in, p.state(), 11, 2, 204, exposure), nullptr);
    EXPECT_EQ(exposure, 255);
    // An exposure without a grid is passed over like one of another size, not dereferenced.
    in.exposures[0].grid = nullptr;
    EXPECT_EQ(zo::awb_grey_candidate(in, p.state(), 11, 2, 204, exposure), nullptr);
}

TEST(GreyCandidates, TheDarkLimitRisesWithTheGain) {
    plain_awb p;
    awb_frame frame(1, 1);
    awb_frame_inputs in = frame.inputs();
    // The last two gains must end at a limit of 0: converting a hugely negative float or a NaN
    // straight to an integer is undefined in C++.
    for (const auto &[gain, dark] : std::vector<std::pair<float, int>>{
             {1.0f, 2}, {20.0f, 3}, {600.0f, 32}, {-1e30f, 0}, {std::nanf(""), 0}}) {
        in.default_total_gain = gain;
        EXPECT_EQ(zo::awb_dark_limit(in, p.state()), dark) << gain;
    }
}

TEST(StatisticsPass, GathersSumsHistogramsAndTheBrightestCell) {
    plain_awb p;
    awb_frame frame(4, 2);
    frame.paint(0, 0, 4, 2, {100, 60, 80, 100, 0});
    frame.at(1, 0) = {120, 90, 90, 120, 0};    // R + G + B 300
    frame.at(2, 1) = {120, 80, 100, 120, 0};   // the same sum, later
    frame.at(3, 1) = {250, 250, 250, 250, 0};  // clipped
    awb_state &s = p.state();
    ASSERT_EQ(zo::awb_collect_candidates(frame.inputs(), s), result_ok);
    // Of the 8 cells one is clipped, which leaves 5 painted ones and the two brighter ones.
    EXPECT_EQ(s.candidate_count, 7u);
    EXPECT_EQ(s.grey_sums[0], 5u * 60 + 90 + 80);
    EXPECT_EQ(s.grey_sums[1], 5u * 100 + 240);
    EXPECT_EQ(s.grey_sums[2], 5u * 80 + 90 + 100);
    // Two cells tie at R + G + B = 300, and the one scanned first is kept: blue is 90 here, where
    // the later cell has 100.
    EXPECT_EQ(s.brightest_cell[0], 90u);
    EXPECT_EQ(s.brightest_cell[1], 120u);
    EXPECT_EQ(s.brightest_cell[2], 90u);
    // One array holds three histograms of 256 levels, in the order R, G, B, so green level 120 is
    // at 256 + 120 and blue level 100 at 512 + 100.
    const uint32_t *h = s.buffers.level_histograms;
    EXPECT_EQ(h[60], 5u);
    EXPECT_EQ(h[256 + 120], 2u);
    EXPECT_EQ(h[512 + 100], 1u);
    // Without reference gains or a locus every cell weighs 1.
    for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(s.weighted_sums[c], float(s.grey_sums[c]));
    // The candidates have three distinct chromaticities, about (0.6, 0.8), (0.75, 0.75) and (0.67,
    // 0.83). They are not in line, so the hull has an area.
    EXPECT_NE(s.hull, nullptr);
    EXPECT_GT(s.hull_area, 0.0);
    EXPECT_FLOAT_EQ(s.candidates[1].x, 90.0f / 120.0f);
    EXPECT_FLOAT_EQ(s.candidates[1].value, 120.0f);
}

TEST(StatisticsPass, FewerThanThreeCandidatesLeaveNoHull) {
    plain_awb p;
    awb_frame frame(4, 2);
    frame.at(0, 0) = {100, 60, 80, 100, 0};
    frame.at(3, 1) = {100, 70, 80, 100, 0};
    // Two points span no area, so the pass reports bad data, yet the count of what it found stays
    // readable.
    ASSERT_EQ(zo::awb_collect_candidates(frame.inputs(), p.state()), result_bad_data);
    EXPECT_EQ(p.state().candidate_count, 2u);
    EXPECT_EQ(p.state().hull, nullptr);
}

TEST(StatisticsPass, ScansOnlyTheRegionOfInterest) {
    plain_awb p;
    awb_frame frame(5, 4);
    frame.paint(0, 0, 5, 4, {100, 60, 80, 100, 0});
    awb_tuning_block &b = p.state().config.block;
    // Margins 0 and 2 narrow the columns, 5 - 1 - 2 = 2, and margins 1 and 3 the rows, 4 - 1 = 3
    // while margin 3 is still zero.
    b.roi_margins[0] = 1;
    b.roi_margins[1] = 1;
    b.roi_margins[2] = 2;
    // The result is not checked: the painted cells are alike and share a single chromaticity, and
    // only the number of cells scanned matters here.
    zo::awb_collect_candidates(frame.inputs(), p.state());
    EXPECT_EQ(p.state().candidate_count, 2u * 3u);
    b.roi_margins[3] = 3;  // no rows left
    EXPECT_EQ(zo::awb_grey_world_quick(frame.inputs(), p.state()), result_bad_data);
    // Added in 32 bits these two margins wrap to -2, and 4 rows less -2 would pass for 6 rows. The
    // region has to come out empty instead.
    b.roi_margins[1] = 0xffffffffu;
    b.roi_margins[3] = 0xffffffffu;
    EXPECT_EQ(zo::awb_collect_candidates(frame.inputs(), p.state()), result_bad_data);
    EXPECT_EQ(p.state().candidate_count, 0u);
}

struct p_norm_case {
    const char *name;
    uint8_t exponent;
    int32_t response;
    bool af_of_grid_size;
    // For "squares" this is (60 * 3)^2 = 32400, the channel value times the focus response, raised
    // to the exponent.
    double per_candidate_red;  // what one candidate (R = 60) adds to the red sum
};

class PNormSums : public testing::TestWithParam<p_norm_case> {};

TEST_P(PNormSums, AddTheWeightedPowerOfEachChannel) {
    const p_norm_case &c = GetParam();
    plain_awb p;
    awb_frame frame(4, 2);
    frame.paint(0, 0, 4, 2, {100, 60, 80, 100, 0});
    // This cell and the next are nudged so that the chromaticities form a triangle, which the pass
    // needs for a hull and an ok result. Only this one changes red, to 61.
    frame.at(1, 1) = {100, 61, 80, 100, 0};
    frame.at(2, 0) = {101, 60, 81, 101, 0};
    // The mismatched case gets a 3 x 3 focus grid beside the 4 x 2 statistics grid, so its
    // responses cannot be matched to cells.
    std::vector<int32_t> &response =
        frame.af_responses(0, c.af_of_grid_size ? 4 : 3, c.af_of_grid_size ? 2 : 3);
    std::fill(response.begin(), response.end(), c.response);
    p.state().config.block.p_norm_exponent = c.exponent;
    ASSERT_EQ(zo::awb_collect_candidates(frame.inputs(), p.state()), result_ok);
    // Seven candidates with R = 60 and one with R = 61.
    const double expected = c.per_candidate_red * (7.0 + std::pow(61.0 / 60.0, double(c.exponent)));
    // The tolerance is relative because the sums run from 0 to beyond 1e34. When 0 is expected it
    // is 0 too, so the sum must then be exactly 0. For "squares" the expected sum is 7 * 32400 +
    // 183^2 = 260289.
    EXPECT_NEAR(p.state().p_norm_sums[0], expected, expected * 1e-12) << c.name;
}

const p_norm_case p_norm_cases[] = {
    {"squares", 2, 3, true, 180.0 * 180.0},
    {"exponent_0_counts_candidates", 0, 3, true, 1.0},
    // A negative response taken as unsigned, cubed: no product wraps.
    {"large_products_do_not_wrap", 3, -1, true, std::pow(60.0 * 4294967295.0, 3)},
    {"another_af_grid_adds_nothing", 2, 3, false, 0.0},
};

INSTANTIATE_TEST_SUITE_P(Sums, PNormSums, testing::ValuesIn(p_norm_cases),
                         [](const testing::TestParamInfo<p_norm_case> &info) {
                             return std::string(info.param.name);
                         });

// The buffers hold the cells the creation's grid limits ask for (within the
// toolbox's 200 x 200, at least 10000); a larger grid is refused, never
// written past them.
TEST(StatisticsPass, AGridLargerThanTheBuffersIsRefused) {
    // 101 x 100 is 10100 cells, just 100 more than the default buffers hold.
    awb_frame frame(101, 100);
    frame.render_grey(0.6f, 0.8f);
    {
        plain_awb p;
        EXPECT_EQ(p.state().cell_capacity, 10000u);
        EXPECT_EQ(zo::awb_collect_candidates(frame.inputs(), p.state()), result_bad_data);
        EXPECT_EQ(p.state().candidate_count, 0u);
        // The quick pass needs the same refusal, since testing a cell writes its usage map entry.
        EXPECT_EQ(zo::awb_grey_world_quick(frame.inputs(), p.state()), result_bad_data);
    }
    {
        plain_awb p(200, 200);
        EXPECT_EQ(p.state().cell_capacity, 40000u);
        EXPECT_EQ(zo::awb_collect_candidates(frame.inputs(), p.state()), result_ok);
        EXPECT_EQ(p.state().candidate_count, 10100u);
    }
    plain_awb huge(5000, 5000);
    EXPECT_EQ(huge.state().cell_capacity, 40000u);
}

TEST(StatisticsPass, TheUsageMapRecordHoldsAtMostTheBufferedCells) {
    plain_awb p;
    awb_frame small(8, 6), large(101, 100);
    small.render_grey(0.6f, 0.8f);
    zo::awb_write_records(small.inputs(), p.state(), p.state().results);
    // A new reader is made after each write, so each lookup is for the records of that write.
    zo_test::makernote_reader records(p.awb->mkn);
    const auto *map = records.find(mkn_data_u8, zo::debug_records.awb_usage_map.id);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->data.size(), 48u);
    zo::awb_write_records(large.inputs(), p.state(), p.state().results);
    zo_test::makernote_reader again(p.awb->mkn);
    map = again.find(mkn_data_u8, zo::debug_records.awb_usage_map.id);
    ASSERT_NE(map, nullptr);
    // The record is cut to the 10000 cells of the buffer, although the grid has 10100.
    EXPECT_EQ(map->data.size(), 10000u);
    awb_frame_inputs none = small.inputs();
    none.exposure_count = 0;
    zo::awb_write_records(none, p.state(), p.state().results);
    zo_test::makernote_reader gone(p.awb->mkn);
    // Without an exposure there is no map to write, and the one from the write before must not
    // linger.
    EXPECT_EQ(gone.find(mkn_data_u8, zo::debug_records.awb_usage_map.id), nullptr);
}

// Coordinates run from 0 to 8191 across the grid whatever its size: 4096, halfway, names column 4
// of 8 and row 3 of 6. Values outside are held to the nearest edge.
struct coordinate_case {
    awb_white_coordinate at;
    uint32_t x, y;  // the cell it names in an 8 x 6 grid
};

// The INT32 extremes check that holding to the range comes before scaling: a 32-bit product such
// as INT32_MAX * 6 would overflow.
TEST(ManualCoordinate, NamesACellOfTheGrid) {
    const coordinate_case cases[] = {
        {{0, 0}, 0, 0},      {{8191, 8191}, 7, 5},           {{4096, 4096}, 4, 3},
        {{-50, 9000}, 0, 5}, {{INT32_MIN, INT32_MAX}, 0, 5}, {{99999, -1}, 7, 0},
    };
    for (const coordinate_case &c : cases) {
        plain_awb p;
        awb_frame frame(8, 6);
        // Only the named cell is grey and the rest of the frame holds no candidates, so picking
        // any other cell would fail the call.
        frame.at(c.x, c.y) = {100, 60, 80, 100, 0};
        float out[4] = {};
        ASSERT_EQ(zo::awb_coordinate_white_point(frame.inputs(), p.state(), c.at, out), result_ok)
            << c.at.x << "," << c.at.y;
        // The pair R/G = 60 / 100 and B/G = 80 / 100 is written twice, filling all four outputs.
        EXPECT_FLOAT_EQ(out[0], 0.6f);
        EXPECT_FLOAT_EQ(out[1], 0.8f);
        EXPECT_FLOAT_EQ(out[2], 0.6f);
        EXPECT_FLOAT_EQ(out[3], 0.8f);
    }
}

TEST(ManualCoordinate, AClippedCellOrNoGridGivesNoWhitePoint) {
    plain_awb p;
    awb_frame frame(8, 6);
    frame.at(0, 0) = {250, 250, 250, 250, 0};
    float out[4] = {};
    // The two failures are told apart: a cell that is no grey candidate gives result_failed, a
    // frame without exposures result_bad_argument.
    EXPECT_EQ(zo::awb_coordinate_white_point(frame.inputs(), p.state(), {0, 0}, out),
              result_failed);
    awb_frame_inputs none = frame.inputs();
    none.exposure_count = 0;
    EXPECT_EQ(zo::awb_coordinate_white_point(none, p.state(), {0, 0}, out), result_bad_argument);
}

TEST(QuickGreyWorld, IsTheRatioOfTheGreySums) {
    plain_awb p;
    awb_frame frame(4, 2);
    frame.paint(0, 0, 4, 2, {100, 60, 80, 100, 0});
    frame.at(0, 0) = {100, 70, 90, 100, 0};
    frame.at(1, 0) = {250, 250, 250, 250, 0};
    ASSERT_EQ(zo::awb_grey_world_quick(frame.inputs(), p.state()), result_ok);
    EXPECT_EQ(p.state().candidate_count, 7u);
    const polygon_vertex &q = p.state().estimates[awb_grey_world].point;
    // Six painted cells and the one at (0, 0) count, the clipped one does not: R/G is 430 / 700 =
    // 0.614 and B/G is 570 / 700 = 0.814.
    EXPECT_FLOAT_EQ(q.x, (6.0f * 60 + 70) / 700.0f);
    EXPECT_FLOAT_EQ(q.y, (6.0f * 80 + 90) / 700.0f);
    // One more than the 7 candidates found, so the same frame is now refused for having too few.
    p.state().config.block.min_candidate_count = 8;
    EXPECT_EQ(zo::awb_grey_world_quick(frame.inputs(), p.state()), result_bad_data);
}

}  // namespace
