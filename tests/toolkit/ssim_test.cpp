/*
 * Checks the SSIM comparison through its two entry points, zo::ssim_compare on a library workspace
 * and the exported ssim on a record whose planes the caller supplies. Scores and per-pixel maps
 * are held against a slow double-precision model that borrows the workspace's own gamma and noise
 * tables. Much of the rest concerns state carried between calls: a call can take its reference
 * statistics from the previous call's current image, and the parity field records which of two
 * plane pairs holds them. Refused and empty calls must therefore leave parity alone, or a later
 * call would reuse statistics that nobody computed.
 */
#include "toolkit/ssim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "tests/support/alloc_fail.h"
#include "tests/support/kernel_variants.h"

namespace {

using image = std::vector<uint8_t>;

// Ties the workspace to its destroy function, so a test that leaves early through a failed ASSERT
// still releases it.
struct context_deleter {
    void operator()(zo::ssim_workspace *c) const { zo::ssim_workspace_destroy(c); }
};
using context_ptr = std::unique_ptr<zo::ssim_workspace, context_deleter>;

std::array<float, 256> noise_table(uint32_t seed) {
    std::mt19937 rng(seed);
    std::array<float, 256> t{};
    // The remainder is 0 to 2999, so entries run from 0 to 29.99 in steps of a hundredth. The same
    // seed gives the same table, which lets a test rebuild the table it handed to make_context and
    // compare.
    for (auto &v : t) v = float(rng() % 3000) / 100.0f;
    return t;
}

// The noise array is a local that is gone once this returns, while tests go on to read
// context.noise_variance. That works only because the workspace keeps its own copy of the table.
// The result is empty when creation fails.
context_ptr make_context(int32_t w, int32_t h, uint32_t noise_seed = 1) {
    const auto noise = noise_table(noise_seed);
    return context_ptr(zo::ssim_workspace_create(w, h, noise.data()));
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
            // The wave stays within 68 and 188, so with the jitter the values lie within 43 and
            // 213 and the clamp only guards against a change of the amplitudes. Each image draws
            // its own jitter, which keeps the noise of the two uncorrelated.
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
    // Both directions must exceed 10 before the eleven-tap window is used. A 16 x 10 image
    // therefore gets a single tap in both directions, not eleven across and one down.
    const int half = (w > 10 && h > 10) ? 5 : 0;
    std::vector<double> k(size_t(2 * half + 1));
    double sum = 0;
    // Gaussian weights with a sigma of 1.5, whose square is 2.25. The loop also gathers the sum,
    // and dividing by it makes the weights add up to one; with a single tap the only weight
    // becomes exactly 1.
    for (int i = -half; i <= half; ++i) sum += k[size_t(i + half)] = std::exp(-(i * i / 2.25) / 2);
    for (auto &v : k) v /= sum;
    std::vector<double> map(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double mc = 0, mr = 0, ec = 0, er = 0, cr = 0;
            for (int i = -half; i <= half; ++i)
                for (int j = -half; j <= half; ++j) {
                    // Clamping the row and column separately is what repeats the edge pixels. At x
                    // = 0 the taps j = -5 to 0 all read column 0, so the weights still add up to
                    // one at the border.
                    const size_t at = size_t(std::clamp(y + i, 0, h - 1)) * w +
                                      size_t(std::clamp(x + j, 0, w - 1));
                    const double wgt = k[size_t(i + half)] * k[size_t(j + half)];
                    // The statistics are taken on gamma-mapped values, whereas the noise table
                    // further down is indexed by the raw pixel.
                    const double p = lut[cur[at]], q = lut[ref[at]];
                    mc += wgt * p, mr += wgt * q, ec += wgt * p * p, er += wgt * q * q;
                    cr += wgt * p * q;
                }
            const size_t at = size_t(y) * w + x;
            // The inner max removes a slightly negative variance left by rounding, the outer one
            // stops the noise allowance from driving it below zero. A variance of 20 with noise 15
            // leaves 5; with noise 25 it leaves 0.
            const double vc = std::max(std::max(ec - mc * mc, 0.0) - noise[cur[at]], 0.0);
            const double vr = std::max(std::max(er - mr * mr, 0.0) - noise[ref[at]], 0.0);
            // The constants are the usual SSIM ones for 8-bit data, (0.01 * 255)^2 = 6.5025 and
            // (0.03 * 255)^2 = 58.5225. They keep the denominator above zero for black or flat
            // windows. With one tap the variances and covariance vanish and only the term of the
            // means is left.
            const double s = (2 * mc * mr + 6.5025) * (2 * (cr - mc * mr) + 58.5225) /
                             ((mc * mc + mr * mr + 6.5025) * (vc + vr + 58.5225));
            // Noise is taken off the variances but not off the covariance, so the ratio can pass
            // 1. Identical windows with variance 20 and noise 15 give (40 + 58.5225) / (10 +
            // 58.5225), about 1.44, which has to be cut back to 1.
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
            // Trial 0 compares two unrelated random images; the later trials use correlated pairs,
            // where the covariance term carries weight.
            auto [a, b] = trial == 0
                              ? std::pair{random_image(s.w, s.h, rng), random_image(s.w, s.h, rng)}
                              : related_pair(s.w, s.h, rng);
            // Using the workspace's own tables confines this check to the windowing and the
            // formula. The tables have their own tests below.
            const auto map =
                reference_map(a, b, s.w, s.h, ctx->context.gamma_lut, ctx->context.noise_variance);
            // The arguments after the size are block columns, the per-block switch, block rows,
            // the flag that forces the reference statistics to be computed afresh, and the block
            // output, which may be null here.
            const float got =
                zo::ssim_compare(*ctx, a.data(), b.data(), s.w, s.h, 1, 0.0f, 1, 1, nullptr);
            EXPECT_NEAR(got, mean_of(map), 2e-4) << s.w << "x" << s.h << " trial " << trial;
            // The map is packed at the width of the image, so one index serves both maps. Checking
            // pixel by pixel catches errors that would cancel out in the mean.
            for (size_t i = 0; i < map.size(); ++i)
                ASSERT_NEAR(ctx->context.ssim_map[i], map[i], 2e-3)
                    << s.w << "x" << s.h << " pixel " << i;
        }
    }
}

