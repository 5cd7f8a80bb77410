#include "toolkit/ssim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "tests/support/alloc_fail.h"

namespace {

using image = std::vector<uint8_t>;

struct context_deleter {
    void operator()(ssim_context *c) const { zo::ssim_context_destroy(c); }
};
using context_ptr = std::unique_ptr<ssim_context, context_deleter>;

std::array<float, 256> noise_table(uint32_t seed) {
    std::mt19937 rng(seed);
    std::array<float, 256> t{};
    for (auto &v : t) v = float(rng() % 3000) / 100.0f;
    return t;
}

context_ptr make_context(int32_t w, int32_t h, uint32_t noise_seed = 1) {
    const auto noise = noise_table(noise_seed);
    return context_ptr(zo::ssim_context_create(w, h, noise.data()));
}

image random_image(int32_t w, int32_t h, std::mt19937 &rng) {
    image img(size_t(w) * size_t(h));
    for (auto &v : img) v = uint8_t(rng());
    return img;
}

// A smooth picture with texture, and a shifted, noisier copy of it: SSIM well
// inside (0, 1), where the noise table and the window both matter.
std::pair<image, image> related_pair(int32_t w, int32_t h, std::mt19937 &rng) {
    image a(size_t(w) * size_t(h)), b(a.size());
    std::uniform_int_distribution<int> jitter(-25, 25);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const double v = 128 + 60 * std::sin(x * 0.7) * std::cos(y * 0.45);
            a[size_t(y) * w + x] = uint8_t(std::clamp<int>(int(v) + jitter(rng), 0, 255));
            b[size_t(y) * w + x] =
                uint8_t(std::clamp<int>(int(v * 0.9 + 20) + jitter(rng), 0, 255));
        }
    return {a, b};
}

// Straight 2-D windowed SSIM in double precision with the edge pixels
// repeating beyond the borders.
std::vector<double> reference_map(const image &cur, const image &ref, int w, int h,
                                  const uint8_t *lut, const float *noise) {
    const int half = (w > 10 && h > 10) ? 5 : 0;
    std::vector<double> k(size_t(2 * half + 1));
    double sum = 0;
    for (int i = -half; i <= half; ++i) sum += k[size_t(i + half)] = std::exp(-(i * i / 2.25) / 2);
    for (auto &v : k) v /= sum;
    std::vector<double> map(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double mc = 0, mr = 0, ec = 0, er = 0, cr = 0;
            for (int i = -half; i <= half; ++i)
                for (int j = -half; j <= half; ++j) {
                    const size_t at = size_t(std::clamp(y + i, 0, h - 1)) * w +
                                      size_t(std::clamp(x + j, 0, w - 1));
                    const double wgt = k[size_t(i + half)] * k[size_t(j + half)];
                    const double p = lut[cur[at]], q = lut[ref[at]];
                    mc += wgt * p, mr += wgt * q, ec += wgt * p * p, er += wgt * q * q;
                    cr += wgt * p * q;
                }
            const size_t at = size_t(y) * w + x;
            const double vc = std::max(std::max(ec - mc * mc, 0.0) - noise[cur[at]], 0.0);
            const double vr = std::max(std::max(er - mr * mr, 0.0) - noise[ref[at]], 0.0);
            const double s = (2 * mc * mr + 6.5025) * (2 * (cr - mc * mr) + 58.5225) /
                             ((mc * mc + mr * mr + 6.5025) * (vc + vr + 58.5225));
            map[at] = std::min(s, 1.0);
        }
    return map;
}

double mean_of(const std::vector<double> &v) {
    double s = 0;
    for (double x : v) s += x;
    return s / double(v.size());
}

TEST(Ssim, AgreesWithDoublePrecisionReference) {
    struct size_case {
        int32_t w, h;
    };
    // One-tap windows (10 or fewer in a direction) and eleven-tap windows; a row
    // longer than 100 needs no working buffer beyond the context.
    const size_case sizes[] = {{4, 3}, {10, 16}, {16, 10}, {11, 11}, {16, 12}, {23, 17}, {104, 12}};
    std::mt19937 rng(5);
    for (const auto &s : sizes) {
        for (int trial = 0; trial < 3; ++trial) {
            auto ctx = make_context(s.w, s.h, uint32_t(trial));
            ASSERT_TRUE(ctx);
            auto [a, b] = trial == 0
                              ? std::pair{random_image(s.w, s.h, rng), random_image(s.w, s.h, rng)}
                              : related_pair(s.w, s.h, rng);
            const auto map = reference_map(a, b, s.w, s.h, ctx->gamma_lut, ctx->noise_variance);
            const float got = ssim(a.data(), b.data(), ctx.get(), s.w, s.h, 1, 0.0f, 1, 1, nullptr);
            EXPECT_NEAR(got, mean_of(map), 2e-4) << s.w << "x" << s.h << " trial " << trial;
            for (size_t i = 0; i < map.size(); ++i)
                ASSERT_NEAR(ctx->ssim_map[i], map[i], 2e-3) << s.w << "x" << s.h << " pixel " << i;
        }
    }
}

