// The edge-pattern test over hand-built edge maps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/dsd_builder.h"

namespace {

using zo_test::grey;

// An edge map of horizontal stripes `period` rows thick (255 on, 0 off), its
// mask at 77, and an even RGBS grid of the same size.
struct pattern {
    int32_t rows, cols;
    std::vector<uint8_t> map, mask;
    std::vector<rgbs_cell> cells;
    rgbs_grid rgbs{};

    pattern(int32_t rows_, int32_t cols_, int32_t period, uint16_t rgbs_cols = 0,
            uint16_t rgbs_rows = 0)
        : rows(rows_), cols(cols_), map(size_t(rows_) * cols_, 0), mask(map.size(), 0) {
        for (int32_t r = 0; r < rows; ++r)
            if (period > 0 && (r / period) % 2 == 1)
                for (int32_t c = 0; c < cols; ++c) map[at(r, c)] = 255;
        remask();
        const uint16_t w = rgbs_cols ? rgbs_cols : static_cast<uint16_t>(cols);
        const uint16_t h = rgbs_rows ? rgbs_rows : static_cast<uint16_t>(rows);
        cells.assign(size_t{w} * h, grey(120));
        rgbs = {cells.data(), w, h, 0, 0};
    }
    size_t at(int32_t r, int32_t c) const { return size_t(r) * cols + c; }
    void remask() {
        for (size_t i = 0; i < map.size(); ++i) mask[i] = map[i] > 77;
    }
    bool test() const { return dsd_edge_pattern_test(map.data(), rows, cols, &rgbs, mask.data()); }
};

TEST(DsdEdgePattern, EvenStripesOverAnEvenBackground) {
    EXPECT_TRUE(pattern(60, 80, 4).test());
    EXPECT_TRUE(pattern(60, 80, 3).test());
    // Vertical stripes are scanned along the rows.
    pattern vertical(60, 80, 0);
    for (int32_t r = 0; r < 60; ++r)
        for (int32_t c = 0; c < 80; ++c) vertical.map[vertical.at(r, c)] = (c / 4) % 2 ? 255 : 0;
    vertical.remask();
    EXPECT_TRUE(vertical.test());
}

TEST(DsdEdgePattern, FailsWithoutAnEvenPattern) {
    struct fail_case {
        std::string name;
        pattern p;
    };
    std::vector<fail_case> cases;
    cases.push_back({"no_edges", pattern(60, 80, 0)});
    pattern no_flat(60, 80, 4);
    for (uint8_t &v : no_flat.map) v = std::max<uint8_t>(v, 10);
    cases.push_back({"no_flat_cells", no_flat});
    // Stripes only under the first scan column, and one line across: the
    // counts differ.
    pattern lopsided(60, 80, 0);
    for (int32_t r = 0; r < 60; ++r)
        for (int32_t c = 0; c < 26; ++c)
            if ((r / 2) % 2) lopsided.map[lopsided.at(r, c)] = 255;
    for (int32_t c = 0; c < 80; ++c) lopsided.map[lopsided.at(20, c)] = 255;
    lopsided.remask();
    cases.push_back({"uneven_counts", lopsided});
    for (fail_case &c : cases) EXPECT_FALSE(c.p.test()) << c.name;
}

TEST(DsdEdgePattern, TheFlatBackgroundVariesBy39LevelsAtMost) {
    for (const auto &[bright, passes] : {std::pair{159, true}, {160, false}}) {
        pattern p(60, 80, 4);
        p.cells[p.at(8, 39)] = grey(static_cast<uint8_t>(bright));  // a sampled flat cell
        EXPECT_EQ(p.test(), passes) << bright;
    }
    // Cells under edges do not count.
    pattern p(60, 80, 4);
    p.cells[p.at(8, 39)] = grey(255);
    p.map[p.at(8, 39)] = 10;
    EXPECT_TRUE(p.test());
}

TEST(DsdEdgePattern, NarrowGridsSampleEveryColumn) {
    // 11 and 12 columns leave a sparse step of 0, which must still advance.
    for (const int32_t cols : {11, 12, 13}) {
        pattern p(60, cols, 4);
        EXPECT_TRUE(p.test()) << cols;
        p.cells[p.at(9, 5)] = grey(200);  // sampled in every sparse row
        EXPECT_FALSE(p.test()) << cols;
    }
}

TEST(DsdEdgePattern, ReadsTheRgbsCellUnderEachAfCell) {
    // An RGBS grid twice as large each way: the cells under the AF cells
    // are the even ones; the odd ones are bright.
    pattern p(60, 80, 4, 160, 120);
    for (uint32_t y = 0; y < 120; ++y)
        for (uint32_t x = 0; x < 160; ++x)
            if (y % 2 || x % 2) p.cells[size_t{y} * 160 + x] = grey(250);
    EXPECT_TRUE(p.test());
    // And a smaller one.
    EXPECT_TRUE(pattern(60, 80, 4, 8, 6).test());
}

TEST(DsdEdgePattern, RefusesMissingInputs) {
    pattern p(60, 80, 4);
    const rgbs_grid empty{nullptr, 80, 60, 0, 0};
    EXPECT_EQ(dsd_edge_pattern_test(nullptr, 60, 80, &p.rgbs, p.mask.data()), 0);
    EXPECT_EQ(dsd_edge_pattern_test(p.map.data(), 60, 80, nullptr, p.mask.data()), 0);
    EXPECT_EQ(dsd_edge_pattern_test(p.map.data(), 60, 80, &p.rgbs, nullptr), 0);
    EXPECT_EQ(dsd_edge_pattern_test(p.map.data(), 60, 80, &empty, p.mask.data()), 0);
    EXPECT_EQ(dsd_edge_pattern_test(p.map.data(), 0, 80, &p.rgbs, p.mask.data()), 0);
    EXPECT_EQ(dsd_edge_pattern_test(p.map.data(), 60, -1, &p.rgbs, p.mask.data()), 0);
}

}  // namespace
