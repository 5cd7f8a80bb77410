// The black-and-white chart's quad test, fast against plain in every variant
// the processor runs: bands of checkers with noise, flat bands, spreads at
// and around the stretch threshold and both ends of the level range, at
// counts around the lane width.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "adaptation/gtm_checker_kernel.h"
#include "tests/support/kernel_variants.h"
#include "toolkit/kernel_dispatch.h"

namespace {

using zo::kernel::variant;

struct forced {
    explicit forced(variant v) { zo::kernel::force(v); }
    ~forced() { zo::kernel::reset(); }
};

TEST(GtmCheckerFast, CountsAsPlain) {
    std::mt19937 rng(488);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f), noise(-0.15f, 0.15f);
    int32_t passed = 0;
    for (int32_t quads : {0, 1, 7, 8, 9, 15, 16, 17, 26, 128}) {
        for (int pattern = 0; pattern < 4; ++pattern) {
            std::vector<float> upper(size_t(quads) + 1), lower(upper.size());
            for (size_t k = 0; k < upper.size(); ++k) {
                const float light = (k % 2) ? 0.9f : 0.1f;
                switch (pattern) {
                    case 0:  // a checker with noise
                        upper[k] = std::clamp(light + noise(rng), 0.0f, 1.0f);
                        lower[k] = std::clamp(1.0f - light + noise(rng), 0.0f, 1.0f);
                        break;
                    case 1:  // anything
                        upper[k] = unit(rng);
                        lower[k] = unit(rng);
                        break;
                    case 2:  // spreads about the stretch threshold
                        upper[k] = 0.4f + (rng() % 3) * 0.1f;
                        lower[k] = 0.4f + (rng() % 3) * 0.1f;
                        break;
                    default:  // the ends of the range
                        upper[k] = float(rng() % 2);
                        lower[k] = float(rng() % 2);
                }
            }
            const int32_t plain = zo::gtm_checker_count_plain(upper.data(), lower.data(), quads);
            passed += plain;
            for (variant v : zo_test::fast_variants()) {
                forced f(v);
                EXPECT_EQ(zo::gtm_checker_count_fast(upper.data(), lower.data(), quads), plain)
                    << zo::kernel::name(v) << ", " << quads << " quads, pattern " << pattern;
            }
        }
    }
    // The bands hold passing quads as well as failing ones.
    EXPECT_GT(passed, 0);
}

}  // namespace
