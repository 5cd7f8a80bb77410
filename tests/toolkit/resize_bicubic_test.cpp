/*
 * Checks bicubic resizing in two forms, a single-plane resizer that writes Q10 integers and a
 * multi-plane upscaler that writes floats, along with the padding and 4 x 4 kernel helpers.
 * Expected values come from a double-precision Catmull-Rom: interior_reference reads source
 * samples directly, while padded_reference first builds the extended border and so covers edge
 * positions too. Constants and ramps give closed-form answers, and the final random test holds
 * both resizers to the same padded reference. The plane resizer takes rows before columns, whereas
 * the upscaler takes width before height.
 */
#include "toolkit/resize_bicubic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "tests/support/alloc_fail.h"

namespace {

// Cubic through p1 at t = 0 and p2 at t = 1, with p0 and p3 setting the slopes. Equally spaced
// inputs give a straight line, which is why the ramp tests can expect exact linear values.
double catmull_rom(double p0, double p1, double p2, double p3, double t) {
    return p1 + 0.5 * t *
                    (p2 - p0 + t * (2 * p0 - 5 * p1 + 4 * p2 - p3 + t * (3 * (p1 - p2) + p3 - p0)));
}

// Direct Catmull-Rom at (x, y) from the source samples themselves; valid where
// the 4 x 4 neighbourhood lies inside the source.
template <typename T>
double interior_reference(const std::vector<T> &s, int w, double x, double y) {
    // The taps run from i - 1 to i + 2, so x must be at least 1 and below w - 2; y has the same
    // limits against the height. Nothing here checks that.
    const int i = int(x), j = int(y);
    double col[4];
    for (int r = 0; r < 4; ++r) {
        auto at = [&](int c) { return double(s[size_t(j - 1 + r) * w + (i - 1 + c)]); };
        col[r] = catmull_rom(at(0), at(1), at(2), at(3), x - i);
    }
    // Rows are interpolated first and their four results then form the column.
    return catmull_rom(col[0], col[1], col[2], col[3], y - j);
}

TEST(BicubicPlaneResize, ConstantPlanesGiveTheirQ10Value) {
    struct scenario {
        const char *name;
        uint16_t value;
        uint32_t shift;
    };
    // The expected Q10 value is value / 2^shift x 1024, so 1024 with shift 10 and 1 with shift 0
    // both give 1024. A shift of 42 has to act modulo 32.
    for (const auto &c : {scenario{"shift 10 of 1024", 1024, 10}, scenario{"shift 0 of 1", 1, 0},
                          scenario{"shift 42 acts as 10", 1024, 42}}) {
        const std::vector<uint16_t> src(5 * 4, c.value);
        std::vector<uint16_t> dst(9 * 7);
        ASSERT_EQ(bicubic_resize_u16_to_u16(src.data(), 4, 5, c.shift, dst.data(), 7, 9),
                  result_ok);
        EXPECT_EQ(dst, std::vector<uint16_t>(dst.size(), 1024)) << c.name;
    }
    // Here the source is 6 rows by 3 columns and the output 11 by 4, so swapped dimensions would
    // describe different planes of the same total size.
    const std::vector<float> half(3 * 6, 0.5f);
    std::vector<uint16_t> dst(4 * 11);
    ASSERT_EQ(bicubic_resize_32f_to_u16p10(half.data(), 6, 3, dst.data(), 11, 4), result_ok);
    EXPECT_EQ(dst, std::vector<uint16_t>(dst.size(), 512));
}

TEST(BicubicPlaneResize, RampsContinueThroughTheBorder) {
    // Source (x, y) = 0.5 x + 0.25 y, read at the corner-aligned output positions.
    const int sw = 6, sh = 5, dw = 11, dh = 9;
    // Both steps are one half: 5 / 10 across and 4 / 8 down. Output column 1 reads x = 0.5 and
    // needs a sample at x = -1; only a linear continuation to -0.5 there keeps the ramp straight,
    // while repeating the edge would bend it.
    std::vector<float> src(size_t(sw) * sh);
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x) src[size_t(y) * sw + x] = 0.5f * x + 0.25f * y;
    std::vector<uint16_t> dst(size_t(dw) * dh);
    ASSERT_EQ(bicubic_resize_32f_to_u16p10(src.data(), sh, sw, dst.data(), dh, dw), result_ok);
    for (int r = 0; r < dh; ++r)
        for (int c = 0; c < dw; ++c) {
            const double x = double(c) / (dw - 1) * (sw - 1), y = double(r) / (dh - 1) * (sh - 1);
            EXPECT_NEAR(dst[size_t(r) * dw + c], 1024 * (0.5 * x + 0.25 * y), 1.0) << c << "," << r;
        }
}

