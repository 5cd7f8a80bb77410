// White balance's fast forms against their plain references, bit for bit: the
// p-norm's per-cell power against its definition on random, extreme and
// rounding-midpoint inputs; the whole statistics pass (stem
// awb_candidate_collection: powers, remembered candidate weights, numbered
// level triples, hull) and the white map over it, over frames of many and of
// few repeated levels in every kernel variant, by runs, cell by cell and
// where the fast form declines; the quick grey world's sums
// (awb_grey_world_sums) by runs and by the plain form's cells; and the white
// map's adding of candidates (awb_white_map_sums) by numbers and by memo.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "awb/awb_candidate_collection.h"
#include "awb/awb_grey_world_sums.h"
#include "awb/awb_near_locus_counts.h"
#include "awb/awb_p_norm_power.h"
#include "awb/awb_state.h"
#include "awb/awb_white_map_sums.h"
#include "tests/support/awb_builder.h"
#include "tests/support/kernel_variants.h"
#include "toolkit/kernel_dispatch.h"

namespace {

uint64_t bits(double v) {
    return std::bit_cast<uint64_t>(v);
}

__extension__ typedef unsigned __int128 wide_uint;

// The power as its definition gives it: the product exactly, its square
// rounded once from the exact 128-bit square, 1 for the exponent 0 and pow
// for the others.
double defined_power(uint32_t level, uint32_t response, uint32_t p) {
    const uint64_t x = uint64_t{level} * response;
    if (p == 0) return 1.0;
    if (p == 1) return static_cast<double>(x);
    if (p == 2) return static_cast<double>(wide_uint{x} * x);
    return std::pow(static_cast<double>(x), static_cast<double>(p));
}

void expect_defined_power(uint32_t level, uint32_t response, uint32_t p) {
    ASSERT_EQ(bits(zo::awb_p_norm_power(level, response, p)),
              bits(defined_power(level, response, p)))
        << level << " x " << response << " ^ " << p;
}

const uint32_t exponents[] = {0, 1, 2, 3, 4, 7, 255};

TEST(PNormPower, IsTheDefinedPowerOnRandomProductsOfEveryMagnitude) {
    std::mt19937 rng(7);
    for (uint32_t p : exponents)
        for (int shift = 0; shift < 32; ++shift)
            for (int i = 0; i < 400; ++i) {
                const uint32_t level = rng() % 256;
                const uint32_t response = static_cast<uint32_t>(rng() >> shift);
                expect_defined_power(level, response, p);
            }
}

TEST(PNormPower, IsTheDefinedPowerAtTheExtremes) {
    const uint32_t levels[] = {0, 1, 2, 127, 128, 254, 255};
    const uint32_t responses[] = {0u,
                                  1u,
                                  2u,
                                  3u,
                                  (1u << 13) + 1,
                                  1u << 20,
                                  1u << 26,
                                  (1u << 26) + 1,
                                  94906265u,
                                  94906267u,
                                  0x7fffffffu,
                                  0x80000000u,
                                  0xfffffffeu,
                                  0xffffffffu};
    for (uint32_t p : exponents)
        for (uint32_t level : levels)
            for (uint32_t response : responses) expect_defined_power(level, response, p);
}

// Products whose square lies exactly on, or within a few units of, a
// rounding midpoint of double: an odd x between 2^26.5 and 2^27 squares to 54
// bits ending in 1, a tie, which rounds to even; multiples of powers of two
// move the tie lower.
TEST(PNormPower, RoundsTheSquareOnceOnAndNextToRoundingMidpoints) {
    std::mt19937 rng(11);
    for (int i = 0; i < 20000; ++i) {
        const uint32_t odd = (94906266u + (rng() % 39311616u)) | 1u;
        for (uint32_t level : {1u, 2u, 4u, 8u, 3u, 5u, 255u}) {
            expect_defined_power(level, odd, 2);
            expect_defined_power(level, odd + 1, 2);
        }
    }
    // Squares just below a power of two round up into the next binade.
    for (uint32_t response : {94906265u, 94906266u, 134217727u, 134217726u})
        for (uint32_t level : {1u, 2u, 32u}) expect_defined_power(level, response, 2);
}

// What the statistics pass gathers, bit for bit.
struct pass_result {
    std::vector<uint64_t> values;
    explicit pass_result(const awb_state &awb) {
        for (int c = 0; c < 3; ++c) {
            values.push_back(bits(awb.p_norm_sums[c]));
            values.push_back(std::bit_cast<uint32_t>(awb.weighted_sums[c]));
            values.push_back(awb.grey_sums[c]);
            values.push_back(awb.brightest_cell[c]);
        }
        values.push_back(awb.candidate_count);
        for (uint32_t i = 0; i < awb.candidate_count; ++i)
            for (float v : {awb.candidates[i].x, awb.candidates[i].y, awb.candidates[i].value})
                values.push_back(std::bit_cast<uint32_t>(v));
        const uint32_t bins = awb.buffers.histogram_bins;
        values.insert(values.end(), awb.buffers.level_histograms,
                      awb.buffers.level_histograms + 3 * bins);
        values.insert(values.end(), awb.usage_map, awb.usage_map + awb.cell_capacity);
        values.push_back(bits(awb.hull_area));
        if (!awb.hull) return;
        for (int32_t i = 0; i < awb.hull->count; ++i)
            for (float v :
                 {awb.hull->vertices[i].x, awb.hull->vertices[i].y, awb.hull->vertices[i].value})
                values.push_back(std::bit_cast<uint32_t>(v));
    }
};

// The white map's sums and band counts over the pass's candidates, bit for
// bit, in windows of CCT across the locus.
std::vector<uint64_t> white_map_result(awb_state &awb) {
    std::vector<uint64_t> values;
    const awb_table_blend one{0, 0, 1.0f, 0.0f};
    const float windows[][2] = {{0.0f, 20.0f}, {2.25f, 5.5f}, {5.0f, 9.0f}};
    for (const auto &window : windows) {
        float sum[2] = {}, total = 0.0f;
        int32_t counts[3] = {};
        zo::awb_white_map(awb, window[0], window[1], one, false, sum, total, counts);
        for (float v : {sum[0], sum[1], total}) values.push_back(std::bit_cast<uint32_t>(v));
        for (int32_t c : counts) values.push_back(uint32_t(c));
    }
    return values;
}

// The frame colour as it is defined: R, G ((Gr + Gb) / 2) and B summed over
// the default exposure's cells in the region of interest with at most the
// saturated count and no byte at 255, and their ratios; whether there is one,
// then the ratios' bits.
std::array<uint64_t, 3> defined_colour_sums(const awb_frame_inputs &in, const awb_state &awb) {
    const rgbs_grid *grid = awb_default_grid(in);
    const awb_tuning_block &b = awb.config.block;
    std::array<uint64_t, 3> sums{0, 0, 0};
    for (int64_t y = b.roi_margins[1]; y < int64_t{grid->height} - b.roi_margins[3]; ++y)
        for (int64_t x = b.roi_margins[0]; x < int64_t{grid->width} - b.roi_margins[2]; ++x) {
            const rgbs_cell &c = grid->cells[y * grid->width + x];
            if (c.saturation > b.saturated_count_limit || std::max({c.gr, c.r, c.b, c.gb}) == 255)
                continue;
            sums[0] += c.r;
            sums[1] += (c.gr + c.gb) / 2;
            sums[2] += c.b;
        }
    return sums;
}

std::vector<uint32_t> defined_frame_colour(const awb_frame_inputs &in, const awb_state &awb) {
    const std::array<uint64_t, 3> sums = defined_colour_sums(in, awb);
    if (sums[1] == 0) return {0u, 0u, 0u};
    return {1u, std::bit_cast<uint32_t>(static_cast<float>(double(sums[0]) / double(sums[1]))),
            std::bit_cast<uint32_t>(static_cast<float>(double(sums[2]) / double(sums[1])))};
}

std::vector<uint32_t> frame_colour(const awb_frame_inputs &in, awb_state &awb) {
    float colour[2] = {-1.0f, -1.0f};
    const bool known = zo::awb_frame_colour(in, awb, colour);
    return {known ? 1u : 0u, std::bit_cast<uint32_t>(colour[0]),
            std::bit_cast<uint32_t>(colour[1])};
}

// The candidates near the locus as the entry counts them, bit for bit.
std::vector<uint32_t> near_locus_result(const awb_state &awb) {
    zo::awb_near_locus_counts counts;
    if (awb.config.chromaticity) zo::awb_count_near_locus(awb, *awb.config.chromaticity, counts);
    std::vector<uint32_t> values;
    for (float c : counts.per_segment) values.push_back(std::bit_cast<uint32_t>(c));
    for (float c : counts.cells) values.push_back(std::bit_cast<uint32_t>(c));
    values.push_back(std::bit_cast<uint32_t>(counts.beside));
    return values;
}

enum class scene { grey, random_cells, flat };

// The statistics pass over frames with random filter responses, whose
// candidates repeat their levels often (a grey scene with one level of
// noise, a flat one) or seldom (random cells): the sums, the weights and the
// hull, and the white map over them, come out the same in every variant, for
// exponents with and without a fast power, and 0 (whose powers, all 1, the
// fast pass takes candidate by candidate, not a run at a time).
TEST(StatisticsPassVariants, GatherTheSameBitsAsThePlainPass) {
    for (scene kind : {scene::grey, scene::random_cells, scene::flat})
        for (uint32_t p : {0u, 1u, 2u, 3u}) {
            zo_test::awb_tuning tuning;
            zo_test::awb_instance awb(tuning.config());
            ASSERT_NE(awb.state, nullptr);
            awb.state->config.block.p_norm_exponent = static_cast<uint8_t>(p);
            zo_test::awb_frame frame(80, 60);
            std::mt19937 rng(p);
            if (kind == scene::grey) frame.render_grey(0.55f, 0.7f, p);
            if (kind == scene::flat) frame.paint(0, 0, 80, 60, {90, 50, 70, 90, 0});
            if (kind == scene::random_cells)
                for (rgbs_cell &c : frame.cells()) {
                    const uint8_t g = static_cast<uint8_t>(20 + rng() % 180);
                    c = {static_cast<uint8_t>(rng() % 200), g, static_cast<uint8_t>(rng() % 200), g,
                         0};
                }
            for (int32_t &r : frame.af_responses(0, 80, 60))
                r = static_cast<int32_t>(rng() >> (rng() % 32));
            zo::kernel::force(zo::kernel::variant::plain);
            // A flat scene's candidates all lie on one point: no hull.
            const result_code rc = zo::awb_collect_candidates(frame.inputs(), *awb.state);
            EXPECT_EQ(rc, kind == scene::flat ? result_bad_data : result_ok);
            const pass_result plain(*awb.state);
            const std::vector<uint64_t> plain_map = white_map_result(*awb.state);
            ASSERT_GT(awb.state->candidate_count, 3u);
            for (zo::kernel::variant v : zo_test::fast_variants()) {
                zo::kernel::force(v);
                ASSERT_EQ(zo::awb_collect_candidates(frame.inputs(), *awb.state), rc);
                EXPECT_EQ(pass_result(*awb.state).values, plain.values)
                    << zo::kernel::name(v) << " scene " << int(kind) << " p " << p;
                EXPECT_EQ(white_map_result(*awb.state), plain_map)
                    << zo::kernel::name(v) << " scene " << int(kind);
            }
            zo::kernel::reset();
        }
}

// A random frame whose candidates repeat their levels, as the office scene's
// do: levels from a small set, in the grid of one exposure.
void paint_repeating(zo_test::awb_frame &frame, uint32_t seed, uint32_t exposure = 0) {
    std::mt19937 rng(seed);
    for (rgbs_cell &c : frame.cells(exposure)) {
        const uint8_t g = static_cast<uint8_t>(40 + 8 * (rng() % 16));
        c = {g, static_cast<uint8_t>(30 + 10 * (rng() % 12)),
             static_cast<uint8_t>(30 + 10 * (rng() % 12)), g, 0};
    }
}

// The fast white map places each level triple the fast pass numbered once;
// numbers of a pass that is not the last one, or none at all, must not
// serve. After a plain pass, after the quick grey world changed the count,
// and with band weights and a brightness floor that make weights of 0, -0
// and below 0, the map gives the plain form's bits.
TEST(WhiteMapVariants, PlaceOnlyTheLastFastPassesLevels) {
    enum class before { plain_pass, quick_grey_world_after, signed_weights };
    for (before kind :
         {before::plain_pass, before::quick_grey_world_after, before::signed_weights}) {
        zo_test::awb_tuning tuning;
        zo_test::awb_instance awb(tuning.config());
        ASSERT_NE(awb.state, nullptr);
        awb_tuning_block &block = awb.state->config.block;
        if (kind == before::signed_weights) {
            block.band_weights[0] = -0.0f;
            block.band_weights[1] = -1.5f;
            block.band_weights[2] = 0.0f;
            block.brightness_floor = -0.0f;
        }
        zo_test::awb_frame frame(80, 60);
        paint_repeating(frame, 11 + static_cast<uint32_t>(kind));
        zo::kernel::force(zo::kernel::variant::plain);
        ASSERT_EQ(zo::awb_collect_candidates(frame.inputs(), *awb.state), result_ok);
        const std::vector<uint64_t> plain_map = white_map_result(*awb.state);
        for (zo::kernel::variant v : zo_test::fast_variants()) {
            zo::kernel::force(v);
            if (kind != before::plain_pass) {
                ASSERT_EQ(zo::awb_collect_candidates(frame.inputs(), *awb.state), result_ok);
                EXPECT_GT(awb.state->level_count, 0u);
            }
            if (kind == before::quick_grey_world_after) {
                // Half the frame left: fewer candidates, the same ones first.
                paint_repeating(frame, 99);
                for (size_t k = 0; k < 40 * 60; ++k) frame.cells()[k] = {0, 0, 0, 0, 0};
                ASSERT_EQ(zo::awb_grey_world_quick(frame.inputs(), *awb.state), result_ok);
                EXPECT_EQ(awb.state->level_count, 0u);
                zo::kernel::force(zo::kernel::variant::plain);
                const std::vector<uint64_t> plain_after = white_map_result(*awb.state);
                zo::kernel::force(v);
                EXPECT_EQ(white_map_result(*awb.state), plain_after) << zo::kernel::name(v);
                paint_repeating(frame, 11 + static_cast<uint32_t>(kind));
                continue;
            }
            EXPECT_EQ(white_map_result(*awb.state), plain_map)
                << zo::kernel::name(v) << " case " << int(kind);
        }
        zo::kernel::reset();
    }
}

// The pass's test of each cell at the limits of every condition (dark and
// upper levels, saturated pixels, the four chromaticity bounds, reached and
// just missed), in regions of interest whose rows are no whole number of
// the fast form's runs, and in a frame of two exposures (each cell looked up
// in both grids): candidates, histograms, usage map and sums as the plain
// pass gathers them, and the quick grey world's count, sums and estimate.
TEST(StatisticsPassVariants, TestEveryCellAsThePlainPassInAnyRegion) {
    struct region_case {
        const char *name;
        uint16_t width, height;
        uint32_t exposures;
        uint16_t margins[4];  // left, top, right, bottom
    };
    const region_case cases[] = {
        {"whole 80 x 60", 80, 60, 1, {0, 0, 0, 0}},
        {"margins leaving 72 columns", 80, 60, 1, {3, 2, 5, 1}},
        {"one column", 80, 60, 1, {40, 0, 39, 0}},
        {"no columns", 80, 60, 1, {50, 0, 40, 0}},
        {"odd 67 x 13", 67, 13, 1, {1, 1, 0, 2}},
        {"wide 200 x 50", 200, 50, 1, {0, 3, 7, 0}},
        {"two exposures", 80, 60, 2, {2, 0, 1, 0}},
    };
    for (const region_case &c : cases) {
        zo_test::awb_tuning tuning;
        zo_test::awb_instance awb(tuning.config());
        ASSERT_NE(awb.state, nullptr);
        awb_tuning_block &block = awb.state->config.block;
        std::copy_n(c.margins, 4, block.roi_margins);
        // Bounds of whole ratios, so that a level can meet each one exactly.
        uint32_t *bound = awb.state->config.chromaticity_bounds;
        bound[awb_bound_rg_min] = 512;
        bound[awb_bound_rg_max] = 2048;
        bound[awb_bound_bg_min] = 256;
        bound[awb_bound_bg_max] = 1536;
        zo_test::awb_frame frame(c.width, c.height, c.exposures);
        const uint8_t dark = zo::awb_dark_limit(frame.inputs(), *awb.state);
        const uint32_t upper = block.upper_level_limit, saturated = block.saturated_count_limit;
        std::mt19937 rng(c.width * 7 + c.height);
        const auto level_near = [&](uint32_t limit) {
            return static_cast<uint8_t>(
                std::clamp<int64_t>(int64_t{limit} + int64_t(rng() % 3) - 1, 0, 255));
        };
        for (uint32_t e = 0; e < c.exposures; ++e)
            for (rgbs_cell &cell : frame.cells(e)) {
                uint8_t g = static_cast<uint8_t>(20 + rng() % 180);
                uint8_t r = static_cast<uint8_t>(rng() % 230),
                        b = static_cast<uint8_t>(rng() % 230);
                switch (rng() % 8) {
                    case 0:
                        g = level_near(dark);
                        break;
                    case 1:
                        g = level_near(upper);
                        break;
                    case 2:
                        r = level_near(upper);
                        break;
                    case 3:
                        // R x 1024 at the R/G bounds of this green.
                        r = level_near(g * bound[rng() % 2 ? awb_bound_rg_min : awb_bound_rg_max] /
                                       1024u);
                        break;
                    case 4:
                        b = level_near(g * bound[rng() % 2 ? awb_bound_bg_min : awb_bound_bg_max] /
                                       1024u);
                        break;
                    default:
                        break;
                }
                const uint8_t sat = level_near(saturated);
                cell = {g, r, b, static_cast<uint8_t>(g ^ (rng() % 2)), sat};
                // One byte of a cell in eight clipped, which leaves it out of
                // the frame's colour.
                if (rng() % 8 == 0) (&cell.gr)[rng() % 4] = 255;
            }
        for (int32_t &k : frame.af_responses(c.exposures / 2, c.width, c.height))
            k = static_cast<int32_t>(rng() >> 12);
        const std::vector<uint32_t> colour = defined_frame_colour(frame.inputs(), *awb.state);
        // The statistics pass, then the quick grey world on its own; the
        // frame's colour after each.
        for (auto pass : {zo::awb_collect_candidates, zo::awb_grey_world_quick}) {
            zo::kernel::force(zo::kernel::variant::plain);
            std::fill_n(awb.state->usage_map, awb.state->cell_capacity, uint8_t{7});
            const result_code rc = pass(frame.inputs(), *awb.state);
            EXPECT_EQ(frame_colour(frame.inputs(), *awb.state), colour) << c.name;
            const pass_result plain(*awb.state);
            const polygon_vertex plain_grey_world = awb.state->estimates[awb_grey_world].point;
            for (zo::kernel::variant v : zo_test::fast_variants()) {
                zo::kernel::force(v);
                std::fill_n(awb.state->usage_map, awb.state->cell_capacity, uint8_t{7});
                awb.state->estimates[awb_grey_world].point = {};
                ASSERT_EQ(pass(frame.inputs(), *awb.state), rc) << c.name;
                EXPECT_EQ(frame_colour(frame.inputs(), *awb.state), colour)
                    << c.name << " " << zo::kernel::name(v);
                EXPECT_EQ(pass_result(*awb.state).values, plain.values)
                    << c.name << " " << zo::kernel::name(v);
                const polygon_vertex &q = awb.state->estimates[awb_grey_world].point;
                EXPECT_EQ(std::bit_cast<uint32_t>(q.x),
                          std::bit_cast<uint32_t>(plain_grey_world.x));
                EXPECT_EQ(std::bit_cast<uint32_t>(q.y),
                          std::bit_cast<uint32_t>(plain_grey_world.y));
            }
            zo::kernel::reset();
        }
    }
}

// Limits whose products with a green level wrap as 32-bit integers, limits
// at and past the sign bit, which a signed lane comparison would read as
// negative, and products that reach it or stay just below it: the test's
// verdicts, and all that follows from them, as the plain pass finds them.
TEST(StatisticsPassVariants, TestCellsAsThePlainPassAtLimitsOfEveryMagnitude) {
    struct limit_case {
        const char *name;
        uint32_t saturated;
        uint32_t bounds[4];  // R/G min, B/G min, R/G max, B/G max
    };
    const limit_case cases[] = {
        {"wrapping maxima", 3, {100, 100, 0xffffffffu, 0x9000000u}},
        {"wrapping minima", 200, {0x80000001u, 0xc0000001u, 0xffffffffu, 0xffffffffu}},
        {"past the sign bit", 0x80000000u, {0x80000001u, 7, 0x7fffffffu, 0xffffffffu}},
        {"every saturation", 0xffffffffu, {0, 0, 0xffffffffu, 0xffffffffu}},
        // Products of the brightest greens past 2^31 without wrapping, and
        // the largest maxima whose products all stay below it.
        {"products past the sign bit", 3, {100, 100, 0x900000u, 0x900000u}},
        {"products below the sign bit", 3, {100, 100, 8421504u, 8421504u}},
    };
    for (const limit_case &c : cases) {
        zo_test::awb_tuning tuning;
        zo_test::awb_instance awb(tuning.config());
        ASSERT_NE(awb.state, nullptr);
        awb.state->config.block.saturated_count_limit = c.saturated;
        uint32_t *bound = awb.state->config.chromaticity_bounds;
        bound[awb_bound_rg_min] = c.bounds[0];
        bound[awb_bound_bg_min] = c.bounds[1];
        bound[awb_bound_rg_max] = c.bounds[2];
        bound[awb_bound_bg_max] = c.bounds[3];
        zo_test::awb_frame frame(77, 9);
        std::mt19937 rng(17);
        for (rgbs_cell &cell : frame.cells()) {
            const uint8_t g = static_cast<uint8_t>(rng() % 256);
            cell = {g, static_cast<uint8_t>(rng() % 256), static_cast<uint8_t>(rng() % 256),
                    static_cast<uint8_t>(g ^ (rng() % 2)), static_cast<uint8_t>(rng() % 256)};
        }
        const std::vector<uint32_t> colour = defined_frame_colour(frame.inputs(), *awb.state);
        zo::kernel::force(zo::kernel::variant::plain);
        const result_code rc = zo::awb_collect_candidates(frame.inputs(), *awb.state);
        const pass_result plain(*awb.state);
        EXPECT_GT(awb.state->candidate_count, 0u) << c.name;
        for (zo::kernel::variant v : zo_test::fast_variants()) {
            zo::kernel::force(v);
            ASSERT_EQ(zo::awb_collect_candidates(frame.inputs(), *awb.state), rc) << c.name;
            EXPECT_EQ(frame_colour(frame.inputs(), *awb.state), colour)
                << c.name << " " << zo::kernel::name(v);
            EXPECT_EQ(pass_result(*awb.state).values, plain.values)
                << c.name << " " << zo::kernel::name(v);
            // The quick grey world's runs take the same cells' sums.
            zo::awb_grey_world_quick(frame.inputs(), *awb.state);
            EXPECT_EQ(frame_colour(frame.inputs(), *awb.state), colour)
                << c.name << " quick grey world " << zo::kernel::name(v);
        }
        zo::kernel::reset();
    }
}

// The fast pass's sums of the frame's colour, the statistics pass's or the
// quick grey world's, serve the frame colour of the run's own inputs, once:
// asked again, of other inputs, after the run ended or after the quick grey
// world, the frame colour is that of the cells as they are then.
TEST(StatisticsPassVariants, KeepTheFrameColourOnlyForItsOwnInputsOnce) {
    enum class then { asked_again, other_inputs, run_ended, quick_grey_world };
    for (bool quick_first : {false, true})
        for (then kind :
             {then::asked_again, then::other_inputs, then::run_ended, then::quick_grey_world})
            for (zo::kernel::variant v : zo_test::fast_variants()) {
                zo_test::awb_tuning tuning;
                zo_test::awb_instance awb(tuning.config());
                ASSERT_NE(awb.state, nullptr);
                zo_test::awb_frame frame(80, 60);
                paint_repeating(frame, 21);
                const awb_frame_inputs &in = frame.inputs();
                zo::kernel::force(v);
                if (quick_first)
                    ASSERT_EQ(zo::awb_grey_world_quick(in, *awb.state), result_ok);
                else
                    ASSERT_EQ(zo::awb_collect_candidates(in, *awb.state), result_ok);
                // The sums were taken on the way.
                EXPECT_EQ(awb.state->frame_colour_sums.known, 1) << quick_first;
                if (kind == then::asked_again) {
                    EXPECT_EQ(frame_colour(in, *awb.state), defined_frame_colour(in, *awb.state));
                }
                // Another scene in the same cells.
                paint_repeating(frame, 22);
                if (kind == then::run_ended) ++awb.state->frame_counter;
                if (kind == then::quick_grey_world) zo::awb_grey_world_quick(in, *awb.state);
                const awb_frame_inputs other = in;
                const awb_frame_inputs &asked = kind == then::other_inputs ? other : in;
                EXPECT_EQ(frame_colour(asked, *awb.state), defined_frame_colour(asked, *awb.state))
                    << int(kind) << " " << zo::kernel::name(v) << " " << quick_first;
                zo::kernel::reset();
            }
}

// The fast pass keeps each level triple's weight and near-locus segment
// from pass to pass: on a later frame of other levels, after the weights'
// inputs were edited in place, and after a re-tuning with another
// characterization, every variant gathers the plain pass's bits and counts
// the plain form's candidates near the locus.
TEST(StatisticsPassVariants, KeepWeightsOnlyWhileTheirInputsStay) {
    enum class change { next_frame, reference_gains, band_widths_off, retuned };
    for (change kind :
         {change::next_frame, change::reference_gains, change::band_widths_off, change::retuned}) {
        zo_test::awb_tuning tuning;
        zo_test::awb_tuning_layout other_layout;
        other_layout.with_cmc = false;
        zo_test::awb_tuning other(other_layout);
        zo_test::awb_instance awb(tuning.config());
        ASSERT_NE(awb.state, nullptr);
        zo_test::awb_frame frame(80, 60);
        for (zo::kernel::variant v : zo_test::fast_variants()) {
            paint_repeating(frame, 5);
            zo::kernel::force(v);
            ASSERT_EQ(zo::awb_collect_candidates(frame.inputs(), *awb.state), result_ok);
            if (kind == change::next_frame) paint_repeating(frame, 6);
            if (kind == change::reference_gains) awb.state->config.reference_gains[1] *= 1.25f;
            if (kind == change::band_widths_off) awb.state->config.band_widths_valid = false;
            if (kind == change::retuned) {
                ASSERT_EQ(awb_update_tuning(awb.state, other.config(), nullptr), result_ok);
            }
            zo::kernel::force(zo::kernel::variant::plain);
            ASSERT_EQ(zo::awb_collect_candidates(frame.inputs(), *awb.state), result_ok);
            const pass_result plain(*awb.state);
            const std::vector<uint64_t> plain_map = white_map_result(*awb.state);
            const std::vector<uint32_t> plain_near = near_locus_result(*awb.state);
            zo::kernel::force(v);
            ASSERT_EQ(zo::awb_collect_candidates(frame.inputs(), *awb.state), result_ok);
            EXPECT_EQ(pass_result(*awb.state).values, plain.values)
                << zo::kernel::name(v) << " change " << int(kind);
            EXPECT_EQ(near_locus_result(*awb.state), plain_near)
                << zo::kernel::name(v) << " change " << int(kind);
            EXPECT_EQ(white_map_result(*awb.state), plain_map)
                << zo::kernel::name(v) << " change " << int(kind);
            // Back to the first tuning for the next variant.
            if (kind == change::reference_gains) awb.state->config.reference_gains[1] /= 1.25f;
            if (kind == change::band_widths_off) awb.state->config.band_widths_valid = true;
            if (kind == change::retuned) {
                ASSERT_EQ(awb_update_tuning(awb.state, tuning.config(), nullptr), result_ok);
            }
        }
        zo::kernel::reset();
    }
}

// Two level triples that share a slot of the kept weights, in runs of one
// to four neighbouring cells of each: every change of triple takes the slot
// from the other one, which must hand over the counts of the candidates
// before it, so the histograms, weights and numbers come out as the plain
// pass's.
TEST(StatisticsPassVariants, CountNeighboursOfTheSameLevelsInTheirSharedSlot) {
    zo_test::awb_tuning tuning;
    zo_test::awb_instance awb(tuning.config());
    ASSERT_NE(awb.state, nullptr);
    zo_test::awb_frame frame(80, 60);
    const auto painted_count = [&](rgbs_cell cell) {
        frame.paint(0, 0, 80, 60, cell);
        zo::kernel::force(zo::kernel::variant::plain);
        zo::awb_collect_candidates(frame.inputs(), *awb.state);
        return awb.state->candidate_count;
    };
    const auto cell_of = [](uint32_t levels) {
        const uint8_t g = static_cast<uint8_t>(levels >> 8);
        return rgbs_cell{g, static_cast<uint8_t>(levels), static_cast<uint8_t>(levels >> 16), g, 0};
    };
    // Two grey-ish triples of one slot that both pass the test everywhere.
    uint32_t a = 0, b = 0;
    const uint32_t all = painted_count(cell_of(100 | 100u << 8 | 100u << 16));
    ASSERT_GT(all, 0u);
    for (uint32_t g = 90; g < 110 && b == 0; ++g)
        for (uint32_t r = g - 10; r < g + 10 && b == 0; ++r)
            for (uint32_t bl = g - 10; bl < g + 10 && b == 0; ++bl) {
                const uint32_t levels = r | g << 8 | bl << 16;
                if (levels == (100 | 100u << 8 | 100u << 16)) continue;
                if (zo::awb_level_weights::slot_index(levels) ==
                        zo::awb_level_weights::slot_index(100 | 100u << 8 | 100u << 16) &&
                    painted_count(cell_of(levels)) == all) {
                    a = 100 | 100u << 8 | 100u << 16;
                    b = levels;
                }
            }
    ASSERT_NE(b, 0u) << "no second triple of the slot";
    std::mt19937 rng(3);
    bool second = false;
    for (size_t i = 0; i < frame.cells().size();) {
        for (uint32_t n = 1 + rng() % 4; n > 0 && i < frame.cells().size(); --n, ++i)
            frame.cells()[i] = cell_of(second ? b : a);
        second = !second;
    }
    zo::kernel::force(zo::kernel::variant::plain);
    ASSERT_EQ(zo::awb_collect_candidates(frame.inputs(), *awb.state), result_bad_data);
    const pass_result plain(*awb.state);
    const std::vector<uint64_t> plain_map = white_map_result(*awb.state);
    ASSERT_EQ(awb.state->candidate_count, all);
    for (zo::kernel::variant v : zo_test::fast_variants()) {
        zo::kernel::force(v);
        for (int pass = 0; pass < 2; ++pass) {
            ASSERT_EQ(zo::awb_collect_candidates(frame.inputs(), *awb.state), result_bad_data);
            EXPECT_EQ(pass_result(*awb.state).values, plain.values)
                << zo::kernel::name(v) << " pass " << pass;
            EXPECT_EQ(white_map_result(*awb.state), plain_map)
                << zo::kernel::name(v) << " pass " << pass;
        }
    }
    zo::kernel::reset();
}

// The brightest cell is the first of the largest R + G + B in scan order,
// however the fast pass's runs of cells cut the rows: two cells of the same
// sum and other levels, within one run, in neighbouring runs of a row, across
// the edge of two runs and in different rows, and a later, brighter cell.
TEST(StatisticsPassVariants, FindTheFirstOfTheBrightestCells) {
    struct brightest_case {
        const char *name;
        uint32_t first[2], second[2];  // column, row
        rgbs_cell second_cell;
        uint32_t expected[3];  // R, G, B of the brightest cell
    };
    const rgbs_cell brightest{150, 130, 120, 150, 0};  // sum 400
    const rgbs_cell same_sum{140, 140, 120, 140, 0};
    const rgbs_cell brighter{150, 131, 120, 150, 0};
    const brightest_case cases[] = {
        {"one run", {3, 10}, {40, 10}, same_sum, {130, 150, 120}},
        {"two runs of a row", {10, 10}, {70, 10}, same_sum, {130, 150, 120}},
        {"across the runs' edge", {63, 10}, {64, 10}, same_sum, {130, 150, 120}},
        {"two rows", {75, 10}, {2, 11}, same_sum, {130, 150, 120}},
        {"a later, brighter cell", {3, 10}, {5, 10}, brighter, {131, 150, 120}},
    };
    for (const brightest_case &c : cases) {
        zo_test::awb_tuning tuning;
        zo_test::awb_instance awb(tuning.config());
        ASSERT_NE(awb.state, nullptr);
        zo_test::awb_frame frame(80, 60);
        // Every other cell's sum stays below 320.
        std::mt19937 rng(3);
        for (rgbs_cell &cell : frame.cells()) {
            const uint8_t g = static_cast<uint8_t>(40 + 8 * (rng() % 10));
            cell = {g, static_cast<uint8_t>(30 + 10 * (rng() % 8)),
                    static_cast<uint8_t>(30 + 10 * (rng() % 8)), g, 0};
        }
        frame.cells()[c.first[1] * 80 + c.first[0]] = brightest;
        frame.cells()[c.second[1] * 80 + c.second[0]] = c.second_cell;
        std::vector<zo::kernel::variant> variants = zo_test::fast_variants();
        variants.insert(variants.begin(), zo::kernel::variant::plain);
        for (zo::kernel::variant v : variants) {
            zo::kernel::force(v);
            ASSERT_EQ(zo::awb_collect_candidates(frame.inputs(), *awb.state), result_ok);
            EXPECT_EQ(
                std::vector<uint32_t>(awb.state->brightest_cell, awb.state->brightest_cell + 3),
                std::vector<uint32_t>(c.expected, c.expected + 3))
                << c.name << " " << zo::kernel::name(v);
        }
        zo::kernel::reset();
    }
}

// The statistics pass's collection (awb_candidate_collection) by runs from
// one grid with a usage map, cell by cell with the kept weights where there
// is no usage map or a second exposure's grid, and by the plain form itself
// where the state has no room for the numbers: the plain pass's bits, the
// white map's over them, and numbered triples only where the fast form
// numbered them.
TEST(CandidateCollectionFast, GatherThePlainBitsByRunsByCellsOrDeclining) {
    enum class room { all, no_usage_map, no_numbers, no_first_numbers };
    struct collection_case {
        const char *name;
        uint32_t exposures;
        room state;
    };
    const collection_case cases[] = {
        {"runs of one grid", 1, room::all},
        {"cells without a usage map", 1, room::no_usage_map},
        {"cells of two exposures", 2, room::all},
        {"no room for the numbers", 1, room::no_numbers},
        {"no room for the numbers' first candidates", 2, room::no_first_numbers},
    };
    for (const collection_case &c : cases) {
        zo_test::awb_tuning tuning;
        zo_test::awb_instance awb(tuning.config());
        ASSERT_NE(awb.state, nullptr);
        awb_state &state = *awb.state;
        zo_test::awb_frame frame(80, 60, c.exposures);
        for (uint32_t e = 0; e < c.exposures; ++e) paint_repeating(frame, 31 + e, e);
        std::mt19937 rng(31);
        for (int32_t &r : frame.af_responses(0, 80, 60)) r = static_cast<int32_t>(rng() >> 8);
        uint8_t *const usage = state.usage_map;
        uint32_t *const numbers = state.level_numbers, *const first = state.level_first;
        const auto collect = [&](zo::kernel::variant v) {
            zo::kernel::force(v);
            std::fill_n(usage, state.cell_capacity, uint8_t{7});
            if (c.state == room::no_usage_map) state.usage_map = nullptr;
            if (c.state == room::no_numbers) state.level_numbers = nullptr;
            if (c.state == room::no_first_numbers) state.level_first = nullptr;
            EXPECT_EQ(zo::awb_collect_candidates(frame.inputs(), state), result_ok) << c.name;
            std::vector<uint64_t> white_map = white_map_result(state);
            state.usage_map = usage;
            state.level_numbers = numbers;
            state.level_first = first;
            std::vector<uint64_t> out = pass_result(state).values;
            out.insert(out.end(), white_map.begin(), white_map.end());
            return out;
        };
        const std::vector<uint64_t> plain = collect(zo::kernel::variant::plain);
        EXPECT_EQ(state.level_count, 0u) << c.name;
        for (zo::kernel::variant v : zo_test::fast_variants()) {
            EXPECT_EQ(collect(v), plain) << c.name << " " << zo::kernel::name(v);
            const bool numbered = c.state == room::all || c.state == room::no_usage_map;
            EXPECT_EQ(state.level_count > 0u, numbered) << c.name << " " << zo::kernel::name(v);
            EXPECT_EQ(state.numbered_count, numbered ? state.candidate_count : 0u) << c.name;
        }
        zo::kernel::reset();
    }
}

// The quick grey world's sums (awb_grey_world_sums): the fast form's runs
// where one grid and a usage map let it, and its fall-back to the plain form
// where they do not, give the plain form's count, sums and usage map.
TEST(GreyWorldSumsFast, GiveThePlainSumsWithOrWithoutRuns) {
    struct sums_case {
        const char *name;
        uint32_t exposures;
        bool usage_map;
        uint16_t margins[4];  // left, top, right, bottom
    };
    const sums_case cases[] = {
        {"one grid by runs", 1, true, {3, 2, 5, 1}},
        {"no usage map", 1, false, {0, 0, 0, 0}},
        {"two exposures", 2, true, {2, 0, 1, 0}},
        {"no rows", 1, true, {0, 30, 0, 30}},
    };
    for (const sums_case &c : cases) {
        zo_test::awb_tuning tuning;
        zo_test::awb_instance awb(tuning.config());
        ASSERT_NE(awb.state, nullptr);
        awb_state &state = *awb.state;
        std::copy_n(c.margins, 4, state.config.block.roi_margins);
        zo_test::awb_frame frame(80, 60, c.exposures);
        std::mt19937 rng(11 + c.exposures);
        for (uint32_t e = 0; e < c.exposures; ++e)
            for (rgbs_cell &cell : frame.cells(e)) {
                const uint8_t g = static_cast<uint8_t>(rng() % 256);
                cell = {g, static_cast<uint8_t>(rng() % 256), static_cast<uint8_t>(rng() % 256),
                        static_cast<uint8_t>(g ^ (rng() % 2)), static_cast<uint8_t>(rng() % 4)};
            }
        const awb_frame_inputs &in = frame.inputs();
        const zo::candidate_grids grids(in);
        const zo::awb_grey_world_pass pass{awb_default_grid(in), &grids,
                                           zo::awb_dark_limit(in, state),
                                           state.config.block.upper_level_limit};
        uint8_t *const usage = state.usage_map;
        if (!c.usage_map) state.usage_map = nullptr;
        zo::awb_taken_colour colour;
        const auto run = [&](auto form) {
            state.candidate_count = 0;
            std::fill_n(state.grey_sums, 3, 0u);
            if (usage) std::fill_n(usage, state.cell_capacity, uint8_t{7});
            colour = {{7, 7, 7}, false};
            zo::awb_grey_world_pass with_colour = pass;
            with_colour.colour = &colour;
            const bool scanned = form(with_colour, state);
            std::vector<uint32_t> out{scanned, state.candidate_count, state.grey_sums[0],
                                      state.grey_sums[1], state.grey_sums[2]};
            if (usage) out.insert(out.end(), usage, usage + state.cell_capacity);
            return out;
        };
        const std::vector<uint32_t> plain = run(zo::awb_grey_world_sums_plain);
        EXPECT_FALSE(colour.summed) << c.name;
        // Candidates to sum wherever the region has rows.
        const bool rows = c.margins[1] + c.margins[3] < 60;
        EXPECT_EQ(plain[0] != 0, rows) << c.name;
        EXPECT_EQ(plain[1] > 0, rows) << c.name;
        // The runs take the frame colour's sums on the way, of the one grid.
        const bool by_runs = c.exposures == 1 && c.usage_map;
        for (zo::kernel::variant v : zo_test::fast_variants()) {
            zo::kernel::force(v);
            EXPECT_EQ(run(zo::awb_grey_world_sums.fast()), plain)
                << c.name << " " << zo::kernel::name(v);
            EXPECT_EQ(colour.summed, by_runs) << c.name << " " << zo::kernel::name(v);
            if (colour.summed) {
                EXPECT_EQ(std::to_array(colour.sums), defined_colour_sums(in, state))
                    << c.name << " " << zo::kernel::name(v);
            }
        }
        zo::kernel::reset();
        state.usage_map = usage;
    }
}

// The white map's adding of candidates (awb_white_map_add_candidates), the
// fast form by the statistics pass's numbers and, with the numbers gone, by
// its memo of bands, against the plain form's candidate-by-candidate sums, with
// a placing of a box, bands by position and weights by brightness.
TEST(WhiteMapAddCandidatesFast, SumThePlainBitsByNumbersOrByMemo) {
    zo_test::awb_tuning tuning;
    zo_test::awb_instance awb(tuning.config());
    ASSERT_NE(awb.state, nullptr);
    awb_state &state = *awb.state;
    zo_test::awb_frame frame(80, 60);
    paint_repeating(frame, 21);
    const auto in_box = [](const polygon_vertex &p) { return p.x > 0.4f && p.y < 2.5f; };
    const auto band_of = [](const polygon_vertex &p) {
        const float d = p.x - p.y;
        return d < -0.5f ? -1 : d < 0.0f ? 0 : d < 0.5f ? 1 : 2;
    };
    const auto weight_of = [](const polygon_vertex &p, int32_t band) {
        return (1.0f + static_cast<float>(band)) / (1.0f + p.value);
    };
    const zo::awb_white_map_placing placing =
        zo::awb_white_map_placing_of(in_box, band_of, weight_of);
    const auto sums_of = [&](auto form) {
        zo::awb_white_map_sums sums;
        form(placing, state, sums);
        std::vector<uint32_t> out;
        for (const float *chain : {sums.x, sums.y, sums.weight})
            for (uint32_t c = 0; c < zo::awb_chain_count; ++c)
                out.push_back(std::bit_cast<uint32_t>(chain[c]));
        out.insert(out.end(), sums.counts, sums.counts + 3);
        return out;
    };
    for (zo::kernel::variant v : zo_test::fast_variants()) {
        zo::kernel::force(v);
        ASSERT_EQ(zo::awb_collect_candidates(frame.inputs(), state), result_ok);
        ASSERT_GT(state.level_count, 0u);
        const std::vector<uint32_t> plain = sums_of(zo::awb_white_map_add_candidates_plain);
        // Some candidates fall in the map, some outside.
        const uint32_t in_map = plain.end()[-1] + plain.end()[-2] + plain.end()[-3];
        EXPECT_GT(in_map, 0u);
        EXPECT_LT(in_map, state.candidate_count);
        EXPECT_EQ(sums_of(zo::awb_white_map_add_candidates.fast()), plain)
            << "numbered " << zo::kernel::name(v);
        uint32_t *const numbers = state.level_numbers;
        state.level_numbers = nullptr;
        EXPECT_EQ(sums_of(zo::awb_white_map_add_candidates.fast()), plain)
            << "by memo " << zo::kernel::name(v);
        state.level_numbers = numbers;
    }
    zo::kernel::reset();
}

}  // namespace
