// The lux tables' gains on the curve, fast against plain bit for bit in every
// variant the processor runs: curves whose entries put the output level
// below 0, at the table's top and beyond, and at NaN and infinities, over
// mixed tables from one entry to the curve's length.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "adaptation/gtm_config.h"
#include "adaptation/gtm_lux_blend_kernel.h"
#include "tests/support/kernel_variants.h"
#include "toolkit/kernel_dispatch.h"

namespace {

using zo::kernel::variant;

struct forced {
    explicit forced(variant v) { zo::kernel::force(v); }
    ~forced() { zo::kernel::reset(); }
};

TEST(GtmLuxBlendFast, MatchesPlain) {
    std::mt19937 rng(486);
    std::uniform_real_distribution<float> gain(0.0f, 3.0f), table(0.5f, 2.0f);
    const float specials[] = {0.0f,
                              -0.0f,
                              -1.0f,
                              1e-30f,
                              1.0f,
                              2047.0f,
                              1e30f,
                              std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity()};
    for (int32_t n : {1, 2, 3, 17, 256, 2047, 2048}) {
        for (float strength : {0.0f, 0.3f, 1.0f, 1.5f}) {
            std::vector<float> mixed(static_cast<size_t>(n));
            for (float &m : mixed) m = table(rng);
            std::vector<float> curve(zo::gtm_table_size);
            for (float &e : curve) e = rng() % 6 == 0 ? specials[rng() % 10] : gain(rng);
            std::vector<float> plain = curve;
            zo::gtm_lux_blend_plain(plain.data(), mixed.data(), n, strength);
            for (variant v : zo_test::fast_variants()) {
                forced f(v);
                std::vector<float> fast = curve;
                zo::gtm_lux_blend_fast(fast.data(), mixed.data(), n, strength);
                EXPECT_EQ(std::memcmp(plain.data(), fast.data(), plain.size() * sizeof(float)), 0)
                    << zo::kernel::name(v) << ", " << n << " table entries, strength " << strength;
            }
        }
    }
}

}  // namespace
