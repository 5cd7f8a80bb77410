/*
 * Checks the four nearest-neighbour scalers on rows worked out by hand, on refused and empty
 * sizes, and against index formulas on random grids. labelled fills a source with values that name
 * their pixel, so a destination value shows where it was read. Two mapping rules are at work:
 * step_index walks in fixed-point steps from the near edge, and edge_index_ref follows the far
 * edge of the destination pixel. The random test looks up each expected pixel through them.
 */
#include "toolkit/resize_nearest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// Two rows whose values name their source column (and row, in the hundreds).
template <typename T>
std::vector<T> labelled(int w, int h) {
    std::vector<T> v(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) v[size_t(y) * w + x] = T(100 * y + x);
    return v;
}

template <typename T>
std::vector<T> first_row(const std::vector<T> &v, int w) {
    return std::vector<T>(v.begin(), v.begin() + w);
}

TEST(NearestScaleUint32, TakesColumnsByStep) {
    struct scenario {
        int32_t sw, dw;
        std::vector<uint32_t> columns;
    };
    // The step is the ratio in units of 1/65536, rounded down, plus 1. For 8 to 3 it is 524288 / 3
    // + 1 = 174763, so destination columns 1 and 2 read 174763 >> 16 = 2 and 349526 >> 16 = 5.
    const scenario cases[] = {
        {4, 8, {0, 0, 1, 1, 2, 2, 3, 3}}, {8, 3, {0, 2, 5}}, {3, 3, {0, 1, 2}}};
    for (const auto &c : cases) {
        const auto src = labelled<uint32_t>(c.sw, 2);
        std::vector<uint32_t> dst(size_t(c.dw) * 2);
        ASSERT_EQ(image_nearest_neighbor_scale_uint32(src.data(), c.sw, 2, dst.data(), c.dw, 2),
                  result_ok);
        EXPECT_EQ(first_row(dst, c.dw), c.columns);
        EXPECT_EQ(dst[size_t(c.dw)], 100u);
    }
}

TEST(NearestScaleUint32, LargeEnlargementStaysInsideTheSource) {
    // The step above the exact ratio walks onto column 3 of a 3-column source
    // before the end of the row.
    const std::vector<uint32_t> src{7, 8, 9};
    // The step here is 196608 / 30000 + 1 = 7 where the ratio is 6.55. From column 28087 on (7 *
    // 28087 = 196609) the position is past 3 * 65536, and only a clamp to column 2 gives the 9
    // expected at the end.
    std::vector<uint32_t> dst(30000);
    ASSERT_EQ(image_nearest_neighbor_scale_uint32(src.data(), 3, 1, dst.data(), 30000, 1),
              result_ok);
    EXPECT_EQ(dst.front(), 7u);
    EXPECT_EQ(dst.back(), 9u);
}

TEST(NearestScaleUint32, RefusesBadSizes) {
    const std::vector<uint32_t> src(16, 1);
    std::vector<uint32_t> dst(16, 5);
    // The order is source width and height, then destination width and height. 32768 << 16 is
    // 2147483648, one more than an int32_t holds.
    const int32_t sizes[][4] = {{0, 4, 4, 4}, {4, -1, 4, 4},    {4, 4, 0, 4},
                                {4, 4, 4, 0}, {32768, 1, 4, 4}, {4, 4, 4, 32768}};
    for (const auto &s : sizes)
        EXPECT_EQ(
            image_nearest_neighbor_scale_uint32(src.data(), s[0], s[1], dst.data(), s[2], s[3]),
            result_bad_argument);
    EXPECT_EQ(image_nearest_neighbor_scale_uint32(nullptr, 4, 4, dst.data(), 4, 4),
              result_bad_argument);
    EXPECT_EQ(dst, std::vector<uint32_t>(16, 5));
}

TEST(NearestScaleInterleaved, CopiesWholePixels) {
    // Three channels per pixel: value = 1000 x channel + column.
    std::vector<int32_t> src(4 * 2 * 3);
    for (int p = 0; p < 8; ++p)
        for (int c = 0; c < 3; ++c) src[size_t(p) * 3 + c] = 1000 * c + p;
    std::vector<int32_t> dst(8 * 1 * 3);
    ASSERT_EQ(image_nearest_neighbor_scale_interleaved_int32(src.data(), 4, 2, 3, dst.data(), 8, 1),
              result_ok);
    const int columns[] = {0, 0, 1, 1, 2, 2, 3, 3};
    for (int j = 0; j < 8; ++j)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(dst[size_t(j) * 3 + c], 1000 * c + columns[j]);

    std::vector<int32_t> untouched(24, -7);
    struct scenario {
        const char *name;
        uint32_t sw, sh, ch, dw, dh;
        int32_t expect;
    };
    // Zero destination columns or zero channels is an empty job that succeeds, while zero
    // destination rows is an error. 70000 << 16 does not fit in 32 bits; src has only 24 values,
    // so that size must be refused before pixels are read.
    const scenario cases[] = {
        {"no source columns", 0, 2, 3, 4, 1, result_bad_argument},
        {"no source rows", 4, 0, 3, 4, 1, result_bad_argument},
        {"no destination rows", 4, 2, 3, 4, 0, result_bad_argument},
        {"source too wide to step", 70000, 2, 3, 4, 1, result_bad_argument},
        {"no destination columns", 4, 2, 3, 0, 1, result_ok},
        {"no channels", 4, 2, 0, 4, 1, result_ok},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(image_nearest_neighbor_scale_interleaved_int32(src.data(), c.sw, c.sh, c.ch,
                                                                 untouched.data(), c.dw, c.dh),
                  c.expect)
            << c.name;
        EXPECT_EQ(untouched, std::vector<int32_t>(24, -7)) << c.name;
    }
}

