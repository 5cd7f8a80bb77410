// The rectangular-object test and its steps: dilation, erosion, labelling,
// the box and orientation tests and the colour check.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "tests/support/dsd_builder.h"

namespace {

using zo_test::dsd_test_state;
using zo_test::grey;

// The full 3x3 element: a set cell grows into all eight of its neighbours.
constexpr uint8_t all_ones[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};

// A rows x cols 0/1 mask.
struct mask {
    int32_t rows, cols;
    // Cells lie row after row, so (r, c) is entry r * cols + c. Neither at nor box checks its
    // range, and a shape must fit the mask.
    std::vector<uint8_t> v;
    mask(int32_t rows_, int32_t cols_) : rows(rows_), cols(cols_), v(size_t(rows_) * cols_, 0) {}
    uint8_t &at(int32_t r, int32_t c) { return v[size_t(r) * cols + c]; }
    // Takes the top row before the left column, but the width before the height: box(20, 30, 10,
    // 6) sets rows 20 to 25 and columns 30 to 39.
    void box(int32_t top, int32_t left, int32_t w, int32_t h) {
        for (int32_t r = top; r < top + h; ++r)
            for (int32_t c = left; c < left + w; ++c) at(r, c) = 1;
    }
    // Sums the values, so it is a number of cells only while the mask holds nothing but 0 and 1.
    uint32_t count() const { return static_cast<uint32_t>(std::accumulate(v.begin(), v.end(), 0)); }
};

// An RGBS grid of the mask's size whose cells brighten from left to right
// over every ten columns.
struct colours {
    std::vector<rgbs_cell> cells;
    // Points into cells. Moving a colours takes the vector's buffer along and keeps the pointer
    // good, while a copy's grid would still point at the source's cells.
    rgbs_grid grid{};
    colours(int32_t rows, int32_t cols, bool neutral = true, bool even = false) {
        cells.resize(size_t(rows) * cols);
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t c = 0; c < cols; ++c) {
                // The ramp runs from 40 in column 0 to 220 in column 9 and then starts again; an
                // even grid has 120 everywhere.
                const auto v = static_cast<uint8_t>(even ? 120 : 40 + 20 * (c % 10));
                // A coloured cell lifts its second value away from the other three: 40 goes with
                // 140, and 220 with 230, so it stays within a byte over the whole ramp.
                cells[size_t(r) * cols + c] =
                    neutral ? grey(v) : rgbs_cell{v, static_cast<uint8_t>(v / 2 + 120), v, v, 0};
            }
        grid = {cells.data(), static_cast<uint16_t>(cols), static_cast<uint16_t>(rows), 0, 0};
    }
};

const float unit_gains[3] = {1.0f, 1.0f, 1.0f};
const pa_results_v1 identity = zo_test::dsd_test_frame::identity_pa();

// Turns the int answer into a bool. The shape that was judged stays behind in work.object_mask,
// where a test can read it after the call.
bool rectangular(dsd_work &work, mask &m, const colours &c) {
    return dsd_rectangular_object_test(m.v.data(), m.rows, m.cols, &c.grid, unit_gains, &identity,
                                       &work) != 0;
}

