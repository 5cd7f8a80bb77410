/*
 * Checks bilinear resizing of integer and float grids, including variants that write with a stride
 * and one that crops first. The member traits put the four fixed-point functions behind one name,
 * so the typed tests can run resize and compare it with reference_at for each element type. That
 * reference works in double but takes the same truncated fixed-point positions, which lets the
 * random test demand equality instead of a tolerance. The remaining tests cover rounding of
 * halves, accepted sizes, untouched gaps between strided outputs and crop margins.
 */
#include "toolkit/resize_bilinear.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

template <typename T>
struct grid {
    int32_t w, h;
    std::vector<T> v;
    grid(int32_t w_, int32_t h_, T fill = T{}) : w(w_), h(h_), v(size_t(w_) * size_t(h_), fill) {}
    grid(int32_t w_, int32_t h_, std::vector<T> values) : w(w_), h(h_), v(std::move(values)) {}
    T at(int x, int y) const { return v[size_t(y) * w + x]; }
};

// The fixed-point members behind one signature, with their fraction bits.
template <typename T>
struct member;
// bits must agree with the position precision of fn, since the reference derives its steps from
// it. The 32-bit members use 12 fraction bits and the narrower ones 8.
template <>
struct member<int32_t> {
    static constexpr auto fn = resize_2d_array_int32;
    static constexpr int bits = 12;
};
template <>
struct member<uint32_t> {
    static constexpr auto fn = resize_2d_array_uint32;
    static constexpr int bits = 12;
};
template <>
struct member<uint16_t> {
    static constexpr auto fn = resize_2d_array_uint16;
    static constexpr int bits = 8;
};
template <>
struct member<uint8_t> {
    static constexpr auto fn = resize_2d_array_uint8;
    static constexpr int bits = 8;
};

template <typename T>
grid<T> resize(const grid<T> &src, int32_t dw, int32_t dh) {
    grid<T> dst(dw, dh);
    // EXPECT_EQ rather than ASSERT_EQ, because the fatal form returns without a value and cannot
    // be used in a function that returns a grid.
    EXPECT_EQ(member<T>::fn(src.v.data(), src.w, src.h, dst.v.data(), dw, dh), result_ok);
    return dst;
}

// Exact bilinear interpolation in double at the member's fixed-point positions
// (truncated steps), rounded half up.
template <typename T>
double reference_at(const grid<T> &s, int64_t px, int64_t py, int bits) {
    const double one = double(int64_t(1) << bits);
    auto split = [&](int64_t p, int size, int &k, double &f) {
        // Stopping at size - 2 keeps k + 1 inside the grid. For size 5 and 8 bits, position 1024
        // is the last sample: k becomes 3 and f becomes 1, which still yields sample 4 exactly.
        k = std::min<int>(int(double(p) / one), size - 2);
        f = (double(p) - k * one) / one;
    };
    int kx, ky;
    double fx, fy;
    split(px, s.w, kx, fx);
    split(py, s.h, ky, fy);
    const double top = (1 - fx) * double(s.at(kx, ky)) + fx * double(s.at(kx + 1, ky));
    const double bottom = (1 - fx) * double(s.at(kx, ky + 1)) + fx * double(s.at(kx + 1, ky + 1));
    // Rounding happens once, after both directions are combined; rounding top and bottom
    // separately could change the result.
    return std::floor((1 - fy) * top + fy * bottom + 0.5);
}

template <typename T>
class BilinearMember : public ::testing::Test {};
using element_types = ::testing::Types<int32_t, uint32_t, uint16_t, uint8_t>;
TYPED_TEST_SUITE(BilinearMember, element_types);

TYPED_TEST(BilinearMember, MatchesExactInterpolationOnRandomGrids) {
    using T = TypeParam;
    std::mt19937_64 rng(17);
    const int bits = member<T>::bits;
    for (int trial = 0; trial < 40; ++trial) {
        grid<T> src(int32_t(2 + rng() % 20), int32_t(2 + rng() % 20));
        for (auto &x : src.v) x = T(rng());
        const int32_t dw = int32_t(2 + rng() % 40), dh = int32_t(2 + rng() % 40);
        const auto dst = resize(src, dw, dh);
        // The division truncates, so the last output can fall short of the last source sample.
        // From 2 columns to 4 with 8 bits the step is 256 / 3 = 85 and the last position 255, not
        // 256. Computing ideal positions here would make the equality fail.
        const int64_t sx = (int64_t(src.w - 1) << bits) / (dw - 1);
        const int64_t sy = (int64_t(src.h - 1) << bits) / (dh - 1);
        for (int i = 0; i < dh; ++i)
            for (int j = 0; j < dw; ++j)
                ASSERT_EQ(double(dst.at(j, i)), reference_at(src, j * sx, i * sy, bits))
                    << src.w << "x" << src.h << " -> " << dw << "x" << dh << " at " << j << ","
                    << i;
    }
}

