// Local contrast's gradients, box smoothing and detail curve, fast against plain bit for bit
// in every variant the processor runs: grids from a single cell to wider
// than the lanes in both directions, with flat areas, extremes and NaN, and
// level arrays with spikes at both ends of the axis; cells counted by their
// largest channel sum; and the levels' shares as the detail ratios read them.
#include <gtest/gtest.h>

#include <algorithm>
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
    for (int trial = 0; trial < 10; ++trial) {
        std::vector<float> in = random_values(rng, zo::gtm_table_size);
        if (trial == 0) std::fill(in.begin(), in.end(), 0.0f);
        if (trial == 1) in.front() = in.back() = 1000.0f;
        // Mostly zeros (either sign), as levels no cell reaches leave them:
        // lone spikes, runs at both ends, a NaN among zeros.
        if (trial >= 6) {
            for (size_t k = 0; k < in.size(); ++k)
                if (rng() % (trial == 6 ? 200 : 20) != 0) in[k] = k % 3 == 0 ? -0.0f : 0.0f;
            if (trial == 8) std::fill(in.begin() + 100, in.end() - 100, 0.0f);
            if (trial == 9) in[777] = std::numeric_limits<float>::quiet_NaN();
        }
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

// Cell values over the table with runs of one level, levels that change at
// random, levels at and beyond both ends, and NaN.
TEST(GtmLocalContrastFast, LevelHistogramsMatchPlain) {
    std::mt19937 rng(53);
    const int32_t counts[] = {0, 1, 2, 9, 4800, 10000};
    for (int32_t count : counts) {
        for (int pattern = 0; pattern < 3; ++pattern) {
            std::vector<float> values = random_values(rng, size_t(count));
            const std::vector<float> gradients = random_values(rng, size_t(count));
            for (size_t i = 0; i < values.size(); ++i) {
                if (pattern == 1 && i > 0 && rng() % 4 != 0) values[i] = values[i - 1];
                if (pattern == 2 && rng() % 8 == 0) values[i] = rng() % 2 ? 2.0f : -1.0f;
            }
            const float share = 1.0f / float(std::max(count, 1));
            std::vector<float> plain_counts(zo::gtm_table_size, -1.0f), plain_sums = plain_counts;
            zo::gtm_level_histograms_plain(values.data(), gradients.data(), count, share,
                                           plain_counts.data(), plain_sums.data());
            for (variant v : zo_test::fast_variants()) {
                forced f(v);
                std::vector<float> fast_counts(zo::gtm_table_size, -2.0f), fast_sums = fast_counts;
                zo::gtm_level_histograms_fast(values.data(), gradients.data(), count, share,
                                              fast_counts.data(), fast_sums.data());
                EXPECT_TRUE(same_bits(plain_counts, fast_counts))
                    << zo::kernel::name(v) << ", " << count << " cells, pattern " << pattern;
                EXPECT_TRUE(same_bits(plain_sums, fast_sums))
                    << zo::kernel::name(v) << ", " << count << " cells, pattern " << pattern;
                std::vector<float> counts_alone(zo::gtm_table_size, -3.0f);
                zo::gtm_level_counts_fast(values.data(), count, share, counts_alone.data());
                EXPECT_TRUE(same_bits(plain_counts, counts_alone))
                    << zo::kernel::name(v) << ", " << count << " cells, pattern " << pattern;
            }
            std::vector<float> plain_alone(zo::gtm_table_size, -4.0f);
            zo::gtm_level_counts_plain(values.data(), count, share, plain_alone.data());
            EXPECT_TRUE(same_bits(plain_counts, plain_alone)) << count << " cells";
        }
    }
}

// The cells' levels and their shares per level, whichever way the form takes
// them (rendered by channel sum or not, the gradients left out where no level
// holds a quarter of the cells), give the plain form's counts and detail
// ratios bit for bit: grids of random cells, of a flat half and of fewer
// cells than channel sums, levels from the grid or mapped in place.
TEST(GtmLocalContrastFast, LevelSharesGiveThePlainDetailRatios) {
    std::mt19937 rng(511);
    std::vector<float> lut(zo::gtm_table_size);
    for (size_t i = 0; i < lut.size(); ++i)
        lut[i] = std::pow(float(i) / float(zo::gtm_table_size - 1), 0.6f);
    struct grid_case {
        int32_t width, height;
        bool flat_half;
    };
    for (const grid_case g : {grid_case{80, 60, false}, grid_case{80, 60, true},
                              grid_case{16, 16, true}, grid_case{1, 1, false}}) {
        const size_t n = size_t(g.width) * size_t(g.height);
        std::vector<rgbs_cell> cells(n);
        for (rgbs_cell &c : cells)
            c = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 0};
        if (g.flat_half) std::fill_n(cells.begin(), n / 2, rgbs_cell{90, 120, 60, 118, 0});
        for (bool from_grid : {true, false})
            for (bool by_sum : {true, false}) {
                struct shares {
                    std::vector<float> values, rendered, gradients, counts, sums, ratios;
                };
                const auto run = [&](bool fast) {
                    shares r{std::vector<float>(n),
                             std::vector<float>(zo::gtm_cell_sums),
                             std::vector<float>(n),
                             std::vector<float>(zo::gtm_table_size, -1.0f),
                             std::vector<float>(zo::gtm_table_size, -1.0f),
                             std::vector<float>(zo::gtm_table_size)};
                    // Mapped in place, the values are the grid's normalised levels.
                    zo::gtm_normalised_cells_plain(cells.data(), int32_t(n), 0.05f, 0.8f,
                                                   r.values.data());
                    const zo::gtm_level_shares_pass p{cells.data(),
                                                      g.width,
                                                      g.height,
                                                      0.05f,
                                                      0.8f,
                                                      lut.data(),
                                                      from_grid,
                                                      by_sum,
                                                      r.values.data(),
                                                      r.rendered.data(),
                                                      r.gradients.data(),
                                                      r.counts.data(),
                                                      r.sums.data()};
                    if (fast)
                        zo::gtm_level_shares.fast()(p);
                    else
                        zo::gtm_level_shares_plain(p);
                    zo::gtm_detail_ratios_plain(r.counts.data(), r.sums.data(), r.ratios.data());
                    return r;
                };
                const shares plain = run(false);
                for (variant v : zo_test::fast_variants()) {
                    forced f(v);
                    const shares fast = run(true);
                    EXPECT_TRUE(same_bits(plain.counts, fast.counts))
                        << zo::kernel::name(v) << " " << g.width << "x" << g.height
                        << (g.flat_half ? " flat" : "") << " grid " << from_grid << " sum "
                        << by_sum;
                    EXPECT_TRUE(same_bits(plain.ratios, fast.ratios))
                        << zo::kernel::name(v) << " " << g.width << "x" << g.height
                        << (g.flat_half ? " flat" : "") << " grid " << from_grid << " sum "
                        << by_sum;
                }
            }
    }
}

