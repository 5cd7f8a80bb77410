/*
 * Checks area-averaging downscale of float and 16-bit planes against a slow reference and
 * hand-worked cases. Random trials go through downscale, which wraps one plane for the float entry
 * point, and each output is compared with reference_q10 for the same window. The other tests pin
 * exact rounding, saturation at 65535, the crop and size limits, and the shift arithmetic of the
 * 16-bit entry point. Refused calls start from a prefilled destination, so a stray write shows up
 * as a changed element.
 */
#include "toolkit/resize_area.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// Area mean by overlap lengths in double, as Q10 rounded half up.
double reference_q10(const std::vector<float> &s, int sw, const crop_rect &win, int dw, int dh,
                     int l, int j) {
    // Source columns and rows covered by one output cell; fractional ratios are fine, for example
    // 6 columns to 4 gives 1.5.
    const double sx = double(win.width) / dw, sy = double(win.height) / dh;
    // Length shared by two intervals. The clamp at zero matters because disjoint intervals would
    // otherwise give a negative weight.
    auto overlap = [](double a0, double a1, double b0, double b1) {
        return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
    };
    double sum = 0;
    // Overlaps are measured in window coordinates, while the sample index adds the window origin
    // and keeps the full source width sw as row stride. Visiting the whole window for each output
    // is slow but needs no edge handling.
    for (int y = 0; y < win.height; ++y)
        for (int x = 0; x < win.width; ++x)
            sum += overlap(y, y + 1, j * sy, (j + 1) * sy) *
                   overlap(x, x + 1, l * sx, (l + 1) * sx) * s[size_t(win.y + y) * sw + win.x + x];
    // Adding 1/2048 before scaling by 1024 is the same as adding one half afterwards, so floor
    // rounds halves up.
    return std::floor((sum / (sx * sy) + 1.0 / 2048) * 1024);
}

result_code downscale(const std::vector<float> &src, std::vector<uint16_t> &dst, uint16_t sw,
                      uint16_t sh, uint16_t dw, uint16_t dh, const crop_rect *crop) {
    const float *in = src.data();
    uint16_t *out = dst.data();
    return image_downscale_32f_to_u16p10(&in, &out, sw, sh, dw, dh, 1, crop);
}

TEST(AreaDownscale, MatchesOverlapReferenceWithAndWithoutCrop) {
    std::mt19937 rng(19);
    std::uniform_real_distribution<float> u(0.0f, 4.0f);
    for (int trial = 0; trial < 60; ++trial) {
        const uint16_t sw = uint16_t(6 + rng() % 20), sh = uint16_t(6 + rng() % 20);
        std::vector<float> src(size_t(sw) * sh);
        for (auto &v : src) v = u(rng);
        crop_rect win{0, 0, sw, sh};
        const bool cropped = trial % 2;
        if (cropped) {
            // The origin leaves at least 5 columns to its right, and the width is then drawn from
            // 4 up to sw - win.x. The window can therefore touch the source edge but not cross it.
            win.x = uint16_t(rng() % (sw - 4));
            win.y = uint16_t(rng() % (sh - 4));
            win.width = uint16_t(4 + rng() % (sw - win.x - 3));
            win.height = uint16_t(4 + rng() % (sh - win.y - 3));
        }
        // Gives 3 up to the smaller of win.width and sw - 1. A crop may be kept at its own size,
        // but the output stays narrower than the full source, which the function requires.
        const uint16_t dw = uint16_t(3 + rng() % std::min<int>(win.width - 2, sw - 3));
        const uint16_t dh = uint16_t(3 + rng() % std::min<int>(win.height - 2, sh - 3));
        std::vector<uint16_t> dst(size_t(dw) * dh);
        ASSERT_EQ(downscale(src, dst, sw, sh, dw, dh, cropped ? &win : nullptr), result_ok)
            << sw << "x" << sh << " -> " << dw << "x" << dh;
        for (int j = 0; j < dh; ++j)
            for (int l = 0; l < dw; ++l)
                ASSERT_NEAR(dst[size_t(j) * dw + l], reference_q10(src, sw, win, dw, dh, l, j), 1.0)
                    << "trial " << trial << " at " << l << "," << j;
    }
}