TYPED_TEST(BilinearMember, SameSizeCopiesAndConstantsStay) {
    using T = TypeParam;
    std::mt19937_64 rng(3);
    grid<T> src(7, 5);
    for (auto &x : src.v) x = T(rng());
    // Equal sizes give a step of exactly one sample and zero fractions, so even random values must
    // come back unchanged.
    EXPECT_EQ(resize(src, 7, 5).v, src.v);
    // The largest value of the type: no wrap-around in the products.
    const T top = std::numeric_limits<T>::max() - 1;
    EXPECT_EQ(resize(grid<T>(5, 4, top), 13, 9).v, std::vector<T>(13 * 9, top));
}

TYPED_TEST(BilinearMember, RefusesSizesOutsideTheRangeWithoutWriting) {
    using T = TypeParam;
    const grid<T> src(4, 4, T(9));
    const int32_t bad[] = {1, 0, -3, 32768};
    for (int32_t b : bad) {
        // Puts the bad size in turn into source width, source height, destination width and
        // destination height, with 4 in the other places. The source holds just 16 elements, so a
        // refusal has to come before any sample is read.
        for (int which = 0; which < 4; ++which) {
            int32_t s[4] = {4, 4, 4, 4};
            s[which] = b;
            std::vector<T> dst(64, T(1));
            EXPECT_EQ(member<T>::fn(src.v.data(), s[0], s[1], dst.data(), s[2], s[3]),
                      result_bad_argument)
                << "size " << b << " in place " << which;
            EXPECT_EQ(dst, std::vector<T>(64, T(1)));
        }
    }
    std::vector<T> dst(16);
    EXPECT_EQ(member<T>::fn(nullptr, 4, 4, dst.data(), 4, 4), result_bad_argument);
}

TEST(ResizeUint16, WorkedCases) {
    // The step is 256 / 2 = 128, half a sample, so middle outputs are plain averages: 50 between 0
    // and 100, and 150 in the centre.
    const grid<uint16_t> src(2, 2, {0, 100, 200, 300});
    EXPECT_EQ(resize(src, 3, 3).v,
              (std::vector<uint16_t>{0, 50, 100, 100, 150, 200, 200, 250, 300}));
    // The midpoint of 0 and 1 is 0.5 and must round up to 1.
    const grid<uint16_t> unit(2, 2, {0, 1, 0, 1});
    EXPECT_EQ(resize(unit, 3, 2).v, (std::vector<uint16_t>{0, 1, 1, 0, 1, 1}));
    // Exact steps keep a ramp exact.
    grid<uint16_t> ramp(5, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) ramp.v[size_t(y) * 5 + x] = uint16_t(40 * x + 100 * y);
    // 4 x 256 / 8 and 2 x 256 / 4 are both 128 without remainder, so output x stands for source x
    // / 2 and the slopes halve to 20 and 50.
    const auto up = resize(ramp, 9, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 9; ++x) EXPECT_EQ(up.at(x, y), 20 * x + 50 * y);
}

TEST(ResizeInt32, HalvesGoTowardsPlusInfinity) {
    // The midpoints are -0.5 and -2.5. Adding one half and taking the floor gives 0 and -2,
    // whereas rounding halves away from zero would give -1 and -3.
    const grid<int32_t> src(2, 2, {-1, 0, -3, -2});
    EXPECT_EQ(resize(src, 3, 2).v, (std::vector<int32_t>{-1, 0, 0, -3, -2, -2}));
}

TEST(ResizeStepVariants, WriteEveryStepAndMatchTheDenseTwin) {
    std::mt19937 rng(8);
    grid<uint16_t> s16(6, 5);
    grid<uint8_t> s8(6, 5);
    for (size_t i = 0; i < s16.v.size(); ++i) s16.v[i] = uint16_t(rng()), s8.v[i] = uint8_t(rng());
    const auto d16 = resize(s16, 4, 7);
    const auto d8 = resize(s8, 4, 7);
    // The prefilled 7s reveal writes into the gaps. With a step of 3, dense element k / 3 lands at
    // index k when k is a multiple of 3, and the two elements after it must stay 7.
    std::vector<uint16_t> o16(28 * 3, 7);
    std::vector<uint8_t> o8(28 * 3, 7);
    ASSERT_EQ(resize_2d_array_uint16_v1(s16.v.data(), 6, 5, o16.data(), 4, 7, 3), result_ok);
    ASSERT_EQ(resize_2d_array_uint8_v1(s8.v.data(), 6, 5, o8.data(), 4, 7, 3), result_ok);
    for (size_t k = 0; k < o16.size(); ++k) {
        EXPECT_EQ(o16[k], k % 3 ? 7 : d16.v[k / 3]);
        EXPECT_EQ(o8[k], k % 3 ? 7 : d8.v[k / 3]);
    }
    // A step of 1 leaves no gaps, so the output has to equal the dense one.
    std::vector<uint16_t> one16(28);
    ASSERT_EQ(resize_2d_array_uint16_v1(s16.v.data(), 6, 5, one16.data(), 4, 7, 1), result_ok);
    EXPECT_EQ(one16, d16.v);
    // Steps of zero or less are refused; zero would put all outputs on one element and a negative
    // one would run in front of the buffer.
    for (int32_t step : {0, -1}) {
        EXPECT_EQ(resize_2d_array_uint16_v1(s16.v.data(), 6, 5, o16.data(), 4, 7, step),
                  result_bad_argument);
        EXPECT_EQ(resize_2d_array_uint8_v1(s8.v.data(), 6, 5, o8.data(), 4, 7, step),
                  result_bad_argument);
    }
    EXPECT_EQ(resize_2d_array_uint16_v1(s16.v.data(), 6, 5, nullptr, 4, 7, 1), result_bad_argument);
    EXPECT_EQ(resize_2d_array_uint8_v1(s8.v.data(), 6, 5, nullptr, 4, 7, 1), result_bad_argument);
}