// Curves whose output levels fall on 0, on whole levels, on and beyond the
// top, below 0 and on NaN, through gains with a spike at both ends.
TEST(GtmLocalContrastFast, LocalGainMatchesPlain) {
    std::mt19937 rng(54);
    std::uniform_real_distribution<float> spread(0.0f, 3.0f);
    for (int trial = 0; trial < 6; ++trial) {
        std::vector<float> gain(zo::gtm_table_size), lut(zo::gtm_table_size);
        for (float &x : gain) x = 0.5f + spread(rng) / 2.0f;
        if (trial == 1) gain.front() = gain.back() = 1000.0f;
        if (trial == 2) gain[1] = std::numeric_limits<float>::infinity();
        for (size_t i = 0; i < lut.size(); ++i) {
            switch (rng() % 8) {
                case 0:
                    lut[i] = 0.0f;
                    break;
                case 1:
                    lut[i] = i > 0 ? float(rng() % 2048) / float(i) : 1.0f;
                    break;
                case 2:
                    lut[i] = rng() % 2 ? -1.0f : std::numeric_limits<float>::quiet_NaN();
                    break;
                case 3:
                    lut[i] = rng() % 2 ? 4096.0f : -0.0f;
                    break;
                default:
                    lut[i] = spread(rng);
            }
        }
        std::vector<float> plain = lut;
        zo::gtm_apply_local_gain_plain(plain.data(), gain.data());
        for (variant v : zo_test::fast_variants()) {
            forced f(v);
            std::vector<float> fast = lut;
            zo::gtm_apply_local_gain_fast(fast.data(), gain.data());
            EXPECT_TRUE(same_bits(plain, fast)) << zo::kernel::name(v) << " trial " << trial;
        }
    }
}

