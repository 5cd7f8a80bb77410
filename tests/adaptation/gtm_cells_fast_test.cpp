// The per-cell passes, fast against plain bit for bit in every variant the
// processor runs: random cells with the channel extremes under black and span
// pairs that clip both ways, and levels through curves whose entries reach
// above and below the unit range, with 0, 1, NaN, infinities and levels
// just under 1, at counts around the vector widths; and the rendered cells'
// level counts taken without their levels; two exposures' cells merged
// into one level each; cells floored and summed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "adaptation/gtm_cells_kernel.h"
#include "adaptation/gtm_local_contrast_kernel.h"
#include "tests/support/kernel_variants.h"
#include "toolkit/kernel_dispatch.h"

namespace {

using zo::kernel::variant;

struct forced {
    explicit forced(variant v) { zo::kernel::force(v); }
    ~forced() { zo::kernel::reset(); }
};

const int32_t counts[] = {0, 1, 3, 4, 7, 8, 9, 17, 4800};

// Levels at and around the unit range's ends, NaN, infinities and the
// smallest subnormal.
const float special_levels[] = {0.0f,
                                -0.0f,
                                1.0f,
                                -0.5f,
                                1.5f,
                                std::nextafter(1.0f, 0.0f),
                                std::numeric_limits<float>::quiet_NaN(),
                                std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(),
                                std::numeric_limits<float>::denorm_min()};

bool same_bits(const std::vector<float> &a, const std::vector<float> &b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(GtmCellsFast, NormalisedCellsMatchPlain) {
    std::mt19937 rng(51);
    const float pairs[][2] = {{0.0f, 1.0f}, {0.1f, 0.5f}, {0.9f, 0.001f}, {-0.2f, 3.0f}};
    for (int32_t count : counts) {
        std::vector<rgbs_cell> cells(size_t(count) + 1);
        for (rgbs_cell &c : cells) {
            const auto byte = [&] { return uint8_t(rng() % 4 == 0 ? (rng() % 2) * 255 : rng()); };
            c = {byte(), byte(), byte(), byte(), byte()};
        }
        for (const auto &pair : pairs) {
            std::vector<float> plain(size_t(count) + 1, -1.0f), fast = plain;
            zo::gtm_normalised_cells_plain(cells.data(), count, pair[0], pair[1], plain.data());
            for (variant v : zo_test::fast_variants()) {
                forced f(v);
                std::fill(fast.begin(), fast.end(), -1.0f);
                zo::gtm_normalised_cells_fast(cells.data(), count, pair[0], pair[1], fast.data());
                EXPECT_TRUE(same_bits(plain, fast))
                    << zo::kernel::name(v) << ", " << count << " cells, black " << pair[0];
            }
        }
    }
}

// Two exposures' cells under ratios that leave either exposure's channels
// the larger, a ratio below 1 and one whose scale overflows, with black and
// span pairs that clip both ways and a NaN span.
TEST(GtmCellsFast, TwoExposureCellsMatchPlain) {
    std::mt19937 rng(57);
    const float ratios[] = {1.0f, 4.0f, 16.3f, 0.37f, 3e37f};
    const float pairs[][2] = {{0.0f, 1.0f},
                              {0.1f, 0.5f},
                              {0.9f, 0.001f},
                              {-0.2f, 3.0f},
                              {0.0f, std::numeric_limits<float>::quiet_NaN()}};
    for (int32_t count : counts) {
        std::vector<rgbs_cell> shorter(size_t(count) + 1), longer = shorter;
        for (size_t i = 0; i < shorter.size(); ++i) {
            const auto byte = [&] { return uint8_t(rng() % 4 == 0 ? (rng() % 2) * 255 : rng()); };
            shorter[i] = {byte(), byte(), byte(), byte(), byte()};
            longer[i] = {byte(), byte(), byte(), byte(), byte()};
        }
        for (float ratio : ratios) {
            for (const auto &pair : pairs) {
                std::vector<float> plain(size_t(count) + 1, -1.0f), fast = plain;
                zo::gtm_two_exposure_cells_plain(shorter.data(), longer.data(), count, ratio,
                                                 pair[0], pair[1], plain.data());
                for (variant v : zo_test::fast_variants()) {
                    forced f(v);
                    std::fill(fast.begin(), fast.end(), -1.0f);
                    zo::gtm_two_exposure_cells_fast(shorter.data(), longer.data(), count, ratio,
                                                    pair[0], pair[1], fast.data());
                    EXPECT_TRUE(same_bits(plain, fast))
                        << zo::kernel::name(v) << ", " << count << " cells, ratio " << ratio;
                }
            }
        }
    }
}

// Cells floored and summed: levels in the unit range (where any order of
// addition is exact) and with values above 1, NaN, negatives and tiny ones
// among them, under floors at, below and above the smallest level, at
// counts around the lanes and beyond the exact sums' reach.
TEST(GtmCellsFast, FlooredLevelsMatchPlain) {
    std::mt19937 rng(59);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const float floors[] = {0x1p-16f, 0.0f, 0x1p-17f, 0.5f, 1.0f, 2.0f};
    const int32_t sizes[] = {0, 1, 3, 4, 7, 8, 9, 17, 4800, 8192, 8193, 10000};
    for (int32_t count : sizes) {
        for (int trial = 0; trial < 2; ++trial) {
            std::vector<float> cells(size_t(count) + 1);
            // Levels of every magnitude down to 2^-41, whose sums round unless
            // the floor lifts the small ones.
            for (float &x : cells) {
                const float level = std::ldexp(1.0f + unit(rng), -1 - int(rng() % 40));
                x = trial == 1 && rng() % 50 == 0 ? special_levels[rng() % 10] : level;
            }
            for (float floor : floors) {
                std::vector<float> plain(cells.size(), -1.0f), fast = plain;
                double plain_sum = -1.0;
                const bool plain_within = zo::gtm_floored_levels_plain(cells.data(), count, floor,
                                                                       plain.data(), &plain_sum);
                for (variant v : zo_test::fast_variants()) {
                    forced f(v);
                    std::fill(fast.begin(), fast.end(), -1.0f);
                    double fast_sum = -2.0;
                    const bool fast_within = zo::gtm_floored_levels_fast(cells.data(), count, floor,
                                                                         fast.data(), &fast_sum);
                    EXPECT_EQ(fast_within, plain_within);
                    EXPECT_TRUE(same_bits(plain, fast) &&
                                std::memcmp(&plain_sum, &fast_sum, sizeof plain_sum) == 0)
                        << zo::kernel::name(v) << ", " << count << " cells, floor " << floor
                        << ", trial " << trial;
                }
            }
        }
    }
}

TEST(GtmCellsFast, MappedCellsMatchPlain) {
    std::mt19937 rng(52);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f), gain(0.0f, 3.0f);
    for (int trial = 0; trial < 3; ++trial) {
        std::vector<float> lut(zo::gtm_table_size);
        for (float &e : lut) e = trial == 0 ? 1.0f : gain(rng);
        if (trial == 2) lut.back() = -2.0f;
        for (int32_t count : counts) {
            std::vector<float> levels(size_t(count) + 1);
            for (float &x : levels) x = rng() % 4 == 0 ? special_levels[rng() % 10] : unit(rng);
            std::vector<float> plain = levels;
            zo::gtm_mapped_cells_plain(plain.data(), count, lut.data());
            for (variant v : zo_test::fast_variants()) {
                forced f(v);
                std::vector<float> fast = levels;
                zo::gtm_mapped_cells_fast(fast.data(), count, lut.data());
                EXPECT_TRUE(same_bits(plain, fast))
                    << zo::kernel::name(v) << ", " << count << " cells, curve " << trial;
            }
        }
    }
}

// Grids below and above the 511 channel sums, every sum present, through
// curves with entries above and below the unit range and a NaN, under black
// and span pairs that clip both ways.
TEST(GtmCellsFast, RenderedCellsMatchPlain) {
    std::mt19937 rng(55);
    std::uniform_real_distribution<float> gain(0.0f, 3.0f);
    const float pairs[][2] = {{0.0f, 1.0f}, {0.1f, 0.5f}, {0.9f, 0.001f}, {-0.2f, 3.0f}};
    const int32_t sizes[] = {0, 1, 17, 510, 511, 4800, 10000};
    for (int32_t count : sizes) {
        std::vector<rgbs_cell> cells(size_t(count) + 1);
        for (size_t i = 0; i < cells.size(); ++i) {
            const auto byte = [&] { return uint8_t(rng() % 4 == 0 ? (rng() % 2) * 255 : rng()); };
            cells[i] = {byte(), byte(), byte(), byte(), byte()};
            if (i < 511 && count > 1000) cells[i] = {uint8_t(i / 2), 0, 0, uint8_t(i - i / 2), 0};
        }
        for (int curve = 0; curve < 2; ++curve) {
            std::vector<float> lut(zo::gtm_table_size);
            for (float &e : lut) e = curve == 0 ? 1.0f : gain(rng);
            if (curve == 1) lut[1000] = std::numeric_limits<float>::quiet_NaN();
            for (const auto &pair : pairs) {
                std::vector<float> plain(size_t(count) + 1, -1.0f), fast = plain;
                zo::gtm_rendered_cells_plain(cells.data(), count, pair[0], pair[1], lut.data(),
                                             plain.data());
                for (variant v : zo_test::fast_variants()) {
                    forced f(v);
                    std::fill(fast.begin(), fast.end(), -1.0f);
                    zo::gtm_rendered_cells_fast(cells.data(), count, pair[0], pair[1], lut.data(),
                                                fast.data());
                    EXPECT_TRUE(same_bits(plain, fast))
                        << zo::kernel::name(v) << ", " << count << " cells, black " << pair[0];
                    if (count < zo::gtm_cell_sums) continue;
                    // The counts taken without the cells' levels, and the
                    // levels looked up by channel sum afterwards.
                    const float share = 1.0f / static_cast<float>(count);
                    std::vector<float> counted(zo::gtm_table_size), fast_counted = counted;
                    zo::gtm_level_counts_plain(plain.data(), count, share, counted.data());
                    std::vector<float> by_sum(zo::gtm_cell_sums);
                    zo::gtm_rendered_level_counts_fast(cells.data(), count, pair[0], pair[1],
                                                       lut.data(), share, by_sum.data(),
                                                       fast_counted.data());
                    EXPECT_TRUE(same_bits(counted, fast_counted))
                        << zo::kernel::name(v) << ", " << count << " cells, black " << pair[0];
                    for (int32_t i = 0; i < count; ++i)
                        fast[size_t(i)] = by_sum[size_t(zo::gtm_cell_top(cells[size_t(i)]))];
                    EXPECT_TRUE(same_bits(plain, fast)) << zo::kernel::name(v);
                }
            }
        }
    }
}

}  // namespace