TEST(Ssim, IdenticalImagesGiveOneWithAOneTapWindow) {
    std::mt19937 rng(9);
    for (auto [w, h] : {std::pair{10, 30}, {30, 10}, {7, 7}}) {
        auto ctx = make_context(w, h);
        const image a = random_image(w, h, rng);
        std::vector<float> blocks(6, 0.0f);
        EXPECT_EQ(ssim(a.data(), a.data(), ctx.get(), w, h, 3, 1.0f, 2, 1, blocks.data()), 1.0f);
        for (float v : blocks) EXPECT_EQ(v, 1.0f);
    }
    const int32_t w = 24, h = 20;
    auto ctx = make_context(w, h);
    const image a = random_image(w, h, rng);
    const float s = ssim(a.data(), a.data(), ctx.get(), w, h, 1, 0.0f, 1, 1, nullptr);
    EXPECT_LE(s, 1.0f);
    EXPECT_GT(s, 0.999f);
}

TEST(Ssim, ChainedReuseEqualsRecomputation) {
    const int32_t w = 20, h = 15;
    std::mt19937 rng(21);
    std::vector<image> frames;
    auto [first, second] = related_pair(w, h, rng);
    frames = {first, second, random_image(w, h, rng), first, related_pair(w, h, rng).second};
    auto reuse = make_context(w, h), fresh = make_context(w, h);
    for (size_t i = 1; i < frames.size(); ++i) {
        std::vector<float> blocks_reuse(12), blocks_fresh(12);
        // The first call on a new context computes the reference itself.
        const float a = ssim(frames[i].data(), frames[i - 1].data(), reuse.get(), w, h, 4, 1.0f, 3,
                             0, blocks_reuse.data());
        const float b = ssim(frames[i].data(), frames[i - 1].data(), fresh.get(), w, h, 4, 1.0f, 3,
                             1, blocks_fresh.data());
        EXPECT_EQ(a, b) << "call " << i;
        EXPECT_EQ(blocks_reuse, blocks_fresh) << "call " << i;
    }
}

TEST(Ssim, BlocksFollowTheRoundedUpBlockSize) {
    std::mt19937 rng(2);
    struct block_case {
        int32_t w, h, cols, rows;
    };
    // 16 columns in 6 blocks are 3 wide, the last covering column 15 alone; 5
    // columns in 4 blocks are 2 wide and leave the last block empty.
    for (const auto &c : {block_case{16, 12, 6, 2}, block_case{5, 14, 4, 3}}) {
        auto ctx = make_context(c.w, c.h);
        auto [a, b] = related_pair(c.w, c.h, rng);
        std::vector<float> blocks(size_t(c.cols) * c.rows);
        const float global =
            ssim(a.data(), b.data(), ctx.get(), c.w, c.h, c.cols, 1.0f, c.rows, 1, blocks.data());
        const int bw = (c.w + c.cols - 1) / c.cols, bh = (c.h + c.rows - 1) / c.rows;
        for (int r = 0; r < c.rows; ++r)
            for (int col = 0; col < c.cols; ++col) {
                double sum = 0;
                int n = 0;
                for (int y = r * bh; y < std::min((r + 1) * bh, c.h); ++y)
                    for (int x = col * bw; x < std::min((col + 1) * bw, c.w); ++x)
                        sum += ctx->ssim_map[size_t(y) * c.w + x], ++n;
                const double expect = n ? sum / n : global;
                EXPECT_NEAR(blocks[size_t(r) * c.cols + col], expect, 1e-5)
                    << c.w << " block " << r << "," << col;
            }
        std::vector<float> same(blocks.size());
        ssim(a.data(), b.data(), ctx.get(), c.w, c.h, c.cols, 0.0f, c.rows, 1, same.data());
        for (float v : same) EXPECT_EQ(v, global);
    }
}

