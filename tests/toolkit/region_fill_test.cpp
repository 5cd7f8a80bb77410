/*
 * Checks the region fills that write into a byte mask: plain grey-value, three-channel and
 * brush-shaped growth from a seed, together with mask clearing and the tests that decide whether a
 * brush may start or fit. A fixture owns image, mask and seed stack, and the fills work on those
 * buffers through raw pointers. Random cases are compared with a simple breadth-first search that
 * shares no code with the fills. The rest pins down the edge behaviour: rectangles are half-open
 * and clamped to the image, a full stack stops the fill with a partial result, and missing buffers
 * are refused before anything is written.
 */
#include "toolkit/region_fill.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <deque>
#include <random>
#include <vector>

namespace {

// An image with its mask, both width x height, and a roomy seed stack.
struct fill_fixture {
    uint16_t width, height;
    std::vector<uint8_t> image, marks;
    std::vector<fill_seed> stack;
    // The stack gets one seed for each pixel plus one, so tests that are not about overflow do not
    // run out. Widening to size_t before multiplying matters because two large uint16_t values
    // would otherwise multiply as int and could overflow.
    fill_fixture(uint16_t w, uint16_t h, uint8_t fill = 0)
        : width(w),
          height(h),
          image(size_t{w} * h, fill),
          marks(size_t{w} * h, 0),
          stack(size_t{w} * h + 1) {}
    // The returned mask points into marks and copies nothing, so a fill's writes show up through
    // mark(). It stays usable only while marks keeps its buffer.
    mask view() { return {marks.data(), width, height}; }
    // Rows are stored one after another without padding, so the row stride is the width.
    uint8_t &at(int x, int y) { return image[size_t(y) * width + x]; }
    uint8_t mark(int x, int y) const { return marks[size_t(y) * width + x]; }
    // The right and bottom bounds are exclusive, so width and height themselves cover the last
    // column and row.
    fill_rect whole() const { return {0, 0, width, height}; }
};

// Breadth-first 4-connected region of the pixels passing `in`, inside r.
template <typename In>
std::vector<uint8_t> reference_region(int w, int h, const fill_rect &r, int sx, int sy, In in) {
    // The result has one byte per image pixel, 1 inside the region and 0 elsewhere, whatever fill
    // value the tested function uses.
    std::vector<uint8_t> out(size_t(w) * h, 0);
    auto inside = [&](int x, int y) { return x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1; };
    // A seed outside r or failing the predicate gives an empty region, the same outcome the fills
    // must have.
    if (!inside(sx, sy) || !in(sx, sy)) return out;
    std::deque<std::pair<int, int>> todo{{sx, sy}};
    // Pixels are marked when queued, not when taken out, so no pixel enters the queue twice.
    out[size_t(sy) * w + sx] = 1;
    while (!todo.empty()) {
        auto [x, y] = todo.front();
        todo.pop_front();
        const int dx[] = {1, -1, 0, 0}, dy[] = {0, 0, 1, -1};
        for (int k = 0; k < 4; ++k) {
            const int nx = x + dx[k], ny = y + dy[k];
            // The bounds test must come first: it keeps the array index and the predicate from
            // being used with coordinates outside r. The rectangle itself is not clamped here, so
            // callers pass one that lies within the image.
            if (inside(nx, ny) && !out[size_t(ny) * w + nx] && in(nx, ny)) {
                out[size_t(ny) * w + nx] = 1;
                todo.push_back({nx, ny});
            }
        }
    }
    return out;
}

// Eight pixels of 200 surround a dark centre at (2, 2), with a dark border one pixel wide around
// them.
fill_fixture ring_5x5() {
    fill_fixture f(5, 5);
    for (int y = 1; y <= 3; ++y)
        for (int x = 1; x <= 3; ++x) f.at(x, y) = (x == 2 && y == 2) ? 0 : 200;
    return f;
}

TEST(ScanlineFloodFill, RingMarksExactlyTheRing) {
    fill_fixture f = ring_5x5();
    mask m = f.view();
    const fill_rect r = f.whole();
    fill_stats st{};
    // The 0 after the mask selects the image as the source of tested values; passing 1 there tests
    // the mask's own bytes.
    ASSERT_EQ(scanline_flood_fill(f.stack.data(), uint32_t(f.stack.size()), f.image.data(), &m, 0,
                                  1, 1, 100, 255, 7, &r, &st),
              result_ok);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(f.mark(x, y), f.at(x, y) == 200 ? 7 : 0) << x << "," << y;
    // The ring's columns hold 3, 2 and 3 pixels, so the x centroid is (3 * 1 + 2 * 2 + 3 * 3) / 8
    // = 2, and the same holds for y. The centroid thus falls on the hole, which is not part of the
    // region.
    EXPECT_EQ(st.count, 8u);
    EXPECT_FLOAT_EQ(st.mean, 200.0f);
    EXPECT_EQ(st.centroid_x, 2);
    EXPECT_EQ(st.centroid_y, 2);
}

TEST(ScanlineFloodFill, EmptyFillsLeaveTheMaskAndReportTheSeed) {
    struct scenario {
        const char *name;
        uint16_t sx, sy;
        fill_rect rect;
    };
    // Each case empties the fill for a different reason. The seed at row 3 with y1 = 3 shows that
    // the bound is exclusive. The seed at column 9 lies inside its rectangle but outside the
    // five-pixel-wide image, so it must be rejected before its pixel is read.
    const scenario cases[] = {
        {"seed value outside the range", 0, 0, {0, 0, 5, 5}},
        {"seed left of the rectangle", 1, 1, {2, 0, 5, 5}},
        {"seed below the rectangle", 1, 3, {0, 0, 5, 3}},
        {"seed beyond the image", 9, 1, {0, 0, 50, 50}},
        {"empty rectangle", 1, 1, {3, 3, 3, 3}},
    };
    for (const auto &c : cases) {
        fill_fixture f = ring_5x5();
        mask m = f.view();
        // The statistics start with values that cannot be right, so the checks show that an empty
        // fill still writes them: zero count and mean, with the seed as centroid.
        fill_stats st{1.0f, 99, 9, 9};
        EXPECT_EQ(scanline_flood_fill(f.stack.data(), uint32_t(f.stack.size()), f.image.data(), &m,
                                      0, c.sx, c.sy, 100, 255, 7, &c.rect, &st),
                  result_ok)
            << c.name;
        EXPECT_EQ(f.marks, std::vector<uint8_t>(25, 0)) << c.name;
        EXPECT_EQ(st.count, 0u) << c.name;
        EXPECT_EQ(st.mean, 0.0f) << c.name;
        EXPECT_EQ(st.centroid_x, c.sx) << c.name;
        EXPECT_EQ(st.centroid_y, c.sy) << c.name;
    }
}

TEST(ScanlineFloodFill, StaysInsideTheRectangleAndTheImage) {
    fill_fixture f(6, 4, 50);
    mask m = f.view();
    // Reaches past every edge of the image: clamped, not followed outside.
    const fill_rect beyond{-3, -2, 100, 100};
    fill_stats st{};
    ASSERT_EQ(scanline_flood_fill(f.stack.data(), uint32_t(f.stack.size()), f.image.data(), &m, 0,
                                  2, 2, 0, 255, 1, &beyond, &st),
              result_ok);
    EXPECT_EQ(st.count, 24u);
    // Covers columns 1 to 3 and rows 1 to 2, which is 3 * 2 = 6 pixels.
    const fill_rect inner{1, 1, 4, 3};
    // The first fill set every byte to 1, which would hide what the second one writes. Assigning
    // the same size keeps the buffer in place, so m still points at it.
    f.marks.assign(f.marks.size(), 0);
    ASSERT_EQ(scanline_flood_fill(f.stack.data(), uint32_t(f.stack.size()), f.image.data(), &m, 0,
                                  2, 2, 0, 255, 1, &inner, &st),
              result_ok);
    EXPECT_EQ(st.count, 6u);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(f.mark(x, y), (x >= 1 && x < 4 && y >= 1 && y < 3) ? 1 : 0);
}

TEST(ScanlineFloodFill, AgreesWithBreadthFirstReferenceOnRandomImages) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 200; ++trial) {
        const uint16_t w = uint16_t(1 + rng() % 24), h = uint16_t(1 + rng() % 24);
        fill_fixture f(w, h);
        // About a quarter of the pixels get 10, below the accepted range of 150 to 230. The others
        // lie between 180 and 219, which breaks the image into irregular regions with holes.
        for (auto &v : f.image) v = uint8_t(rng() % 4 == 0 ? 10 : 180 + rng() % 40);
        // The corners may lie one pixel outside the image on any side, and the rectangle may also
        // come out empty or inverted. The seed is drawn from the whole image, so it can fall
        // outside the rectangle or on a dark pixel.
        fill_rect r{int32_t(rng() % w) - 1, int32_t(rng() % h) - 1, int32_t(1 + rng() % (w + 1)),
                    int32_t(1 + rng() % (h + 1))};
        const uint16_t sx = uint16_t(rng() % w), sy = uint16_t(rng() % h);
        mask m = f.view();
        fill_stats st{};
        ASSERT_EQ(scanline_flood_fill(f.stack.data(), uint32_t(f.stack.size()), f.image.data(), &m,
                                      0, sx, sy, 150, 230, 3, &r, &st),
                  result_ok);
        // The reference indexes its arrays directly, so it gets the rectangle already clamped,
        // while the fill receives the raw one and has to clamp it itself.
        const fill_rect rc{std::max(r.x0, 0), std::max(r.y0, 0), std::min<int32_t>(r.x1, w),
                           std::min<int32_t>(r.y1, h)};
        const auto ref = reference_region(
            w, h, rc, sx, sy, [&](int x, int y) { return f.at(x, y) >= 150 && f.at(x, y) <= 230; });
        uint64_t n = 0, sum = 0, sx_sum = 0, sy_sum = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool in = ref[size_t(y) * w + x];
                ASSERT_EQ(f.mark(x, y), in ? 3 : 0) << "trial " << trial;
                if (in) ++n, sum += f.at(x, y), sx_sum += x, sy_sum += y;
            }
        ASSERT_EQ(st.count, n);
        // An empty region has no average to compute, and the guard avoids dividing by zero. For
        // the others the centroid is the integer quotient, rounded down: an x sum of 7 over 2
        // pixels gives 3.
        if (n) {
            EXPECT_NEAR(st.mean, double(sum) / double(n), 1e-3);
            EXPECT_EQ(st.centroid_x, sx_sum / n);
            EXPECT_EQ(st.centroid_y, sy_sum / n);
        }
    }
}