TEST(Ssim, IdenticalImagesGiveOneWithAOneTapWindow) {
    std::mt19937 rng(9);
    // Each size has at least one side of 10 or less, which selects the single tap. Variance is
    // then zero and both means are equal, so numerator and denominator match and the result can be
    // compared with 1 exactly.
    for (auto [w, h] : {std::pair{10, 30}, {30, 10}, {7, 7}}) {
        auto ctx = make_context(w, h);
        const image a = random_image(w, h, rng);
        std::vector<float> blocks(6, 0.0f);
        EXPECT_EQ(zo::ssim_compare(*ctx, a.data(), a.data(), w, h, 3, 1.0f, 2, 1, blocks.data()),
                  1.0f);
        for (float v : blocks) EXPECT_EQ(v, 1.0f);
    }
    // With both sides above 10 the window has eleven taps and its sums are rounded, so only a
    // narrow range up to 1 is required.
    const int32_t w = 24, h = 20;
    auto ctx = make_context(w, h);
    const image a = random_image(w, h, rng);
    const float s = zo::ssim_compare(*ctx, a.data(), a.data(), w, h, 1, 0.0f, 1, 1, nullptr);
    EXPECT_LE(s, 1.0f);
    EXPECT_GT(s, 0.999f);
}

TEST(Ssim, ChainedReuseEqualsRecomputation) {
    const int32_t w = 20, h = 15;
    std::mt19937 rng(21);
    std::vector<image> frames;
    auto [first, second] = related_pair(w, h, rng);
    // Each frame is compared with the one before it, so the current image of one call is the
    // reference of the next, which reuse depends on. The first picture returns as the fourth
    // frame, after different statistics have passed through the planes.
    frames = {first, second, random_image(w, h, rng), first, related_pair(w, h, rng).second};
    auto reuse = make_context(w, h), fresh = make_context(w, h);
    for (size_t i = 1; i < frames.size(); ++i) {
        std::vector<float> blocks_reuse(12), blocks_fresh(12);
        // The first call on a new context computes the reference itself.
        const float a = zo::ssim_compare(*reuse, frames[i].data(), frames[i - 1].data(), w, h, 4,
                                         1.0f, 3, 0, blocks_reuse.data());
        const float b = zo::ssim_compare(*fresh, frames[i].data(), frames[i - 1].data(), w, h, 4,
                                         1.0f, 3, 1, blocks_fresh.data());
        // Equality is exact because reused statistics must be the very numbers a recomputation
        // produces, not merely close ones.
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
        const float global = zo::ssim_compare(*ctx, a.data(), b.data(), c.w, c.h, c.cols, 1.0f,
                                              c.rows, 1, blocks.data());
        // Rounding up gives (16 + 5) / 6 = 3 columns per block, so the sixth starts at 15. For 5
        // columns in 4 blocks it gives 2, so the fourth would start at 6, past the image.
        const int bw = (c.w + c.cols - 1) / c.cols, bh = (c.h + c.rows - 1) / c.rows;
        for (int r = 0; r < c.rows; ++r)
            for (int col = 0; col < c.cols; ++col) {
                double sum = 0;
                int n = 0;
                for (int y = r * bh; y < std::min((r + 1) * bh, c.h); ++y)
                    for (int x = col * bw; x < std::min((col + 1) * bw, c.w); ++x)
                        sum += ctx->context.ssim_map[size_t(y) * c.w + x], ++n;
                // A block that covers no pixel reports the score of the whole image, which also
                // avoids a division by zero.
                const double expect = n ? sum / n : global;
                EXPECT_NEAR(blocks[size_t(r) * c.cols + col], expect, 1e-5)
                    << c.w << " block " << r << "," << col;
            }
        std::vector<float> same(blocks.size());
        // With the per-block switch at 0 the blocks are still written, and each receives the score
        // of the whole image.
        zo::ssim_compare(*ctx, a.data(), b.data(), c.w, c.h, c.cols, 0.0f, c.rows, 1, same.data());
        for (float v : same) EXPECT_EQ(v, global);
    }
}