TEST(UpscaleNearestUint16, TakesThePixelUnderTheFarEdge) {
    struct scenario {
        uint16_t sw, dw;
        std::vector<uint16_t> columns;
    };
    // The far edge of destination column c, counted from 1, lies at c * sw / dw, and an edge
    // exactly between two pixels belongs to the left one. For 3 to 2 the edges are 1.5 and 3.0,
    // which give columns 1 and 2.
    const scenario cases[] = {
        {3, 2, {1, 2}}, {4, 8, {0, 0, 1, 1, 2, 2, 3, 3}}, {3, 7, {0, 0, 1, 1, 2, 2, 2}}};
    for (const auto &c : cases) {
        const auto src = labelled<uint16_t>(c.sw, 2);
        std::vector<uint16_t> dst(size_t(c.dw) * 4);
        ASSERT_EQ(image_upscale_nearest_neighbor_uint16(src.data(), dst.data(), c.sw, 2, c.dw, 4),
                  result_ok);
        EXPECT_EQ(first_row(dst, c.dw), c.columns) << c.sw << " -> " << c.dw;
        EXPECT_EQ(dst.back(), 100 + c.columns.back());
    }
    std::vector<uint16_t> dst(8, 3);
    const auto src = labelled<uint16_t>(4, 2);
    EXPECT_EQ(image_upscale_nearest_neighbor_uint16(src.data(), dst.data(), 4, 1, 4, 2),
              result_bad_argument);
    EXPECT_EQ(image_upscale_nearest_neighbor_uint16(src.data(), dst.data(), 4, 2, 0, 2),
              result_bad_argument);
    EXPECT_EQ(dst, std::vector<uint16_t>(8, 3));
}

TEST(DownscaleNearestInt32, LastPixelOrBlockMaximum) {
    const std::vector<int32_t> src{5, -2, 9, 1, -4, -6, 1, 2, 3, 4, 5, 6};  // 6 x 2
    std::vector<int32_t> dst(3 * 2);
    // Going from 6 columns to 3 gives blocks of two pixels. With the flag 0 the last pixel of each
    // is copied, -2 from {5, -2}; with 1 the maximum counts from 0, so {-4, -6} gives 0 and not
    // -4.
    ASSERT_EQ(image_downscale_nearest_neighbor_int32(src.data(), dst.data(), 6, 2, 3, 2, 0),
              result_ok);
    EXPECT_EQ(dst, (std::vector<int32_t>{-2, 1, -6, 2, 4, 6}));
    ASSERT_EQ(image_downscale_nearest_neighbor_int32(src.data(), dst.data(), 6, 2, 3, 2, 1),
              result_ok);
    EXPECT_EQ(dst, (std::vector<int32_t>{5, 9, 0, 2, 4, 6}));
    std::vector<int32_t> same(12);
    ASSERT_EQ(image_downscale_nearest_neighbor_int32(src.data(), same.data(), 6, 2, 6, 2, 1),
              result_ok);
    EXPECT_EQ(same, (std::vector<int32_t>{5, 0, 9, 1, 0, 0, 1, 2, 3, 4, 5, 6}));
    // A larger destination: columns 0, 0, 1, 1, so the second and fourth blocks
    // are empty and give 0.
    const std::vector<int32_t> small{-1, 7, -1, 8};
    std::vector<int32_t> big(4 * 2);
    ASSERT_EQ(image_downscale_nearest_neighbor_int32(small.data(), big.data(), 2, 2, 4, 2, 1),
              result_ok);
    EXPECT_EQ(big, (std::vector<int32_t>{0, 0, 7, 0, 0, 0, 8, 0}));
    EXPECT_EQ(image_downscale_nearest_neighbor_int32(src.data(), dst.data(), 6, 2, 1, 2, 0),
              result_bad_argument);
}

// Plain forms of the four scalers: each output index computed on its own from
// the mapping rules, without accumulated positions.
uint32_t step_index(uint32_t i, int64_t src, int64_t dst) {
    // Truncation alone would put exact multiples a little low: for 2 to 6 the step would be 21845,
    // and pixel 3 would land at 65535 >> 16 = 0. With the added 1 it is 21846, and 65538 >> 16 =
    // 1.
    const int64_t step = (src << 16) / dst + 1;
    return uint32_t(std::min<int64_t>((int64_t(i) * step) >> 16, src - 1));
}