TEST(ScanlineFloodFill, MaskAsSourceClearsAreasTouchingTheBorder) {
    fill_fixture f(6, 6);
    // A 255 area touching the left edge and an island that does not touch it.
    for (int y = 0; y < 3; ++y) f.marks[size_t(y) * 6 + 0] = f.marks[size_t(y) * 6 + 1] = 255;
    f.marks[4 * 6 + 4] = 255;
    mask m = f.view();
    const fill_rect r = f.whole();
    // Source and destination are the same bytes here. Only 255 is accepted and 0 is written, so a
    // cleared pixel no longer matches and is not entered again. The image and the statistics may
    // both be null in this mode.
    ASSERT_EQ(scanline_flood_fill(f.stack.data(), uint32_t(f.stack.size()), nullptr, &m, 1, 0, 1,
                                  255, 255, 0, &r, nullptr),
              result_ok);
    std::vector<uint8_t> expect(36, 0);
    // The island has no 4-connected path to the seed at (0, 1), so it keeps its 255.
    expect[4 * 6 + 4] = 255;
    EXPECT_EQ(f.marks, expect);
}

TEST(ScanlineFloodFill, FullStackStopsInsideTheArray) {
    // A comb: one bar along the top with teeth going down; every tooth needs its
    // own pending seed.
    fill_fixture f(21, 6);
    for (int x = 0; x < 21; ++x) {
        f.at(x, 0) = 200;
        if (x % 2 == 0)
            for (int y = 1; y < 6; ++y) f.at(x, y) = 200;
    }
    const auto full =
        reference_region(21, 6, f.whole(), 0, 0, [&](int x, int y) { return f.at(x, y) == 200; });
    // The function is told of two entries while the array has four more, filled with a marker. A
    // write past the stated capacity changes a marker and stays inside memory the test owns.
    constexpr uint32_t kCapacity = 2;
    std::vector<fill_seed> stack(kCapacity + 4, fill_seed{0xBEEF, 0xBEEF});
    mask m = f.view();
    const fill_rect r = f.whole();
    fill_stats st{};
    // Running out of stack is reported as a failure, but what was filled before remains in the
    // mask and is described by the statistics.
    EXPECT_EQ(scanline_flood_fill(stack.data(), kCapacity, f.image.data(), &m, 0, 0, 0, 100, 255, 1,
                                  &r, &st),
              result_failed);
    for (size_t i = kCapacity; i < stack.size(); ++i) EXPECT_EQ(stack[i].x, 0xBEEF);
    uint32_t marked = 0;
    for (size_t i = 0; i < full.size(); ++i) {
        // Both arrays hold only 0 and 1, so this comparison is a subset test, and adding up the
        // marks counts the pixels.
        EXPECT_LE(f.marks[i], full[i]);  // never outside the true region
        marked += f.marks[i];
    }
    EXPECT_EQ(st.count, marked);
    EXPECT_GT(marked, 0u);
    // The whole comb has a bar of 21 pixels and 11 teeth of 5, 76 in total. A smaller count shows
    // that the fill really stopped early.
    EXPECT_LT(marked, 21u + 11u * 5u);
}