// Counts and gradient shares on both sides of the ratio's bounds (100 and
// 2), at them, at 0, -0, NaN and infinity; the gains of detail curves with
// the same specials under strengths of either sign.
TEST(GtmLocalContrastFast, DetailRatiosAndLocalGainMatchPlain) {
    std::mt19937 rng(56);
    const float inf = std::numeric_limits<float>::infinity();
    const float specials[] = {
        0.0f,   -0.0f,  2.0f,  100.0f, 1.999f,
        100.5f, 250.0f, -3.0f, inf,    std::numeric_limits<float>::quiet_NaN()};
    for (int trial = 0; trial < 4; ++trial) {
        std::vector<float> counts = random_values(rng, zo::gtm_table_size);
        std::vector<float> gradients = random_values(rng, zo::gtm_table_size);
        for (size_t k = 0; k < counts.size(); ++k) {
            if (rng() % 4 == 0) counts[k] = specials[rng() % std::size(specials)];
            if (rng() % 4 == 0) gradients[k] = specials[rng() % std::size(specials)];
            gradients[k] *= 8.0f;
        }
        const float strength = trial % 2 ? -0.7f : 1.3f;
        std::vector<float> plain(zo::gtm_table_size, -1.0f), fast = plain;
        std::vector<float> plain_gain(zo::gtm_table_size, -1.0f), fast_gain = plain_gain;
        zo::gtm_detail_ratios_plain(counts.data(), gradients.data(), plain.data());
        zo::gtm_local_gain_plain(counts.data(), strength, plain_gain.data());
        for (variant v : zo_test::fast_variants()) {
            forced f(v);
            std::fill(fast.begin(), fast.end(), -1.0f);
            std::fill(fast_gain.begin(), fast_gain.end(), -1.0f);
            zo::gtm_detail_ratios_fast(counts.data(), gradients.data(), fast.data());
            zo::gtm_local_gain_fast(counts.data(), strength, fast_gain.data());
            EXPECT_TRUE(same_bits(plain, fast)) << zo::kernel::name(v) << " trial " << trial;
            EXPECT_TRUE(same_bits(plain_gain, fast_gain))
                << zo::kernel::name(v) << " trial " << trial;
        }
    }
}

// Cells counted by their largest channel sum: random cells with the channel
// extremes, runs of one sum (that the four ways share) and every sum once,
// at counts around the chunk and the lane widths.
TEST(GtmLocalContrastFast, CellSumCountsMatchPlain) {
    std::mt19937 rng(61);
    const int32_t sizes[] = {0, 1, 7, 8, 9, 255, 256, 257, 511, 4800, 70000};
    for (int32_t count : sizes) {
        std::vector<rgbs_cell> cells(size_t(count) + 1);
        for (size_t i = 0; i < cells.size(); ++i) {
            const auto byte = [&] { return uint8_t(rng() % 4 == 0 ? (rng() % 2) * 255 : rng()); };
            cells[i] = {byte(), byte(), byte(), byte(), byte()};
            if (i % 97 < 20 && i > 0) cells[i] = cells[i - 1];
            if (i < 511 && count == 511) cells[i] = {uint8_t(i / 2), 0, 0, uint8_t(i - i / 2), 0};
        }
        std::vector<uint32_t> plain(zo::gtm_cell_sums + 1, 7u), fast = plain;
        zo::gtm_cell_sum_counts_plain(cells.data(), count, plain.data());
        for (variant v : zo_test::fast_variants()) {
            forced f(v);
            std::fill(fast.begin(), fast.end(), 7u);
            zo::gtm_cell_sum_counts_fast(cells.data(), count, fast.data());
            EXPECT_EQ(plain, fast) << zo::kernel::name(v) << ", " << count << " cells";
        }
        EXPECT_EQ(plain.back(), 7u);
    }
}

}  // namespace
