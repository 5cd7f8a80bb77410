#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <random>
#include <vector>

#include "af/af_depth_region_walk.h"
#include "tests/support/kernel_variants.h"
#include "toolkit/kernel_dispatch.h"

namespace {

using zo::kernel::variant;

zo::depth_region_walk walk(const std::vector<int32_t> &value,
                           const std::vector<uint8_t> &confidence, variant v) {
    zo::kernel::force(v);
    const zo::depth_region_walk w =
        zo::depth_walk_region({value.data(), confidence.data(), uint32_t(value.size()), 0});
    zo::kernel::reset();
    return w;
}

// Field by field, the doubles and floats by their bits.
void expect_same(const zo::depth_region_walk &plain, const zo::depth_region_walk &fast,
                 const char *what) {
    EXPECT_EQ(fast.t15, plain.t15) << what;
    EXPECT_EQ(fast.t42, plain.t42) << what;
    EXPECT_EQ(fast.t57, plain.t57) << what;
    EXPECT_EQ(fast.nb, plain.nb) << what;
    EXPECT_EQ(fast.count_42, plain.count_42) << what;
    EXPECT_EQ(fast.total, plain.total) << what;
    EXPECT_EQ(fast.sure, plain.sure) << what;
    EXPECT_EQ(fast.top_weight, plain.top_weight) << what;
    for (auto field : {&zo::depth_region_walk::high_sum, &zo::depth_region_walk::high_weight,
                       &zo::depth_region_walk::top_sum, &zo::depth_region_walk::band_sum,
                       &zo::depth_region_walk::band_weight})
        EXPECT_EQ(std::bit_cast<uint64_t>(fast.*field), std::bit_cast<uint64_t>(plain.*field))
            << what << " " << plain.*field << " against " << fast.*field;
    for (auto field :
         {&zo::depth_region_walk::position_15, &zo::depth_region_walk::position_band_end})
        EXPECT_EQ(std::bit_cast<uint32_t>(fast.*field), std::bit_cast<uint32_t>(plain.*field))
            << what << " " << plain.*field << " against " << fast.*field;
}

// Regions of no cell to the whole sub-grid, defocus of a few lens positions
// to the integer limits, and confidences of every kind a region meets: none,
// all full, uniform, about the high and the sure cells' limits, as low as the
// simulator's scenes give (no cell crosses the 42 % mark), and summed to land
// on a mark exactly (a cell that ends on it, one that starts on it, one that
// crosses both). The fast walk gives the plain walk's counts, sums and
// positions bit for bit.
TEST(AfDepthRegionWalkFast, SameWalkAsThePlainForm) {
    std::mt19937 rng(71);
    auto pick = [&](int64_t lo, int64_t hi) {
        return std::uniform_int_distribution<int64_t>(lo, hi)(rng);
    };
    struct spread {
        int64_t low, high;
    };
    const spread spreads[] = {
        {-200, 200}, {3, 3}, {-70000, 70000}, {INT32_MIN, INT32_MAX}, {INT32_MAX - 5, INT32_MAX}};
    const uint32_t sizes[] = {0, 1, 2, 3, 7, 20, 31, 32, 33, 108, zo::af_depth_max_cells};
    enum kind { uniform, none, full, limits, low, on_a_mark, kinds };
    int landed = 0;
    for (const spread &s : spreads) {
        for (uint32_t m : sizes) {
            for (int k = 0; k < kinds; ++k) {
                for (int trial = 0; trial < 12; ++trial) {
                    std::vector<int32_t> value(m);
                    std::vector<uint8_t> confidence(m);
                    for (uint32_t j = 0; j < m; ++j) {
                        value[j] = int32_t(pick(s.low, s.high));
                        const int64_t c = k == none     ? 0
                                          : k == full   ? 255
                                          : k == low    ? pick(60, 150)
                                          : k == limits ? 49 + pick(0, 3) + 153 * pick(0, 1)
                                                        : pick(0, 255);
                        confidence[j] = uint8_t(c);
                    }
                    // Ends of the stretch below a mark set so that the sum
                    // up to cell i lands on it: a mark a cell ends on, and
                    // the next cell starts on.
                    const zo::depth_region_walk marks = zo::depth_region_walk_start(m);
                    if (k == on_a_mark && m >= 2) {
                        const int64_t mark = trial % 3 == 0   ? marks.t15
                                             : trial % 3 == 1 ? marks.t42
                                                              : marks.t15 + pick(0, 1);
                        int64_t sum = 0;
                        uint32_t i = 0;
                        for (; i < m && sum + confidence[i] < mark; ++i) sum += confidence[i];
                        if (i < m && mark - sum <= 255) {
                            confidence[i] = uint8_t(mark - sum);
                            ++landed;
                        }
                        if (trial % 4 == 3 && i + 1 < m) confidence[i + 1] = 0;
                    }
                    const zo::depth_region_walk plain = walk(value, confidence, variant::plain);
                    for (variant v : zo_test::fast_variants())
                        expect_same(plain, walk(value, confidence, v), zo::kernel::name(v));
                    if (HasFailure()) {
                        ADD_FAILURE() << "cells " << m << " kind " << k << " values " << s.low
                                      << ".." << s.high << " trial " << trial;
                        return;
                    }
                }
            }
        }
    }
    EXPECT_GT(landed, 300);
}

}  // namespace
