// The lens-shading tables a frame brings, and the correction with them of the
// grids that come uncorrected.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "analysis/atbx_shading_resize.h"
#include "analysis/atbx_state.h"
#include "tests/support/atbx_builder.h"
#include "tests/support/kernel_variants.h"
#include "tests/support/statistics_builder.h"
#include "toolkit/color_order.h"

namespace {

using zo_test::statistics_builder;
using zo_test::toolbox;

// The product is formed as an int and clamped before narrowing, so 100 gives 200 while 128 would
// be 256 and stops at 255. It stands for the gain of 2048 with 10 fraction bits, which is 2048 /
// 1024 = 2.0.
uint8_t doubled(uint8_t v) {
    return uint8_t(std::min(255, 2 * v));
}

// One change to an otherwise correctable frame, and whether its grid must still come out
// corrected. A refusal concerns the whole grid: no channel may be scaled when corrected is false,
// even if only one table is missing.
struct correction_case {
    const char *name;
    void (*change)(statistics_builder &, zo_test::cmc_builder &);
    bool corrected;
};

TEST(Shading, UncorrectedGridsAreCorrectedWithTheFramesTables) {
    // The tables that differ in size hold the same gain in every entry, so bringing them to the
    // grid's 5 x 4 cells leaves 2.0 everywhere and one expectation serves all the corrected cases.
    // The table cleared for a colour is number 4, one of the four in use (0, 1, 4 and 5).
    const correction_case cases[] = {
        {"tables of the grid's size", [](statistics_builder &, zo_test::cmc_builder &) {}, true},
        {"tables of another size",
         [](statistics_builder &s, zo_test::cmc_builder &) { s.set_shading(17, 13, 10, 2048); },
         true},
        {"tables larger than the toolbox takes",
         [](statistics_builder &s, zo_test::cmc_builder &) { s.set_shading(300, 100, 10, 2048); },
         true},
        {"no tables", [](statistics_builder &s, zo_test::cmc_builder &) { s.with_shading = false; },
         false},
        {"an unknown colour order",
         [](statistics_builder &s, zo_test::cmc_builder &) { s.shading.color_order = 999; }, false},
        {"gains whose 1.0 does not fit them",
         [](statistics_builder &s, zo_test::cmc_builder &) { s.shading.fraction_bits = 40; },
         false},
        {"a table missing for a colour",
         [](statistics_builder &s, zo_test::cmc_builder &) { s.tables[4].clear(); }, false},
        {"no shading record in the characterization",
         [](statistics_builder &, zo_test::cmc_builder &c) { c.data()->lsc = nullptr; }, false},
    };
    for (const correction_case &c : cases) {
        SCOPED_TRACE(c.name);
        toolbox t;
        statistics_builder stats(1, 5, 4);
        stats.set_uncorrected();
        stats.set_shading(5, 4, 10, 2048);
        // At a gain of 2.0 these reach 200, 255 (from 256), 255 (from 400) and 255, so the clamp
        // is exercised on three channels. The final 9 is the saturation, which no gain may touch.
        stats.cells[0][3] = {100, 128, 200, 255, 9};
        // The change comes after the defaults above, to override them, and before the toolbox
        // state is created, so that state and frame both see the edited characterization.
        c.change(stats, t.cmc());
        atbx_state *atbx = t.create(80, 60, 1);
        ASSERT_NE(atbx, nullptr);
        atbx_frame *frame = stats.take_into(atbx);
        ASSERT_NE(frame, nullptr);
        const rgbs_grid *out = frame->exposures[0].rgbs;
        ASSERT_NE(out, nullptr);
        // The flag has to agree with the cells checked below: a grid marked corrected but left
        // raw, or the reverse, would mislead whoever reads it later.
        EXPECT_EQ(out->shading_corrected, c.corrected ? 1 : 0);
        // The caller's cells are kept aside as they came.
        ASSERT_NE(frame->exposures[0].rgbs_uncorrected, nullptr);
        EXPECT_EQ(frame->exposures[0].rgbs_uncorrected->cells[3].b, 200);
        // Set in the refused cases as well, so this flag does not tell whether a correction took
        // place; shading_corrected does.
        EXPECT_EQ(frame->cache->exposure_analyses[0].uncorrected_ready, 1);
        for (uint32_t k = 0; k < 20; ++k) {
            const rgbs_cell &raw = stats.cells[0][k];
            const rgbs_cell &cell = out->cells[k];
            SCOPED_TRACE(k);
            EXPECT_EQ(cell.gr, c.corrected ? doubled(raw.gr) : raw.gr);
            EXPECT_EQ(cell.r, c.corrected ? doubled(raw.r) : raw.r);
            EXPECT_EQ(cell.b, c.corrected ? doubled(raw.b) : raw.b);
            EXPECT_EQ(cell.gb, c.corrected ? doubled(raw.gb) : raw.gb);
            EXPECT_EQ(cell.saturation, raw.saturation);
        }
    }
}

// Every channel of every cell takes its own site's gain at its own cell, in
// the plain form and in each fast one: gains and bytes at random with their
// extremes, on a grid that ends inside a run of sixteen cells.
TEST(Shading, EveryVariantCorrectsEachChannelWithItsOwnTablesGain) {
    // 21 x 13 is 273 cells, seventeen runs of sixteen and one cell over, and a single row of 21
    // leaves five over. Either way of walking the grid has to handle a remainder.
    constexpr uint16_t w = 21, h = 13;
    constexpr uint32_t bits = 10;
    // The seed is fixed, so every run draws the same cells and gains and a failing cell can be
    // found again.
    std::mt19937 rng(48);
    statistics_builder stats(1, w, h);
    stats.set_uncorrected();
    // This call gives the tables their size; the gain of 1024 is overwritten entry by entry below.
    // Tables of the grid's own size need no resizing, so each gain reaches its cell exactly as
    // drawn.
    stats.set_shading(w, h, bits, 1024);
    for (rgbs_cell &c : stats.cells[0]) {
        // One draw in eight is an extreme, 0 or 255 with even odds; the others keep the low eight
        // bits of the generator.
        auto byte = [&] { return uint8_t(rng() % 8 == 0 ? (rng() % 2 ? 255 : 0) : rng()); };
        c = {byte(), byte(), byte(), byte(), uint8_t(rng())};
    }
    // With 10 fraction bits 1.0 is 1024, so these are nothing, the least step, the neighbours of
    // 1.0 and the largest gain a table can hold. The remaining draws stay below 4096, a gain under
    // 4.0.
    const uint16_t odd[] = {0, 1, 1023, 1024, 1025, 65535};
    // Tables are numbered x + 4 * y by colour site, so these four are the 2 x 2 block at the
    // origin.
    for (int site : {0, 1, 4, 5})
        for (uint16_t &g : stats.tables[site])
            g = rng() % 5 == 0 ? odd[rng() % std::size(odd)] : uint16_t(rng() % 4096);
    color_order_sites sites[2] = {};
    ASSERT_EQ(check_color_order(stats.shading.color_order, sites), result_ok);
    // The table is picked by the channel's site as the colour order gives it, not by a fixed
    // number, so two channels reading each other's tables would show up as wrong values.
    const auto gain = [&](color_site site, size_t k) {
        return stats.tables[site.x + 4 * site.y][k];
    };
    // The shift truncates, it does not round: 1025 * 200 = 205000 gives 200. The product needs 32
    // bits, since 65535 * 255 is 16711425; shifted it is 16319 and clamps to 255.
    const auto expected = [](uint8_t v, uint16_t g) {
        return uint8_t(std::min<uint32_t>(255, (uint32_t{g} * v) >> bits));
    };
    std::vector<zo::kernel::variant> variants = zo_test::fast_variants();
    variants.push_back(zo::kernel::variant::plain);
    for (zo::kernel::variant v : variants) {
        SCOPED_TRACE(zo::kernel::name(v));
        toolbox t;
        atbx_state *atbx = t.create(80, 60, 1);
        ASSERT_NE(atbx, nullptr);
        // The variant is forced only around the call under test, and reset before the next
        // assertion. A failing ASSERT leaves the test at once and would otherwise keep the variant
        // forced for the tests that follow.
        zo::kernel::force(v);
        atbx_frame *frame = stats.take_into(atbx);
        zo::kernel::reset();
        ASSERT_NE(frame, nullptr);
        const rgbs_grid *out = frame->exposures[0].rgbs;
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(out->shading_corrected, 1);
        for (size_t k = 0; k < size_t(w) * h; ++k) {
            const rgbs_cell &raw = stats.cells[0][k];
            const rgbs_cell &cell = out->cells[k];
            SCOPED_TRACE(k);
            EXPECT_EQ(cell.gr, expected(raw.gr, gain(sites[0].gr, k)));
            EXPECT_EQ(cell.r, expected(raw.r, gain(sites[0].r, k)));
            EXPECT_EQ(cell.b, expected(raw.b, gain(sites[0].b, k)));
            EXPECT_EQ(cell.gb, expected(raw.gb, gain(sites[0].gb, k)));
            EXPECT_EQ(cell.saturation, raw.saturation);
        }
    }
}

// The builder is not told that the grid is uncorrected, yet it brings tables with a gain of 2.0. A
// correction applied by mistake would therefore change the cells, and no copy of the raw grid is
// expected.
TEST(Shading, CorrectedGridsAreTakenAsTheyCome) {
    toolbox t;
    atbx_state *atbx = t.create(80, 60, 1);
    statistics_builder stats(1, 5, 4);
    stats.set_shading(5, 4, 10, 2048);
    atbx_frame *frame = stats.take_into(atbx);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->exposures[0].rgbs_uncorrected, nullptr);
    EXPECT_EQ(frame->exposures[0].rgbs->cells[7].r, stats.cells[0][7].r);
    EXPECT_EQ(frame->cache->exposure_analyses[0].uncorrected_ready, 0);
}

