// The chart kernels of two families, gtm_checker (the quad test and the
// chroma scan) and gtm_colour_chart (the blue costs), fast against plain in
// every variant the processor runs: the black-and-white chart's quad test on
// bands of checkers with noise, flat bands, spreads at and around the stretch
// threshold and both ends of the level range, at counts around the lane
// width; the colour chart's blue costs over random cells under gains of 0,
// NaN and ordinary ones; and the B/W chart's chroma scan over random, grey
// and clipping cells under several balances.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "adaptation/gtm_chart.h"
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

TEST(GtmCheckerFast, BlueCostsAsPlain) {
    std::mt19937 rng(489);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const zo::gtm_chart_gains gains[] = {
        {0.55f, 0.66f}, {1.0f, 1.0f}, {0.0f, 0.7f}, {nan, 0.5f}, {2.0f, 0.0f}};
    for (int32_t n : {0, 1, 3, 4, 7, 8, 9, 17, 64}) {
        std::vector<rgbs_cell> cells(size_t(n) + 1);
        for (rgbs_cell &c : cells) {
            const auto byte = [&] { return uint8_t(rng() % 4 == 0 ? (rng() % 2) * 255 : rng()); };
            c = {byte(), byte(), byte(), byte(), byte()};
        }
        for (const zo::gtm_chart_gains &g : gains) {
            std::vector<float> plain(size_t(n) + 1, -5.0f), fast = plain;
            zo::gtm_blue_costs_plain(cells.data(), n, g, plain.data());
            for (variant v : zo_test::fast_variants()) {
                forced f(v);
                std::fill(fast.begin(), fast.end(), -5.0f);
                zo::gtm_blue_costs_fast(cells.data(), n, g, fast.data());
                EXPECT_EQ(std::memcmp(plain.data(), fast.data(), plain.size() * sizeof(float)), 0)
                    << zo::kernel::name(v) << ", " << n << " cells, gains " << g.r << ", " << g.b;
            }
        }
    }
}

TEST(GtmCheckerFast, ChromaMaximaAsPlain) {
    struct Case {
        const char *name;
        float e, d;  // the balance of red and blue
        int cells;   // 0 random, 1 grey, 2 clipping in some channel
        float start;
    };
    const Case cases[] = {
        {"random cells", 1.0f, 1.0f, 0, 0.0f},
        {"random cells, strong balance", 1.9f, 0.4f, 0, 0.0f},
        {"grey cells", 1.0f, 1.0f, 1, 0.0f},
        {"grey cells from a larger start", 1.0f, 1.0f, 1, 0.05f},
        {"clipping cells", 1.3f, 2.2f, 2, 0.0f},
        {"a balance that clips every red", 300.0f, 1.0f, 0, 0.0f},
    };
    std::mt19937 rng(490);
    for (const Case &c : cases) {
        std::array<float, 256> red, blue;
        for (uint32_t v = 0; v < 256; ++v) {
            red[v] = float(v) * c.e / 255.0f;
            blue[v] = float(v) * c.d / 255.0f;
        }
        for (int32_t n : {0, 1, 7, 8, 9, 15, 16, 17, 27, 64}) {
            std::vector<rgbs_cell> cells(size_t(n) + 1);
            for (rgbs_cell &cell : cells) {
                const auto v = uint8_t(rng());
                if (c.cells == 0)
                    cell = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 0};
                else if (c.cells == 1)
                    cell = {v, v, v, v, 0};
                else
                    cell = {rng() % 3 ? v : uint8_t(255), rng() % 3 ? v : uint8_t(255),
                            uint8_t(rng()), v, 0};
            }
            const float plain =
                zo::gtm_chroma_max_plain(cells.data(), n, red.data(), blue.data(), c.start);
            for (variant v : zo_test::fast_variants()) {
                forced f(v);
                const float fast =
                    zo::gtm_chroma_max_fast(cells.data(), n, red.data(), blue.data(), c.start);
                EXPECT_EQ(std::memcmp(&plain, &fast, sizeof fast), 0)
                    << zo::kernel::name(v) << ", " << c.name << ", " << n << " cells";
            }
        }
    }
}

}  // namespace
