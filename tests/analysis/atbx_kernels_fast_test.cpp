// The fast forms of the toolbox's counting kernels against their plain
// references, one table test over their families (atbx_frame_counts,
// atbx_region_counts, atbx_hdr_counts, atbx_percentile_walk, atbx_motion_sums,
// atbx_lse_window_sums, dsd_histograms), bit for bit, for every variant the
// processor can run: every bin, count, luminance value, percentile, mean and
// sum, and the outputs a call leaves untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "analysis/atbx_frame_counts.h"
#include "analysis/atbx_hdr_counts.h"
#include "analysis/atbx_lse_window_sums.h"
#include "analysis/atbx_module.h"
#include "analysis/atbx_motion_sums.h"
#include "analysis/atbx_percentile_walk.h"
#include "analysis/atbx_region_counts.h"
#include "analysis/dsd_histograms.h"
#include "tests/support/kernel_variants.h"
#include "tests/support/owned_histogram.h"
#include "toolkit/kernel_dispatch.h"

namespace {

using zo::kernel::variant;

using zo_test::fast_variants;
using zo_test::owned_histogram;

// What one counting call leaves behind. Each run builds its histograms with the same arguments and
// its byte arrays with the same fills, so two runs can be compared whole, including the places a
// call should not have touched.
struct counted {
    owned_histogram frame{256, 7}, weighted{256, 7};
    std::vector<uint8_t> luminance;
    std::array<std::vector<uint8_t>, 3> corrected;
};

// planes_kept false: the call keeps no corrected levels.
counted count_with(variant v, const std::vector<rgbs_cell> &cells, const atbx_colour *colour,
                   const std::vector<uint8_t> &weights, atbx_count_parts parts = atbx_count_both,
                   bool planes_kept = true) {
    counted out;
    // One element more than there are cells. The call is told only the cell count, so a form that
    // stores a whole vector past the end changes the last 0xa5, and the comparison with the plain
    // run fails.
    out.luminance.assign(cells.size() + 1, 0xa5);
    uint8_t *planes[3];
    // The planes carry the same spare element under a different fill. The pointers stay valid
    // because the vectors are not resized after this loop.
    for (int k = 0; k < 3; ++k) {
        out.corrected[k].assign(cells.size() + 1, 0x5a);
        planes[k] = out.corrected[k].data();
    }
    // The forced variant stays in effect until the reset, so the two calls bracket the kernel
    // closely and no later call in the test program inherits the choice.
    zo::kernel::force(v);
    // With planes_kept false the kernel receives no plane pointers, so the corrected arrays keep
    // their 0x5a fill in every run, and the check then rests on the histograms and the luminance.
    atbx_count_frame({cells.data(), cells.size(), &out.frame.h, out.luminance.data(), colour,
                      weights.data(), &out.weighted.h, planes_kept ? planes : nullptr, parts});
    zo::kernel::reset();
    return out;
}

// The levels and then the channels, in two calls on the same outputs.
counted count_apart(variant v, const std::vector<rgbs_cell> &cells, const atbx_colour *colour,
                    const std::vector<uint8_t> &weights) {
    // The second call continues on the histogram the first one filled. The result can match a
    // single pass only if counting the channels leaves the levels already counted standing. It
    // also gets null for every other output and for the colour and weights, so the channel part
    // has to manage without them.
    counted out = count_with(v, cells, colour, weights, atbx_count_levels);
    zo::kernel::force(v);
    atbx_count_frame({cells.data(), cells.size(), &out.frame.h, nullptr, nullptr, nullptr, nullptr,
                      nullptr, atbx_count_channels});
    zo::kernel::reset();
    return out;
}

// A failed ASSERT returns from this helper only. The caller goes on to the next variant, so one
// run can report several variants that differ. The vector comparisons take in the spare last
// element.
void expect_same(const counted &fast, const counted &plain, const std::string &what) {
    ASSERT_TRUE(fast.frame == plain.frame) << what << " frame";
    ASSERT_TRUE(fast.weighted == plain.weighted) << what << " weighted";
    ASSERT_EQ(fast.luminance, plain.luminance) << what;
    ASSERT_EQ(fast.corrected, plain.corrected) << what;
}

// Every part in every variant as the plain reference counts it, and the
// levels and channels counted apart as in one pass.
void expect_same_counts(const std::vector<rgbs_cell> &cells, const atbx_colour *colour,
                        const std::vector<uint8_t> &weights, const std::string &what) {
    // The plain result of the whole count is the yardstick for the single pass and for the two
    // separate calls. Each part counted alone needs a plain run of its own, since it leaves the
    // other part's outputs at their fills.
    const counted plain = count_with(variant::plain, cells, colour, weights);
    for (atbx_count_parts parts : {atbx_count_levels, atbx_count_channels}) {
        const counted part = count_with(variant::plain, cells, colour, weights, parts);
        for (variant v : fast_variants())
            expect_same(count_with(v, cells, colour, weights, parts), part,
                        what + " parts " + std::to_string(parts) + " " + zo::kernel::name(v));
    }
    // The plain form is held to the split as well. Without this line, a reference that counted
    // differently in two calls would show up only as a failure of the fast forms.
    expect_same(count_apart(variant::plain, cells, colour, weights), plain, what + " apart plain");
    for (variant v : fast_variants()) {
        expect_same(count_with(v, cells, colour, weights), plain, what + " " + zo::kernel::name(v));
        expect_same(count_apart(v, cells, colour, weights), plain,
                    what + " apart " + zo::kernel::name(v));
    }
}

constexpr float k_nan = std::numeric_limits<float>::quiet_NaN();
constexpr float k_inf = std::numeric_limits<float>::infinity();

// One colour correction with the name used in failure messages. The tests hand out pointers into
// gains and matrix, which is sound because the cases live in a table that lasts as long as the
// program.
struct colour_case {
    const char *name;
    std::array<float, 3> gains;  // g, r, b
    std::array<float, 9> matrix;
};

// The order matters in one place: the test without corrected levels takes entry 1 as its mixing
// matrix. The extremes aim at clamping and conversion: in float, 3e38 times 2 already overflows to
// infinity, and infinities of opposite sign add to NaN. The last case aims at ties, as level 77
// times a gain of 0.5 is 38.5, where two rounding rules would pick different bins.
const colour_case k_colours[] = {
    {"identity", {1.0f, 1.0f, 1.0f}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
    {"gains and a mixing matrix",
     {1.0f, 1.83f, 1.41f},
     {1.62f, -0.48f, -0.14f, -0.21f, 1.39f, -0.18f, 0.02f, -0.57f, 1.55f}},
    {"gains above the top", {40.0f, 300.0f, 0.004f}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
    {"huge and negative matrix",
     {1.0f, 1.0f, 1.0f},
     {3e38f, -3e38f, 1e30f, -1.0f, -2.0f, -3.0f, 0.999f, 1e-38f, -1e-38f}},
    {"NaN and infinite gains", {k_nan, k_inf, -k_inf}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
    {"NaN and infinite matrix", {1.0f, 1.0f, 1.0f}, {k_nan, 0, 0, k_inf, 1, 0, -k_inf, 0, 1}},
    {"bins landing on halves", {1.0f, 0.5f, 0.25f}, {0.5f, 0.25f, 0.25f, 0, 1, 0, 0.5f, 0, 0.5f}},
};

TEST(FrameCountsFast, MatchesPlainOnEverySizeColourAndExtreme) {
    // The engine's sequence for a given seed is set by the C++ standard, so a failing size and
    // kind come back with the same data on the next run. Adding or removing a draw shifts all data
    // after it.
    std::mt19937 rng(1511);
    // Cells: random, constant, all 0, all 255, and a ramp through every value.
    const auto make = [&](size_t n, int kind) {
        std::vector<rgbs_cell> cells(n);
        for (size_t i = 0; i < n; ++i) {
            const auto at = [&](uint32_t salt) -> uint8_t {
                switch (kind) {
                    case 0:
                        return uint8_t(rng());
                    case 1:
                        return 77;
                    case 2:
                        return 0;
                    case 3:
                        return 255;
                    default:
                        // Since 7 is odd, 256 consecutive cells take each byte value once in each
                        // field. The salt keeps the fields of a cell apart: cell 36 holds 252,
                        // 253, 254, 255 and then 0 after wrapping.
                        return uint8_t(i * 7 + salt);
                }
            };
            // Braces evaluate their elements from left to right, so the random draws land in the
            // same fields with every compiler. Plain function arguments would not promise that.
            cells[i] = {at(0), at(1), at(2), at(3), at(4)};
        }
        return cells;
    };
    std::vector<size_t> sizes;
    // Every length up to 100 covers the possible leftovers after whole vectors of the usual
    // widths, and lengths shorter than one vector.
    for (size_t n = 1; n <= 100; ++n) sizes.push_back(n);
    // The first four sit around 128 and just below 192. In a constant grid of 40000 cells every
    // cell falls on the same value, which is more than an 8-bit or a signed 16-bit running count
    // could hold.
    for (size_t n : {127u, 128u, 129u, 191u, 4800u, 40000u}) sizes.push_back(n);
    for (size_t n : sizes)
        for (int kind = 0; kind < 5; ++kind) {
            const std::vector<rgbs_cell> cells = make(n, kind);
            std::vector<uint8_t> weights(n);
            // Kind 3 pairs cells of 255 with weights of 255, the largest weighted sum a grid can
            // give: 40000 cells make 10200000. Other kinds draw 0 to 16, so cells of weight zero
            // occur too.
            for (auto &w : weights) w = kind == 3 ? 255 : uint8_t(rng() % 17);
            const std::string what = std::to_string(n) + " cells, kind " + std::to_string(kind);
            // Weights are passed even though there is no colour, so the forms must also agree on
            // what happens to the weighted histogram in that case.
            expect_same_counts(cells, nullptr, weights, what + " no colour");
            for (const colour_case &c : k_colours) {
                // The colour holds only a pointer to the matrix, so the case must outlive it.
                // Binding c by reference to the static table provides that.
                const atbx_colour colour{c.gains[0], c.gains[1], c.gains[2], c.matrix.data()};
                expect_same_counts(cells, &colour, weights, what + " " + c.name);
            }
        }
}

// Without corrected levels to keep, every form counts the same and leaves
// the planes it was not given alone; the sizes reach each side of the fast
// forms' groups of cells.
TEST(FrameCountsFast, MatchesPlainWithoutCorrectedLevels) {
    std::mt19937 rng(4801);
    const colour_case &mixing = k_colours[1];
    const atbx_colour colour{mixing.gains[0], mixing.gains[1], mixing.gains[2],
                             mixing.matrix.data()};
    // One below, at and one above 16, 32 and 64, so that a form handling cells in groups of such a
    // size meets an empty remainder, a remainder of one and one that is a single cell short.
    for (size_t n : {1u, 15u, 16u, 17u, 31u, 32u, 33u, 63u, 64u, 65u, 4800u, 4801u}) {
        std::vector<rgbs_cell> cells(n);
        std::vector<uint8_t> weights(n);
        for (size_t i = 0; i < n; ++i) {
            cells[i] = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 0};
            // Weights span the whole byte range here, unlike in the test above, where most grids
            // stay at 16 or below.
            weights[i] = uint8_t(rng());
        }
        for (atbx_count_parts parts : {atbx_count_levels, atbx_count_both}) {
            // The plain run is made without planes as well. Compared with a run that kept them,
            // the corrected arrays would differ even where the counts agree.
            const counted plain = count_with(variant::plain, cells, &colour, weights, parts, false);
            for (variant v : fast_variants())
                expect_same(count_with(v, cells, &colour, weights, parts, false), plain,
                            std::to_string(n) + " cells, parts " + std::to_string(parts) + " " +
                                zo::kernel::name(v));
        }
    }
}

// Both histograms are compared as one value, so a cell counted into the wrong one of the two fails
// the test even when their total is right.
struct segment_histograms {
    owned_histogram rest{256, 0}, grown{256, 0};
    bool operator==(const segment_histograms &) const = default;
};

segment_histograms segment_with(variant v, const std::vector<rgbs_cell> &cells,
                                const std::vector<uint8_t> &weights,
                                const std::vector<int32_t> &labels, const colour_case &c) {
    segment_histograms out;
    // The pass only borrows its arrays, and its last two pointers lead into out, so it must not be
    // used after this function returns.
    const dsd_histogram_pass pass{
        cells.data(),   weights.data(),  labels.data(), uint32_t(cells.size()),
        c.gains.data(), c.matrix.data(), &out.rest.h,   &out.grown.h};
    zo::kernel::force(v);
    // Here the plain form is a function of its own, so the choice is made by hand. The fast entry
    // point is called with the variant already forced.
    if (v == variant::plain)
        dsd_fill_histograms_plain(pass);
    else
        dsd_fill_histograms_fast(pass);
    zo::kernel::reset();
    return out;
}

// The segmentation's two histograms: every size of its downscaled grid, all
// three labels, every colour case.
// The frame analysis counts a grid without a colour step with no weights at
// all: every form must leave the absent array alone past the first chunk.
TEST(FrameCountsFast, CountsAGridOfManyChunksWithoutWeights) {
    // 65 and 129 leave a single cell after one and two groups of 64, while 4800 is exactly 75 such
    // groups.
    for (size_t n : {65u, 129u, 4800u}) {
        std::vector<rgbs_cell> cells(n);
        // The multipliers are odd, so once n reaches 256 every field has taken each byte value. No
        // random numbers are needed, and the data for a given n is the same in every run.
        for (size_t i = 0; i < n; ++i)
            cells[i] = {uint8_t(i), uint8_t(i * 3), uint8_t(i * 5), uint8_t(i * 7), uint8_t(i)};
        owned_histogram plain_frame{256, 7};
        std::vector<uint8_t> plain_luminance(n);
        zo::kernel::force(variant::plain);
        // The four nulls are the colour, the weights, the weighted histogram and the planes. The
        // parts field is not given and takes the value the argument type supplies for it.
        atbx_count_frame({cells.data(), n, &plain_frame.h, plain_luminance.data(), nullptr, nullptr,
                          nullptr, nullptr});
        for (variant v : fast_variants()) {
            owned_histogram frame{256, 7};
            std::vector<uint8_t> luminance(n);
            zo::kernel::force(v);
            atbx_count_frame(
                {cells.data(), n, &frame.h, luminance.data(), nullptr, nullptr, nullptr, nullptr});
            EXPECT_TRUE(frame == plain_frame) << n << " cells " << zo::kernel::name(v);
            EXPECT_EQ(luminance, plain_luminance) << n << " cells " << zo::kernel::name(v);
        }
        // One reset after the loop is enough, since each force replaces the one before it.
        zo::kernel::reset();
    }
}

TEST(SegmentHistogramsFast, MatchPlainOnEverySizeLabelAndColour) {
    std::mt19937 rng(2026);
    // Steps of one up to 130, then steps of 37: 130, 167, 204 and so on to 685. As 37 is odd, the
    // larger sizes keep changing their remainder against any power of two.
    for (size_t n = 1; n <= 700; n += n < 130 ? 1 : 37) {
        std::vector<rgbs_cell> cells(n);
        for (auto &c : cells)
            c = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
        std::vector<uint8_t> weights(n);
        for (auto &w : weights) w = uint8_t(rng());
        std::vector<int32_t> labels(n);
        for (auto &l : labels) l = int32_t(rng() % 3);
        for (const colour_case &c : k_colours) {
            const segment_histograms plain =
                segment_with(variant::plain, cells, weights, labels, c);
            // This ASSERT stands in the test body itself, so the first difference ends the whole
            // test, unlike a failure inside a helper function.
            for (variant v : fast_variants())
                ASSERT_TRUE(segment_with(v, cells, weights, labels, c) == plain)
                    << n << " cells, " << c.name << ", " << zo::kernel::name(v);
        }
    }
}

// The luminance motion's sums: every small size and sizes around the fast
// form's chunk, random grids and the largest differences, with and without
// a previous grid.
// Runs of bytes summed in one call, each against the plain sum of its run:
// lengths around the vector widths, one run and many, at both ends of the
// byte range.
TEST(LumaRunSumsFast, EveryRunMatchesItsPlainSum) {
    struct run_case {
        size_t run, runs;
        int kind;  // 0 random, 1 every byte 255, 2 alternating 255 and 0
    };
    // A run of length 0 has no bytes to read but still owes three sums. Odd lengths make later
    // runs start at unaligned addresses: with 17 bytes the second run starts at byte 17. The run
    // of 65537 bytes of 255 sums to 16711935, far beyond 16 bits.
    const run_case cases[] = {{0, 3, 0},   {1, 1, 0},   {15, 7, 0},   {16, 5, 1},   {17, 9, 2},
                              {31, 4, 0},  {32, 3, 1},  {33, 6, 0},   {48, 2, 2},   {80, 60, 0},
                              {80, 60, 1}, {81, 13, 2}, {160, 30, 0}, {4800, 1, 1}, {65537, 2, 1}};
    std::mt19937 rng(41);
    for (const run_case &c : cases) {
        std::vector<uint8_t> bytes(c.run * c.runs);
        // Alternation follows the position in the whole buffer, not in the run, so neighbouring
        // runs of odd length differ. At length 17 the first run holds eight bytes of 255, sum
        // 2040, and the second holds nine, sum 2295. A run read from the wrong offset is therefore
        // noticed.
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = c.kind == 0 ? uint8_t(rng()) : c.kind == 1 ? 255 : uint8_t(i % 2 ? 255 : 0);
        // The extra slot holds 7 in both vectors, so a sum written past the last run makes them
        // unequal.
        std::vector<uint64_t> plain(c.runs + 1, 7);
        // The reference comes from the plain difference kernel, called once per run with no
        // previous grid. Only its sum is used.
        for (size_t r = 0; r < c.runs; ++r)
            plain[r] = atbx_luma_difference_plain(bytes.data() + r * c.run, nullptr, c.run).sum;
        for (variant v : fast_variants()) {
            std::vector<uint64_t> fast(c.runs + 1, 7);
            zo::kernel::force(v);
            atbx_luma_run_sums_fast(bytes.data(), c.run, c.runs, fast.data());
            zo::kernel::reset();
            EXPECT_EQ(fast, plain)
                << c.run << " x " << c.runs << " kind " << c.kind << " " << zo::kernel::name(v);
        }
    }
}

TEST(LumaDifferenceFast, MatchesPlainOnEverySizeAndExtreme) {
    std::mt19937 rng(88);
    std::vector<size_t> sizes;
    // Size 0 is included: the vectors are then empty and their data pointers may be null, so the
    // forms must give their result without reading anything.
    for (size_t n = 0; n <= 100; ++n) sizes.push_back(n);
    for (size_t n : {4800u, 65535u, 65536u, 65537u, 200000u}) sizes.push_back(n);
    for (size_t n : sizes)
        for (int kind = 0; kind < 3; ++kind) {
            // Kind 1 makes every difference 255, which over 200000 bytes adds up to 51000000. Kind
            // 2 alternates differences of -255 and +255, so a form that lost the absolute value
            // would see them cancel in pairs.
            std::vector<uint8_t> current(n), previous(n);
            for (size_t i = 0; i < n; ++i) {
                current[i] = kind == 0   ? uint8_t(rng())
                             : kind == 1 ? 255
                                         : uint8_t(i % 2 ? 255 : 0);
                previous[i] = kind == 0 ? uint8_t(rng()) : kind == 1 ? 0 : uint8_t(i % 2 ? 0 : 255);
            }
            // The casts give both list elements one type. Without them the compiler could not
            // deduce the list from a pointer and a bare nullptr.
            for (const uint8_t *before : {static_cast<const uint8_t *>(previous.data()),
                                          static_cast<const uint8_t *>(nullptr)}) {
                const atbx_luma_difference plain =
                    atbx_luma_difference_plain(current.data(), before, n);
                for (variant v : fast_variants()) {
                    zo::kernel::force(v);
                    const atbx_luma_difference fast =
                        atbx_luma_difference_fast(current.data(), before, n);
                    zo::kernel::reset();
                    // EXPECT rather than ASSERT, so the other variants, kinds and sizes are still
                    // tried after a difference.
                    EXPECT_EQ(fast.sum, plain.sum)
                        << n << " kind " << kind << " " << zo::kernel::name(v);
                    EXPECT_EQ(fast.sad, plain.sad)
                        << n << " kind " << kind << " " << zo::kernel::name(v);
                }
            }
        }
}

// The contrast motion's block sums: bands of blocks of every shape within
// grids of many sizes, wider than one pass of column totals too, responses at
// both ends of their range.
TEST(BlockResponseSumsFast, MatchPlainOnEveryBlockAndExtreme) {
    std::mt19937 rng(64);
    // Both ends of the range are possible draws. The algorithm behind this distribution is left to
    // each standard library, so the mixed trials may see different numbers on another platform,
    // though the engine's own output is fixed.
    std::uniform_int_distribution<int32_t> any(std::numeric_limits<int32_t>::min(),
                                               std::numeric_limits<int32_t>::max());
    for (int trial = 0; trial < 400; ++trial) {
        // Every tenth trial may be up to 700 wide. Since 10 is not a multiple of 3, the wide grids
        // go through all three kinds of response below: trials 0, 10 and 20 use the maximum, the
        // minimum and random values.
        const uint32_t w = 1 + rng() % (trial % 10 == 0 ? 700 : 90), h = 1 + rng() % 60;
        std::vector<int32_t> responses(size_t{w} * h);
        // Two responses at the maximum already add up to 4294967294, beyond a signed 32-bit total,
        // so any intermediate sum that is too narrow shows.
        for (auto &r : responses)
            r = trial % 3 == 0   ? std::numeric_limits<int32_t>::max()
                : trial % 3 == 1 ? std::numeric_limits<int32_t>::min()
                                 : any(rng);
        const uint32_t nx = 1 + rng() % 9, ny = 1 + rng() % 7;
        // A block is at most w / nx wide, so the nx blocks of a band always fit: with w 90 and nx
        // 9 it is 0 to 10, and nine blocks of 10 fill the row. When there are more blocks than
        // columns the width is 0, and empty blocks must still get their sums.
        const uint32_t bw = w / nx == 0 ? 0 : rng() % (w / nx + 1);
        const uint32_t bh = h / ny == 0 ? 0 : rng() % (h / ny + 1);
        // The two vectors start from different values, -1 here and 7 below, so a sum that is never
        // written shows as a difference instead of matching by accident.
        std::vector<int64_t> plain(size_t{nx} * ny, -1), fast(plain.size());
        atbx_block_response_sums_plain(responses.data(), w, bw, bh, nx, ny, plain.data());
        for (variant v : fast_variants()) {
            zo::kernel::force(v);
            // Refilled for each variant. Otherwise a form that skipped a block would keep the
            // right answer left by the variant before it.
            std::fill(fast.begin(), fast.end(), int64_t{7});
            atbx_block_response_sums_fast(responses.data(), w, bw, bh, nx, ny, fast.data());
            zo::kernel::reset();
            EXPECT_EQ(fast, plain)
                << "trial " << trial << " " << w << "x" << h << " blocks " << nx << "x" << ny
                << " of " << bw << "x" << bh << ", " << zo::kernel::name(v);
        }
    }
}

// Light-source estimation's window sums: grids and zones of many sizes,
// window counts around the fast form's four lanes, samples with the finite
// extremes (the sample pass lets no other value into the grid); every sum's
// bits, at any optimisation level.
// The window sums of every variant against the plain form's, bit for bit.
void expect_window_sums_match(const std::vector<lse_rgb> &grid, uint32_t width,
                              const std::vector<uint16_t> &x0, const std::vector<uint16_t> &y0,
                              uint32_t zone_width, uint32_t zone_height, const std::string &what) {
    const uint32_t windows = uint32_t(x0.size());
    const auto run = [&](variant v) {
        // One slot more than there are windows, filled with 7.0, so writing past the last window
        // is noticed. With no windows at all this slot is the whole comparison.
        std::vector<lse_channel_sums> out(windows + 1, lse_channel_sums{7.0, 7.0, 7.0});
        const lse_window_sums_pass pass{grid.data(), width,      x0.data(),   y0.data(),
                                        windows,     zone_width, zone_height, out.data()};
        zo::kernel::force(v);
        if (v == variant::plain)
            lse_window_sums_plain(pass);
        else
            lse_window_sums_fast(pass);
        zo::kernel::reset();
        return out;
    };
    const std::vector<lse_channel_sums> plain = run(variant::plain);
    for (variant v : fast_variants()) {
        const std::vector<lse_channel_sums> fast = run(v);
        // Comparing bytes is stricter than comparing doubles: 0.0 and -0.0 count as different. It
        // also accepts two NaNs with the same bits, which == would reject.
        ASSERT_EQ(std::memcmp(fast.data(), plain.data(), fast.size() * sizeof(lse_channel_sums)), 0)
            << what << ", " << zo::kernel::name(v);
    }
}

TEST(LseWindowSumsFast, MatchPlainBitForBit) {
    std::mt19937 rng(96);
    // Both zeros, a subnormal, tiny and ordinary values and both ends of the finite range. Mixed
    // in one window they make the sum depend heavily on the order of the additions, since a large
    // value swallows the small ones added to it.
    const float extremes[] = {0.0f,
                              -0.0f,
                              1e-30f,
                              std::numeric_limits<float>::denorm_min(),
                              3e38f,
                              -std::numeric_limits<float>::max(),
                              std::numeric_limits<float>::max(),
                              0.1f};
    for (int trial = 0; trial < 300; ++trial) {
        std::uniform_int_distribution<uint32_t> size(1, 90), zone(1, 20);
        const uint32_t width = size(rng), height = size(rng) % 60 + 1;
        // Limiting the zone to the grid keeps the moduli below at 1 or more. With width 90 and a
        // zone of 20 the origin is 0 to 70, and the last window ends on column 89. With equal
        // widths the origin can only be 0.
        const uint32_t zone_width = std::min(zone(rng), width);
        const uint32_t zone_height = std::min(zone(rng), height);
        std::vector<lse_rgb> grid(size_t{width} * height);
        for (auto &c : grid) {
            // Two trials in three divide by 7, which seldom gives an exact float, so the bits of a
            // sum reflect the order in which the values were added.
            const auto value = [&] {
                return trial % 3 == 2 ? extremes[rng() % std::size(extremes)]
                                      : float(rng() % 100000) / 7.0f;
            };
            c = {value(), value(), value()};
        }
        // 0 to 12 windows. Every thirteenth trial, beginning with trial 0, has none, and the forms
        // must then write nothing.
        const uint32_t windows = uint32_t(trial % 13);
        std::vector<uint16_t> x0(windows), y0(windows);
        for (uint32_t b = 0; b < windows; ++b) {
            x0[b] = uint16_t(rng() % (width - zone_width + 1));
            y0[b] = uint16_t(rng() % (height - zone_height + 1));
        }
        expect_window_sums_match(grid, width, x0, y0, zone_width, zone_height,
                                 "trial " + std::to_string(trial));
        // The ASSERT in the helper leaves only the helper, so the test has to ask for the failure
        // itself to stop at the first trial that differs.
        if (HasFatalFailure()) return;
    }
}

// Rows of overlapping windows at half-zone steps, where the windows of a row
// share their columns: zones narrow and wide, rows of windows that span more
// columns than the fast form sums at once; each grid once with whole-row
// steps of half a zone rounded down, and once as the analysis lays its
// windows out, where a row of windows shares the lower halves of the row
// above.
TEST(LseWindowSumsFast, MatchPlainOnRowsOfWindows) {
    struct layout {
        uint32_t width, height, zone_width, zone_height;
    };
    // The shapes include a grid of one cell, a zone as high as its grid and zones of a single
    // cell. In the 255 x 7 grid with zones 90 wide, the windows start at columns 0, 45, 90 and 135
    // and there is only one row of them.
    const layout layouts[] = {{80, 60, 13, 15}, {16, 12, 2, 3},   {200, 200, 33, 50},
                              {255, 7, 90, 7},  {1, 1, 1, 1},     {130, 4, 1, 1},
                              {60, 80, 15, 20}, {48, 64, 12, 10}, {66, 45, 11, 11}};
    std::mt19937 rng(97);
    for (const layout &l : layouts) {
        std::vector<lse_rgb> grid(size_t{l.width} * l.height);
        for (auto &c : grid)
            c = {float(rng() % 100000) / 7.0f, float(rng() % 255), float(rng() % 3000) / 3.0f};
        std::vector<uint16_t> x0, y0;
        // Half of a zone of 1 is 0, so without the lower limit of 1 these loops would never
        // advance. For 80 x 60 with zones of 13 x 15 the steps are 6 and 7, giving 12 columns by 7
        // rows, 84 windows.
        for (uint32_t y = 0; y + l.zone_height <= l.height; y += std::max(1u, l.zone_height / 2))
            for (uint32_t x = 0; x + l.zone_width <= l.width; x += std::max(1u, l.zone_width / 2))
                if (x0.size() < 96) {
                    x0.push_back(uint16_t(x));
                    y0.push_back(uint16_t(y));
                }
        const std::string size = std::to_string(l.width) + "x" + std::to_string(l.height);
        expect_window_sums_match(grid, l.width, x0, y0, l.zone_width, l.zone_height, size);
        if (HasFatalFailure()) return;
        // Both arrays are given the full limit first, as the layout function writes the origins
        // straight into them. They are cut to the number of windows afterwards.
        std::vector<uint16_t> tx0(lse_window_limit), ty0(lse_window_limit);
        uint32_t rows = 0, cols = 0;
        const uint32_t zone_rows = l.height / l.zone_height, zone_cols = l.width / l.zone_width;
        // The call is evaluated before the resize, so the pointers it gets are still valid, and
        // shrinking keeps the origins it wrote. rows and cols are filled because the function
        // reports them, but the test does not need them.
        tx0.resize(lse_window_origins(uint16_t(l.width), uint16_t(l.height), uint16_t(l.zone_width),
                                      uint16_t(l.zone_height), zone_rows, zone_cols, tx0.data(),
                                      ty0.data(), &rows, &cols));
        ty0.resize(tx0.size());
        expect_window_sums_match(grid, l.width, tx0, ty0, l.zone_width, l.zone_height,
                                 size + " as the analysis lays it out");
        if (HasFatalFailure()) return;
    }
}

// The order of a window's additions, which the fast form keeps: each
// column's upper and lower halves (split where the window half a zone
// further down starts) summed apart and then added. A column of one window
// of 1 x 15 cells whose first value is 2^53 and whose lower half holds two
// ones: added one after the other, each one would be lost to the rounding;
// as halves they sum to 2 first and are kept. Windows starting on a whole
// zone split after 7 rows, the others after 8.
TEST(LseWindowSums, AddEachColumnsHalvesApart) {
    struct order_case {
        uint16_t y0;
        uint32_t ones_at;  // first of the two rows holding 1
        double green;
    };
    // From 2^53 on, neighbouring doubles are 2 apart. 2^53 + 1 lies halfway and rounds back to
    // 2^53, while 2^53 + 2 is exact, so the result tells whether the two ones met each other
    // first.
    const double big = 9007199254740992.0;  // 2^53
    // The pairs sit directly beside the split. For the window at row 0 the lower half starts at
    // row 7: ones at 7 and 8 are kept, ones at 5 and 6 are lost. If the split came one row later,
    // the one at row 7 would be lost above and the other alone would vanish when the halves are
    // added.
    const order_case cases[] = {
        {0, 7, big + 2.0},    // the ones in the lower half
        {0, 5, big},          // both in the upper half, after 2^53
        {15, 22, big + 2.0},  // a whole zone down: the same split
        {7, 15, big + 2.0},   // between zones: the upper half is 8 rows
        {7, 13, big},
    };
    for (const order_case &c : cases) {
        // A single column of 40 rows, enough for the lowest window, which ends on row 29. The
        // remaining zeros change no sum, so only the three cells set below decide the result.
        std::vector<lse_rgb> grid(1 * 40, lse_rgb{0.0f, 0.0f, 0.0f});
        // A power of two converts to float without loss, so the window really starts from 2^53.
        grid[c.y0].g = float(big);
        grid[c.ones_at].g = grid[c.ones_at + 1].g = 1.0f;
        const uint16_t x0[1] = {0}, y0[1] = {c.y0};
        lse_channel_sums out[1] = {};
        // The plain form is tested here because the fast forms are compared with it elsewhere.
        // Fixing its order of additions ties theirs down too.
        lse_window_sums_plain({grid.data(), 1, x0, y0, 1, 1, 15, out});
        EXPECT_EQ(out[0].g, c.green) << "window at row " << c.y0 << ", ones at " << c.ones_at;
    }
}

// Unlike the segmentation and window sums, the same function is called for every variant, and the
// forced choice alone decides which form runs. A null mask or null weights is passed through as it
// is.
owned_histogram region_with(variant v, const rgbs_grid &grid, const atbx_byte_grid *mask,
                            const zo_coordinate_rect &rect, const colour_case &c,
                            const atbx_byte_grid *weights) {
    owned_histogram out{256, 7};
    zo::kernel::force(v);
    calculate_histograms_roi(&grid, mask, &rect, c.gains.data(), c.matrix.data(), weights, &out.h);
    zo::kernel::reset();
    return out;
}

TEST(RegionHistogramsFast, MatchPlainOnEveryRectangleMaskAndWeight) {
    std::mt19937 rng(147);
    for (auto [w, h] : std::initializer_list<std::pair<uint16_t, uint16_t>>{
             {1, 1}, {3, 2}, {17, 13}, {63, 5}, {64, 3}, {65, 4}, {80, 60}, {129, 7}}) {
        std::vector<rgbs_cell> cells(size_t(w) * h);
        for (auto &c : cells)
            c = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
        const rgbs_grid grid{cells.data(), w, h, 0, 0};
        std::vector<uint8_t> mask_values(cells.size()), weight_values(cells.size());
        // At least a third of the mask is zero, and the rest takes arbitrary byte values, so a
        // form that treated only 1 or 255 as set would differ.
        for (auto &m : mask_values) m = rng() % 3 == 0 ? 0 : uint8_t(rng());
        for (auto &x : weight_values) x = uint8_t(rng() % 5 == 0 ? 255 : rng() % 16);
        const atbx_byte_grid mask{mask_values.data(), w}, weights{weight_values.data(), w};
        const int32_t W = w, H = h;
        // Besides the whole grid, these reach outside it on all sides, lie wholly beyond it, or
        // are inverted, as {3, 2, 1, 1} has its left edge right of its right edge. For 17 x 13 the
        // fourth is {8, 4, 17, 13} and the last {0, 6, 6, 7}. In the smallest grids more of them
        // become empty or inverted.
        const zo_coordinate_rect rects[] = {
            {0, 0, W, H},
            {-5, -3, W + 9, H + 2},
            {1, 0, W - 1, H},
            {W / 2, H / 3, W, H},
            {W, H, W + 4, H + 4},
            {3, 2, 1, 1},
            {0, H / 2, W / 3 + 1, H / 2 + 1}};  // {left, top, right, bottom}
        // Seven rectangles, with and without mask and weights, under seven colours make 196 plain
        // runs for each grid size, each compared with every fast variant.
        for (const zo_coordinate_rect &r : rects)
            for (const atbx_byte_grid *m : {static_cast<const atbx_byte_grid *>(nullptr), &mask})
                for (const atbx_byte_grid *x :
                     {static_cast<const atbx_byte_grid *>(nullptr), &weights})
                    for (const colour_case &c : k_colours) {
                        const owned_histogram plain = region_with(variant::plain, grid, m, r, c, x);
                        for (variant v : fast_variants())
                            ASSERT_TRUE(region_with(v, grid, m, r, c, x) == plain)
                                << w << "x" << h << " rect " << r.left << "," << r.top << ","
                                << r.right << "," << r.bottom << " " << c.name << " "
                                << zo::kernel::name(v);
                    }
    }
}

// The result of one HDR count. The total the kernel returns is kept beside the two histograms
// because it is compared as well.
struct hdr_counted {
    owned_histogram plain{4096, 7}, weighted{4096, 7};
    uint32_t total = 0;
};

hdr_counted hdr_with(variant v, const hdr_rgbs_grid &grid, const atbx_hdr_levels &levels,
                     const atbx_colour &colour, const std::vector<uint8_t> &weights) {
    hdr_counted out;
    // The plain form is called directly and returns early, so nothing needs to be forced or reset
    // on this path.
    if (v == variant::plain) {
        out.total =
            atbx_count_hdr_plain(grid, levels, colour, weights.data(), out.plain.h, out.weighted.h);
        return out;
    }
    zo::kernel::force(v);
    out.total =
        atbx_count_hdr_fast(grid, levels, colour, weights.data(), out.plain.h, out.weighted.h);
    zo::kernel::reset();
    return out;
}

TEST(HdrCountsFast, MatchPlainOnEveryDepthSaturationAndColour) {
    std::mt19937 rng(4096);
    for (size_t n : {1u, 7u, 63u, 64u, 65u, 300u, 4800u}) {
        for (int kind = 0; kind < 3; ++kind) {
            std::vector<hdr_rgbs_cell> cells(n);
            for (auto &c : cells) {
                const auto at = [&]() -> uint32_t {
                    // The random shift spreads the values over all magnitudes: a shift of 0 keeps
                    // 32 bits, a shift of 31 leaves 0 or 1. Without it almost every value would be
                    // huge and the low bins would hardly be reached.
                    return kind == 0   ? uint32_t(rng()) >> (rng() % 32)
                           : kind == 1 ? UINT32_MAX
                                       : 0u;
                };
                c = {at(), at(), at(), at(), at()};
            }
            const hdr_rgbs_grid grid{cells.data(), uint16_t(n), 1, 0, 0};
            std::vector<uint8_t> weights(n);
            for (auto &w : weights) w = uint8_t(rng());
            // The histograms have 4096 bins, which is 2^12, so the depths lie below, at and just
            // above 12 bits. A depth of 40 is more than the 32 bits a cell value has.
            for (uint32_t depth : {8u, 12u, 13u, 16u, 20u, 24u, 32u, 40u})
                for (uint32_t saturation : {0u, 100u, 4095u, 70000u, UINT32_MAX}) {
                    const atbx_hdr_levels levels = atbx_hdr_levels_of(depth, saturation);
                    for (const colour_case &c : k_colours) {
                        const atbx_colour colour{c.gains[0], c.gains[1], c.gains[2],
                                                 c.matrix.data()};
                        const hdr_counted plain =
                            hdr_with(variant::plain, grid, levels, colour, weights);
                        for (variant v : fast_variants()) {
                            const hdr_counted fast = hdr_with(v, grid, levels, colour, weights);
                            ASSERT_TRUE(fast.plain == plain.plain &&
                                        fast.weighted == plain.weighted &&
                                        fast.total == plain.total)
                                << n << " cells, kind " << kind << ", depth " << depth
                                << ", saturation " << saturation << ", " << c.name << " "
                                << zo::kernel::name(v);
                        }
                    }
                }
        }
    }
}

// Only floats, so the struct has no padding and can be compared byte by byte. The extra percentile
// slot lies beyond the largest number of fractions and shows a write past the end.
struct walked {
    std::array<float, percentile_fractions_max + 1> percentiles;
    float mean;
};

walked walk_with(variant v, const percentile_registry_slot &slot, uint32_t fractions,
                 const std::vector<uint32_t> &bins, uint32_t total, bool with_mean) {
    walked out;
    // Filling with -7 marks what the walk leaves alone. A call with 5 fractions must agree with
    // the plain form on the later slots too, and a call without a mean must leave the mean at -7.
    out.percentiles.fill(-7.0f);
    out.mean = -7.0f;
    zo::kernel::force(v);
    if (v == variant::plain)
        atbx_percentile_walk_plain(&slot, fractions, bins.data(), total, uint32_t(bins.size()),
                                   out.percentiles.data(), with_mean ? &out.mean : nullptr);
    else
        atbx_percentile_walk_fast(&slot, fractions, bins.data(), total, uint32_t(bins.size()),
                                  out.percentiles.data(), with_mean ? &out.mean : nullptr);
    zo::kernel::reset();
    return out;
}

TEST(PercentileWalkFast, MatchesPlainOnRandomSparseAndExtremeHistograms) {
    std::mt19937 rng(1906);
    // Fractions at and outside the ends of 0 to 1, values that are no numbers or not finite, and
    // two very close to the ends, where a rounded target count may fall on either side of a bin.
    const float odd_fractions[] = {0.0f, 1.0f, 1.5f, -0.25f, k_nan, k_inf, 1e-9f, 0.9999999f};
    std::vector<uint32_t> lengths;
    for (uint32_t n = 1; n <= 100; ++n) lengths.push_back(n);
    for (uint32_t n : {255u, 256u, 257u, 1023u, 4096u}) lengths.push_back(n);
    for (uint32_t n : lengths)
        for (int kind = 0; kind < 6; ++kind) {
            std::vector<uint32_t> bins(n);
            for (auto &b : bins) {
                switch (kind) {
                    case 0:
                        b = rng() % 50;
                        break;
                    case 1:
                        // About seven bins in eight are empty, giving long stretches of zeros that
                        // a form working on groups of bins may step over in one go.
                        b = rng() % 8 == 0 ? rng() % 1000 : 0;
                        break;  // sparse
                    case 2:
                        b = 0;
                        break;
                    case 3:
                        // Two such bins already exceed 32 bits, so a cumulative count has to be
                        // wider or wrap exactly as the plain form's does.
                        b = UINT32_MAX;
                        break;
                    case 4:
                        // Nearly full bins between empty ones bring the running count across the
                        // 32-bit limit at scattered places.
                        b = rng() % 3 == 0 ? UINT32_MAX - rng() % 9 : 0;
                        break;
                    default:
                        b = 1;
                        break;
                }
            }
            uint64_t sum = 0;
            for (uint32_t b : bins) sum += b;
            // The total is an argument of its own and need not match the bins: it is the sum
            // limited to 32 bits, zero, about a third, or the maximum. The third may wrap: four
            // full bins give 5726623060, which becomes 1431655764.
            for (uint32_t total : {uint32_t(std::min<uint64_t>(sum, UINT32_MAX)), 0u,
                                   uint32_t(sum / 3), UINT32_MAX}) {
                // Ascending fractions as the registry holds them, then
                // unordered and hostile ones as a caller may hand in.
                percentile_registry_slot ascending{}, hostile{};
                ascending.count = hostile.count = percentile_fractions_max;
                for (uint32_t k = 0; k < percentile_fractions_max; ++k) {
                    // Steps evenly from just above 0 to just below 1, leaving out both ends, which
                    // the other slot covers.
                    ascending.fractions[k] = float(k + 1) / float(percentile_fractions_max + 1);
                    // Every third fraction is an odd one, beginning with the first, so even a call
                    // with a single fraction meets them.
                    hostile.fractions[k] = k % 3 == 0
                                               ? odd_fractions[rng() % std::size(odd_fractions)]
                                               : float(rng() % 1001) / 1000.0f;
                }
                for (const percentile_registry_slot *slot : {&ascending, &hostile})
                    for (uint32_t fractions : {0u, 1u, 5u, percentile_fractions_max})
                        for (bool with_mean : {false, true}) {
                            const walked plain =
                                walk_with(variant::plain, *slot, fractions, bins, total, with_mean);
                            for (variant v : fast_variants()) {
                                const walked fast =
                                    walk_with(v, *slot, fractions, bins, total, with_mean);
                                // Byte comparison lets a NaN match a NaN with the same bits, which
                                // matters with NaN among the fractions, and it also tells 0.0 from
                                // -0.0.
                                ASSERT_EQ(std::memcmp(&plain, &fast, sizeof plain), 0)
                                    << n << " bins, kind " << kind << ", total " << total
                                    << ", fractions " << fractions << " " << zo::kernel::name(v);
                            }
                        }
            }
        }
}

}  // namespace