TEST(Shading, HdrChannelsAreCorrectedUpToTheirBitDepth) {
    // Each value is doubled and held to 2^bit_depth - 1: at 12 bits 3000 becomes 6000 and stops at
    // 4095, at 0 bits the limit itself is 0. Depths of 40 and 255 rule out a plain 32-bit shift by
    // the depth, which is undefined from 32 on.
    const struct {
        uint8_t bit_depth;
        uint32_t value;
        uint32_t expected;
    } cases[] = {
        {16, 1000, 2000},
        {12, 3000, 4095},
        {0, 5, 0},
        // Deeper than the 32-bit channels: they saturate there.
        {40, 3000000000u, UINT32_MAX},
        {255, 7, 14},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.bit_depth));
        toolbox t;
        atbx_state *atbx = t.create(80, 60, 1);
        statistics_builder stats(1, 5, 4);
        stats.set_shading(5, 4, 10, 2048);
        stats.set_hdr(5, 4, c.bit_depth, false);
        stats.hdr_cells[2] = {c.value, c.value, c.value, c.value, 77};
        atbx_frame *frame = stats.take_into(atbx);
        ASSERT_NE(frame, nullptr);
        ASSERT_NE(frame->hdr_grid, nullptr);
        EXPECT_EQ(frame->hdr_grid->shading_corrected, 1);
        // The depth is passed on as it came, even where it exceeds what the channels can hold.
        EXPECT_EQ(frame->hdr_grid->bit_depth, c.bit_depth);
        const hdr_rgbs_cell &cell = frame->hdr_grid->cells[2];
        EXPECT_EQ(cell.gr, c.expected);
        EXPECT_EQ(cell.gb, c.expected);
        EXPECT_EQ(cell.saturation, 77u);
        ASSERT_NE(frame->hdr_uncorrected_grid, nullptr);
        EXPECT_EQ(frame->hdr_uncorrected_grid->cells[2].r, c.value);
        EXPECT_EQ(frame->cache->results.hdr_uncorrected_ready, 1);
    }
}

