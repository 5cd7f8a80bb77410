// The fast form of ssim against its plain reference, bit for bit, for every
// variant the processor can run: the result, the block means and every plane
// the call leaves in the context.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/support/kernel_variants.h"
#include "toolkit/kernel_dispatch.h"
#include "toolkit/ssim.h"

namespace {

using zo::kernel::variant;
using image = std::vector<uint8_t>;

constexpr int32_t kMax = 100;

struct context_deleter {
    void operator()(zo::ssim_workspace *c) const { zo::ssim_workspace_destroy(c); }
};
using context_ptr = std::unique_ptr<zo::ssim_workspace, context_deleter>;

using zo_test::fast_variants;

// Holds one variant for a scope. The destructor resets the choice instead of restoring the one
// before, so two of these must not be nested.
struct forced {
    explicit forced(variant v) { zo::kernel::force(v); }
    ~forced() { zo::kernel::reset(); }
};

// NaN results count as equal when their bits match, and 0.0 and -0.0 count as different. With n =
// 0 the answer is true.
bool same_bits(const float *a, const float *b, size_t n) {
    return std::memcmp(a, b, n * sizeof(float)) == 0;
}

// One call's inputs; the calls of a sequence chain current into reference.
struct call_args {
    // Not owned: the images must outlive the calls, as sequence points into the vector it is
    // given.
    const image *current, *reference;
    int32_t cols, rows;
    float per_block;
    int32_t recompute;
};

// Runs the same calls on a plain and a fast context and compares everything
// after each call.
void expect_same(int32_t w, int32_t h, const std::vector<call_args> &calls, const float *noise,
                 variant fast, const std::string &what) {
    const int32_t most_w = std::max(kMax, w), most_h = std::max(kMax, h);
    context_ptr plain_ctx(zo::ssim_workspace_create(most_w, most_h, noise));
    context_ptr fast_ctx(zo::ssim_workspace_create(most_w, most_h, noise));
    ASSERT_TRUE(plain_ctx && fast_ctx);
    const size_t n = size_t(w) * size_t(h);
    // Both workspaces live through the whole sequence, so what one call leaves behind can reach
    // the next. Comparing after each call names the first one that goes apart.
    for (size_t i = 0; i < calls.size(); ++i) {
        const call_args &c = calls[i];
        const size_t blocks = size_t(c.cols) * size_t(c.rows);
        // Block means that a call leaves unwritten stay 7 on both sides, so one that only the fast
        // form writes shows.
        std::vector<float> plain_blocks(blocks, 7.0f), fast_blocks(blocks, 7.0f);
        float plain_result, fast_result;
        {
            forced f(variant::plain);
            plain_result =
                zo::ssim_compare(*plain_ctx, c.current->data(), c.reference->data(), w, h, c.cols,
                                 c.per_block, c.rows, c.recompute, plain_blocks.data());
        }
        {
            forced f(fast);
            fast_result =
                zo::ssim_compare(*fast_ctx, c.current->data(), c.reference->data(), w, h, c.cols,
                                 c.per_block, c.rows, c.recompute, fast_blocks.data());
        }
        const std::string at = what + " " + std::to_string(w) + "x" + std::to_string(h) + " call " +
                               std::to_string(i) + " " + zo::kernel::name(fast);
        ASSERT_TRUE(same_bits(&plain_result, &fast_result, 1))
            << at << ": " << plain_result << " vs " << fast_result;
        ASSERT_TRUE(same_bits(plain_blocks.data(), fast_blocks.data(), blocks)) << at;
        ASSERT_EQ(plain_ctx->context.parity, fast_ctx->context.parity) << at;
        const ssim_context &p = plain_ctx->context, &q = fast_ctx->context;
        // Only the first n = w * h values of each plane are compared, also where the workspace is
        // larger.
        const std::pair<const float *, const float *> planes[] = {
            {p.mean_a, q.mean_a},
            {p.mean_b, q.mean_b},
            {p.variance_a, q.variance_a},
            {p.variance_b, q.variance_b},
            {p.ssim_map, q.ssim_map},
            {p.mean_product, q.mean_product},
            {p.cross_covariance, q.cross_covariance}};
        for (size_t k = 0; k < std::size(planes); ++k)
            ASSERT_TRUE(same_bits(planes[k].first, planes[k].second, n)) << at << " plane " << k;
    }
}

std::array<float, 256> noise_table(std::mt19937 &rng) {
    std::array<float, 256> t{};
    for (auto &v : t) v = float(rng() % 4000) / 100.0f;
    return t;
}

image random_image(int32_t w, int32_t h, std::mt19937 &rng) {
    image img(size_t(w) * size_t(h));
    for (auto &v : img) v = uint8_t(rng());
    return img;
}

// A sequence that computes the reference once, reuses it, recomputes it, and
// asks for the mean in every block and for per-block means (some blocks empty).
std::vector<call_args> sequence(const std::vector<image> &frames, int32_t cols, int32_t rows) {
    // frames needs three images. After the first call, each reference is the current image of the
    // call before, even in the last call, which sets recompute. The third call adds a block column
    // and the fourth two block rows, so the block grid changes while the workspace keeps its
    // state.
    return {{&frames[1], &frames[0], cols, rows, 1.0f, 0},
            {&frames[2], &frames[1], cols, rows, 0.0f, 0},
            {&frames[0], &frames[2], cols + 1, rows, 1.0f, 0},
            {&frames[1], &frames[0], cols, rows + 2, 1.0f, 1}};
}

TEST(SsimFast, MatchesThePlainFormForEverySize) {
    std::mt19937 rng(7);
    const auto noise = noise_table(rng);
    std::vector<std::pair<int32_t, int32_t>> sizes;
    for (int32_t s = 1; s <= kMax; ++s)
        for (int32_t other : {1, 10, 11, 12, 37, kMax}) {
            sizes.push_back({s, other});
            sizes.push_back({other, s});
        }
    // Rows the fast form's row pass takes in more than one piece.
    for (int32_t wide : {255, 256, 257, 300, 520})
        for (int32_t other : {1, 12}) sizes.push_back({wide, other});
    for (variant fast : fast_variants())
        for (auto [w, h] : sizes) {
            std::vector<image> frames;
            for (int i = 0; i < 3; ++i) frames.push_back(random_image(w, h, rng));
            // This asks for 1 to 7 block columns and 1 to 5 block rows, which can exceed the
            // pixels: a width of 1 gets 1 + 1 % 7 = 2 columns, so a block stays empty.
            expect_same(w, h, sequence(frames, 1 + w % 7, 1 + h % 5), noise.data(), fast, "random");
            // A fatal assertion leaves only expect_same, so the loops have to be ended here.
            if (HasFatalFailure()) return;
        }
}

TEST(SsimFast, MatchesThePlainFormOnEdgeCases) {
    std::mt19937 rng(11);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float tiny = std::numeric_limits<float>::denorm_min();
    auto table_of = [](std::initializer_list<float> values) {
        std::array<float, 256> t{};
        size_t i = 0;
        // Repeats the values over the 256 entries, so three of them put the first at 0, 3, 6 and
        // on to 255. The list must not be empty, or the remainder would divide by zero.
        for (auto &v : t) v = *(values.begin() + (i++ % values.size()));
        return t;
    };
    struct noise_case {
        const char *name;
        std::array<float, 256> table;
    };
    // The huge values can overflow when they are added up, and infinities of both signs together
    // give NaN. The tiny ones are partly subnormal, so a form that flushes these to zero could
    // differ from one that keeps them.
    const noise_case noises[] = {
        {"zero noise", table_of({0.0f})},
        {"huge noise", table_of({3e38f, 0.0f, -3e38f})},
        {"non-finite noise", table_of({inf, -inf, nan, 1.0f})},
        {"tiny noise", table_of({tiny, -tiny, 1e-30f})},
    };
    const std::pair<int32_t, int32_t> sizes[] = {{1, 1}, {11, 11}, {13, 29}, {80, 60}, {99, 100}};
    for (variant fast : fast_variants())
        for (const auto &nc : noises)
            for (auto [w, h] : sizes) {
                const size_t n = size_t(w) * size_t(h);
                image checker(n);
                for (size_t i = 0; i < n; ++i) checker[i] = ((i / size_t(w)) + i) % 2 ? 255 : 0;
                // Three frames each, as sequence needs. The flat ones have no variation of their
                // own, and the first set starts by comparing black with black.
                const std::vector<std::vector<image>> sets = {
                    {image(n, 0), image(n, 0), image(n, 255)},
                    {image(n, 255), image(n, 128), image(n, 255)},
                    {checker, image(n, 0), checker},
                    {random_image(w, h, rng), checker, image(n, 1)},
                };
                for (const auto &frames : sets) {
                    expect_same(w, h, sequence(frames, 3, 2), nc.table.data(), fast, nc.name);
                    if (HasFatalFailure()) return;
                }
            }
}

TEST(SsimFast, EmptyImagesAndRefusedCallsAgree) {
    std::mt19937 rng(3);
    const auto noise = noise_table(rng);
    const image a = random_image(20, 20, rng), b = random_image(20, 20, rng);
    for (variant fast : fast_variants()) {
        // Empty images between real calls: nothing is computed, nothing advances.
        const std::vector<call_args> calls = {{&a, &b, 2, 2, 1.0f, 0}, {&b, &a, 2, 2, 1.0f, 0}};
        expect_same(20, 20, calls, noise.data(), fast, "before empty");
        // With a side of 0 no pixel belongs to the image, and n is 0, so no plane is compared.
        // What counts is the result, the block means, which keep their 7 if nothing is written,
        // and the parity.
        for (auto [w, h] : {std::pair{0, 20}, {20, 0}, {0, 0}})
            expect_same(w, h, calls, noise.data(), fast, "empty");
    }
}

// The fast form keeps the last current image's looked-up pixels for the next
// call. Whatever happens between two calls (the tables change, the reference
// is another image or a copy of the last one, the exported ssim runs on the
// workspace's record), every call gives what the plain form gives.
// Noise tables of few steps take each pixel's variance from its step instead
// of gathering it from the table; tables of more steps than that form holds
// gather. Every pixel value occurs in the images, the last step's start
// included.
TEST(SsimFast, SteppedNoiseTablesMatchThePlainForm) {
    std::mt19937 rng(13);
    using table = std::array<float, 256>;
    // Builds a table from the index where each value begins: {0, 1.0} and {60, 0.0} give 1 for 0
    // to 59 and 0 from 60 to 255. The indices must rise, since a start that has been passed is
    // never matched and holds up those after it.
    auto steps = [](std::initializer_list<std::pair<int, float>> starts) {
        table t{};
        float v = 0.0f;
        auto at = starts.begin();
        for (int i = 0; i < 256; ++i) {
            if (at != starts.end() && at->first == i) v = (at++)->second;
            t[size_t(i)] = v;
        }
        return t;
    };
    table library{};
    {
        float t[256];
        zo::ssim_noise_variance_table(t);
        std::copy(std::begin(t), std::end(t), library.begin());
    }
    table sixteen{}, seventeen{};
    // Sixteen runs of 16 entries, from 0 to 22.5. The other table differs only at 255, which
    // becomes a seventeenth run of a single entry.
    for (int i = 0; i < 256; ++i) {
        sixteen[size_t(i)] = float(i / 16) * 1.5f;
        seventeen[size_t(i)] = i == 255 ? 99.0f : float(i / 16) * 1.5f;
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Several of these turn on how steps are told apart. A value that returns later (5 at 0 and
    // again at 20) does not name one step, -0.0 and 0.0 are equal as floats but not in their bits,
    // and NaN is not even equal to itself.
    std::vector<std::pair<std::string, table>> tables = {
        {"library", library},
        {"flat", steps({{0, 0.0f}})},
        {"two", steps({{0, 1.0f}, {60, 0.0f}})},
        {"last value alone", steps({{0, 2.0f}, {255, 40.0f}})},
        {"repeated values apart", steps({{0, 5.0f}, {10, 0.0f}, {20, 5.0f}, {200, 0.0f}})},
        {"signed zeros and NaN", steps({{0, -0.0f}, {1, 0.0f}, {100, nan}, {101, 7.0f}})},
        {"sixteen steps", sixteen},
        {"seventeen steps", seventeen}};
    // Step counts about the edges of the fast form's groups of four starts.
    for (int count : {5, 6, 9, 10, 13, 14}) {
        table t{};
        // i * count / 256 gives the step number, 0 to count - 1, in runs of nearly equal length:
        // with 5 steps they start at 0, 52, 103, 154 and 205.
        for (int i = 0; i < 256; ++i) t[size_t(i)] = float(i * count / 256) * 0.75f;
        tables.push_back({std::to_string(count) + " steps", t});
    }
    constexpr int32_t w = 37, h = 23;
    std::vector<image> frames;
    for (int i = 0; i < 3; ++i) {
        image img = random_image(w, h, rng);
        // Writes each byte value once over the random pixels. The image has 851 pixels and the
        // highest index is 255 + 194 = 449, so no write lands on another and none is lost.
        for (int v = 0; v < 256; ++v) img[size_t(v + 97 * i) % img.size()] = uint8_t(v);
        frames.push_back(img);
    }
    for (variant fast : fast_variants())
        for (const auto &[name, noise] : tables) {
            expect_same(w, h, sequence(frames, 5, 4), noise.data(), fast, name);
            if (HasFatalFailure()) return;
        }
}

TEST(SsimFast, KeptPixelsServeOnlyTheImageAndTablesTheyCameFrom) {
    std::mt19937 rng(5);
    auto noise = noise_table(rng);
    constexpr int32_t w = 23, h = 17;
    const image a = random_image(w, h, rng), b = random_image(w, h, rng),
                c = random_image(w, h, rng);
    // The same pixels at another address, for a reference that equals the last current image but
    // is not it.
    const image b_copy = b;
    // What runs before each call, on both contexts.
    enum class change { none, noise, gamma, exported_call };
    struct step {
        const image *current, *reference;
        change before;
    };
    // In order, the steps try a reused reference, changed tables, a copy at another address, a
    // reference that was not the last current image (b after c), an exported call in between and,
    // at the end, an image compared with itself.
    const step steps[] = {
        {&b, &a, change::none},          {&c, &b, change::none},      {&a, &c, change::noise},
        {&b, &a, change::gamma},         {&c, &b_copy, change::none}, {&a, &b, change::none},
        {&b, &a, change::exported_call}, {&c, &b, change::none},      {&c, &c, change::none},
    };
    const size_t n = size_t(w) * size_t(h);
    for (variant fast : fast_variants()) {
        context_ptr plain_ctx(zo::ssim_workspace_create(kMax, kMax, noise.data()));
        context_ptr fast_ctx(zo::ssim_workspace_create(kMax, kMax, noise.data()));
        ASSERT_TRUE(plain_ctx && fast_ctx);
        std::vector<float> plain_blocks(6), fast_blocks(6);
        for (size_t i = 0; i < std::size(steps); ++i) {
            const step &s = steps[i];
            const std::string at = "step " + std::to_string(i) + " " + zo::kernel::name(fast);
            for (ssim_context *ctx : {&plain_ctx->context, &fast_ctx->context}) {
                // The change hits an entry that is in use: the value of a pixel of the current
                // image for the noise, of the reference for the gamma table. Both contexts get the
                // same change, so the plain form remains a valid reference.
                if (s.before == change::noise) ctx->noise_variance[s.current->front()] += 3.5f;
                if (s.before == change::gamma) ctx->gamma_lut[s.reference->back()] ^= 0x21;
            }
            if (s.before == change::exported_call) {
                // The exported ssim runs here with no variant forced, on both contexts alike. Its
                // own result is not checked; what matters is the state it leaves for the compared
                // call that follows.
                ssim(a.data(), c.data(), &fast_ctx->context, w, h, 3, 1.0f, 2, 0,
                     fast_blocks.data());
                ssim(a.data(), c.data(), &plain_ctx->context, w, h, 3, 1.0f, 2, 0,
                     plain_blocks.data());
            }
            float plain_result, fast_result;
            {
                forced f(variant::plain);
                plain_result = zo::ssim_compare(*plain_ctx, s.current->data(), s.reference->data(),
                                                w, h, 3, 1.0f, 2, 0, plain_blocks.data());
            }
            {
                forced f(fast);
                fast_result = zo::ssim_compare(*fast_ctx, s.current->data(), s.reference->data(), w,
                                               h, 3, 1.0f, 2, 0, fast_blocks.data());
            }
            ASSERT_TRUE(same_bits(&plain_result, &fast_result, 1))
                << at << ": " << plain_result << " vs " << fast_result;
            ASSERT_TRUE(same_bits(plain_blocks.data(), fast_blocks.data(), plain_blocks.size()))
                << at;
            const ssim_context &p = plain_ctx->context, &q = fast_ctx->context;
            ASSERT_TRUE(same_bits(p.ssim_map, q.ssim_map, n)) << at;
            ASSERT_TRUE(same_bits(p.cross_covariance, q.cross_covariance, n)) << at;
            ASSERT_TRUE(same_bits(p.variance_a, q.variance_a, n)) << at;
            ASSERT_TRUE(same_bits(p.variance_b, q.variance_b, n)) << at;
        }
    }
}

}  // namespace
