// Local contrast's gradients, box smoothing and detail curve, fast against plain bit for bit
// in every variant the processor runs: grids from a single cell to wider
// than the lanes in both directions, with flat areas, extremes and NaN, and
// level arrays with spikes at both ends of the axis.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "adaptation/gtm_local_contrast_kernel.h"
#include "tests/support/kernel_variants.h"
#include "toolkit/kernel_dispatch.h"

namespace {

using zo::kernel::variant;

struct forced {
    explicit forced(variant v) { zo::kernel::force(v); }
    ~forced() { zo::kernel::reset(); }
};

std::vector<float> random_values(std::mt19937 &rng, size_t n) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<float> v(n);
    for (float &x : v) {
        switch (rng() % 10) {
            case 0:
                x = 0.0f;
                break;
            case 1:
                x = 1.0f;
                break;
            case 2:
                x = -0.0f;
                break;
            case 3:
                x = rng() % 50 == 0 ? std::numeric_limits<float>::quiet_NaN() : 0.5f;
                break;
            default:
                x = unit(rng);
        }
    }
    return v;
}

bool same_bits(const std::vector<float> &a, const std::vector<float> &b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(GtmLocalContrastFast, GradientsMatchPlainOnEveryGridShape) {
    std::mt19937 rng(48);
    const int32_t shapes[][2] = {{1, 1}, {1, 7},  {7, 1},  {2, 2},   {3, 3},   {8, 2},
                                 {9, 3}, {10, 4}, {17, 5}, {80, 60}, {81, 61}, {100, 100}};
    for (const auto &shape : shapes) {
        const int32_t width = shape[0], height = shape[1];
        const std::vector<float> values = random_values(rng, size_t(width) * height);
        std::vector<float> plain(values.size(), -1.0f);
        zo::gtm_cell_gradients_plain(values.data(), width, height, plain.data());
        for (variant v : zo_test::fast_variants()) {
            forced f(v);
            std::vector<float> fast(values.size(), -2.0f);
            zo::gtm_cell_gradients_fast(values.data(), width, height, fast.data());
            EXPECT_TRUE(same_bits(plain, fast))
                << zo::kernel::name(v) << " on " << width << " x " << height;
        }
    }
}

TEST(GtmLocalContrastFast, BoxSmoothingMatchesPlain) {
    std::mt19937 rng(50);
    for (int trial = 0; trial < 6; ++trial) {
        std::vector<float> in = random_values(rng, zo::gtm_table_size);
        if (trial == 1) in.front() = in.back() = 1000.0f;
        std::vector<float> plain(zo::gtm_table_size);
        zo::gtm_box_smooth_plain(in.data(), plain.data());
        for (variant v : zo_test::fast_variants()) {
            forced f(v);
            std::vector<float> fast(zo::gtm_table_size, -1.0f);
            zo::gtm_box_smooth_fast(in.data(), fast.data());
            EXPECT_TRUE(same_bits(plain, fast)) << zo::kernel::name(v) << " trial " << trial;
        }
    }
}

TEST(GtmLocalContrastFast, DetailCurveMatchesPlain) {
    std::mt19937 rng(49);
    for (int trial = 0; trial < 6; ++trial) {
        std::vector<float> in = random_values(rng, zo::gtm_table_size);
        if (trial == 0) std::fill(in.begin(), in.end(), 0.0f);
        if (trial == 1) in.front() = in.back() = 1000.0f;
        std::vector<float> window(zo::gtm_kernel_taps), plain(zo::gtm_table_size);
        zo::gtm_detail_curve_plain(in.data(), window.data(), plain.data());
        for (variant v : zo_test::fast_variants()) {
            forced f(v);
            std::vector<float> fast(zo::gtm_table_size, -1.0f);
            zo::gtm_detail_curve_fast(in.data(), fast.data());
            EXPECT_TRUE(same_bits(plain, fast)) << zo::kernel::name(v) << " trial " << trial;
        }
    }
}

}  // namespace