TEST(BicubicPlaneResize, OutOfRangeValuesSaturate) {
    struct scenario {
        float value;
        uint16_t expect;
    };
    // 64 x 1024 = 65536 is the first Q10 value past the 16-bit range, and negative input must end
    // at 0 rather than wrap.
    for (const auto &c : {scenario{64.0f, 65535}, scenario{1000.0f, 65535}, scenario{-0.5f, 0}}) {
        const std::vector<float> src(4, c.value);
        std::vector<uint16_t> dst(9);
        ASSERT_EQ(bicubic_resize_32f_to_u16p10(src.data(), 2, 2, dst.data(), 3, 3), result_ok);
        EXPECT_EQ(dst, std::vector<uint16_t>(9, c.expect)) << c.value;
    }
}

TEST(BicubicPlaneResize, RefusalsAndEmptyDestinations) {
    const std::vector<uint16_t> src(16, 5);
    struct scenario {
        const char *name;
        uint16_t sh, sw, dh, dw;
        result_code expect;
    };
    // Corner alignment divides by the destination size minus one, so a single row or column has no
    // defined step and is refused. Zero rows is different: there is nothing to produce, so the
    // call succeeds and leaves the buffer alone.
    const scenario cases[] = {
        {"one destination row", 4, 4, 1, 4, result_bad_argument},
        {"one destination column", 4, 4, 4, 1, result_bad_argument},
        {"one source row", 1, 4, 4, 4, result_bad_argument},
        {"no source columns", 4, 0, 4, 4, result_bad_argument},
        {"no destination rows", 4, 4, 0, 4, result_ok},
    };
    for (const auto &c : cases) {
        std::vector<uint16_t> dst(16, 77);
        EXPECT_EQ(bicubic_resize_u16_to_u16(src.data(), c.sh, c.sw, 0, dst.data(), c.dh, c.dw),
                  c.expect)
            << c.name;
        EXPECT_EQ(dst, std::vector<uint16_t>(16, 77)) << c.name;
    }
    std::vector<uint16_t> dst(16);
    // Created after the vectors, so that the test's own buffers are already in place when
    // allocations start to fail.
    zo_test::alloc_failure fail(0);
    EXPECT_EQ(bicubic_resize_u16_to_u16(src.data(), 4, 4, 0, dst.data(), 4, 4),
              result_out_of_memory);
}

TEST(BicubicInterpolate, KernelAndSaturation) {
    float n[16];
    for (int i = 0; i < 16; ++i) n[i] = float(i % 4 + 10 * (i / 4));  // x + 10 y
    // The cell's origin is element 5, at row 1 and column 1, so zero fractions return n[5] = 11 in
    // Q10.
    EXPECT_EQ(zo::bicubic_interpolate_4x4(n, 0.0f, 0.0f), 11 * 1024);
    // Unequal fractions fix the argument order: the first is vertical and the second horizontal.
    // Row 1.5 gives 15 and column 1.25 gives 1.25, so the result is 16.25 x 1024 = 16640; swapped
    // arguments would give 14 x 1024.
    EXPECT_EQ(zo::bicubic_interpolate_4x4(n, 0.5f, 0.25f), int32_t(1024 * (1.25 + 15.0)));
    // 3e9 x 1024 is far beyond int32_t, where a plain conversion would be undefined, so the kernel
    // must clamp. The NaN case below needs a defined result for the same reason.
    const float huge[16] = {0, 0, 0, 0, 0, 3e9f, 3e9f, 0, 0, 3e9f, 3e9f, 0, 0, 0, 0, 0};
    EXPECT_EQ(zo::bicubic_interpolate_4x4(huge, 0.0f, 0.0f), std::numeric_limits<int32_t>::max());
    float nan[16];
    std::fill(std::begin(nan), std::end(nan), std::nanf(""));
    EXPECT_EQ(zo::bicubic_interpolate_4x4(nan, 0.5f, 0.5f), 0);
}