TEST(Ssim, RefusedCallsWriteNothingAndKeepParity) {
    const int32_t w = 12, h = 12;
    std::mt19937 rng(4);
    const image a = random_image(w, h, rng);
    const image big = random_image(w + 1, h, rng);
    auto ctx = make_context(w, h);
    ssim_context no_noise = *ctx;
    no_noise.noise_variance = nullptr;
    ssim_context no_plane = *ctx;
    no_plane.variance_b = nullptr;
    struct call {
        const char *name;
        const uint8_t *cur, *ref;
        ssim_context *c;
        int32_t w, h, cols, rows;
    };
    const call calls[] = {
        {"NULL current", nullptr, a.data(), ctx.get(), w, h, 1, 1},
        {"NULL reference", a.data(), nullptr, ctx.get(), w, h, 1, 1},
        {"NULL context", a.data(), a.data(), nullptr, w, h, 1, 1},
        {"no block columns", a.data(), a.data(), ctx.get(), w, h, 0, 1},
        {"no block rows", a.data(), a.data(), ctx.get(), w, h, 1, 0},
        {"negative block rows", a.data(), a.data(), ctx.get(), w, h, -1, -1},
        {"negative width", a.data(), a.data(), ctx.get(), -w, h, 1, 1},
        {"wider than the context", big.data(), big.data(), ctx.get(), w + 1, h, 1, 1},
        {"taller than the context", big.data(), big.data(), ctx.get(), h, w + 1, 1, 1},
        {"missing noise table", a.data(), a.data(), &no_noise, w, h, 1, 1},
        {"missing plane", a.data(), a.data(), &no_plane, w, h, 1, 1},
    };
    for (const auto &c : calls) {
        std::vector<float> blocks(4, 7.0f);
        const int32_t parity = c.c ? c.c->parity : 0;
        EXPECT_EQ(ssim(c.cur, c.ref, c.c, c.w, c.h, c.cols, 0.0f, c.rows, 0, blocks.data()), -1.0f)
            << c.name;
        EXPECT_EQ(blocks, std::vector<float>(4, 7.0f)) << c.name;
        if (c.c) {
            EXPECT_EQ(c.c->parity, parity) << c.name;
        }
    }
}

TEST(Ssim, EmptyImageReportsMinusOneAndKeepsParity) {
    auto ctx = make_context(8, 8);
    const uint8_t px = 0;
    std::vector<float> blocks(4, 7.0f);
    for (float per_block : {0.0f, 1.0f}) {
        const int32_t parity = ctx->parity;
        EXPECT_EQ(ssim(&px, &px, ctx.get(), 0, 8, 2, per_block, 2, 0, blocks.data()), -1.0f);
        EXPECT_EQ(blocks, std::vector<float>(4, -1.0f));
        // Nothing was computed, so no pair may pass for this call's statistics.
        EXPECT_EQ(ctx->parity, parity);
    }
}

TEST(Ssim, CallAfterAnEmptyImageUsesRealStatistics) {
    std::mt19937 rng(17);
    struct empty_case {
        const char *name;
        int32_t w, h;  // size of the call that computes nothing
    };
    const empty_case empties[] = {{"0 x 0", 0, 0}, {"0 wide", 0, 12}, {"0 high", 12, 0}};
    for (const auto &e : empties) {
        // On a fresh context: identical images must give exactly 1 (one-tap window),
        // not a comparison with statistics nobody computed.
        auto fresh = make_context(8, 8);
        const image a = random_image(8, 8, rng);
        ssim(a.data(), a.data(), fresh.get(), e.w, e.h, 1, 0.0f, 1, 0, nullptr);
        EXPECT_EQ(ssim(a.data(), a.data(), fresh.get(), 8, 8, 1, 0.0f, 1, 0, nullptr), 1.0f)
            << e.name;

        // Within a chain: the call after the empty one reuses the last real
        // current statistics, as if the empty call had not been made.
        const int32_t w = 12, h = 12;
        auto [first, second] = related_pair(w, h, rng);
        auto chained = make_context(w, h), recomputed = make_context(w, h);
        ssim(second.data(), first.data(), chained.get(), w, h, 1, 0.0f, 1, 0, nullptr);
        ssim(second.data(), first.data(), chained.get(), e.w, e.h, 1, 0.0f, 1, 0, nullptr);
        const image third = random_image(w, h, rng);
        EXPECT_EQ(ssim(third.data(), second.data(), chained.get(), w, h, 1, 0.0f, 1, 0, nullptr),
                  ssim(third.data(), second.data(), recomputed.get(), w, h, 1, 0.0f, 1, 1, nullptr))
            << e.name;
    }
}