TEST(ScanlineFloodFill, MissingBuffersAreRefusedWithoutWriting) {
    fill_fixture f = ring_5x5();
    mask m = f.view();
    const fill_rect r = f.whole();
    fill_stats st{5.0f, 5, 5, 5};
    fill_seed *s = f.stack.data();
    const uint8_t *img = f.image.data();
    EXPECT_EQ(scanline_flood_fill(nullptr, 10, img, &m, 0, 1, 1, 100, 255, 7, &r, &st),
              result_bad_argument);
    // A zero capacity is refused like a null stack, since not even the seed could be stored.
    EXPECT_EQ(scanline_flood_fill(s, 0, img, &m, 0, 1, 1, 100, 255, 7, &r, &st),
              result_bad_argument);
    // The statistics are null here, so the refusal can only come from the missing image that the
    // fill is asked to test.
    EXPECT_EQ(scanline_flood_fill(s, 10, nullptr, &m, 0, 1, 1, 100, 255, 7, &r, nullptr),
              result_bad_argument);
    // Statistics need the source even when the mask is the test image.
    EXPECT_EQ(scanline_flood_fill(s, 10, nullptr, &m, 1, 1, 1, 0, 255, 7, &r, &st),
              result_bad_argument);
    EXPECT_EQ(scanline_flood_fill(s, 10, img, &m, 0, 1, 1, 100, 255, 7, nullptr, &st),
              result_bad_argument);
    // These checks follow all the refused calls, so they show that none of them touched the
    // statistics or the mask.
    EXPECT_EQ(st.count, 5u);
    EXPECT_EQ(f.marks, std::vector<uint8_t>(25, 0));
}