TEST(DsdDilation, GrowsByTheElementAndClearsTheBorder) {
    mask src(5, 5);
    // A 3 rather than a 1 tells the two kinds of output apart: the source cell keeps its own
    // value, and the cells it grows into get 1.
    src.at(2, 2) = 3;
    struct element_case {
        std::string name;
        std::array<uint8_t, 9> se;
        std::vector<uint8_t> expected;
    };
    // The expected planes are 5 x 5, row after row, so entry 12 is the centre. An element with
    // only its middle set leaves the mask as it was.
    const std::vector<element_case> cases = {
        {"all_ones", {1, 1, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 1, 3,
                                                   1, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0}},
        {"cross", {0, 1, 0, 1, 0, 1, 0, 1, 0}, {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 3,
                                                1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
        {"none", {0, 0, 0, 0, 1, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3,
                                               0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const element_case &c : cases) {
        // Filled with nines, so a cell the dilation does not write would show up in the
        // comparison.
        std::vector<uint8_t> dst(25, 9);
        dsd_dilate_mask_3x3(src.v.data(), 5, 5, c.se.data(), dst.data());
        EXPECT_EQ(dst, c.expected) << c.name;
    }
    // With every cell set, only the inner 2 x 2 block may survive: the border is written as 0, not
    // skipped, or the nines would remain.
    mask edge(4, 4);
    edge.box(0, 0, 4, 4);
    std::vector<uint8_t> dst(16, 9);
    dsd_dilate_mask_3x3(edge.v.data(), 4, 4, all_ones, dst.data());
    EXPECT_EQ(dst, (std::vector<uint8_t>{0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0}));
}

TEST(DsdDilation, WritesNothingWithoutItsInputs) {
    mask src(3, 3);
    // The nines must outlast a null source, a zero size and a negative size. The last call has no
    // destination to compare and only has to return.
    std::vector<uint8_t> dst(9, 9);
    dsd_dilate_mask_3x3(nullptr, 3, 3, all_ones, dst.data());
    dsd_dilate_mask_3x3(src.v.data(), 0, 3, all_ones, dst.data());
    dsd_dilate_mask_3x3(src.v.data(), 3, -3, all_ones, dst.data());
    EXPECT_EQ(dst, std::vector<uint8_t>(9, 9));
    dsd_dilate_mask_3x3(src.v.data(), 3, 3, all_ones, nullptr);
}

TEST(DsdRectangularObject, ASolidRectangleKeepsItsSizeAndIsJudgedByColour) {
    dsd_test_state dsd;
    struct colour_case {
        std::string name;
        colours c;
        bool found;
    };
    std::vector<colour_case> cases;
    cases.push_back({"grey_with_contrast", colours(60, 80), true});
    // One brightness: the 5 % and 95 % points lie two bins apart.
    cases.push_back({"grey_even", colours(60, 80, true, true), false});
    cases.push_back({"coloured", colours(60, 80, false), false});
    for (const colour_case &c : cases) {
        mask m(60, 80);
        // The block spans columns 30 to 39, one whole run of the ramp, so the grey case has levels
        // from 40 to 220 under the object.
        m.box(20, 30, 10, 6);
        EXPECT_EQ(rectangular(*dsd->work, m, c.c), c.found) << c.name;
        // Closed and opened, the 10 x 6 block is still 10 x 6.
        mask object(60, 80);
        // Compared for the refused colours as well: the shape steps must leave the same mask
        // whatever the colour check then says.
        object.v.assign(dsd->work->object_mask, dsd->work->object_mask + 60 * 80);
        mask expected(60, 80);
        expected.box(20, 30, 10, 6);
        EXPECT_EQ(object.v, expected.v) << c.name;
    }
}

TEST(DsdRectangularObject, ShapesThatAreNotOneCompactObject) {
    dsd_test_state dsd;
    // The same grey ramp under which a solid rectangle is found, so the shape is what differs
    // here.
    const colours grey_ramp(60, 80);
    struct shape_case {
        std::string name;
        mask m;
        bool found;
    };
    std::vector<shape_case> cases;
    mask line(60, 80);
    // 45 cells that touch only at their corners, one cell in each of rows 5 to 49.
    for (int32_t k = 5; k < 50; ++k) line.at(k, k + 10) = 1;
    cases.push_back({"thin_diagonal_line", line, false});
    cases.push_back({"empty", mask(60, 80), false});
    mask ring(60, 80);
    // Rows 10 to 39 and columns 10 to 49, with rows 13 to 36 and columns 13 to 46 cleared again: a
    // wall three cells thick around a hole of 24 x 34.
    ring.box(10, 10, 40, 30);
    for (int32_t r = 13; r < 37; ++r)
        for (int32_t c = 13; c < 47; ++c) ring.at(r, c) = 0;
    cases.push_back({"hollow_frame", ring, false});
    for (shape_case &c : cases)
        EXPECT_EQ(rectangular(*dsd->work, c.m, grey_ramp), c.found) << c.name;
}

TEST(DsdRectangularObject, RefusesMissingInputs) {
    dsd_test_state dsd;
    dsd_test_state small(10, 10);
    mask m(60, 80);
    // The mask and colours of the accepted grey case. Each call below spoils one argument, so the
    // refusal can be put down to that one.
    m.box(20, 30, 10, 6);
    const colours c(60, 80);
    EXPECT_EQ(
        dsd_rectangular_object_test(m.v.data(), 60, 80, &c.grid, unit_gains, &identity, nullptr),
        0);
    EXPECT_EQ(
        dsd_rectangular_object_test(m.v.data(), 0, 80, &c.grid, unit_gains, &identity, dsd->work),
        0);
    EXPECT_EQ(
        dsd_rectangular_object_test(m.v.data(), 60, 80, nullptr, unit_gains, &identity, dsd->work),
        0);
    EXPECT_EQ(
        dsd_rectangular_object_test(m.v.data(), 60, 80, &c.grid, nullptr, &identity, dsd->work), 0);
    EXPECT_EQ(
        dsd_rectangular_object_test(m.v.data(), 60, 80, &c.grid, unit_gains, nullptr, dsd->work),
        0);
    // Planes too small for the grid.
    EXPECT_EQ(dsd_rectangular_object_test(m.v.data(), 60, 80, &c.grid, unit_gains, &identity,
                                          small->work),
              0);
}

TEST(DsdObjectLabels, KeepTheLargestComponent) {
    std::vector<uint8_t> labels(60 * 80);
    mask two(60, 80);
    // 100 cells against the 144 of the next box. The smaller one must be erased from the mask
    // itself, which the call rewrites in place.
    two.box(5, 5, 10, 10);
    two.box(30, 30, 12, 12);
    const std::optional<uint32_t> f = dsd_largest_object(two.v.data(), labels.data(), 60, 80);
    ASSERT_TRUE(f);
    EXPECT_EQ(*f, 144u);
    mask expected(60, 80);
    expected.box(30, 30, 12, 12);
    EXPECT_EQ(two.v, expected.v);

    // A U opens with two provisional labels that meet at its base: one object.
    mask u(60, 80);
    // Arms of 60 cells each and a base of 69 share two 3 x 3 corners, which makes 171 cells;
    // count() takes the overlap into account.
    u.box(10, 10, 3, 20);
    u.box(10, 30, 3, 20);
    u.box(27, 10, 23, 3);
    const uint32_t cells = u.count();
    const mask before = u;
    EXPECT_EQ(dsd_largest_object(u.v.data(), labels.data(), 60, 80), cells);
    EXPECT_EQ(u.v, before.v);

    mask none(60, 80);
    none.box(0, 0, 80, 1);  // the border is not labelled
    EXPECT_EQ(dsd_largest_object(none.v.data(), labels.data(), 60, 80), std::nullopt);
}

TEST(DsdObjectLabels, CellsAfterTheNineteenthLabelStayUnlabelled) {
    std::vector<uint8_t> labels(30 * 30);
    mask dots(30, 30);
    for (int32_t r = 2; r < 28; r += 4)
        for (int32_t c = 2; c < 28; c += 4) dots.at(r, c) = 1;  // 49 separate cells
    const std::optional<uint32_t> f = dsd_largest_object(dots.v.data(), labels.data(), 30, 30);
    ASSERT_TRUE(f);
    EXPECT_EQ(*f, 1u);
    EXPECT_EQ(dots.count(), 1u);  // the first, on equal counts
    EXPECT_EQ(dots.at(2, 2), 1);
    // 19 of the 49 dots get a label, one cell each, and the other 30 must stay 0 rather than share
    // a label or take a number above 19.
    uint32_t labelled = 0;
    for (const uint8_t l : labels) {
        EXPECT_LE(l, 19);
        labelled += l != 0;
    }
    EXPECT_EQ(labelled, 19u);
}

// A solid rectangle of length x width cells turned by `degrees` about its
// centre, and its outer ring.
void turned_rectangle(mask &object, mask &ring, float degrees, float length, float width) {
    const float t = degrees * 3.14159265f / 180.0f;
    const float cu = object.cols / 2.0f, cv = object.rows / 2.0f;
    for (int32_t y = 0; y < object.rows; ++y)
        for (int32_t x = 0; x < object.cols; ++x) {
            // Turns the cell's offset from the centre into the rectangle's own axes. At 30 degrees
            // the offset (10, 0) becomes about 8.7 along and -5 across, which is inside a 36 x 12
            // rectangle with its limits of 18 and 6.
            const float dx = x - cu, dy = y - cv;
            const float along = dx * std::cos(t) + dy * std::sin(t);
            const float across = -dx * std::sin(t) + dy * std::cos(t);
            object.at(y, x) = std::fabs(along) <= length / 2 && std::fabs(across) <= width / 2;
        }
    // Needs the finished object. A ring cell is an object cell with at least one of its four
    // neighbours clear; the outermost rows and columns are left out because they lack a neighbour.
    for (int32_t y = 1; y + 1 < object.rows; ++y)
        for (int32_t x = 1; x + 1 < object.cols; ++x)
            ring.at(y, x) = object.at(y, x) && !(object.at(y - 1, x) && object.at(y + 1, x) &&
                                                 object.at(y, x - 1) && object.at(y, x + 1));
}

TEST(DsdObjectShape, TurnedRectanglesAreTurnedUpright) {
    // Half the diagonal of a 36 x 12 rectangle is about 19 cells, so it stays clear of the border
    // of a 60 x 80 mask at every angle.
    for (const float degrees : {30.0f, -30.0f, 45.0f, 60.0f, -70.0f}) {
        mask object(60, 80), ring(60, 80);
        turned_rectangle(object, ring, degrees, 36.0f, 12.0f);
        EXPECT_TRUE(
            dsd_object_is_rectangular(object.v.data(), ring.v.data(), 60, 80, object.count()))
            << degrees;
    }
}

TEST(DsdObjectShape, ACrossHasNoOrientation) {
    mask cross(60, 80), ring(60, 80);
    // Two equal bars of 40 x 6 cross at their middles. The shape is the same after a quarter turn,
    // so neither direction stands out as its long axis.
    cross.box(27, 20, 40, 6);
    cross.box(10, 37, 6, 40);
    EXPECT_FALSE(dsd_object_is_rectangular(cross.v.data(), ring.v.data(), 60, 80, cross.count()));
}

}  // namespace
