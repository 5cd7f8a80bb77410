// The percentile walk over hand-made histograms, and the rectangle histograms
// of region and face metering.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "analysis/atbx_module.h"
#include "analysis/percentile_registry.h"

namespace {

// One hand-made histogram with the results expected of it. Positions are in bins from the start of
// bin 0, so 1.5 is half way through bin 1, while the mean is the average bin index weighted by the
// counts.
struct walk_case {
    const char *name;
    std::vector<uint32_t> bins;
    uint32_t total;
    std::vector<float> fractions;
    std::vector<float> expected;  // per fraction
    float expected_mean;
};

// Copies the fractions in order and counts them as it goes. There is no bounds check, so a caller
// may pass no more fractions than the slot's array holds.
percentile_registry_slot slot_of(const std::vector<float> &fractions) {
    percentile_registry_slot s{};
    for (float f : fractions) s.fractions[s.count++] = f;
    return s;
}

// The target count is the fraction of the total, and the position is the bin reached plus the
// share of that bin still needed. For {0, 4, 0, 4} and 0.75 the target is 6; 4 counts lie before
// bin 3, so the result is 3 + 2 / 4 = 3.5. The mean there is (4 x 1 + 4 x 3) / 8 = 2.
TEST(PercentileWalk, ReadsFractionalBinPositionsOfHandMadeHistograms) {
    const std::vector<walk_case> cases = {
        {"half reached at the end of bin 0", {2, 2}, 4, {0.5f}, {1.0f}, 0.5f},
        {"three quarters half way into bin 1", {2, 2}, 4, {0.75f}, {1.5f}, 0.5f},
        {"two fractions in one bin",
         {0, 4, 0, 4},
         8,
         {0.125f, 0.25f, 0.75f},
         {1.25f, 1.5f, 3.5f},
         2.0f},
        {"target truncated: 0.999 of 1000 is 999", {1000}, 1000, {0.999f}, {0.999f}, 0.0f},
        {"a quarter of bin 2", {0, 0, 8}, 8, {0.25f}, {2.25f}, 2.0f},
        // A target of 0 over empty bins is the first bin's start, not 0 / 0.
        {"target 0 with bin 0 empty", {0, 0, 5}, 5, {0.0f}, {0.0f}, 2.0f},
        {"the whole histogram ends after the last bin", {1, 1, 2}, 4, {1.0f}, {3.0f}, 1.25f},
    };
    for (const walk_case &c : cases) {
        SCOPED_TRACE(c.name);
        const percentile_registry_slot slot = slot_of(c.fractions);
        std::array<float, ATBX_PERCENTILES> p{};
        // No mean of a histogram can be negative, so -1 left in place shows that nothing was
        // written.
        float mean = -1.0f;
        ASSERT_EQ(analyze_histogram(&slot, c.bins.data(), c.total, uint32_t(c.bins.size()),
                                    p.data(), &mean),
                  result_ok);
        for (size_t k = 0; k < c.expected.size(); ++k) {
            // Names a division by an empty bin as such, where the comparison below would only
            // report a mismatch.
            EXPECT_FALSE(std::isnan(p[k]));
            EXPECT_FLOAT_EQ(p[k], c.expected[k]) << "fraction " << c.fractions[k];
        }
        EXPECT_FLOAT_EQ(mean, c.expected_mean);
    }
}

TEST(PercentileWalk, LeavesWhatItCannotReachAndRefusesMissingBins) {
    const percentile_registry_slot slot = slot_of({0.5f, 0.9f});
    const std::vector<uint32_t> bins = {3, 1};
    // A total beyond the bins' sum puts the 0.9 target (5) past the last bin.
    std::array<float, ATBX_PERCENTILES> p{};
    // A marker for an entry that must stay as the caller left it, since its target is never
    // reached.
    p[1] = 7.0f;
    float mean = -1.0f;
    EXPECT_EQ(analyze_histogram(&slot, bins.data(), 6, 2, p.data(), &mean), result_ok);
    EXPECT_FLOAT_EQ(p[0], 1.0f);
    EXPECT_FLOAT_EQ(p[1], 7.0f);
    // (0 x 3 + 1 x 1) / 4: the mean divides by the sum of the bins, not by the stated total of 6,
    // which would give about 0.17.
    EXPECT_FLOAT_EQ(mean, 0.25f);

    const std::vector<uint32_t> empty = {0, 0};
    mean = -1.0f;
    // Without a slot no percentiles are asked for, so the output for them may be NULL too.
    EXPECT_EQ(analyze_histogram(nullptr, empty.data(), 0, 2, nullptr, &mean), result_ok);
    EXPECT_FLOAT_EQ(mean, -1.0f);  // no mean of nothing
    EXPECT_EQ(analyze_histogram(&slot, nullptr, 4, 2, p.data(), &mean), result_bad_argument);
}

// A histogram record over its own arrays.
struct histogram_arrays {
    // The arrays start at 9 instead of 0, so counts that are added to old contents rather than
    // started afresh give wrong totals. The record points into the vectors of this object; a copy
    // of it would still point at the arrays of the first.
    std::vector<uint32_t> sum, channels, luma;
    kvo_histogram h{};
    explicit histogram_arrays(uint32_t bins) : sum(bins, 9), channels(bins, 9), luma(bins, 9) {
        h.sum = sum.data();
        h.channels = channels.data();
        h.luma = luma.data();
    }
};

constexpr float k_identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
constexpr float k_unit_gains[3] = {1, 1, 1};

// Owns the cells its grid points to. The cells are declared first because the grid's initializer
// takes their address, and a copy would keep pointing at the cells of the first object.
struct grid_of {
    std::vector<rgbs_cell> cells;
    rgbs_grid grid;
    grid_of(uint16_t w, uint16_t h, rgbs_cell c)
        : cells(size_t(w) * h, c), grid{cells.data(), w, h, 1, 0} {}
};

// The rectangle covers six cells, one of which the mask removes. Two bright cells and three plain
// ones remain, and at weight 2 they count 4 and 6. Each cell adds one entry to the sum and luma
// histograms and three to the channels.
TEST(RegionHistograms, CountsTheRectangleItsMaskAndItsWeightsLetThrough) {
    grid_of g(6, 4, {40, 20, 60, 40, 0});
    // Column 2 of every row bright.
    for (uint32_t row = 0; row < 4; ++row) g.cells[row * 6 + 2] = {255, 255, 255, 255, 0};
    histogram_arrays out(256);
    const zo_coordinate_rect rect{1, 1, 4, 3};  // columns 1..3, rows 1..2
    std::vector<uint8_t> weights(6 * 4, 2);
    std::vector<uint8_t> mask(6 * 4, 1);
    // Row 1, column 1 is a plain cell, so the mask takes nothing from the bright counts.
    mask[1 * 6 + 1] = 0;
    const atbx_byte_grid m{mask.data(), 6}, w{weights.data(), 6};
    calculate_histograms_roi(&g.grid, &m, &rect, k_unit_gains, k_identity, &w, &out.h);
    EXPECT_EQ(out.h.bins, 256u);
    EXPECT_EQ(out.h.sum_count, 10u);  // five cells of weight 2
    EXPECT_EQ(out.h.luma_count, 10u);
    EXPECT_EQ(out.h.channels_count, 30u);
    // Bright cells: three outputs of 255 fall into bin (765 x 85) >> 8 = 254.
    EXPECT_EQ(out.sum[254], 4u);
    EXPECT_EQ(out.sum[255], 0u);
    EXPECT_EQ(out.luma[255], 4u);
    // Plain cells: R 20, G 40, B 60 -> mean bin (120 x 85) >> 8 = 39, luma 40.
    EXPECT_EQ(out.sum[39], 6u);
    EXPECT_EQ(out.luma[40], 6u);
    EXPECT_EQ(out.channels[20], 6u);
    // Two bright cells x weight 2 x three channels.
    EXPECT_EQ(out.channels[255], 12u);
}

// The second rectangle keeps columns 3 and 4 of row 1, so 2 cells. The third lies right of the
// grid and the fourth has its edges reversed; both count nothing. In the last, right minus left
// does not fit 32 bits, so the edges have to be clamped before a width is taken. All rounds share
// one output, so each call must start its counts again.
TEST(RegionHistograms, ClampsARectangleBeyondTheGridToIt) {
    grid_of g(5, 3, {10, 10, 10, 10, 0});
    histogram_arrays out(256);
    const std::vector<zo_coordinate_rect> rects = {{-50, -50, 500, 500},
                                                   {3, 1, 200, 2},
                                                   {7, 0, 9, 3},
                                                   {4, 2, 1, 0},
                                                   {INT32_MIN, 0, INT32_MAX, 3}};
    const std::vector<uint32_t> cells = {15, 2, 0, 0, 15};
    for (size_t k = 0; k < rects.size(); ++k) {
        SCOPED_TRACE(k);
        calculate_histograms_roi(&g.grid, nullptr, &rects[k], k_unit_gains, k_identity, nullptr,
                                 &out.h);
        EXPECT_EQ(out.h.luma_count, cells[k]);
    }
}

TEST(RegionHistograms, HdrCellsAreBroughtToTwelveBitsBelowTheSaturationPoint) {
    // 14-bit data saturating at 16383: 4096 bins, values shifted by 2 (rounded).
    std::vector<hdr_rgbs_cell> cells(4, hdr_rgbs_cell{4000, 2002, 8000, 4000, 0});
    const hdr_rgbs_grid grid{cells.data(), 2, 2, 14, 1};
    histogram_arrays out(4096);
    const zo_coordinate_rect all{0, 0, 2, 2};
    calculate_hdr_histograms_roi(&grid, 16383, nullptr, &all, k_unit_gains, k_identity, nullptr,
                                 &out.h);
    EXPECT_EQ(out.h.bins, 4096u);
    // Rounding matters here: 2002 >> 2 is 500, but with 2 added first it is 501.
    EXPECT_EQ(out.channels[(2002 + 2) >> 2], 4u);
    EXPECT_EQ(out.channels[1000], 4u);
    EXPECT_EQ(out.channels[2000], 4u);
    EXPECT_EQ(out.sum[(501 + 1000 + 2000) / 3], 4u);
    // Depths beyond the 32-bit cells and a saturation point at the top of
    // the range stay within the bins.
    const hdr_rgbs_grid deep{cells.data(), 2, 2, 200, 1};
    // Taken literally, a depth of 200 asks for a shift wider than the cell, which C++ leaves
    // undefined, and UINT32_MAX + 1 wraps to 0. The four cells must still be counted.
    calculate_hdr_histograms_roi(&deep, UINT32_MAX, nullptr, &all, k_unit_gains, k_identity,
                                 nullptr, &out.h);
    EXPECT_LE(out.h.bins, 4096u);
    EXPECT_EQ(out.h.luma_count, 4u);
}

}  // namespace