TEST(Ssim, RefusedCallsWriteNothingAndKeepParity) {
    const int32_t w = 12, h = 12;
    std::mt19937 rng(4);
    const image a = random_image(w, h, rng);
    const image big = random_image(w + 1, h, rng);
    auto ctx = make_context(w, h);
    // The copy has pointer fields of its own, so clearing one here leaves ctx complete for the
    // other rows of the table.
    zo::ssim_workspace no_noise = *ctx;
    no_noise.context.noise_variance = nullptr;
    zo::ssim_workspace no_plane = *ctx;
    no_plane.context.variance_b = nullptr;
    struct call {
        const char *name;
        const uint8_t *cur, *ref;
        zo::ssim_workspace *c;  // NULL: the exported ssim with no context
        int32_t w, h, cols, rows;
    };
    // Each row is to be refused. The row that is too tall asks for 12 x 13 pixels, exactly as many
    // as the 13 x 12 image holds, so the data would suffice and only the workspace's height stands
    // in the way.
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
        // The 7s are a marker outside the range of scores; finding them intact shows that a
        // refused call did not touch the output.
        std::vector<float> blocks(4, 7.0f);
        const int32_t parity = c.c ? c.c->context.parity : 0;
        const float got =
            c.c ? zo::ssim_compare(*c.c, c.cur, c.ref, c.w, c.h, c.cols, 0.0f, c.rows, 0,
                                   blocks.data())
                : ssim(c.cur, c.ref, nullptr, c.w, c.h, c.cols, 0.0f, c.rows, 0, blocks.data());
        EXPECT_EQ(got, -1.0f) << c.name;
        EXPECT_EQ(blocks, std::vector<float>(4, 7.0f)) << c.name;
        if (c.c) {
            EXPECT_EQ(c.c->context.parity, parity) << c.name;
        }
    }
}