TEST(ClearMask, WholeMaskOrClampedRectangle) {
    fill_fixture f(5, 4);
    mask m = f.view();
    // A null rectangle stands for the whole mask.
    clear_mask(&m, nullptr, 9);
    EXPECT_EQ(f.marks, std::vector<uint8_t>(20, 9));
    // Clamped to the 5 x 4 mask, this leaves columns 3 and 4 of rows 2 and 3.
    const fill_rect r{3, 2, 10, 10};
    clear_mask(&m, &r, 1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(f.mark(x, y), (x >= 3 && y >= 2) ? 1 : 9);
    // With x0 above x1 the rectangle is empty. Its bounds are not swapped, so the pixel at column
    // 3, between them, keeps its 9.
    const fill_rect inverted{4, 0, 2, 4};
    clear_mask(&m, &inverted, 0);
    EXPECT_EQ(f.mark(3, 0), 9);
}

TEST(ScanlineFloodFillHsv, MatchesReferenceWithChannelRanges) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    const float lower[3] = {0.1f, 0.2f, 0.3f}, upper[3] = {0.6f, 0.9f, 1.0f};
    for (int trial = 0; trial < 50; ++trial) {
        const uint16_t w = 16, h = 12;
        fill_fixture f(w, h);
        std::vector<float> hsv(size_t(w) * h * 3);
        // About one float in ten is NaN, and the others lie between 0.1 and 0.6.
        for (auto &v : hsv) v = u(rng) < 0.9f ? 0.1f + 0.5f * u(rng) : std::nanf("");
        // The third channel is overwritten with values from its accepted range, so pixels are
        // rejected by the first two channels: by a NaN, or by a second channel below 0.2.
        for (size_t i = 0; i < hsv.size(); i += 3) hsv[i + 2] = 0.3f + 0.7f * u(rng);
        const uint16_t sx = uint16_t(rng() % w), sy = uint16_t(rng() % h);
        mask m = f.view();
        const fill_rect r{1, 1, 15, 11};
        ASSERT_EQ(scanline_flood_fill_hsv(f.stack.data(), uint32_t(f.stack.size()), hsv.data(), &m,
                                          sx, sy, lower, upper, 5, &r),
                  result_ok);
        const auto ref = reference_region(w, h, r, sx, sy, [&](int x, int y) {
            const float *p = &hsv[3 * (size_t(y) * w + x)];
            // The comparison is written as the negation of being in range, so that NaN fails it:
            // every ordered comparison with NaN is false. Testing for below or above the limits
            // would let NaN through.
            for (int c = 0; c < 3; ++c)
                if (!(p[c] >= lower[c] && p[c] <= upper[c])) return false;
            return true;
        });
        for (size_t i = 0; i < ref.size(); ++i) ASSERT_EQ(f.marks[i], ref[i] ? 5 : 0);
    }
}