// Gives the source index under the far edge of destination pixel c, counted from 1. exact chooses
// between two rules for an edge on a pixel border: the downscaler steps back only when the
// fraction is 0, the upscaler when it is below 0.0001, which also catches an edge that rounding
// moved a little to the right.
uint32_t edge_index_ref(uint32_t c, int src, int dst, bool exact) {
    // The ratio is formed first and in float; c * src / dst could round differently and pick
    // another pixel.
    const float f = float(c) * (float(src) / float(dst));
    uint32_t t = uint32_t(f);
    const float frac = f - float(t);
    // t is unsigned: stepping back from 0 would wrap to 4294967295, and the clamp below would turn
    // that into the last pixel.
    if ((exact ? frac == 0.0f : frac < 0.0001f) && f >= 1.0f) --t;
    return std::min<uint32_t>(t, uint32_t(src - 1));
}

TEST(NearestScalers, AgreeWithPlainFormsOnRandomGrids) {
    std::mt19937 rng(23);
    for (int trial = 0; trial < 100; ++trial) {
        // Sizes start at 2 because the upscaler refuses a one-row source and the downscaler a
        // one-column destination. Sources reach 31 and destinations 71, so trials both enlarge and
        // reduce.
        const int sw = 2 + int(rng() % 30), sh = 2 + int(rng() % 30);
        const int dw = 2 + int(rng() % 70), dh = 2 + int(rng() % 70);
        std::vector<int32_t> src(size_t(sw) * sh);
        for (auto &v : src) v = int32_t(rng());
        const std::vector<uint32_t> usrc(src.begin(), src.end());
        std::vector<uint32_t> u(size_t(dw) * dh);
        ASSERT_EQ(image_nearest_neighbor_scale_uint32(usrc.data(), sw, sh, u.data(), dw, dh),
                  result_ok);
        constexpr uint32_t kChannels = 2;
        std::vector<int32_t> pairs(src.size() * kChannels), ipairs(size_t(dw) * dh * kChannels);
        // The second channel is the complement of the first, so no pixel has equal channels and a
        // swap would show.
        for (size_t i = 0; i < src.size(); ++i) pairs[2 * i] = src[i], pairs[2 * i + 1] = ~src[i];
        ASSERT_EQ(image_nearest_neighbor_scale_interleaved_int32(
                      pairs.data(), uint32_t(sw), uint32_t(sh), kChannels, ipairs.data(),
                      uint32_t(dw), uint32_t(dh)),
                  result_ok);
        std::vector<uint16_t> s16(src.size()), up(size_t(dw) * dh);
        for (size_t i = 0; i < src.size(); ++i) s16[i] = uint16_t(src[i]);
        ASSERT_EQ(image_upscale_nearest_neighbor_uint16(s16.data(), up.data(), uint16_t(sw),
                                                        uint16_t(sh), uint16_t(dw), uint16_t(dh)),
                  result_ok);
        std::vector<int32_t> last(size_t(dw) * dh), block(size_t(dw) * dh);
        ASSERT_EQ(
            image_downscale_nearest_neighbor_int32(src.data(), last.data(), uint16_t(sw),
                                                   uint16_t(sh), uint16_t(dw), uint16_t(dh), 0),
            result_ok);
        ASSERT_EQ(
            image_downscale_nearest_neighbor_int32(src.data(), block.data(), uint16_t(sw),
                                                   uint16_t(sh), uint16_t(dw), uint16_t(dh), 1),
            result_ok);
        for (int i = 0; i < dh; ++i)
            for (int j = 0; j < dw; ++j) {
                const size_t at = size_t(i) * dw + j;
                const size_t step_src =
                    size_t(step_index(uint32_t(i), sh, dh)) * sw + step_index(uint32_t(j), sw, dw);
                ASSERT_EQ(u[at], usrc[step_src]) << trial << " at " << j << "," << i;
                ASSERT_EQ(ipairs[2 * at], src[step_src]);
                ASSERT_EQ(ipairs[2 * at + 1], ~src[step_src]);
                const uint32_t r = uint32_t(i + 1), c = uint32_t(j + 1);
                ASSERT_EQ(up[at], s16[size_t(edge_index_ref(r, sh, dh, false)) * sw +
                                      edge_index_ref(c, sw, dw, false)]);
                const uint32_t y1 = edge_index_ref(r, sh, dh, true);
                const uint32_t x1 = edge_index_ref(c, sw, dw, true);
                ASSERT_EQ(last[at], src[size_t(y1) * sw + x1]);
                // A block starts one past the end of the block before it: for 6 to 3, column 2
                // covers source columns 2 to 3. When enlarging, two neighbours can end on the same
                // pixel; then the start is past the end, the loops do not run and best stays 0.
                const uint32_t y0 = r == 1 ? 0 : edge_index_ref(r - 1, sh, dh, true) + 1;
                const uint32_t x0 = c == 1 ? 0 : edge_index_ref(c - 1, sw, dw, true) + 1;
                int32_t best = 0;
                for (uint32_t y = y0; y <= y1; ++y)
                    for (uint32_t x = x0; x <= x1; ++x)
                        best = std::max(best, src[size_t(y) * sw + x]);
                ASSERT_EQ(block[at], best) << trial << " at " << j << "," << i;
            }
    }
}

}  // namespace
