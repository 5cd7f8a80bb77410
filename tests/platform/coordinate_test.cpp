/*
 * Checks the conversion of points and rectangles between two coordinate systems, mostly from an
 * 8192 by 8192 space to a grid of 32 columns and 24 rows. Points are scaled on each axis, rounded
 * as the mode asks and kept inside the target. Rectangles are widened to whole cells, so a region
 * that touches part of a cell includes it. Bad input must still give a defined result at the
 * target's origin, or at zero when there is no target.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "platform/zo_coordinate.h"

namespace {

// Systems list top, left, bottom, right, whereas points are x, y and rectangles are left, top,
// right, bottom. Swapping these orders goes unnoticed on a square system at the origin but not on
// the grid.
constexpr zo_coordinate_system face_space{0, 0, 8192, 8192};
constexpr zo_coordinate_system grid{0, 0, 24, 32};  // 24 rows of 32 cells

zo_coordinate_point convert(zo_coordinate_point p, int32_t mode,
                            const zo_coordinate_system &src = face_space,
                            const zo_coordinate_system &dst = grid) {
    return zo_coordinate_convert(&src, &dst, p, mode);
}

TEST(CoordinateConvert, CornersRoundingAndClamping) {
    // One grid column is 256 units of the face space wide, one row 341.33.
    struct Case {
        // Start mode rounds down and end mode rounds up. Thus x = 257 is just past column 1 and
        // gives 1 or 2, while the exact boundary 256 gives 1 in both. Cell mode rounds down too
        // but stops at the last cell, so 8192 gives 31 instead of 32.
        int32_t x, y, mode;
        int32_t gx, gy;
    } cases[] = {
        {0, 0, zo_coordinate_start, 0, 0},
        {0, 0, zo_coordinate_end, 0, 0},
        {8192, 8192, zo_coordinate_end, 32, 24},
        {8192, 8192, zo_coordinate_start, 32, 24},
        {8192, 8192, zo_coordinate_cell, 31, 23},
        {256, 1024, zo_coordinate_start, 1, 3},  // exact boundaries
        {256, 1024, zo_coordinate_end, 1, 3},
        {257, 1025, zo_coordinate_start, 1, 3},
        {257, 1025, zo_coordinate_end, 2, 4},
        {255, 1023, zo_coordinate_start, 0, 2},
        {255, 1023, zo_coordinate_end, 1, 3},
        {255, 1023, zo_coordinate_cell, 0, 2},
        {-100, -1, zo_coordinate_start, 0, 0},
        {9000, 100000, zo_coordinate_end, 32, 24},
        {9000, 100000, zo_coordinate_cell, 31, 23},
    };
    for (const Case &c : cases) {
        const zo_coordinate_point p = convert({c.x, c.y}, c.mode);
        EXPECT_EQ(p.x, c.gx) << c.x << "," << c.y << " mode " << c.mode;
        EXPECT_EQ(p.y, c.gy) << c.x << "," << c.y << " mode " << c.mode;
    }
}

TEST(CoordinateConvert, OffsetSystemsAndTheWayBack) {
    // The window starts at x = 200, y = 100 and spans 2000 by 1000. The point (1200, 600) is
    // halfway on both axes, so it lands halfway into the target, at 20 + 10 and 10 + 5.
    const zo_coordinate_system window{100, 200, 1100, 2200};
    const zo_coordinate_system small{10, 20, 20, 40};
    EXPECT_EQ(convert({200, 100}, zo_coordinate_start, window, small).x, 20);
    EXPECT_EQ(convert({2200, 1100}, zo_coordinate_end, window, small).y, 20);
    const zo_coordinate_point mid = convert({1200, 600}, zo_coordinate_start, window, small);
    EXPECT_EQ(mid.x, 30);
    EXPECT_EQ(mid.y, 15);
    // Grid cell starts map back onto the face space exactly.
    const zo_coordinate_point back = convert({4, 6}, zo_coordinate_start, grid, face_space);
    // Four columns of 256 units give 1024. Six rows give 6 * 8192 / 24 = 2048, exact although a
    // single row is not a whole number of units.
    EXPECT_EQ(back.x, 1024);
    EXPECT_EQ(back.y, 2048);
}

TEST(CoordinateConvert, ExtremeSystemsDoNotOverflow) {
    constexpr int32_t lo = std::numeric_limits<int32_t>::min();
    constexpr int32_t hi = std::numeric_limits<int32_t>::max();
    // The span is 2^32 - 1, too large for int32_t, and an offset multiplied by such a span can
    // approach 2^64, past the signed 64-bit range.
    const zo_coordinate_system huge{lo, lo, hi, hi};
    EXPECT_EQ(convert({hi, hi}, zo_coordinate_end, huge, huge).x, hi);
    EXPECT_EQ(convert({lo, lo}, zo_coordinate_start, huge, huge).y, lo);
    EXPECT_EQ(convert({hi - 1, 0}, zo_coordinate_end, huge, huge).x, hi - 1);
    EXPECT_EQ(convert({hi, hi}, zo_coordinate_end, huge, face_space).x, 8192);
    // Zero is 2^31 units from the left edge, just over half the span, so rounding down gives 4096.
    EXPECT_EQ(convert({0, 0}, zo_coordinate_start, huge, face_space).x, 4096);
}

TEST(CoordinateConvert, DegenerateInputGivesTheTargetOrigin) {
    const zo_coordinate_system offset{5, 7, 15, 17};
    // This one has no height, and the inverted one has its right edge left of its left edge.
    // Either would make a scale meaningless.
    const zo_coordinate_system empty{0, 0, 0, 10};
    const zo_coordinate_system inverted{0, 10, 10, 0};
    struct Case {
        const char *name;
        const zo_coordinate_system *src;
        const zo_coordinate_system *dst;
        // The expected origin of the offset system is x = 7, y = 5, because its top comes first. A
        // null target has no origin, so zero is expected.
        int32_t mode;
        int32_t x, y;
    } cases[] = {
        {"empty source", &empty, &offset, zo_coordinate_start, 7, 5},
        {"inverted source", &inverted, &offset, zo_coordinate_start, 7, 5},
        {"empty target", &face_space, &empty, zo_coordinate_start, 0, 0},
        {"null source", nullptr, &offset, zo_coordinate_start, 7, 5},
        {"null target", &face_space, nullptr, zo_coordinate_start, 0, 0},
        {"unknown mode", &face_space, &offset, 3, 7, 5},
    };
    for (const Case &c : cases) {
        const zo_coordinate_point p = zo_coordinate_convert(c.src, c.dst, {4000, 4000}, c.mode);
        EXPECT_EQ(p.x, c.x) << c.name;
        EXPECT_EQ(p.y, c.y) << c.name;
    }
}

TEST(CoordinateConvertRect, CoversTheCellsTheRectangleTouches) {
    // Left and top round down, right and bottom round up: for the face, 3000 / 256 = 11.7 gives a
    // right edge of 12. A rectangle without extent must stay empty, so right falls back to left;
    // rounding 300 up would give 2 and claim a cell.
    struct Case {
        const char *name;
        zo_coordinate_rect in;
        zo_coordinate_rect out;
    } cases[] = {
        {"whole space", {0, 0, 8192, 8192}, {0, 0, 32, 24}},
        {"face", {1000, 2000, 3000, 4000}, {3, 5, 12, 12}},
        {"single unit", {300, 400, 301, 401}, {1, 1, 2, 2}},
        {"empty width", {300, 400, 300, 900}, {1, 1, 1, 3}},
        {"inverted", {3000, 4000, 1000, 2000}, {11, 11, 11, 11}},
        {"outside right", {9000, 0, 9500, 8192}, {32, 0, 32, 24}},
        {"overhanging", {-500, -500, 9000, 9000}, {0, 0, 32, 24}},
    };
    for (const Case &c : cases) {
        // Starts with values that no case expects, so a field left unwritten fails the comparison.
        zo_coordinate_rect r{-1, -1, -1, -1};
        EXPECT_EQ(zo_coordinate_convert_rect(&face_space, &c.in, &grid, &r), result_ok) << c.name;
        EXPECT_EQ(r.left, c.out.left) << c.name;
        EXPECT_EQ(r.top, c.out.top) << c.name;
        EXPECT_EQ(r.right, c.out.right) << c.name;
        EXPECT_EQ(r.bottom, c.out.bottom) << c.name;
    }
}

TEST(CoordinateConvertRect, BadArgumentsLeaveAnEmptyRectangle) {
    const zo_coordinate_system offset{5, 7, 15, 17};
    const zo_coordinate_system empty{0, 0, 10, 0};
    const zo_coordinate_rect in{0, 0, 100, 100};
    // The call reports the error and also writes the output: an empty rectangle at the target's
    // origin, or at zero if the target is null.
    struct Case {
        const char *name;
        const zo_coordinate_system *src;
        const zo_coordinate_rect *rect;
        const zo_coordinate_system *dst;
        zo_coordinate_rect out;
    } cases[] = {
        {"null rect", &face_space, nullptr, &offset, {7, 5, 7, 5}},
        {"null source", nullptr, &in, &offset, {7, 5, 7, 5}},
        {"empty source", &empty, &in, &offset, {7, 5, 7, 5}},
        {"null target", &face_space, &in, nullptr, {0, 0, 0, 0}},
        {"empty target", &face_space, &in, &empty, {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        zo_coordinate_rect r{-1, -1, -1, -1};
        EXPECT_EQ(zo_coordinate_convert_rect(c.src, c.rect, c.dst, &r), result_bad_argument)
            << c.name;
        EXPECT_EQ(r.left, c.out.left) << c.name;
        EXPECT_EQ(r.top, c.out.top) << c.name;
        EXPECT_EQ(r.right, c.out.right) << c.name;
        EXPECT_EQ(r.bottom, c.out.bottom) << c.name;
    }
    // With no output rectangle there is nothing to fill in, so the result code is the only sign of
    // the error.
    EXPECT_EQ(zo_coordinate_convert_rect(&face_space, &in, &grid, nullptr), result_bad_argument);
}

}  // namespace