// A square brush of b x b bytes with every position set. The tests use odd sizes, so a brush has a
// middle pixel that sits on its centre position.
std::vector<uint8_t> full_brush(uint32_t b) {
    return std::vector<uint8_t>(b * b, 1);
}

// Low values are the strong ones: the whole footprint must stay within the weak threshold and hold
// at least one pixel within the strong one. A footprint that leaves the rectangle is refused, not
// clipped.
TEST(HysteresisStart, WholeBrushInsideAndOneStrongPixel) {
    struct scenario {
        const char *name;
        uint32_t x;
        uint8_t centre, rest;
        int32_t expect;
    };
    // Strong threshold 40, weak threshold 120; the rectangle starts at column 2.
    const scenario cases[] = {
        {"brush reaching past the left edge", 4, 10, 100, 0},
        {"inside, all weak, one strong", 8, 10, 100, 1},
        {"inside, all weak, none strong", 8, 41, 100, 0},
        {"inside, one pixel above the weak threshold", 8, 10, 121, 0},
    };
    for (const auto &c : cases) {
        // The rest value fills the whole image and only the brush's centre pixel differs. At x = 4
        // the 7-wide brush covers columns 1 to 7 and so crosses the edge at column 2, while at x =
        // 8 it covers 5 to 11.
        fill_fixture f(20, 20, c.rest);
        f.at(c.x, 10) = c.centre;
        const auto brush = full_brush(7);
        const fill_rect r{2, 0, 20, 20};
        EXPECT_EQ(can_start_hysteresis_with_brush(f.image.data(), 20, 0, &r, brush.data(), 7, c.x,
                                                  10, 40, 120),
                  c.expect)
            << c.name;
    }
}