TEST(Ssim, EmptyImageReportsMinusOneAndKeepsParity) {
    auto ctx = make_context(8, 8);
    // The pixel pointer is valid although no pixel is to be read, so the outcome comes from the
    // zero width and not from a null image.
    const uint8_t px = 0;
    std::vector<float> blocks(4, 7.0f);
    for (float per_block : {0.0f, 1.0f}) {
        const int32_t parity = ctx->context.parity;
        EXPECT_EQ(zo::ssim_compare(*ctx, &px, &px, 0, 8, 2, per_block, 2, 0, blocks.data()), -1.0f);
        // Unlike a refused call, an empty image does write its blocks: the four of the 2 x 2 grid
        // are set to -1, with the per-block switch on or off.
        EXPECT_EQ(blocks, std::vector<float>(4, -1.0f));
        // Nothing was computed, so no pair may pass for this call's statistics.
        EXPECT_EQ(ctx->context.parity, parity);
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
        zo::ssim_compare(*fresh, a.data(), a.data(), e.w, e.h, 1, 0.0f, 1, 0, nullptr);
        // The flag allows reuse, but parity is still -1 after the empty call, so this call has to
        // compute the reference itself.
        EXPECT_EQ(zo::ssim_compare(*fresh, a.data(), a.data(), 8, 8, 1, 0.0f, 1, 0, nullptr), 1.0f)
            << e.name;

        // Within a chain: the call after the empty one reuses the last real
        // current statistics, as if the empty call had not been made.
        const int32_t w = 12, h = 12;
        auto [first, second] = related_pair(w, h, rng);
        auto chained = make_context(w, h), recomputed = make_context(w, h);
        // Leaves the statistics of the second image as the last current pair. The third image is
        // later compared with the second, so the chain holds only if the empty call in between
        // does not move parity.
        zo::ssim_compare(*chained, second.data(), first.data(), w, h, 1, 0.0f, 1, 0, nullptr);
        zo::ssim_compare(*chained, second.data(), first.data(), e.w, e.h, 1, 0.0f, 1, 0, nullptr);
        const image third = random_image(w, h, rng);
        EXPECT_EQ(
            zo::ssim_compare(*chained, third.data(), second.data(), w, h, 1, 0.0f, 1, 0, nullptr),
            zo::ssim_compare(*recomputed, third.data(), second.data(), w, h, 1, 0.0f, 1, 1,
                             nullptr))
            << e.name;
    }
}

TEST(SsimContext, BuildsTablesAndRefusesBadArguments) {
    const auto noise = noise_table(3);
    auto ctx = make_context(80, 60, 3);
    ASSERT_TRUE(ctx);
    EXPECT_EQ(ctx->context.parity, -1);
    EXPECT_EQ(ctx->max_width, 80);
    EXPECT_EQ(ctx->max_height, 60);
    EXPECT_EQ(ctx->context.gamma_lut[0], 0);
    EXPECT_EQ(ctx->context.gamma_lut[255], 255);
    // The table truncates rather than rounds: entry 64 comes to about 136.89 and is stored as 136.
    EXPECT_EQ(ctx->context.gamma_lut[64], uint8_t(std::pow(64 / 255.0f, 0.45f) * 255.0f));
    EXPECT_TRUE(std::equal(noise.begin(), noise.end(), ctx->context.noise_variance));

    EXPECT_FALSE(zo::ssim_workspace_create(0, 10, noise.data()));
    EXPECT_FALSE(zo::ssim_workspace_create(10, -1, noise.data()));
    EXPECT_FALSE(zo::ssim_workspace_create(10, 10, nullptr));
    // Sizes whose planes cannot be counted in a size_t are refused, not wrapped
    // into a small block.
    for (auto [w, h] : {std::pair{INT32_MAX, INT32_MAX}, {INT32_MAX, 1 << 30}, {1 << 30, 1 << 30}})
        EXPECT_EQ(zo::ssim_workspace_storage_bytes(w, h), 0u) << w << " x " << h;
    // A floor for the block: eight float planes take 8 * 4800 * 4 = 153600 bytes, and the tables
    // 256 floats and 256 bytes, 1280 more. By the same count, the smallest size refused above
    // needs 2^65 bytes for its planes, beyond a 64-bit size_t.
    EXPECT_GE(zo::ssim_workspace_storage_bytes(80, 60), 8 * 80 * 60 * sizeof(float) + 256 * 5);
    zo::ssim_workspace c{};
    const size_t bytes = zo::ssim_workspace_storage_bytes(4, 4);
    // The two spare floats keep the misaligned attempt below, which starts one byte in with the
    // full byte count, inside the buffer.
    std::vector<float> storage(bytes / sizeof(float) + 2);
    EXPECT_EQ(zo::ssim_workspace_layout(&c, storage.data(), bytes - 1, 4, 4, noise.data()),
              result_bad_argument);
    EXPECT_EQ(zo::ssim_workspace_layout(&c, reinterpret_cast<char *>(storage.data()) + 1, bytes, 4,
                                        4, noise.data()),
              result_bad_argument);
    // Neither refused layout may leave the record partly filled, so a plane pointer is still null.
    EXPECT_EQ(c.context.mean_a, nullptr);
    EXPECT_EQ(zo::ssim_workspace_layout(&c, storage.data(), bytes, 4, 4, noise.data()), result_ok);
    EXPECT_EQ(c.context.parity, -1);
}

