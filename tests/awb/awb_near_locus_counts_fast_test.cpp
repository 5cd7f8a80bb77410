// The candidates near the locus (awb_near_locus_counts), the fast form by the
// statistics pass's numbers of level triples against the plain form's
// candidate-by-candidate counts, bit for bit, in every kernel variant: over
// random frames of many and of few repeated levels, from counts of nothing
// and of odd values, and where the numbers are not of the candidates the
// count reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "awb/awb_near_locus_counts.h"
#include "awb/awb_state.h"
#include "tests/support/awb_builder.h"
#include "tests/support/kernel_variants.h"
#include "toolkit/kernel_dispatch.h"

namespace {

// Greys on the synthetic sensor's locus at random CCTs, off it by a few
// levels of noise (a third of them dim, about the white map's lower level,
// and off it by a level), among random colours. With `palette` > 0 every
// cell is one of that many such cells, so the levels repeat as a real
// scene's do.
void paint_scene(zo_test::awb_frame &frame, uint32_t seed, uint32_t palette) {
    std::mt19937 rng(seed);
    const auto random_cell = [&] {
        const uint8_t g = static_cast<uint8_t>(30 + rng() % 190);
        if (rng() % 3 == 0)
            return rgbs_cell{static_cast<uint8_t>(rng() % 230), g,
                             static_cast<uint8_t>(rng() % 230), g, 0};
        const std::array<float, 2> grey =
            zo_test::awb_grey_at(2500.0f + static_cast<float>(rng() % 5000));
        const bool dim = rng() % 3 == 0;
        rgbs_cell c =
            zo_test::grey_cell(grey[0], grey[1], dim ? static_cast<uint8_t>(8 + rng() % 12) : g);
        const uint32_t noise = dim ? 1 : 4;
        const auto noisy = [&](uint8_t level) {
            const int step = static_cast<int>(rng() % (2 * noise + 1)) - static_cast<int>(noise);
            return static_cast<uint8_t>(std::clamp<int>(level + step, 0, 255));
        };
        c.r = noisy(c.r);
        c.b = noisy(c.b);
        return c;
    };
    std::vector<rgbs_cell> cells(palette);
    for (rgbs_cell &c : cells) c = random_cell();
    for (rgbs_cell &c : frame.cells()) c = palette ? cells[rng() % palette] : random_cell();
}

std::vector<uint32_t> bits_of(const zo::awb_near_locus_counts &counts) {
    std::vector<uint32_t> out;
    for (float c : counts.per_segment) out.push_back(std::bit_cast<uint32_t>(c));
    for (float c : counts.cells) out.push_back(std::bit_cast<uint32_t>(c));
    for (float c : counts.quarter_cells) out.push_back(std::bit_cast<uint32_t>(c));
    out.push_back(std::bit_cast<uint32_t>(counts.beside));
    return out;
}

template <class Form>
std::vector<uint32_t> counts_of(const Form &form, const awb_state &awb,
                                const zo::awb_near_locus_counts &start) {
    zo::awb_near_locus_counts counts = start;
    form(awb, *awb.config.chromaticity, counts);
    return bits_of(counts);
}

// Counts the forms add to: none, and cells that ones do not add to as whole
// numbers do (-0, a fraction, beyond a float's whole numbers, below zero).
std::vector<zo::awb_near_locus_counts> starting_counts() {
    zo::awb_near_locus_counts odd;
    const float cells[] = {-0.0f, 0.5f, 16777215.0f, -3.0f, 2.0f, 16777216.0f, 1e-3f};
    for (size_t k = 0; k < odd.cells.size(); ++k) {
        odd.cells[k] = cells[k % std::size(cells)];
        odd.per_segment[k] = 0.25f * static_cast<float>(k % 5);
    }
    for (size_t k = 0; k < odd.quarter_cells.size(); ++k)
        odd.quarter_cells[k] = cells[(k + 3) % std::size(cells)];
    odd.beside = 0.75f;
    return {zo::awb_near_locus_counts{}, odd};
}

// After a fast statistics pass the fast form counts by numbers; after a plain
// pass (no numbers) and after the quick grey world changed the candidates
// (numbers of other candidates) it must take the plain form. With a
// brightness floor of -0 and a falling slope, weights of -0 and below 0 are
// added too. The counts are the plain form's bits, by the fast form and by
// the entry, in frames of many and of few repeated levels.
TEST(NearLocusCountsFast, CountThePlainBitsByNumbersOrWithoutThem) {
    enum class before { fast_pass, plain_pass, quick_grey_world_after, signed_weights };
    struct scene_case {
        const char *name;
        uint32_t palette;
    };
    const scene_case scenes[] = {{"few repeated levels", 0}, {"many repeated levels", 24}};
    for (const scene_case &scene : scenes)
        for (before kind : {before::fast_pass, before::plain_pass, before::quick_grey_world_after,
                            before::signed_weights}) {
            zo_test::awb_tuning tuning;
            zo_test::awb_instance awb(tuning.config());
            ASSERT_NE(awb.state, nullptr);
            awb_state &state = *awb.state;
            ASSERT_TRUE(state.config.band_widths_valid);
            if (kind == before::signed_weights) {
                state.config.block.brightness_floor = -0.0f;
                state.config.brightness_slope = -1.5f;
            }
            const uint32_t seed = 3 + static_cast<uint32_t>(kind) + scene.palette;
            for (zo::kernel::variant v : zo_test::fast_variants()) {
                zo_test::awb_frame frame(80, 60);
                paint_scene(frame, seed, scene.palette);
                zo::kernel::force(kind == before::plain_pass ? zo::kernel::variant::plain : v);
                ASSERT_EQ(zo::awb_collect_candidates(frame.inputs(), state), result_ok);
                if (kind == before::quick_grey_world_after) {
                    // Half the frame left: fewer candidates, the same ones first.
                    for (size_t k = 0; k < 40 * 60; ++k) frame.cells()[k] = {0, 0, 0, 0, 0};
                    ASSERT_EQ(zo::awb_grey_world_quick(frame.inputs(), state), result_ok);
                }
                const bool numbered =
                    state.level_count > 0 && state.numbered_count == state.candidate_count;
                EXPECT_EQ(numbered, kind == before::fast_pass || kind == before::signed_weights)
                    << scene.name << " case " << int(kind);
                if (numbered && scene.palette) {
                    EXPECT_LE(state.level_count, scene.palette) << scene.name;
                }
                // Some candidates near the locus, bright and dim, some within
                // reach of it, some beyond.
                uint32_t near = 0, dim = 0, within_reach = 0;
                const int32_t n = zo::awb_locus::count(*state.config.chromaticity);
                for (uint32_t i = 0; i < state.candidate_count; ++i) {
                    const polygon_vertex &c = state.candidates[i];
                    const int32_t k =
                        zo::awb_near_locus_place(state.config, *state.config.chromaticity, n, c);
                    near += k >= 0;
                    dim += k >= 0 &&
                           !zo::awb_counts_cell(state.config, zo::awb_candidate_brightness(c));
                    within_reach += k == zo::awb_within_reach;
                }
                EXPECT_GT(near, dim) << scene.name;
                EXPECT_GT(dim, 0u) << scene.name;
                EXPECT_GT(within_reach, 0u) << scene.name;
                EXPECT_LT(near + within_reach, state.candidate_count) << scene.name;
                // A segment's cells are those of its quarters, and where few
                // levels repeat the greys at random CCTs fall on quarters of
                // every kind.
                zo::awb_near_locus_counts counted;
                zo::awb_count_near_locus_plain(state, *state.config.chromaticity, counted);
                std::array<float, zo::awb_locus_quarters> by_quarter{};
                for (int32_t k = 0; k + 1 < n; ++k) {
                    float sum = 0.0f;
                    for (int32_t q = 0; q < zo::awb_locus_quarters; ++q) {
                        const float c =
                            counted.quarter_cells[size_t(k * zo::awb_locus_quarters + q)];
                        sum += c;
                        by_quarter[size_t(q)] += c;
                    }
                    EXPECT_EQ(sum, counted.cells[size_t(k)]) << scene.name << " segment " << k;
                }
                for (float c : by_quarter) {
                    if (!scene.palette) {
                        EXPECT_GT(c, 0.0f) << scene.name;
                    }
                }
                for (const zo::awb_near_locus_counts &start : starting_counts()) {
                    const std::vector<uint32_t> plain =
                        counts_of(zo::awb_count_near_locus_plain, state, start);
                    zo::kernel::force(v);
                    EXPECT_EQ(counts_of(zo::awb_count_near_locus.fast(), state, start), plain)
                        << scene.name << " case " << int(kind) << " " << zo::kernel::name(v);
                    EXPECT_EQ(counts_of(zo::awb_count_near_locus, state, start), plain)
                        << scene.name << " case " << int(kind) << " entry " << zo::kernel::name(v);
                }
            }
            zo::kernel::reset();
        }
}

}  // namespace