TEST(BrushFitsRange, OnlyThePartInsideTheRectangleCounts) {
    fill_fixture f(10, 10, 200);
    f.at(0, 5) = 0;  // outside the rectangle, under the brush
    const auto brush = full_brush(5);
    const fill_rect r{1, 0, 10, 10};
    // The brush covers columns -1 to 3. The rectangle starts at column 1, so the dark pixel in
    // column 0 is not looked at. With the whole image as rectangle that pixel counts and the fit
    // fails, while column -1 is still skipped.
    EXPECT_EQ(brush_fits_range(f.image.data(), 10, &r, brush.data(), 5, 1, 5, 150, 255), 1);
    const fill_rect all = f.whole();
    EXPECT_EQ(brush_fits_range(f.image.data(), 10, &all, brush.data(), 5, 1, 5, 150, 255), 0);
    // Holes in the brush shape are not tested.
    auto ring = brush;
    // Clears the middle of the brush, which lands on the pixel darkened next. The brush now covers
    // columns 3 to 7, so the dark pixel at column 0 plays no part.
    ring[2 * 5 + 2] = 0;
    f.at(5, 5) = 0;
    EXPECT_EQ(brush_fits_range(f.image.data(), 10, &all, ring.data(), 5, 5, 5, 150, 255), 1);
}

// Adds the visited map that the brush fill needs besides the mask: it records brush centres
// already reached, while the mask receives the painted footprints. It starts at zero, one byte per
// pixel.
struct brush_case {
    fill_fixture f{24, 16};
    std::vector<uint8_t> visited = std::vector<uint8_t>(24 * 16, 0);
};

TEST(ScanlineBrushFill, NarrowBrightAreaIsNotPainted) {
    brush_case c;
    for (int y = 0; y < 16; ++y)
        for (int x = 8; x < 14; ++x) c.f.at(x, y) = 220;  // 6 wide
    const auto brush = full_brush(7);
    mask m = c.f.view();
    const fill_rect r = c.f.whole();
    fill_stats st{};
    // The seed pixel itself is bright, but the brush around column 10 spans 7 to 13 and column 7
    // is dark. No other centre fits either, since seven columns cannot lie within the bright
    // columns 8 to 13.
    EXPECT_EQ(
        scanline_brush_fill(c.f.stack.data(), uint32_t(c.f.stack.size()), c.visited.data(),
                            c.f.image.data(), &m, 10, 8, 200, 255, 4, brush.data(), 7, &r, &st),
        result_ok);
    EXPECT_EQ(c.f.marks, std::vector<uint8_t>(24 * 16, 0));
    EXPECT_EQ(st.count, 0u);
    EXPECT_EQ(st.centroid_x, 10);
}