// The slot keeps its own copy of the tables. Its updated flag tells whether the frame just taken
// refreshed that copy, not what the frame's own flag said.
TEST(Shading, TablesAreTakenByTheSlotsFirstFrameAndWhenUpdated) {
    toolbox t;
    atbx_state *atbx = t.create(80, 60, 1);
    // The reference is bound once and read after every frame, so the test relies on the set being
    // refilled in place and not replaced.
    shading_table_set &copy = *atbx->storage[0]->shading;
    statistics_builder stats(1, 5, 4);
    stats.set_shading(5, 4, 10, 1024);
    // The first frame says its tables are not new, yet they must be taken, as the slot holds none
    // so far.
    stats.shading.updated = 0;
    ASSERT_NE(stats.take_into(atbx), nullptr);
    EXPECT_EQ(copy.tables[0][0], 1024);
    EXPECT_EQ(copy.updated, 1);
    EXPECT_EQ(copy.width, 5);
    EXPECT_EQ(copy.luma_shading_strength, 0.5f);

    // Traced in order: 3000 without the flag leaves 1024; with it, 3000 is taken. An update
    // announced without tables keeps 3000, and it is not remembered either, since the next frame's
    // 4000, unflagged, is still ignored.
    const struct {
        uint16_t gain;
        uint8_t updated;
        bool given;
        uint16_t held;
        uint8_t flag;
    } frames[] = {
        {3000, 0, true, 1024, 0},
        {3000, 1, true, 3000, 1},
        {4000, 1, false, 3000, 0},
        {4000, 0, true, 3000, 0},
    };
    for (const auto &f : frames) {
        SCOPED_TRACE(f.gain);
        ++stats.frame_id;
        stats.set_shading(5, 4, 10, f.gain);
        stats.shading.updated = f.updated;
        stats.with_shading = f.given;
        ASSERT_NE(stats.take_into(atbx), nullptr);
        // Entry 19 is the last of 5 x 4 and table 5 the last one in use, so a copy that stopped
        // early would be noticed.
        EXPECT_EQ(copy.tables[5][19], f.held);
        EXPECT_EQ(copy.updated, f.flag);
    }
}