TEST(SsimContext, FailedAllocationGivesNoContext) {
    const auto noise = noise_table(1);
    // Set up after the inputs, so only the create call runs under it. The single attempt counted
    // below shows that the workspace comes from one allocation which is not tried again.
    zo_test::alloc_failure fail(0);
    EXPECT_EQ(zo::ssim_workspace_create(16, 16, noise.data()), nullptr);
    EXPECT_EQ(fail.attempts(), 1);
}

TEST(Ssim, PairsAlternateAsTheParityTableSays) {
    // The current statistics of a call go to pair A from a fresh context (-1),
    // then to B (parity 0), then to A (parity 1), so that each call's current
    // pair is the next call's reference pair.
    const int32_t w = 12, h = 12;
    std::mt19937 rng(13);
    auto ctx = make_context(w, h);
    // In a flat image each windowed mean is the gamma value of its grey, 252 for 250 and 59 for
    // 10. Pixel 0 is thus enough to tell which image a plane describes.
    const image bright(size_t(w) * h, 250), dark(size_t(w) * h, 10);
    const float bright_mean = ctx->context.gamma_lut[250], dark_mean = ctx->context.gamma_lut[10];
    struct step {
        const image *current;
        int32_t parity_after;
        bool current_in_a;
    };
    const step steps[] = {{&bright, 0, true}, {&dark, 1, false}, {&bright, 0, true}};
    // Parity is -1 at the first step, so the dark reference is computed and goes into pair B. From
    // then on the reference is the previous step's current image, left where it was.
    const image *previous = &dark;
    for (const auto &st : steps) {
        zo::ssim_compare(*ctx, st.current->data(), previous->data(), w, h, 1, 0.0f, 1, 0, nullptr);
        EXPECT_EQ(ctx->context.parity, st.parity_after);
        const float expect_cur = st.current == &bright ? bright_mean : dark_mean;
        const float *cur = st.current_in_a ? ctx->context.mean_a : ctx->context.mean_b;
        const float *ref = st.current_in_a ? ctx->context.mean_b : ctx->context.mean_a;
        EXPECT_NEAR(cur[0], expect_cur, 1e-3);
        EXPECT_NEAR(ref[0], expect_cur == bright_mean ? dark_mean : bright_mean, 1e-3);
        previous = st.current;
    }
}

TEST(SsimContext, GammaTableIsTheSinglePrecisionPowerLaw) {
    // Entry 128 lands on 187 only in single precision (186.9995... exactly).
    auto ctx = make_context(4, 4);
    // Entry 254 comes to about 254.55 and entry 1 to about 21.07; both are truncated, so only 255
    // maps to 255.
    const std::pair<int, int> entries[] = {{0, 0}, {1, 21}, {128, 187}, {254, 254}, {255, 255}};
    for (auto [i, v] : entries) EXPECT_EQ(ctx->context.gamma_lut[i], v) << i;
}

// A record its caller built from the eleven fields, with planes of exactly
// the image's size: the exported ssim gives what the library's own workspace
// gives, bit for bit, in whichever form the workspace runs.
struct caller_record {
    // The context points into these vectors, so they must neither be resized nor outlived by it. A
    // copied record would still point into the original's vectors.
    std::vector<float> planes;
    std::vector<uint8_t> gamma;
    std::vector<float> noise;
    ssim_context context{};

    caller_record(int32_t w, int32_t h, const zo::ssim_workspace &like)
        : planes(8 * size_t(w) * size_t(h)),
          gamma(like.context.gamma_lut, like.context.gamma_lut + 256),
          noise(like.context.noise_variance, like.context.noise_variance + 256) {
        // Gives each of the eight planes its own stretch of w * h floats in one vector, so no two
        // overlap.
        float **fields[] = {&context.mean_product, &context.ssim_map,        &context.cross_scratch,
                            &context.mean_a,       &context.mean_b,          &context.variance_a,
                            &context.variance_b,   &context.cross_covariance};
        for (size_t i = 0; i < std::size(fields); ++i)
            *fields[i] = planes.data() + i * size_t(w) * size_t(h);
        context.gamma_lut = gamma.data();
        context.noise_variance = noise.data();
        // Marks that no statistics exist yet, so the first call computes the reference even when
        // it allows reuse.
        context.parity = -1;
    }
};