TEST(ScanlineBrushFill, PaintsTheFootprintsOfReachableCentres) {
    std::mt19937 rng(3);
    const auto brush = full_brush(3);
    for (int trial = 0; trial < 60; ++trial) {
        brush_case c;
        fill_fixture &f = c.f;
        // Random bright rectangles on a dark background.
        for (int k = 0; k < 4; ++k) {
            const int x0 = int(rng() % 20), y0 = int(rng() % 12);
            const int x1 = x0 + 2 + int(rng() % 8), y1 = y0 + 2 + int(rng() % 6);
            for (int y = y0; y < std::min(y1, 16); ++y)
                for (int x = x0; x < std::min(x1, 24); ++x) f.at(x, y) = uint8_t(200 + rng() % 50);
        }
        f.marks[rng() % f.marks.size()] = 9;  // a pre-marked byte is kept and not counted
        const auto before = f.marks;
        // Leaves out the first and last columns and the last row, so bright pixels beyond the
        // rectangle must be neither tested nor painted. The seed is drawn from inside it.
        const fill_rect r{1, 0, 23, 15};
        const uint16_t sx = uint16_t(1 + rng() % 22), sy = uint16_t(rng() % 15);
        // A centre is allowed when every brush pixel inside the rectangle is bright, and the parts
        // outside it are skipped. Only the lower limit is tested because a byte cannot exceed the
        // upper limit of 255.
        auto brush_fits = [&](int x, int y) {
            for (int i = -1; i <= 1; ++i)
                for (int j = -1; j <= 1; ++j) {
                    const int px = x + j, py = y + i;
                    if (px < r.x0 || px >= r.x1 || py < r.y0 || py >= r.y1) continue;
                    if (f.at(px, py) < 200) return false;
                }
            return true;
        };
        // Connectivity is searched among allowed centres, not among bright pixels, so two bright
        // areas joined by a passage too narrow for the brush stay separate.
        const auto centres = reference_region(24, 16, r, sx, sy, brush_fits);
        std::vector<uint8_t> expect = before;
        uint32_t painted = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 24; ++x) {
                if (!centres[size_t(y) * 24 + x]) continue;
                for (int i = -1; i <= 1; ++i)
                    for (int j = -1; j <= 1; ++j) {
                        const int px = x + j, py = y + i;
                        if (px < r.x0 || px >= r.x1 || py < r.y0 || py >= r.y1) continue;
                        uint8_t &e = expect[size_t(py) * 24 + px];
                        // Footprints of neighbouring centres overlap, so a byte is painted and
                        // counted only while it is still 0. This also keeps the pre-marked 9.
                        if (e == 0) e = 4, ++painted;
                    }
            }
        mask m = f.view();
        fill_stats st{};
        ASSERT_EQ(
            scanline_brush_fill(f.stack.data(), uint32_t(f.stack.size()), c.visited.data(),
                                f.image.data(), &m, sx, sy, 200, 255, 4, brush.data(), 3, &r, &st),
            result_ok);
        ASSERT_EQ(f.marks, expect) << "trial " << trial;
        ASSERT_EQ(st.count, painted);
        // The visited map must hold exactly the reached centres, each as 1, even where their
        // footprints met bytes that were already marked.
        for (size_t i = 0; i < centres.size(); ++i) ASSERT_EQ(c.visited[i], centres[i]);
    }
}

TEST(ScanlineBrushFill, FillValueZeroPaintsAndCountsNothing) {
    brush_case c;
    for (int y = 2; y < 14; ++y)
        for (int x = 4; x < 20; ++x) c.f.at(x, y) = 230;
    const auto brush = full_brush(3);
    mask m = c.f.view();
    const fill_rect r = c.f.whole();
    fill_stats st{1.0f, 1, 1, 1};
    ASSERT_EQ(
        scanline_brush_fill(c.f.stack.data(), uint32_t(c.f.stack.size()), c.visited.data(),
                            c.f.image.data(), &m, 10, 8, 200, 255, 0, brush.data(), 3, &r, &st),
        result_ok);
    EXPECT_EQ(c.f.marks, std::vector<uint8_t>(24 * 16, 0));
    EXPECT_EQ(st.count, 0u);
    EXPECT_EQ(st.mean, 0.0f);
    EXPECT_EQ(st.centroid_x, 10);
    EXPECT_EQ(st.centroid_y, 8);
    // The centres were still walked.
    EXPECT_EQ(c.visited[8 * 24 + 10], 1);
    // At column 3 the brush spans 2 to 4 and meets dark columns, so this is no allowed centre. The
    // centre at column 10 was walked although nothing was painted.
    EXPECT_EQ(c.visited[8 * 24 + 3], 0);
}