TEST(SsimContext, BuildsTablesAndRefusesBadArguments) {
    const auto noise = noise_table(3);
    auto ctx = make_context(80, 60, 3);
    ASSERT_TRUE(ctx);
    EXPECT_EQ(ctx->parity, -1);
    EXPECT_EQ(ctx->max_width, 80);
    EXPECT_EQ(ctx->max_height, 60);
    EXPECT_EQ(ctx->gamma_lut[0], 0);
    EXPECT_EQ(ctx->gamma_lut[255], 255);
    EXPECT_EQ(ctx->gamma_lut[64], uint8_t(std::pow(64 / 255.0f, 0.45f) * 255.0f));
    EXPECT_TRUE(std::equal(noise.begin(), noise.end(), ctx->noise_variance));

    EXPECT_FALSE(zo::ssim_context_create(0, 10, noise.data()));
    EXPECT_FALSE(zo::ssim_context_create(10, -1, noise.data()));
    EXPECT_FALSE(zo::ssim_context_create(10, 10, nullptr));
    // Sizes whose planes cannot be counted in a size_t are refused, not wrapped
    // into a small block.
    for (auto [w, h] : {std::pair{INT32_MAX, INT32_MAX}, {INT32_MAX, 1 << 30}, {1 << 30, 1 << 30}})
        EXPECT_EQ(zo::ssim_context_storage_bytes(w, h), 0u) << w << " x " << h;
    EXPECT_GE(zo::ssim_context_storage_bytes(80, 60), 8 * 80 * 60 * sizeof(float) + 256 * 5);
    ssim_context c{};
    const size_t bytes = zo::ssim_context_storage_bytes(4, 4);
    std::vector<float> storage(bytes / sizeof(float) + 2);
    EXPECT_EQ(zo::ssim_context_layout(&c, storage.data(), bytes - 1, 4, 4, noise.data()),
              result_bad_argument);
    EXPECT_EQ(zo::ssim_context_layout(&c, reinterpret_cast<char *>(storage.data()) + 1, bytes, 4, 4,
                                      noise.data()),
              result_bad_argument);
    EXPECT_EQ(c.mean_a, nullptr);
    EXPECT_EQ(zo::ssim_context_layout(&c, storage.data(), bytes, 4, 4, noise.data()), result_ok);
    EXPECT_EQ(c.parity, -1);
}

TEST(SsimContext, FailedAllocationGivesNoContext) {
    const auto noise = noise_table(1);
    zo_test::alloc_failure fail(0);
    EXPECT_EQ(zo::ssim_context_create(16, 16, noise.data()), nullptr);
    EXPECT_EQ(fail.attempts(), 1);
}

TEST(Ssim, PairsAlternateAsTheParityTableSays) {
    // The current statistics of a call go to pair A from a fresh context (-1),
    // then to B (parity 0), then to A (parity 1), so that each call's current
    // pair is the next call's reference pair.
    const int32_t w = 12, h = 12;
    std::mt19937 rng(13);
    auto ctx = make_context(w, h);
    const image bright(size_t(w) * h, 250), dark(size_t(w) * h, 10);
    const float bright_mean = ctx->gamma_lut[250], dark_mean = ctx->gamma_lut[10];
    struct step {
        const image *current;
        int32_t parity_after;
        bool current_in_a;
    };
    const step steps[] = {{&bright, 0, true}, {&dark, 1, false}, {&bright, 0, true}};
    const image *previous = &dark;
    for (const auto &st : steps) {
        ssim(st.current->data(), previous->data(), ctx.get(), w, h, 1, 0.0f, 1, 0, nullptr);
        EXPECT_EQ(ctx->parity, st.parity_after);
        const float expect_cur = st.current == &bright ? bright_mean : dark_mean;
        const float *cur = st.current_in_a ? ctx->mean_a : ctx->mean_b;
        const float *ref = st.current_in_a ? ctx->mean_b : ctx->mean_a;
        EXPECT_NEAR(cur[0], expect_cur, 1e-3);
        EXPECT_NEAR(ref[0], expect_cur == bright_mean ? dark_mean : bright_mean, 1e-3);
        previous = st.current;
    }
}

TEST(SsimContext, GammaTableIsTheSinglePrecisionPowerLaw) {
    // Entry 128 lands on 187 only in single precision (186.9995... exactly).
    auto ctx = make_context(4, 4);
    const std::pair<int, int> entries[] = {{0, 0}, {1, 21}, {128, 187}, {254, 254}, {255, 255}};
    for (auto [i, v] : entries) EXPECT_EQ(ctx->gamma_lut[i], v) << i;
}

}  // namespace
