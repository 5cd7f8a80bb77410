// The pan's profile kernels (stem dsd_pan_profiles) in every fast variant
// against the plain forms, bit for bit: projections of grids of every width
// around the eight-lane steps and past 256 columns and 257 rows, the detrend with neighbourhoods
// narrower and wider than the profile, and the match at offsets up to and past the profile's
// length, on profiles with ties, zeros and both signs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "analysis/dsd_pan_profiles.h"
#include "tests/support/kernel_variants.h"

namespace {

using zo::kernel::variant;

bool same_bits(const std::vector<float> &a, const std::vector<float> &b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// A profile as the pan gives them: near 0 after the detrend, with runs of
// equal entries and exact zeros.
std::vector<float> profile(std::mt19937 &rng, uint32_t n) {
    std::vector<float> p(n);
    std::uniform_real_distribution<float> u(-0.3f, 0.3f);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t kind = rng() % 8;
        p[i] = kind == 0 ? 0.0f : kind == 1 && i > 0 ? p[i - 1] : u(rng);
    }
    return p;
}

const uint32_t kLengths[] = {8, 9, 15, 16, 17, 23, 32, 33, 60, 80, 127, 200, 300};

TEST(DsdPanProfilesFast, ProjectTheGridAsThePlainFormDoes) {
    std::mt19937 rng(11);
    for (const uint32_t width : kLengths)
        for (const uint32_t height : {8u, 13u, 60u, 200u, 300u}) {
            SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
            // Top 0: every cell at 255, the most each sum holds.
            for (const uint32_t top : {255u, 40u, 0u}) {
                std::vector<uint8_t> luma(size_t(width) * height);
                for (uint8_t &v : luma) v = top ? uint8_t(rng() % (top + 1)) : 255;
                std::vector<float> columns(width, -1.0f), rows(height, -1.0f);
                const uint64_t total =
                    dsd_pan_project_plain(luma.data(), width, height, columns.data(), rows.data());
                uint64_t expected = 0;
                for (uint8_t v : luma) expected += v;
                ASSERT_EQ(total, expected);
                for (variant v : zo_test::fast_variants()) {
                    zo::kernel::force(v);
                    std::vector<float> c(width, 7.0f), r(height, 7.0f);
                    EXPECT_EQ(
                        dsd_pan_project.fast()(luma.data(), width, height, c.data(), r.data()),
                        total)
                        << zo::kernel::name(v);
                    EXPECT_TRUE(same_bits(c, columns)) << zo::kernel::name(v);
                    EXPECT_TRUE(same_bits(r, rows)) << zo::kernel::name(v);
                    zo::kernel::reset();
                }
            }
        }
}

TEST(DsdPanProfilesFast, DetrendAsThePlainFormDoesForEveryReach) {
    std::mt19937 rng(12);
    for (const uint32_t n : kLengths)
        for (const uint32_t reach : {1u, 2u, std::max(2u, n / 16), 5u, n / 2, n, n + 3}) {
            SCOPED_TRACE("n " + std::to_string(n) + " reach " + std::to_string(reach));
            std::vector<float> input = profile(rng, n);
            for (float &x : input) x = 1000.0f + 4000.0f * x;
            std::vector<float> plain = input, scratch(n);
            dsd_pan_detrend_plain(plain.data(), scratch.data(), n, reach);
            for (variant v : zo_test::fast_variants()) {
                zo::kernel::force(v);
                std::vector<float> fast = input, s(n, 9.0f);
                dsd_pan_detrend.fast()(fast.data(), s.data(), n, reach);
                EXPECT_TRUE(same_bits(fast, plain)) << zo::kernel::name(v);
                zo::kernel::reset();
            }
        }
}

TEST(DsdPanProfilesFast, MatchAtEveryOffsetAsThePlainFormDoes) {
    std::mt19937 rng(13);
    for (const uint32_t n : kLengths)
        for (const uint32_t reach :
             {1u, uint32_t(std::ceil(0.1f * float(n))) + 1, n / 2, n, n + 9, 300u}) {
            SCOPED_TRACE("n " + std::to_string(n) + " reach " + std::to_string(reach));
            const std::vector<float> cur = profile(rng, n);
            // A shifted copy of the current profile (one offset matches it
            // exactly, a sum of zeros) and an unrelated one.
            std::vector<float> shifted(n, 0.0f);
            for (uint32_t i = 0; i < n; ++i) shifted[i] = cur[(i + 3) % n];
            for (const std::vector<float> &prev : {shifted, profile(rng, n)}) {
                std::vector<float> plain(2 * reach + 1, -1.0f);
                dsd_pan_differences_plain(cur.data(), prev.data(), n, reach, plain.data());
                for (variant v : zo_test::fast_variants()) {
                    zo::kernel::force(v);
                    std::vector<float> fast(2 * reach + 1, -2.0f);
                    dsd_pan_differences.fast()(cur.data(), prev.data(), n, reach, fast.data());
                    EXPECT_TRUE(same_bits(fast, plain)) << zo::kernel::name(v);
                    zo::kernel::reset();
                }
            }
        }
}

}  // namespace
