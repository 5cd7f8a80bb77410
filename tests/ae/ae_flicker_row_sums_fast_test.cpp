// The flicker detector's row sums: the fast form against the plain one in
// every variant, on grids of many widths (around the vector widths) and
// heights, folded and not, with cells at both ends of their range.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "ae/ae_flicker_row_sums.h"
#include "tests/support/kernel_variants.h"
#include "toolkit/kernel_dispatch.h"

namespace {

TEST(AeFlickerRowSums, FastMatchesPlainOnEveryGridAndFold) {
    std::mt19937 rng(34);
    for (int trial = 0; trial < 600; ++trial) {
        const uint32_t width = 1 + rng() % 130, height = 1 + rng() % 500;
        const uint32_t fold = trial % 4 == 0 ? 1 + rng() % 9 : (height + 99) / 100;
        std::vector<uint8_t> luma(size_t{width} * height);
        for (uint8_t &v : luma) v = trial % 5 == 0 ? 255 : trial % 5 == 1 ? 0 : uint8_t(rng());
        const uint32_t count = (height + fold - 1) / fold;
        std::vector<int32_t> plain(count + 1, -7), fast(count + 1);
        zo::flicker_row_sums_plain(luma.data(), width, height, fold, plain.data());
        for (zo::kernel::variant v : zo_test::fast_variants()) {
            std::fill(fast.begin(), fast.end(), -7);
            zo::kernel::force(v);
            zo::flicker_row_sums_fast(luma.data(), width, height, fold, fast.data());
            zo::kernel::reset();
            EXPECT_EQ(fast, plain)
                << width << "x" << height << " fold " << fold << ", " << zo::kernel::name(v);
        }
    }
}

}  // namespace