// The flash frame lands in storage[1] and must leave the tables in storage[0] alone. Its 9 x 7
// tables are stored 4 wide, the width of its grid, not the width they came with.
TEST(Shading, EachSlotCorrectsWithTheTablesOfItsOwnFrames) {
    toolbox t;
    atbx_state *atbx = t.create(80, 60, 1);
    statistics_builder plain(1, 5, 4);
    plain.set_uncorrected();
    plain.set_shading(5, 4, 10, 2048);
    ASSERT_NE(plain.take_into(atbx), nullptr);
    statistics_builder flashed(1, 4, 4);
    flashed.set_uncorrected();
    flashed.set_flash(3);
    flashed.set_shading(9, 7, 10, 1024);
    ASSERT_NE(flashed.take_into(atbx), nullptr);
    const shading_table_set &own = *atbx->storage[0]->shading;
    EXPECT_EQ(own.width, 5);
    EXPECT_EQ(own.tables[0][0], 2048);
    EXPECT_EQ(atbx->storage[1]->shading->width, 4);
    EXPECT_EQ(atbx->storage[1]->shading->tables[0][0], 1024);
}

// Owns the buffers that set points into, so an instance must be used in place: the pointers in a
// copy would still lead to the original's tables.
struct table_set {
    std::vector<std::vector<uint16_t>> tables = std::vector<std::vector<uint16_t>>(16);
    shading_table_set set{};
    // The marker value shows afterwards whether the scratch was written.
    std::vector<uint16_t> scratch = std::vector<uint16_t>(64, 0xBEEF);

    // Every table gets 64 entries whatever size is recorded, so a case can claim 16 x 8 = 128
    // entries that are not there. The resizer can learn this only from the capacity it is told.
    table_set(uint16_t width, uint16_t height, uint16_t gain) {
        for (int site : {0, 1, 4, 5}) {
            tables[site].assign(64, gain);
            set.tables[site] = tables[site].data();
        }
        set.width = width;
        set.height = height;
    }
};

TEST(ShadingTableResize, BringsEveryTableToTheNewSizeWithinItsCapacity) {
    // Capacities count entries, not bytes: 8 x 8 just fits 64. 9 x 8 = 72 exceeds the tables
    // though the scratch would do, and 8 x 8 exceeds a scratch of 32. A set already of the wanted
    // size succeeds even with capacities of 0.
    const struct {
        const char *name;
        uint16_t width, height;  // stored
        uint16_t new_width, new_height;
        uint32_t table_capacity, scratch_capacity;
        result_code result;
        uint16_t width_after;
    } cases[] = {
        {"down", 8, 8, 4, 2, 64, 64, result_ok, 4},
        {"up", 2, 2, 8, 8, 64, 64, result_ok, 8},
        {"already that size", 3, 3, 3, 3, 0, 0, result_ok, 3},
        {"nothing stored", 0, 3, 4, 4, 64, 64, result_bad_argument, 0},
        {"more than the tables hold", 4, 4, 9, 8, 64, 100, result_bad_argument, 4},
        {"more than the scratch holds", 4, 4, 8, 8, 64, 32, result_bad_argument, 4},
        {"stored beyond the tables", 16, 8, 4, 4, 64, 64, result_bad_argument, 16},
        {"a size the resizer refuses", 4, 4, 1, 8, 64, 64, result_bad_argument, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        table_set t(c.width, c.height, 700);
        EXPECT_EQ(resize_lsc_table_set(&t.set, c.new_width, c.new_height, t.scratch.data(),
                                       c.table_capacity, c.scratch_capacity),
                  c.result);
        // A refused resize must leave the recorded width as it was, so that it still describes the
        // stored tables.
        EXPECT_EQ(t.set.width, c.width_after);
        // Interpolating between equal gains gives the same gain, so 700 is expected in every entry
        // at any size.
        if (c.result == result_ok && c.width != c.new_width) {
            EXPECT_EQ(t.set.height, c.new_height);
            for (int site : {0, 1, 4, 5})
                for (uint32_t k = 0; k < uint32_t(c.new_width) * c.new_height; ++k)
                    ASSERT_EQ(t.tables[site][k], 700);
        }
        // True only for the case already of the right size, which must return without using the
        // scratch.
        if (c.width == c.new_width) {
            EXPECT_EQ(t.scratch[0], 0xBEEF);
        }
    }
    table_set t(4, 4, 1);
    EXPECT_EQ(resize_lsc_table_set(nullptr, 2, 2, t.scratch.data(), 64, 64), result_bad_argument);
    EXPECT_EQ(resize_lsc_table_set(&t.set, 2, 2, nullptr, 64, 64), result_bad_argument);
}

}  // namespace
