// Light-source estimation's fast kernels against their plain references
// (the families atbx_lse_samples and atbx_lse_window_spread), bit for bit
// in every variant the processor runs: the candidate's samples on
// random grids with near-saturated and saturated cells, candidate gains of 0
// and of the 16 bits' ends in fixed points of 0 to 15 bits, exposure ratios
// from 0 to infinite and missing exposures; the windows'
// spread on random sample grids; and whole runs on walls of one and three
// exposures, every result and weight.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "analysis/atbx_lse_samples.h"
#include "analysis/atbx_lse_state.h"
#include "analysis/atbx_lse_window_spread.h"
#include "tests/support/kernel_variants.h"
#include "tests/support/lse_builder.h"
#include "toolkit/kernel_dispatch.h"

namespace {

using zo::kernel::variant;
using zo_test::fast_variants;

struct sample_case {
    size_t cells;
    uint32_t exposures;
    uint32_t missing;  // bit e: exposure e gives no samples
    uint64_t seed;
    // Every cell gives a sample: whole groups of them are listed at once.
    bool tame = false;
    uint16_t fraction_bits = 12;  // of the candidate's gains
    // Of exposure e + 1 against e; the last exposure's is 1.
    float ratio_step = 4.0f;
};

struct sample_inputs {
    std::vector<std::vector<rgbs_cell>> grids;
    std::vector<std::vector<uint16_t>> applied;  // 4 x cells per exposure
    std::vector<uint16_t> candidate;             // 4 x cells
    std::vector<lse_sample_exposure> exposures;
};

sample_inputs make_inputs(const sample_case &k) {
    std::mt19937_64 rng(k.seed);
    auto byte = [&]() -> uint8_t {
        // Below the saturation limit, greens near the top often.
        if (k.tame) return uint8_t(100 + rng() % (lse_cell_limit - 100));
        const uint32_t u = uint32_t(rng() % 16);
        // Extremes and the saturation limit's neighbours come often.
        if (u == 0) return 0;
        if (u == 1) return 255;
        if (u == 2) return uint8_t(lse_cell_limit - 1 + rng() % 3);
        if (u == 3) return uint8_t(190 + rng() % 4);
        return uint8_t(rng());
    };
    sample_inputs in;
    in.candidate.resize(4 * k.cells);
    // Gains of 0 and the 16 bits' ends come often.
    const uint16_t odd[] = {0, 1, 2, 65534, 65535};
    // Else from 0.5 to 4.0, as far as 16 bits hold them.
    const auto gain = [&] {
        const uint32_t half = 1u << k.fraction_bits >> 1;
        return uint16_t(std::min<uint32_t>(half + uint32_t(rng() % (7 * half + 1)), 65535));
    };
    for (uint16_t &t : in.candidate)
        t = !k.tame && rng() % 24 == 0 ? odd[rng() % std::size(odd)] : gain();
    in.grids.resize(k.exposures);
    in.applied.resize(k.exposures);
    for (uint32_t e = 0; e < k.exposures; ++e) {
        in.grids[e].resize(k.cells);
        for (rgbs_cell &c : in.grids[e])
            c = {byte(), byte(), byte(), byte(),
                 uint8_t(!k.tame && rng() % 10 == 0 ? rng() % 255 + 1 : 0)};
        in.applied[e].resize(4 * k.cells);
        for (uint16_t &a : in.applied[e])
            a = !k.tame && rng() % 20 == 0 ? uint16_t(rng() % 2 ? 0 : 65535)
                                           : uint16_t(1024 + rng() % 8192);
    }
    for (uint32_t e = 0; e < k.exposures; ++e) {
        const uint16_t *a = in.applied[e].data();
        const float ratio =
            e + 1 == k.exposures ? 1.0f : std::pow(k.ratio_step, float(k.exposures - 1 - e));
        in.exposures.push_back({(k.missing >> e) & 1 ? nullptr : in.grids[e].data(), a + k.cells, a,
                                a + 3 * k.cells, a + 2 * k.cells, float(2u << (e % 4 + 9)), ratio,
                                nullptr});
    }
    return in;
}

struct sample_outputs {
    std::vector<lse_rgb> grid;
    std::vector<float> samples_rg, samples_bg;
    std::vector<int32_t> index;
    std::vector<float> weights;
    double sums[3];
};

sample_outputs samples_with(variant v, const sample_case &k, const sample_inputs &in) {
    std::vector<std::vector<lse_rgb>> reshaded(k.exposures, std::vector<lse_rgb>(k.cells));
    std::vector<lse_rgb *> reshaded_at;
    for (auto &r : reshaded) reshaded_at.push_back(r.data());
    // Stale values in every output show anything the kernel fails to write.
    sample_outputs out{std::vector<lse_rgb>(k.cells, lse_rgb{7.0f, 7.0f, 7.0f}),
                       std::vector<float>(k.cells, 7.0f),
                       std::vector<float>(k.cells, 7.0f),
                       std::vector<int32_t>(k.cells, 7),
                       std::vector<float>(k.cells, 7.0f),
                       {0.25, 0.5, 0.75}};
    // The fast forms read the planes their own variant splits.
    zo::kernel::force(v);
    std::vector<lse_sample_exposure> exposures = in.exposures;
    std::vector<std::vector<float>> planes(k.exposures,
                                           std::vector<float>(lse_plane_room(k.cells)));
    for (uint32_t e = 0; e < k.exposures; ++e)
        if (v != variant::plain && exposures[e].cells) {
            lse_split_sample_planes(exposures[e], k.cells, planes[e].data());
            exposures[e].planes = planes[e].data();
        }
    const uint16_t *t = in.candidate.data();
    const lse_samples_pass pass{exposures.data(),
                                k.exposures,
                                k.cells,
                                t + k.cells,
                                t,
                                t + 3 * k.cells,
                                t + 2 * k.cells,
                                1.0f / float(1u << k.fraction_bits),
                                reshaded_at.data(),
                                out.grid.data(),
                                {out.samples_rg.data(), out.samples_bg.data()},
                                out.index.data(),
                                out.weights.data(),
                                out.sums};
    if (v == variant::plain)
        lse_take_samples_plain(pass);
    else
        lse_take_samples_fast(pass);
    zo::kernel::reset();
    return out;
}

template <typename T>
bool same_bytes(const std::vector<T> &a, const std::vector<T> &b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

TEST(LseSamplesFast, MatchPlainOnRandomAndExtremeCells) {
    const sample_case cases[] = {
        {0, 1, 0, 1},
        {1, 1, 0, 2},
        {63, 1, 0, 3},
        {64, 1, 0, 4},
        {65, 1, 0, 5},
        {4800, 1, 0, 6},
        {4800, 3, 0, 7},
        {777, 3, 0b010, 8},
        {200, 2, 0b11, 9},
        {130, 10, 0b1001, 10},
        {4800, 1, 0, 11, true},
        {101, 3, 0, 12, true},
        // One exposure of several gives the samples.
        {300, 3, 0b101, 13},
        {129, 2, 0b01, 14, true},
        // Gains of every fixed point, ratios that are no power of two.
        {640, 1, 0, 15, false, 0},
        {640, 2, 0, 16, false, 15},
        {640, 3, 0, 17, true, 15, 3.3f},
        {500, 2, 0, 18, false, 7, 0.3f},
        // Ratios the fast form's scaling does not take exactly: infinite,
        // beyond 2^64, tiny and 0 (each the plain form's way or exact).
        {300, 3, 0, 19, false, 12, 1e30f},
        {300, 2, 0, 20, true, 12, 1e25f},
        {300, 3, 0, 21, false, 12, 1e-25f},
        {300, 2, 0, 22, true, 3, 0.0f},
    };
    for (const sample_case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.cells << " cells, " << k.exposures << " exposures");
        const sample_inputs in = make_inputs(k);
        const sample_outputs plain = samples_with(variant::plain, k, in);
        if (k.tame) {
            ASSERT_EQ(plain.index.back(), int32_t(k.cells) - 1);
        }
        for (variant v : fast_variants()) {
            SCOPED_TRACE(zo::kernel::name(v));
            const sample_outputs fast = samples_with(v, k, in);
            EXPECT_TRUE(same_bytes(fast.grid, plain.grid));
            EXPECT_TRUE(same_bytes(fast.samples_rg, plain.samples_rg));
            EXPECT_TRUE(same_bytes(fast.samples_bg, plain.samples_bg));
            EXPECT_TRUE(same_bytes(fast.index, plain.index));
            EXPECT_TRUE(same_bytes(fast.weights, plain.weights));
            EXPECT_EQ(std::memcmp(fast.sums, plain.sums, sizeof plain.sums), 0);
        }
        // Samples too large for a float give none: the window sums are
        // defined on finite samples only.
        for (const lse_rgb &g : plain.grid)
            ASSERT_TRUE(std::isfinite(g.r) && std::isfinite(g.g) && std::isfinite(g.b));
        for (double sum : plain.sums) ASSERT_TRUE(std::isfinite(sum));
    }
}

// The spread of the pass's windows by form v, into a fresh list of them and
// one entry more, which no form may write.
std::vector<lse_window_spread> spread_by(variant v, lse_window_spread_pass pass) {
    std::vector<lse_window_spread> out(pass.windows + 1, lse_window_spread{7, 7.0f, {}});
    pass.out = out.data();
    zo::kernel::force(v);
    if (v == variant::plain)
        lse_window_spread_plain(pass);
    else
        lse_window_spread_fast(pass);
    zo::kernel::reset();
    return out;
}

// Every fast variant's spread against the plain form's, bit for bit.
void expect_spread_matches_plain(const lse_window_spread_pass &pass) {
    const std::vector<lse_window_spread> plain = spread_by(variant::plain, pass);
    for (variant v : fast_variants()) {
        SCOPED_TRACE(zo::kernel::name(v));
        EXPECT_TRUE(same_bytes(spread_by(v, pass), plain));
    }
}

// Windows over a random sample grid: cells without samples anywhere, rows
// without any, windows at the grid's corners, one-cell windows, counts that
// leave lanes unused and sample values from 0 to huge, infinite and NaN of
// either sign.
TEST(LseWindowSpreadFast, MatchesPlainOnRandomGridsAndWindows) {
    std::mt19937_64 rng(11);
    for (uint32_t trial = 0; trial < 60; ++trial) {
        const uint32_t width = 1 + uint32_t(rng() % 80), height = 1 + uint32_t(rng() % 60);
        const size_t cells = size_t{width} * height;
        const uint32_t keep = uint32_t(rng() % 101);  // percent of cells with a sample
        std::vector<int32_t> index(cells);
        std::vector<float> samples_rg, samples_bg;
        std::vector<float> weights;
        const float odd[] = {0.0f,
                             -0.0f,
                             1e-38f,
                             3e38f,
                             std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN()};
        auto value = [&] {
            return rng() % 50 == 0 ? odd[rng() % std::size(odd)]
                                   : std::uniform_real_distribution<float>(0.2f, 3.0f)(rng);
        };
        for (size_t c = 0; c < cells; ++c) {
            if (uint32_t(rng() % 100) < keep) {
                samples_rg.push_back(value());
                samples_bg.push_back(value());
                weights.push_back(1.0f + float(rng() % 64));
            }
            index[c] = int32_t(samples_rg.size()) - 1;
        }
        const uint32_t zone_width = 1 + uint32_t(rng() % width);
        const uint32_t zone_height = 1 + uint32_t(rng() % height);
        const uint32_t windows = 1 + uint32_t(rng() % 13);
        std::vector<uint16_t> x0(windows), y0(windows);
        std::vector<polygon_vertex> means(windows);
        for (uint32_t b = 0; b < windows; ++b) {
            x0[b] = uint16_t(rng() % (width - zone_width + 1));
            y0[b] = uint16_t(rng() % (height - zone_height + 1));
            means[b] = {value(), value(), 0.0f};
        }
        SCOPED_TRACE(testing::Message() << width << " x " << height << ", " << windows
                                        << " windows of " << zone_width << " x " << zone_height);
        expect_spread_matches_plain({samples_rg.data(), samples_bg.data(), weights.data(),
                                     index.data(), width, x0.data(), y0.data(), windows, zone_width,
                                     zone_height, means.data(), nullptr});
    }
}

// One window over a grid whose every cell gave a sample, for each width of
// run from 1 to 20 cells and one to three rows: runs that are whole eights,
// runs with a few samples left after them, and short runs at the very start
// of the list, before which no step of eight can begin.
TEST(LseWindowSpreadFast, MatchesPlainOnRunsOfEveryLength) {
    for (uint32_t width = 1; width <= 20; ++width)
        for (uint32_t height = 1; height <= 3; ++height)
            for (uint32_t x0 = 0; x0 < 2 && x0 < width; ++x0) {
                const size_t cells = size_t{width} * height;
                std::vector<float> samples_rg(cells), samples_bg(cells);
                std::vector<float> weights(cells);
                std::vector<int32_t> index(cells);
                for (size_t c = 0; c < cells; ++c) {
                    samples_rg[c] = 0.5f + 0.013f * float(c);
                    samples_bg[c] = 0.9f - 0.007f * float(c);
                    weights[c] = 1.0f + float(c % 5);
                    index[c] = int32_t(c);
                }
                const uint16_t wx0 = uint16_t(x0), wy0 = 0;
                const polygon_vertex mean{0.6f, 0.8f, 0.0f};
                SCOPED_TRACE(testing::Message()
                             << width << " x " << height << " from column " << x0);
                const lse_window_spread_pass pass{samples_rg.data(),
                                                  samples_bg.data(),
                                                  weights.data(),
                                                  index.data(),
                                                  width,
                                                  &wx0,
                                                  &wy0,
                                                  1,
                                                  width - x0,
                                                  height,
                                                  &mean,
                                                  nullptr};
                EXPECT_EQ(spread_by(variant::plain, pass)[0].count, (width - x0) * height);
                expect_spread_matches_plain(pass);
            }
}

// The sums' order: a run of 13 adds its first eight samples to chains 0 to
// 7 and its last five to chains 3 to 7, and the chains join pairwise. With
// 2^24 first and ones after it, one chain in list order would keep 2^24;
// the chains give 2^24 + 12.
TEST(LseWindowSpread, RunsAddInEightChainsJoinedPairwise) {
    const struct {
        int32_t n, j;
        uint32_t chain;
    } chains[] = {{13, 0, 0}, {13, 7, 7}, {13, 8, 3},  {13, 12, 7}, {5, 0, 3},   {5, 4, 7},
                  {8, 7, 7},  {16, 8, 0}, {17, 16, 7}, {1, 0, 7},   {20, 15, 7}, {20, 16, 4}};
    for (const auto &c : chains)
        EXPECT_EQ(lse_spread_chain(c.j, c.n), c.chain) << c.n << " samples, sample " << c.j;

    std::vector<float> samples_rg(13, 0.5f), samples_bg(13, 0.5f);
    std::vector<float> weights(13, 1.0f);
    weights[0] = 16777216.0f;
    std::vector<int32_t> index(13);
    for (int32_t c = 0; c < 13; ++c) index[size_t(c)] = c;
    const uint16_t x0 = 0, y0 = 0;
    const polygon_vertex mean{0.5f, 0.5f, 0.0f};
    lse_window_spread out{};
    const lse_window_spread_pass pass{samples_rg.data(),
                                      samples_bg.data(),
                                      weights.data(),
                                      index.data(),
                                      13,
                                      &x0,
                                      &y0,
                                      1,
                                      13,
                                      1,
                                      &mean,
                                      &out};
    lse_window_spread_plain(pass);
    EXPECT_EQ(out.count, 13u);
    EXPECT_EQ(out.weight_sum, 16777228.0f);
}

// Every result of a run and the weights it hands back.
struct run_outputs {
    std::vector<uint16_t> weights;
    std::vector<lse_results> results;
    float confidence;
};

run_outputs run_with(variant v, uint32_t exposures, const zo_test::lse_wall &w, uint64_t frames) {
    zo_test::lse_fixture f({.grid_width = 80, .grid_height = 60, .exposures = exposures});
    std::vector<uint16_t> weights{200, 40, 16}, held = weights;
    const std::vector<uint16_t> bias{0, 128, 128};
    run_outputs out;
    zo::kernel::force(v);
    for (uint64_t i = 0; i < frames; ++i) {
        zo_test::statistics_builder s = f.wall(w, i);
        const lse_results *r = atbx_lse_run(
            s.take_into(f.toolbox()), weights.data(), held.data(), bias.data(),
            f.tuning().cmc().data(), f.tuning().chromaticity(), f.whole_table(), 6504, f.ccts());
        if (!r) continue;
        out.results.insert(out.results.end(), r, r + 3);
        out.weights.insert(out.weights.end(), weights.begin(), weights.end());
        held = weights;
    }
    zo::kernel::reset();
    out.confidence = f.state() ? f.state()->confidence : -1.0f;
    return out;
}

TEST(LseFast, WholeRunsMatchPlain) {
    const struct {
        uint32_t exposures;
        zo_test::lse_wall wall;
    } cases[] = {
        {1, {.scene_light = 2, .applied_light = 0}},
        {1, {.scene_light = 0, .applied_light = 2, .green = 230, .noise = 3.0, .seed = 5}},
        {3, {.scene_light = 1, .applied_light = 0, .green = 200, .seed = 9}},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message()
                     << k.exposures << " exposures, light " << k.wall.scene_light);
        const run_outputs plain = run_with(variant::plain, k.exposures, k.wall, 4);
        ASSERT_FALSE(plain.results.empty());
        for (variant v : fast_variants()) {
            SCOPED_TRACE(zo::kernel::name(v));
            const run_outputs fast = run_with(v, k.exposures, k.wall, 4);
            EXPECT_TRUE(same_bytes(fast.results, plain.results));
            EXPECT_EQ(fast.weights, plain.weights);
            EXPECT_EQ(std::memcmp(&fast.confidence, &plain.confidence, sizeof(float)), 0);
        }
    }
}

}  // namespace