TEST(PadPlane, ExtrapolatesLinearlyIncludingCorners) {
    const uint16_t w = 3, h = 2;
    const std::vector<uint16_t> src{8, 12, 16, 24, 28, 32};  // 8 + 4 x + 16 y, shift 2
    // Padding adds one row and column before the source and two after it, which are the taps at i
    // - 1, i + 1 and i + 2 for a position on the last sample.
    std::vector<float> p(size_t(w + 3) * (h + 3));
    zo::pad_plane_for_bicubic(src.data(), p.data(), w, h, 2);
    // Source sample (0, 0) sits at padded (1, 1), hence the - 1 offsets. The top-left corner is (8
    // - 4 - 16) / 4 = -3 and the bottom-right is (8 + 16 + 48) / 4 = 18.
    for (int r = 0; r < h + 3; ++r)
        for (int c = 0; c < w + 3; ++c)
            EXPECT_FLOAT_EQ(p[size_t(r) * (w + 3) + c], (8 + 4 * (c - 1) + 16 * (r - 1)) / 4.0f)
                << r << "," << c;
}

template <typename T>
class BicubicUpscale : public ::testing::Test {
public:
    // Builds the plane pointer lists from the nested vectors and picks the entry point by element
    // size. The pointers stay valid for the call because the vectors are not resized meanwhile.
    // Being static, it can also be called from tests that do not use the fixture.
    static result_code run(const std::vector<std::vector<T>> &src,
                           std::vector<std::vector<float>> &dst, uint16_t sw, uint16_t sh,
                           uint16_t dw, uint16_t dh) {
        std::vector<const T *> in;
        std::vector<float *> out;
        for (auto &s : src) in.push_back(s.data());
        for (auto &d : dst) out.push_back(d.data());
        if constexpr (sizeof(T) == 1)
            return image_bicubic_upscale_uint8_to_float(in.data(), out.data(), sw, sh, dw, dh,
                                                        uint16_t(src.size()));
        else
            return image_bicubic_upscale_uint16_to_float(in.data(), out.data(), sw, sh, dw, dh,
                                                         uint16_t(src.size()));
    }
};
using source_types = ::testing::Types<uint8_t, uint16_t>;
TYPED_TEST_SUITE(BicubicUpscale, source_types);

TYPED_TEST(BicubicUpscale, SameSizeReturnsTheSourceAndSmallerIsRefused) {
    using T = TypeParam;
    std::mt19937 rng(6);
    std::vector<std::vector<T>> src(2, std::vector<T>(5 * 4));
    for (auto &plane : src)
        for (auto &v : plane) v = T(rng() % 256);
    std::vector<std::vector<float>> dst(2, std::vector<float>(5 * 4, -1.0f));
    // With equal sizes the step is one source sample, so each fraction is zero and the kernel
    // returns the sample itself. Access through this-> is needed because the fixture is a
    // dependent base class.
    ASSERT_EQ(this->run(src, dst, 5, 4, 5, 4), result_ok);
    for (size_t p = 0; p < 2; ++p)
        for (size_t i = 0; i < src[p].size(); ++i) EXPECT_FLOAT_EQ(dst[p][i], float(src[p][i]));
    std::vector<std::vector<float>> untouched(2, std::vector<float>(20, -7.0f));
    // Each call breaks one condition: narrower output, shorter output, then a source with a single
    // column.
    EXPECT_EQ(this->run(src, untouched, 5, 4, 4, 4), result_bad_argument);
    EXPECT_EQ(this->run(src, untouched, 5, 4, 5, 3), result_bad_argument);
    EXPECT_EQ(this->run(src, untouched, 1, 4, 5, 4), result_bad_argument);
    EXPECT_EQ(untouched, std::vector<std::vector<float>>(2, std::vector<float>(20, -7.0f)));
}

