// The grids as the sensor saw them, with the frame's lens-shading gains
// divided out, their luma analysis, and the small histogram and grid facts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "analysis/atbx_shading_removal.h"
#include "analysis/atbx_state.h"
#include "tests/support/atbx_builder.h"
#include "tests/support/statistics_builder.h"

namespace {

using zo_test::statistics_builder;
using zo_test::toolbox;

// The sites of colour order 0 in the 4x4 tile: Gr, R, B, Gb.
constexpr int k_gr = 0, k_r = 1, k_b = 4, k_gb = 5;

// Fixed-point gains with 10 fraction bits: 1024 is 1.0, 512 is 0.5. The members follow the channel
// order of rgbs_cell, so gains and expected cells in the tables below line up.
struct gains {
    uint16_t gr, r, b, gb;
};

// A corrected 5 x 4 grid, every cell holding value, with tables of 10
// fraction bits.
statistics_builder shaded_frame(uint8_t value, gains g) {
    statistics_builder s(1, 5, 4);
    for (rgbs_cell &c : s.cells[0]) c = {value, value, value, value, 7};
    s.set_shading(5, 4, 10, 1024);
    // The tables are indexed by site in the tile, not by channel, so each gain goes to the site
    // where colour order 0 has its channel. 20 is one gain for each of the 5 x 4 cells.
    for (const auto &[site, gain] : {std::pair{k_gr, g.gr}, {k_r, g.r}, {k_b, g.b}, {k_gb, g.gb}})
        s.tables[size_t(site)].assign(20, gain);
    return s;
}

TEST(ShadingRemoval, DividesEachChannelByItsGain) {
    // Halves are cut off (101 / 2.0 gives 50), but 100 / 0.5 gives 201 and not 200, so the result
    // is not simply the truncated quotient. 200 / 0.5 would be 400 and stops at 255. A gain of 0
    // cannot divide and leaves its channel alone, while the others in the same cell are still
    // divided. The saturation byte, 7, passes through untouched.
    const struct {
        const char *name;
        uint8_t value;
        gains g;
        rgbs_cell want;
    } cases[] = {
        {"gain 1.0 keeps the value", 100, {1024, 1024, 1024, 1024}, {100, 100, 100, 100, 7}},
        {"gain 2.0 halves 100", 100, {2048, 2048, 2048, 2048}, {50, 50, 50, 50, 7}},
        {"gain 2.0 halves 101 down", 101, {2048, 2048, 2048, 2048}, {50, 50, 50, 50, 7}},
        {"gain 2.0 halves 102", 102, {2048, 2048, 2048, 2048}, {51, 51, 51, 51, 7}},
        {"each channel its own table", 120, {1024, 2048, 4096, 1536}, {120, 60, 30, 80, 7}},
        {"gain 0.5 doubles, rounding up", 100, {512, 512, 512, 512}, {201, 201, 201, 201, 7}},
        {"a quotient beyond 255 saturates", 200, {512, 512, 512, 1024}, {255, 255, 255, 200, 7}},
        {"a gain of 0 keeps the value", 90, {0, 2048, 0, 1024}, {90, 45, 90, 90, 7}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        toolbox t;
        atbx_state *atbx = t.create(80, 60, 1);
        statistics_builder s = shaded_frame(c.value, c.g);
        atbx_frame *frame = s.take_into(atbx);
        ASSERT_NE(frame, nullptr);
        const rgbs_grid *out = atbx_get_uncorrected_grid(frame, 0);
        ASSERT_NE(out, nullptr);
        // The grid handed out is the one stored in the frame's exposure, not a separate copy.
        EXPECT_EQ(out, frame->exposures[0].rgbs_uncorrected);
        ASSERT_EQ(out->width, 5);
        ASSERT_EQ(out->height, 4);
        for (uint32_t k = 0; k < 20; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(out->cells[k].gr, c.want.gr);
            EXPECT_EQ(out->cells[k].r, c.want.r);
            EXPECT_EQ(out->cells[k].b, c.want.b);
            EXPECT_EQ(out->cells[k].gb, c.want.gb);
            EXPECT_EQ(out->cells[k].saturation, c.want.saturation);
        }
        // The corrected grid the other analyses read is left as it came.
        EXPECT_EQ(frame->exposures[0].rgbs->cells[0].r, c.value);
    }
}

TEST(ShadingRemoval, IsComputedOncePerFrame) {
    toolbox t;
    atbx_state *atbx = t.create(80, 60, 1);
    statistics_builder s = shaded_frame(100, {2048, 2048, 2048, 2048});
    atbx_frame *frame = s.take_into(atbx);
    const rgbs_grid *first = atbx_get_uncorrected_grid(frame, 0);
    ASSERT_NE(first, nullptr);
    // Changes the R gain of cell 0 from 2.0 to 1.0 behind the frame's back. A second division
    // would give 100; the value 50 below shows that the first result is kept.
    atbx->storage[0]->shading->tables[k_r][0] = 1024;
    const rgbs_grid *again = atbx_get_uncorrected_grid(frame, 0);
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->cells[0].r, 50);
}

TEST(ShadingRemoval, AWaitingGridIsDividedForItsFirstReader) {
    toolbox t;
    atbx_state *atbx = t.create(80, 60, 1);
    statistics_builder s = shaded_frame(100, {2048, 2048, 2048, 2048});
    atbx_frame *frame = s.take_into(atbx);
    uint16_t width = 0, height = 0;
    // The ready query answers whether a grid can be had and how large it is, without doing the
    // division: the exposure's pointer is still null afterwards. The first
    // atbx_get_uncorrected_grid divides and sets it.
    ASSERT_TRUE(atbx_uncorrected_grid_ready(frame, 0, &width, &height));
    EXPECT_EQ(width, 5);
    EXPECT_EQ(height, 4);
    EXPECT_EQ(frame->exposures[0].rgbs_uncorrected, nullptr);
    // The statistics were built with a single exposure, so index 1 has no grid to announce.
    EXPECT_FALSE(atbx_uncorrected_grid_ready(frame, 1));
    EXPECT_FALSE(atbx_uncorrected_grid_ready(nullptr, 0));
    const rgbs_grid *out = atbx_get_uncorrected_grid(frame, 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out, frame->exposures[0].rgbs_uncorrected);
    EXPECT_EQ(out->cells[7].r, 50);
    // The answer stays true once the grid has been divided.
    EXPECT_TRUE(atbx_uncorrected_grid_ready(frame, 0));
}

// A grid whose division waits comes out as it would have come at once, also
// when the shading copy is resized or replaced before its first reader.
TEST(ShadingRemoval, AWaitingGridKeepsTheTablesItWasPromised) {
    // Builds the same statistics anew for each run, because one of the events below edits them.
    const auto frame_of = [] {
        statistics_builder s = shaded_frame(100, {1024, 1024, 1024, 1024});
        // Gains that a resize to another size and back does not keep.
        for (int site : {k_gr, k_r, k_b, k_gb})
            for (size_t k = 0; k < 20; ++k)
                s.tables[size_t(site)][k] = uint16_t(1024 + 97 * ((k * 7 + size_t(site)) % 11));
        // The HDR grid is 3 x 2 while the tables are 5 x 4, so dividing it needs tables of another
        // size and forces the resize.
        s.set_hdr(3, 2, 32, true);
        return s;
    };
    const struct {
        const char *name;
        void (*event)(atbx_frame *, statistics_builder &, atbx_state *);
    } cases[] = {
        {"the HDR grid resizes the copy",
         [](atbx_frame *f, statistics_builder &, atbx_state *) {
             // Only the side effect on the shading copy matters here, not the HDR grid itself.
             ASSERT_NE(atbx_get_uncorrected_hdr_grid(f), nullptr);
         }},
        {"a merged intake brings other tables",
         [](atbx_frame *, statistics_builder &s, atbx_state *a) {
             // Without a grid of its own, the one taken stays.
             s.cells[0].clear();
             // The gains made above end at 1024 + 97 * 10 = 1994, so adding 300 stays well inside
             // 16 bits.
             for (std::vector<uint16_t> &table : s.tables)
                 for (uint16_t &g : table) g = uint16_t(g + 300);
             ASSERT_NE(s.take_into(a), nullptr);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Divided at once, divided after the event, and waiting over it.
        std::vector<rgbs_cell> grids[3];
        for (int way = 0; way < 3; ++way) {
            toolbox t;
            atbx_state *atbx = t.create(80, 60, 1);
            statistics_builder s = frame_of();
            atbx_frame *frame = s.take_into(atbx);
            ASSERT_NE(frame, nullptr);
            // Way 1 asks for nothing before the event, so its grid is divided by whatever tables
            // the event leaves. In way 2 the ready query alone has to bind the waiting grid to the
            // tables of that moment.
            if (way == 0) {
                ASSERT_NE(atbx_get_uncorrected_grid(frame, 0), nullptr);
            } else if (way == 2) {
                ASSERT_TRUE(atbx_uncorrected_grid_ready(frame, 0));
            }
            c.event(frame, s, atbx);
            const rgbs_grid *out = atbx_get_uncorrected_grid(frame, 0);
            ASSERT_NE(out, nullptr);
            // The cells are copied out because the toolbox, and the frame with it, ends with this
            // round of the loop.
            grids[way].assign(out->cells, out->cells + 20);
        }
        const auto same = [](const std::vector<rgbs_cell> &a, const std::vector<rgbs_cell> &b) {
            return std::memcmp(a.data(), b.data(), a.size() * sizeof(rgbs_cell)) == 0;
        };
        // Keeps the test meaningful: if the event left the result unchanged, the match of ways 0
        // and 2 would prove nothing about the waiting grid.
        EXPECT_FALSE(same(grids[0], grids[1])) << "the event changes no result";
        EXPECT_TRUE(same(grids[0], grids[2]));
    }
}

TEST(ShadingRemoval, GridsThatCameUncorrectedAreHandedOutAsTheyCame) {
    toolbox t;
    atbx_state *atbx = t.create(80, 60, 1);
    statistics_builder s = shaded_frame(100, {2048, 2048, 2048, 2048});
    // Marks the incoming grid as one without the gains applied. Now the corrected grid is the one
    // to be computed: the getter returns 100 as it came, and the exposure's rgbs holds 100 * 2.0 =
    // 200.
    s.set_uncorrected();
    atbx_frame *frame = s.take_into(atbx);
    const rgbs_grid *out = atbx_get_uncorrected_grid(frame, 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->cells[3].b, 100);
    EXPECT_EQ(frame->exposures[0].rgbs->cells[3].b, 200);
}

TEST(ShadingRemoval, WithoutUsableTablesThereIsNoGrid) {
    // Each edit spoils the toolbox's shading copy after the intake but before the first division,
    // so the getter itself has to notice it. With 40 fraction bits, 1.0 would be 2^40, far beyond
    // a 16-bit gain.
    const struct {
        const char *name;
        void (*edit)(atbx_state &);
    } cases[] = {
        {"an unknown colour order",
         [](atbx_state &a) { a.storage[0]->shading->color_order = 999; }},
        {"a 1.0 that does not fit the gains",
         [](atbx_state &a) { a.storage[0]->shading->fraction_bits = 40; }},
        {"a missing table", [](atbx_state &a) { a.storage[0]->shading->tables[k_b] = nullptr; }},
        {"no shading copy", [](atbx_state &a) { a.storage[0]->shading = nullptr; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        toolbox t;
        atbx_state *atbx = t.create(80, 60, 1);
        statistics_builder s = shaded_frame(100, {2048, 2048, 2048, 2048});
        atbx_frame *frame = s.take_into(atbx);
        // Both pointers are remembered before the edit, since two of the cases overwrite one with
        // null. They are put back at the end of the round so that the toolbox is torn down with
        // the pointers it had.
        uint16_t *saved =
            atbx->storage[0]->shading ? atbx->storage[0]->shading->tables[k_b] : nullptr;
        shading_table_set *copy = atbx->storage[0]->shading;
        c.edit(*atbx);
        EXPECT_EQ(atbx_get_uncorrected_grid(frame, 0), nullptr);
        EXPECT_EQ(atbx_get_uncorrected_hdr_grid(frame), nullptr);
        // A refused division must not be recorded as a finished one, or a later reader would take
        // the missing grid for a result.
        EXPECT_EQ(frame->cache->exposure_analyses[0].uncorrected_ready, 0);
        atbx->storage[0]->shading = copy;
        copy->tables[k_b] = saved;
    }
    toolbox t;
    atbx_state *atbx = t.create(80, 60, 2);
    statistics_builder s = shaded_frame(100, {2048, 2048, 2048, 2048});
    atbx_frame *frame = s.take_into(atbx);
    EXPECT_EQ(atbx_get_uncorrected_grid(nullptr, 0), nullptr);
    // The statistics carry one exposure, so index 1 has no grid.
    EXPECT_EQ(atbx_get_uncorrected_grid(frame, 1), nullptr);
    EXPECT_EQ(atbx_get_uncorrected_hdr_grid(frame), nullptr);  // the frame has no HDR grid
}

TEST(ShadingRemoval, HdrChannelsAreDividedInSixtyFourBits) {
    // Here 1001 / 2.0 = 500.5 is cut to 500. With a gain of 1.0 the value 4000000000 times 1024
    // needs 42 bits on the way, so a 32-bit product would wrap and lose it. 3000000000 / 0.5 =
    // 6000000000 exceeds 32 bits and stops at UINT32_MAX. As with the 8-bit cells, a gain of 0
    // changes nothing.
    const struct {
        const char *name;
        uint32_t value;
        uint16_t gain;
        uint32_t want;
    } cases[] = {
        {"gain 2.0 truncates", 1001, 2048, 500},
        {"gain 1.0 keeps the value", 4000000000u, 1024, 4000000000u},
        {"a quotient beyond 32 bits saturates", 3000000000u, 512, UINT32_MAX},
        {"a gain of 0 keeps the value", 1234, 0, 1234},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        toolbox t;
        atbx_state *atbx = t.create(80, 60, 1);
        statistics_builder s = shaded_frame(100, {c.gain, c.gain, c.gain, c.gain});
        // The same size as the tables, so each HDR cell meets its own gain without a resize.
        s.set_hdr(5, 4, 32, true);
        for (hdr_rgbs_cell &cell : s.hdr_cells) cell = {c.value, c.value, c.value, c.value, 3};
        atbx_frame *frame = s.take_into(atbx);
        const hdr_rgbs_grid *out = atbx_get_uncorrected_hdr_grid(frame);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out, frame->hdr_uncorrected_grid);
        EXPECT_EQ(out->bit_depth, 32);
        // Cell 19 is the last of the 5 x 4 grid, so the division must have run to the end.
        EXPECT_EQ(out->cells[19].gr, c.want);
        EXPECT_EQ(out->cells[19].gb, c.want);
        EXPECT_EQ(out->cells[19].saturation, 3u);
    }
}

TEST(ShadingRemoval, LumaAnalysisOfTheRemovedGrid) {
    toolbox t;
    atbx_state *atbx = t.create(80, 60, 1);
    // Registered before the frame is taken; the results are read back below at positions 0 and 1
    // in this order.
    ASSERT_EQ(atbx_register_precentile(atbx, 0, 0.25f), result_ok);
    ASSERT_EQ(atbx_register_precentile(atbx, 0, 0.5f), result_ok);
    statistics_builder s = shaded_frame(80, {2048, 2048, 2048, 2048});
    // Half the cells 40 after removal, the other half 20.
    for (size_t k = 10; k < 20; ++k) s.cells[0][k] = {40, 40, 40, 40, 0};
    atbx_frame *frame = s.take_into(atbx);
    const atbx_uncorrected_luma *luma = atbx_analyze_uncorrected_frame_y(frame, 0);
    ASSERT_NE(luma, nullptr);
    ASSERT_NE(luma->histogram, nullptr);
    EXPECT_EQ(luma->histogram->luma[40], 10u);
    EXPECT_EQ(luma->histogram->luma[20], 10u);
    EXPECT_EQ(luma->histogram->luma_count, 20u);
    // The index of the histogram's last bin, not the highest one in use, which is 40 here.
    EXPECT_EQ(luma->max_bin, 255u);
    // The fraction 0.25 of 20 cells asks for 5 counts. Bins below 20 are empty and bin 20 holds
    // 10, so the percentile lies 5 / 10 into it; 0.5 asks for all 10.
    EXPECT_FLOAT_EQ(luma->percentiles[0], 20.5f);  // 5 of bin 20's 10 counts
    EXPECT_FLOAT_EQ(luma->percentiles[1], 21.0f);  // reached at the end of bin 20
    // Each bin counts with its index: (10 * 20 + 10 * 40) / 20 = 30.
    EXPECT_FLOAT_EQ(luma->mean, 30.0f);
    // A second call returns the same analysis instead of building another.
    EXPECT_EQ(atbx_analyze_uncorrected_frame_y(frame, 0), luma);
    EXPECT_EQ(atbx_analyze_uncorrected_frame_y(frame, 1), nullptr);
    EXPECT_EQ(atbx_analyze_uncorrected_frame_y(nullptr, 0), nullptr);
}

// Borrows the channels array, which must outlive the histogram. The count is given freely and need
// not equal the sum of the bins, so that a test can choose the share it wants.
kvo_histogram channel_histogram(uint32_t bins, uint32_t *channels, uint32_t count) {
    kvo_histogram h{};
    h.bins = bins;
    h.channels = channels;
    h.channels_count = count;
    return h;
}

TEST(GridFacts, SaturationShareOfAHistogram) {
    std::vector<uint32_t> channels(256);
    channels[255] = 10;
    // The share is the last bin over the count, 10 / 100. Without bins there is no last bin (bins
    // - 1 would wrap around), and without a count the division would be by 0, so these cases and a
    // null array give 0.
    const struct {
        const char *name;
        kvo_histogram h;
        float want;
    } cases[] = {
        {"a tenth in the last bin", channel_histogram(256, channels.data(), 100), 0.1f},
        {"no bins", channel_histogram(0, channels.data(), 100), 0.0f},
        {"no count", channel_histogram(256, channels.data(), 0), 0.0f},
        {"no array", channel_histogram(256, nullptr, 100), 0.0f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(atbx_calculate_saturation(&c.h), c.want);
    }
    EXPECT_EQ(atbx_calculate_saturation(nullptr), 0.0f);
}

TEST(GridFacts, PercentileWithSaturationIsAtLeastOne) {
    toolbox t;
    atbx_state *atbx = t.create(80, 60, 1);
    // The fraction has to be registered, because its place in the registry tells which entry of
    // values belongs to it.
    ASSERT_EQ(atbx_register_precentile(atbx, 0, 0.5f), result_ok);
    statistics_builder s(1, 8, 6);
    atbx_frame *frame = s.take_into(atbx);
    std::vector<uint32_t> channels(256);
    channels[255] = 10;
    const kvo_histogram h = channel_histogram(256, channels.data(), 100);
    float values[20] = {10.0f};
    // 12 is the percentile 10 plus 20 times the share 0.1 of the last bin.
    EXPECT_EQ(atbx_estimate_percentile_with_saturation(frame, &h, 0, values, 20.0f, 0.5f), 12);
    values[0] = 0.0f;
    // With a percentile of 0 and no saturation the sum would be 0; the result is raised to 1.
    const kvo_histogram empty{};
    EXPECT_EQ(atbx_estimate_percentile_with_saturation(frame, &empty, 0, values, 20.0f, 0.5f), 1);
}

TEST(GridFacts, StitchedFlagAndSegmentSize) {
    toolbox t;
    atbx_state *atbx = t.create(80, 60, 2);
    statistics_builder s(1, 8, 6);
    // Set on the exposure's grid before the intake, so the flag has to travel into the frame.
    // Exposure 1 has no grid there and counts as not stitched.
    s.grids[0].stitched = 1;
    atbx_frame *frame = s.take_into(atbx);
    EXPECT_EQ(atbx_is_stitched_stats(frame, 0), 1);
    EXPECT_EQ(atbx_is_stitched_stats(frame, 1), 0);
    EXPECT_EQ(atbx_is_stitched_stats(nullptr, 0), 0);
    // No exposures, or a segment that ends before it starts, has no mean
    // rather than 0 / 0.
    EXPECT_EQ(atbx_calculate_segment_size(frame, 10, 20, 0), 0.0f);
    EXPECT_EQ(atbx_calculate_segment_size(frame, 20, 10, 1), 0.0f);
    // Even without a frame to read from, a valid segment has to give a finite number; which one is
    // left open.
    EXPECT_TRUE(std::isfinite(atbx_calculate_segment_size(nullptr, 0, 255, 1)));
}

}  // namespace