TEST(AreaDownscale, WorkedCases) {
    // 6 -> 4 columns: 1.5 source columns per output, the middle column split.
    std::vector<float> src(36);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) src[size_t(y) * 6 + x] = x == 1 ? 0.75f : 0.0f;
    std::vector<uint16_t> dst(16);
    ASSERT_EQ(downscale(src, dst, 6, 6, 4, 4, nullptr), result_ok);
    // (0.5 x 0.75) / 1.5 = 0.25 for the first two outputs of every row.
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ(std::vector<uint16_t>(dst.begin() + 4 * j, dst.begin() + 4 * j + 4),
                  (std::vector<uint16_t>{256, 256, 0, 0}));
    const std::vector<float> half(36, 0.5f);
    std::vector<uint16_t> three(9);
    ASSERT_EQ(downscale(half, three, 6, 6, 3, 3, nullptr), result_ok);
    EXPECT_EQ(three, std::vector<uint16_t>(9, 512));
    // 70 x 1024 = 71680 does not fit in 16 bits, so the result has to stop at 65535 instead of
    // wrapping to 6144.
    const std::vector<float> big(36, 70.0f);
    ASSERT_EQ(downscale(big, three, 6, 6, 3, 3, nullptr), result_ok);
    EXPECT_EQ(three, std::vector<uint16_t>(9, 65535));
}

TEST(AreaDownscale, RefusalsWriteNothing) {
    const std::vector<float> src(64, 0.5f);
    struct scenario {
        const char *name;
        uint16_t dw, dh;
        crop_rect crop;
        bool use_crop;
    };
    // The source is 8 x 8 throughout, so an origin plus size of 9 is one too many, as in 1 + 8 or
    // 3 + 6.
    const scenario cases[] = {
        {"destination as wide as the source", 8, 4, {}, false},
        {"destination as tall as the source", 4, 8, {}, false},
        {"two columns", 2, 4, {}, false},
        {"crop one past the right edge", 4, 4, {1, 0, 8, 8}, true},
        {"crop starting outside", 4, 4, {8, 0, 0, 8}, true},
        {"crop one past the bottom", 4, 4, {0, 3, 8, 6}, true},
        {"crop narrower than the destination", 4, 4, {0, 0, 3, 8}, true},
        {"empty crop", 4, 4, {0, 0, 0, 0}, true},
    };
    for (const auto &c : cases) {
        std::vector<uint16_t> dst(64, 9);
        EXPECT_EQ(downscale(src, dst, 8, 8, c.dw, c.dh, c.use_crop ? &c.crop : nullptr),
                  result_bad_argument)
            << c.name;
        EXPECT_EQ(dst, std::vector<uint16_t>(64, 9)) << c.name;
    }
    std::vector<uint16_t> dst(16);
    // 2 + 6 = 8 ends exactly on the source edge, the largest extent that is still accepted.
    const crop_rect touching{2, 2, 6, 6};
    EXPECT_EQ(downscale(src, dst, 8, 8, 4, 4, &touching), result_ok);
    // The null second plane must refuse a call for two planes, whereas a count of zero succeeds
    // with the same lists.
    const float *in[2] = {src.data(), nullptr};
    uint16_t *out[2] = {dst.data(), dst.data()};
    EXPECT_EQ(image_downscale_32f_to_u16p10(in, out, 8, 8, 4, 4, 2, nullptr), result_bad_argument);
    EXPECT_EQ(image_downscale_32f_to_u16p10(in, out, 8, 8, 4, 4, 0, nullptr), result_ok);
    EXPECT_EQ(image_downscale_32f_to_u16p10(nullptr, out, 8, 8, 4, 4, 1, nullptr),
              result_bad_argument);
}

TEST(AreaDownscaleU16, ShiftsAndSaturation) {
    struct scenario {
        uint16_t value;
        uint32_t in_shift, out_shift;
        uint16_t expect;
    };
    const scenario cases[] = {
        {1024, 10, 10, 1024},  // 1.0 in and out
        {300, 0, 0, 300},      // the offset is below half a step without scaling
        {4096, 2, 0, 1024},    // a quarter
        {65535, 0, 4, 65535},  // saturates instead of wrapping
        {1024, 42, 10, 1024},  // shifts mod 32
    };
    for (const auto &c : cases) {
        // A constant plane keeps its value under any averaging weights, so the result isolates the
        // shifts: value / 2^in_shift x 2^out_shift. For 65535 with shifts 0 and 4 that is 1048560,
        // hence the saturation.
        const std::vector<uint16_t> src(7 * 5, c.value);
        std::vector<uint16_t> dst(3 * 3);
        const uint16_t *in = src.data();
        uint16_t *out = dst.data();
        ASSERT_EQ(
            image_downscale_u16_to_u16(&in, &out, 7, 5, c.in_shift, 3, 3, c.out_shift, 1, nullptr),
            result_ok);
        EXPECT_EQ(dst, std::vector<uint16_t>(9, c.expect)) << c.value << " " << c.in_shift;
    }
}

}  // namespace