TYPED_TEST(BicubicUpscale, MatchesDirectInterpolationAndKeepsRampsAndConstants) {
    using T = TypeParam;
    std::mt19937 rng(12);
    const uint16_t sw = 7, sh = 6, dw = 19, dh = 13;
    const double rx = (sw - 1.0) / (dw - 1.0), ry = (sh - 1.0) / (dh - 1.0);
    // The three planes go through one call, so mixing up planes would show. Plane 0 is random,
    // plane 1 a ramp whose peak of 20 x 6 + 9 x 5 = 165 still fits uint8_t, and plane 2 a
    // constant.
    std::vector<std::vector<T>> src(3, std::vector<T>(size_t(sw) * sh));
    for (auto &v : src[0]) v = T(rng() % 256);
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x) src[1][size_t(y) * sw + x] = T(20 * x + 9 * y);
    std::fill(src[2].begin(), src[2].end(), T(200));
    std::vector<std::vector<float>> dst(3, std::vector<float>(size_t(dw) * dh));
    ASSERT_EQ(this->run(src, dst, sw, sh, dw, dh), result_ok);
    for (int r = 0; r < dh; ++r)
        for (int c = 0; c < dw; ++c) {
            const double x = c * rx, y = r * ry;
            const size_t at = size_t(r) * dw + c;
            // The direct reference has no border samples, so random data is compared only where
            // all 16 taps lie inside the source. The ramp and the constant are checked at every
            // position, edges included.
            if (x >= 1 && x < sw - 2 && y >= 1 && y < sh - 2) {
                EXPECT_NEAR(dst[0][at], interior_reference(src[0], sw, x, y), 2e-3);
            }
            EXPECT_NEAR(dst[1][at], 20 * x + 9 * y, 2e-3) << c << "," << r;
            EXPECT_NEAR(dst[2][at], 200.0, 1e-3);
        }
}

TYPED_TEST(BicubicUpscale, FailedAllocationsReturnOutOfMemory) {
    using T = TypeParam;
    const std::vector<std::vector<T>> src(1, std::vector<T>(4, T(1)));
    std::vector<std::vector<float>> dst(1, std::vector<float>(9));
    // Failing at either point must be reported as out of memory; each pass creates its own failure
    // object, which ends with that pass.
    for (long fail_at : {0L, 1L}) {
        zo_test::alloc_failure fail(fail_at);
        EXPECT_EQ(this->run(src, dst, 2, 2, 3, 3), result_out_of_memory) << fail_at;
    }
}

// Plain form of the whole bicubic path in double: the source with the linear
// border continuation built straight from the rules (corners as the mean of the
// vertical and horizontal continuation), read by the separable Catmull-Rom.
struct padded_reference {
    int w, h;
    // Row-major with a stride of w + 3; source sample (x, y) is stored at row y + 1, column x + 1.
    std::vector<double> p;
    double &at(int r, int c) { return p[size_t(r) * (w + 3) + c]; }
    template <typename T>
    padded_reference(const std::vector<T> &s, int w_, int h_, double scale)
        : w(w_), h(h_), p(size_t(w_ + 3) * (h_ + 3)) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) at(y + 1, x + 1) = double(s[size_t(y) * w + x]) * scale;
        // The sides must be filled before the corners, which read them. Within a side, column w +
        // 2 extends column w + 1, so the nearer one comes first. Two source rows and columns are
        // the minimum, since each extension needs two known samples.
        for (int r = 1; r <= h; ++r) {
            at(r, 0) = 2 * at(r, 1) - at(r, 2);
            at(r, w + 1) = 2 * at(r, w) - at(r, w - 1);
            at(r, w + 2) = 2 * at(r, w + 1) - at(r, w);
        }
        for (int c = 1; c <= w; ++c) {
            at(0, c) = 2 * at(1, c) - at(2, c);
            at(h + 1, c) = 2 * at(h, c) - at(h - 1, c);
            at(h + 2, c) = 2 * at(h + 1, c) - at(h, c);
        }
        auto top = [&](int c) {
            at(0, c) = ((2 * at(1, c) - at(2, c)) + (2 * at(0, c - 1) - at(0, c - 2))) / 2;
        };
        // Both top-left inputs come from the finished left column and top row. The right-hand
        // corners then go outwards, because top(w + 2) reads what top(w + 1) has just written.
        at(0, 0) = ((2 * at(1, 0) - at(2, 0)) + (2 * at(0, 1) - at(0, 2))) / 2;
        top(w + 1);
        top(w + 2);
        for (int r : {h + 1, h + 2})
            at(r, 0) = ((2 * at(r - 1, 0) - at(r - 2, 0)) + (2 * at(r, 1) - at(r, 2))) / 2;
        // The list order matters: the corner at (h + 2, w + 2) uses the one above it and the one
        // to its left, so it has to come last.
        for (auto [r, c] :
             {std::pair{h + 1, w + 1}, {h + 1, w + 2}, {h + 2, w + 1}, {h + 2, w + 2}})
            at(r, c) = ((2 * at(r - 1, c) - at(r - 2, c)) + (2 * at(r, c - 1) - at(r, c - 2))) / 2;
    }
    double value(double x, double y) {
        // Padded index i already means source column i - 1, so no extra offset is needed. At x = w
        // - 1 the last tap is column w + 2, the final padded one.
        const int i = std::min(int(x), w - 1), j = std::min(int(y), h - 1);
        double col[4];
        for (int r = 0; r < 4; ++r)
            col[r] = catmull_rom(at(j + r, i), at(j + r, i + 1), at(j + r, i + 2), at(j + r, i + 3),
                                 x - i);
        return catmull_rom(col[0], col[1], col[2], col[3], y - j);
    }
};