TEST(ScanlineBrushFill, FullStackAndMissingBuffers) {
    // Bright teeth hanging from a bar: each tooth needs a pending seed.
    brush_case c;
    // The bar fills rows 0 to 2, and six teeth, each three columns wide, hang from it with one
    // dark column after each. The 3-wide brush can go down all but the first tooth only along its
    // middle column.
    for (int x = 0; x < 24; ++x) {
        for (int y = 0; y < 3; ++y) c.f.at(x, y) = 220;
        if (x % 4 < 3)
            for (int y = 3; y < 16; ++y) c.f.at(x, y) = 220;
    }
    const auto brush = full_brush(3);
    mask m = c.f.view();
    const fill_rect r = c.f.whole();
    // The call is told of two entries, and the other four are markers that must survive.
    std::vector<fill_seed> stack(6, fill_seed{0xBEEF, 0xBEEF});
    fill_stats st{};
    EXPECT_EQ(scanline_brush_fill(stack.data(), 2, c.visited.data(), c.f.image.data(), &m, 1, 1,
                                  200, 255, 4, brush.data(), 3, &r, &st),
              result_failed);
    for (size_t i = 2; i < stack.size(); ++i) EXPECT_EQ(stack[i].x, 0xBEEF);
    uint32_t painted = 0;
    // Only bytes equal to the fill value are counted, which has to match the reported count even
    // though the fill stopped early.
    for (uint8_t v : c.f.marks) painted += v == 4;
    EXPECT_EQ(st.count, painted);

    // The flags say which buffers are passed. Each case drops one requirement and keeps the
    // others, so a refusal can be put down to that one.
    struct refusal {
        const char *name;
        fill_seed *stack;
        uint32_t capacity;
        bool visited, source, brush;
    };
    fill_seed *s = c.f.stack.data();
    const refusal cases[] = {{"NULL stack", nullptr, 10, true, true, true},
                             {"no capacity", s, 0, true, true, true},
                             {"no visited", s, 10, false, true, true},
                             {"no source", s, 10, true, false, true},
                             {"no brush", s, 10, true, true, false}};
    for (const auto &k : cases) {
        // New buffers for each case keep the marks and visited bytes of the partial fill above out
        // of the checks for untouched memory.
        brush_case fresh;
        mask fm = fresh.f.view();
        fill_stats untouched{5.0f, 5, 5, 5};
        EXPECT_EQ(
            scanline_brush_fill(k.stack, k.capacity, k.visited ? fresh.visited.data() : nullptr,
                                k.source ? c.f.image.data() : nullptr, &fm, 1, 1, 200, 255, 4,
                                k.brush ? brush.data() : nullptr, 3, &r, &untouched),
            result_bad_argument)
            << k.name;
        EXPECT_EQ(untouched.count, 5u) << k.name;
        EXPECT_EQ(fresh.f.marks, std::vector<uint8_t>(24 * 16, 0)) << k.name;
        EXPECT_EQ(fresh.visited, std::vector<uint8_t>(24 * 16, 0)) << k.name;
    }
}

TEST(ScanlineFloodFillHsv, RefusesMissingStackWithoutWriting) {
    fill_fixture f(4, 4);
    // Three floats for each of the 16 pixels, all within the limits, so the region is the whole
    // image.
    std::vector<float> hsv(48, 0.5f);
    const float lower[3] = {0, 0, 0}, upper[3] = {1, 1, 1};
    mask m = f.view();
    const fill_rect r = f.whole();
    EXPECT_EQ(scanline_flood_fill_hsv(nullptr, 10, hsv.data(), &m, 1, 1, lower, upper, 3, &r),
              result_bad_argument);
    EXPECT_EQ(scanline_flood_fill_hsv(f.stack.data(), 0, hsv.data(), &m, 1, 1, lower, upper, 3, &r),
              result_bad_argument);
    EXPECT_EQ(f.marks, std::vector<uint8_t>(16, 0));
    // Starting at (1, 0), the fill takes row 0 and then goes down one row at a time, so its single
    // slot is free again before the next seed is stored. Started from a middle row, it would have
    // rows waiting both above and below.
    std::vector<fill_seed> one(1);
    // Grown from its top row, a plain rectangle has one pending seed at a time.
    EXPECT_EQ(scanline_flood_fill_hsv(one.data(), 1, hsv.data(), &m, 1, 0, lower, upper, 3, &r),
              result_ok);
    EXPECT_EQ(f.marks, std::vector<uint8_t>(16, 3));
}

}  // namespace