TEST(ResizeFloat, CornerAlignedInterpolation) {
    const std::vector<float> src{0, 100, 200, 300};
    std::vector<float> dst(9);
    ASSERT_EQ(resize_2d_array_float(src.data(), 2, 2, dst.data(), 3, 3), result_ok);
    EXPECT_EQ(dst, (std::vector<float>{0, 50, 100, 100, 150, 200, 200, 250, 300}));
    // A ramp stays a ramp, including the clamped last row and column.
    std::vector<float> ramp(4 * 3), out(7 * 5);
    // Both steps are half a sample (3 / 6 and 2 / 4), so the slopes 2 and 8 become 1 and 4 per
    // output.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) ramp[size_t(y) * 4 + x] = 2.0f * x + 8.0f * y;
    ASSERT_EQ(resize_2d_array_float(ramp.data(), 4, 3, out.data(), 7, 5), result_ok);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) EXPECT_NEAR(out[size_t(y) * 7 + x], x + 4.0f * y, 1e-5);
    // The float member has the same size limits. The buffer holds 35 values, so the height of
    // 40000 must be refused before writing.
    EXPECT_EQ(resize_2d_array_float(ramp.data(), 1, 3, out.data(), 7, 5), result_bad_argument);
    EXPECT_EQ(resize_2d_array_float(ramp.data(), 4, 3, out.data(), 7, 40000), result_bad_argument);
}

TEST(CropResize, WorkedCasesAndRefusals) {
    std::mt19937 rng(2);
    grid<uint16_t> src(5, 5);
    for (auto &x : src.v) x = uint16_t(rng());
    std::vector<uint16_t> out(9);
    // Zero margins must behave like a plain resize of the whole grid.
    ASSERT_EQ(crop_resize_2d_array_uint16(src.v.data(), 5, 5, {0, 0}, {0, 0}, out.data(), 3, 3),
              result_ok);
    EXPECT_EQ(out, resize(src, 3, 3).v);
    // One column or row off each side leaves 3 x 3, the output size, so the inner samples are
    // copied and any offset error in the crop shows directly.
    ASSERT_EQ(crop_resize_2d_array_uint16(src.v.data(), 5, 5, {1, 1}, {1, 1}, out.data(), 3, 3),
              result_ok);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(out[size_t(y) * 3 + x], src.at(x + 1, y + 1));

    // Dropping two columns on the left leaves 10, 21, 30, 40. Going from 4 columns to 3 steps by
    // 1.5, so the middle output lies between 21 and 30: 25.5 rounds to 26. The second row gives
    // 65.5 and so 66.
    const grid<uint16_t> wide(6, 2, {0, 0, 10, 21, 30, 40, 0, 0, 50, 61, 70, 80});
    std::vector<uint16_t> three(6);
    ASSERT_EQ(crop_resize_2d_array_uint16(wide.v.data(), 6, 2, {2, 0}, {0, 0}, three.data(), 3, 2),
              result_ok);
    EXPECT_EQ(three, (std::vector<uint16_t>{10, 26, 40, 50, 66, 80}));

    struct refusal {
        const char *name;
        crop_margins start, end;
    };
    // The source is 5 x 5, and at least two columns must remain: margins of 2 and 2 leave one, 4
    // and 4 leave -3. The sum of two INT32_MAX margins does not fit in 32 bits, so the check must
    // not depend on adding them in that type.
    const refusal cases[] = {{"negative left", {-1, 0}, {0, 0}},
                             {"negative bottom", {0, 0}, {0, -2}},
                             {"one column left", {2, 0}, {2, 0}},
                             {"margins past the source", {4, 0}, {4, 0}},
                             {"huge margins", {INT32_MAX, 0}, {INT32_MAX, 0}}};
    for (const auto &c : cases) {
        std::vector<uint16_t> o(9, 3);
        EXPECT_EQ(crop_resize_2d_array_uint16(src.v.data(), 5, 5, c.start, c.end, o.data(), 3, 3),
                  result_bad_argument)
            << c.name;
        EXPECT_EQ(o, std::vector<uint16_t>(9, 3)) << c.name;
    }
    EXPECT_EQ(crop_resize_2d_array_uint16(src.v.data(), 5, 5, {0, 0}, {0, 0}, out.data(), 1, 3),
              result_bad_argument);
}

}  // namespace