TEST(BicubicReference, PlaneResizerAndUpscalerAgreeOnRandomPlanesIncludingBorders) {
    std::mt19937 rng(31);
    for (int trial = 0; trial < 40; ++trial) {
        const int sw = 2 + int(rng() % 9), sh = 2 + int(rng() % 9);
        // Output sizes never drop below the source, as the upscaler demands, and are at least 2,
        // so the divisions by dw - 1 and dh - 1 are defined.
        const int dw = sw + int(rng() % 12), dh = sh + int(rng() % 12);
        std::vector<uint16_t> src(size_t(sw) * sh);
        for (auto &v : src) v = uint16_t(rng() % 4096);
        const uint32_t shift = 6;  // values below 64, so the Q10 output keeps them
        std::vector<uint16_t> q10(size_t(dw) * dh);
        ASSERT_EQ(bicubic_resize_u16_to_u16(src.data(), uint16_t(sh), uint16_t(sw), shift,
                                            q10.data(), uint16_t(dh), uint16_t(dw)),
                  result_ok);
        std::vector<std::vector<uint16_t>> planes{src};
        std::vector<std::vector<float>> up(1, std::vector<float>(size_t(dw) * dh));
        ASSERT_EQ(BicubicUpscale<uint16_t>::run(planes, up, uint16_t(sw), uint16_t(sh),
                                                uint16_t(dw), uint16_t(dh)),
                  result_ok);
        // One reference per output scale: dividing by 64 matches the shift of 6, while the
        // upscaler works on unscaled values.
        padded_reference scaled(src, sw, sh, 1.0 / 64), raw(src, sw, sh, 1.0);
        const double rx = (sw - 1.0) / (dw - 1.0), ry = (sh - 1.0) / (dh - 1.0);
        for (int r = 0; r < dh; ++r)
            for (int c = 0; c < dw; ++c) {
                const size_t at = size_t(r) * dw + c;
                const double x = double(c) / (dw - 1) * (sw - 1),
                             y = double(r) / (dh - 1) * (sh - 1);
                // Cubic overshoot and border extrapolation can leave the source range, so the
                // reference is clamped like the output. The float result has its own lower limit
                // of -255.
                const double expect = std::clamp(1024 * scaled.value(x, y), 0.0, 65535.0);
                ASSERT_NEAR(q10[at], expect, 1.5) << trial << " at " << c << "," << r;
                const double v = std::clamp(raw.value(c * rx, r * ry), -255.0, 65535.0);
                // The tolerance grows with the value because float precision is relative; at 4000
                // it is 0.05 + 0.04 = 0.09.
                ASSERT_NEAR(up[0][at], v, 0.05 + 1e-5 * std::abs(v))
                    << trial << " at " << c << "," << r;
            }
    }
}

}  // namespace