TEST(Ssim, CallersOwnRecordGivesTheWorkspacesResults) {
    std::mt19937 rng(23);
    struct size_case {
        int32_t w, h;
    };
    std::vector<zo::kernel::variant> variants = zo_test::fast_variants();
    variants.push_back(zo::kernel::variant::plain);
    for (zo::kernel::variant v : variants)
        for (const auto &s : {size_case{8, 8}, size_case{23, 17}, size_case{100, 100}}) {
            // The choice of kernel applies beyond this test's own objects, so it is made before
            // either record is used and undone by the reset at the end of the loop body.
            zo::kernel::force(v);
            auto ws = make_context(s.w, s.h, 4);
            caller_record own(s.w, s.h, *ws);
            auto [a, b] = related_pair(s.w, s.h, rng);
            const image c = random_image(s.w, s.h, rng);
            // Each reference is the current image of the call before, as reuse requires. The last
            // pair compares an image with itself, both from reused and from new statistics.
            const std::pair<const image *, const image *> calls[] = {
                {&b, &a}, {&c, &b}, {&a, &c}, {&a, &a}};
            for (size_t i = 0; i < std::size(calls); ++i) {
                const auto [cur, ref] = calls[i];
                std::vector<float> ws_blocks(12, 7.0f), own_blocks(12, 7.0f);
                const float got = ssim(cur->data(), ref->data(), &own.context, s.w, s.h, 4, 1.0f, 3,
                                       0, own_blocks.data());
                const float want = zo::ssim_compare(*ws, cur->data(), ref->data(), s.w, s.h, 4,
                                                    1.0f, 3, 0, ws_blocks.data());
                // Comparing bytes is stricter than ==, which would take 0.0 and -0.0 for equal.
                EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0)
                    << zo::kernel::name(v) << " " << s.w << "x" << s.h << " call " << i << ": "
                    << got << " vs " << want;
                EXPECT_EQ(own_blocks, ws_blocks)
                    << zo::kernel::name(v) << " " << s.w << "x" << s.h << " call " << i;
                EXPECT_EQ(own.context.parity, ws->context.parity);
            }
            zo::kernel::reset();
        }
}

TEST(Ssim, CallersOwnRecordTakesImagesUpToTheLimit) {
    std::mt19937 rng(29);
    constexpr int32_t limit = zo::ssim_caller_side_limit;
    auto ws = make_context(limit + 1, limit + 1);
    // Planes large enough for more: the record does not say so, so the limit
    // holds.
    caller_record own(limit + 1, limit + 1, *ws);
    // One image large enough for the biggest size serves the smaller ones too, since they read
    // fewer pixels from its start.
    const image a = random_image(limit + 1, limit + 1, rng);
    struct size_case {
        int32_t w, h;
        bool taken;
    };
    for (const auto &s : {size_case{limit, limit, true}, size_case{limit + 1, 4, false},
                          size_case{4, limit + 1, false}}) {
        // The long, thin sizes hold few pixels but exceed the limit on one side, which shows that
        // each side is checked by itself and not the area.
        const int32_t parity = own.context.parity;
        const float got = ssim(a.data(), a.data(), &own.context, s.w, s.h, 1, 0.0f, 1, 1, nullptr);
        if (s.taken) {
            EXPECT_GT(got, 0.999f) << s.w << "x" << s.h;
            EXPECT_LE(got, 1.0f) << s.w << "x" << s.h;
        } else {
            EXPECT_EQ(got, -1.0f) << s.w << "x" << s.h;
            EXPECT_EQ(own.context.parity, parity) << s.w << "x" << s.h;
        }
        // The library's own workspace takes the size it was made for.
        EXPECT_GT(zo::ssim_compare(*ws, a.data(), a.data(), s.w, s.h, 1, 0.0f, 1, 1, nullptr),
                  0.999f)
            << s.w << "x" << s.h;
    }
}

}  // namespace
