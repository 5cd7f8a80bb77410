// The HDR and IR analyses and the region analysis, on the inputs a caller
// can get wrong: zero exposure totals, bit depths beyond the data, IR values
// beyond the bins, rectangles beyond the space, grids that are not square.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "analysis/atbx_state.h"
#include "tests/support/atbx_builder.h"
#include "tests/support/face_grid.h"
#include "tests/support/owned_histogram.h"
#include "tests/support/statistics_builder.h"

namespace {

using zo_test::statistics_builder;
using zo_test::toolbox;

TEST(HdrAnalysis, SaturatesWhereTheLongestExposureDoesAndBoundsItsInputs) {
    toolbox t;
    t.cmc().sensor().bit_depth = 10;
    atbx_state *atbx = t.create(80, 60, 3);
    ASSERT_NE(atbx, nullptr);
    const struct {
        const char *name;
        uint32_t first_total, last_total;
        uint16_t sensor_bits;
        uint32_t expected;
    } cases[] = {
        {"ratio 16 at 10 bits", 1000, 16000, 10, 16368},
        {"exposure 0 without a total", 0, 16000, 10, 0},
        {"a sensor depth beyond 32 bits", 1, 1, 60, UINT32_MAX},
        {"a ratio beyond 32 bits", 1, UINT32_MAX, 16, UINT32_MAX},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        statistics_builder s(3, 8, 6);
        s.parameters[0].total_target_exposure = c.first_total;
        s.parameters[2].total_target_exposure = c.last_total;
        atbx_frame *frame = s.take_into(atbx);
        ASSERT_NE(frame, nullptr);
        cmc_sensor sensor{};
        sensor.bit_depth = c.sensor_bits;
        EXPECT_EQ(calculate_hdr_saturation_point(frame, &sensor), c.expected);
    }
    EXPECT_EQ(calculate_hdr_saturation_point(nullptr, &t.cmc().sensor()), 0u);
}

TEST(HdrAnalysis, HistogramsSpanTheLevelsBelowSaturationWhateverTheDepth) {
    const struct {
        uint8_t grid_bits;
        uint32_t last_total;  // against 1000 for exposure 0
        uint32_t bins;
    } cases[] = {
        {14, 16000, (16368 >> 2) + 1},  // 14-bit data: 12 bits and the saturation point with them
        {10, 16000, 1024},              // below 12 bits: the depth limits
        {20, 10000000, 4096},           // the 4096 bins limit
        {255, 16000, 1},                // a depth beyond the 32-bit cells: read as 32
        {8, 0, 1},                      // no saturation point: one bin
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.grid_bits));
        toolbox t;
        t.cmc().sensor().bit_depth = 10;
        atbx_state *atbx = t.create(80, 60, 3);
        ASSERT_NE(atbx, nullptr);
        statistics_builder s(3, 8, 6);
        s.parameters[0].total_target_exposure = 1000;
        s.parameters[2].total_target_exposure = c.last_total;
        s.set_hdr(8, 6, c.grid_bits, true);
        for (hdr_rgbs_cell &cell : s.hdr_cells)
            cell = {UINT32_MAX, UINT32_MAX, 5000, UINT32_MAX, 0};
        atbx_frame *frame = s.take_into(atbx);
        ASSERT_NE(frame, nullptr);
        const frame_analysis *a = atbx_analyze_hdr_frame(frame);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->histogram->bins, c.bins);
        EXPECT_EQ(a->max_bin, c.bins - 1);
        EXPECT_EQ(a->histogram->luma_count, 48u);
        // Every cell lies within the bins: the top bin holds the saturated ones.
        EXPECT_EQ(a->histogram->r[c.bins - 1], 48u);
        EXPECT_EQ(atbx_analyze_hdr_frame(frame), a);
    }
}

// The bins of a histogram, with its counts, for comparing two toolboxes'.
std::vector<uint32_t> bins_of(const kvo_histogram &h) {
    std::vector<uint32_t> out{h.bins, h.sum_count, h.channels_count, h.luma_count};
    for (const uint32_t *a : {h.r, h.g, h.b, h.sum, h.channels, h.luma})
        if (a) out.insert(out.end(), a, a + h.bins);
    return out;
}

// An HDR frame of skin-coloured cells at random levels up to the grid's
// depth, one face over most of it.
struct hdr_face_frame {
    statistics_builder s;
    hdr_face_frame(uint32_t exposures, uint8_t grid_bits, uint32_t ratio, uint32_t seed)
        : s(exposures, 16, 12) {
        s.parameters[0].total_target_exposure = 1000;
        s.parameters[exposures - 1].total_target_exposure = 1000 * ratio;
        s.set_hdr(16, 12, grid_bits, true);
        std::mt19937 draw(seed);
        const double full = std::ldexp(1.0, std::min<int>(grid_bits, 32)) - 1.0;
        std::uniform_real_distribution<double> level(0.02, 1.0);
        for (hdr_rgbs_cell &c : s.hdr_cells) {
            const double v = level(draw) * full;
            const auto at = [&](double share) { return uint32_t(v * share); };
            c = {at(0.55), at(1.0), at(0.35), at(0.55), 0};
        }
        s.set_faces(0, 0);
        s.face_records.push_back(zo_test::record_of({2, 1, 14, 11}, 16, 12));
        s.faces.num_faces = 1;
    }
};

// The HDR histograms, frame and faces, are sized at creation from the sensor
// record's bit depth and the exposures: what a frame within them counts is
// what a toolbox sized for the deepest levels counts, bin for bin, also for
// grids deeper than the sensor.
TEST(HdrAnalysis, BinsSizedFromTheSensorDepthCountAsTheDeepestDo) {
    const struct {
        const char *name;
        uint16_t sensor_bits;
        uint32_t exposures;
        uint8_t grid_bits;
        uint32_t ratio;  // of the longest exposure's total to the shortest
        uint32_t room;
        uint32_t bins;
    } cases[] = {
        {"a grid as deep as the sensor", 10, 1, 10, 1, 1024, 1024},
        {"a grid a bit deeper", 10, 1, 11, 1, 1024, 1024},
        {"a 14-bit grid over a 10-bit sensor", 10, 1, 14, 1, 1024, 256},
        {"a 20-bit grid over a 12-bit sensor", 12, 1, 20, 1, 4096, 16},
        {"an 8-bit sensor", 8, 1, 12, 1, 256, 256},
        {"a 16-bit sensor", 16, 1, 16, 1, 4096, 4096},
        {"no depth", 0, 1, 10, 1, 1, 1},
        {"two exposures eight apart", 10, 2, 13, 8, 4096, (8184 >> 1) + 1},
        {"three exposures, beyond 4096 levels", 10, 3, 22, 5000, 4096, 4096},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        toolbox sized;
        toolbox deepest;
        for (toolbox *t : {&sized, &deepest}) t->cmc().sensor().bit_depth = c.sensor_bits;
        atbx_state *a = sized.create(16, 12, c.exposures);
        atbx_state *b = deepest.create(16, 12, 5);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->hdr_bins_max, c.room);
        EXPECT_EQ(b->hdr_bins_max, 4096u);
        for (atbx_state *t : {a, b}) atbx_register_precentile(t, percentile_slot_face, 0.5f);
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            hdr_face_frame f(c.exposures, c.grid_bits, c.ratio, seed);
            f.s.frame_id = seed;
            atbx_frame *fa = f.s.take_into(a);
            atbx_frame *fb = f.s.take_into(b);
            ASSERT_TRUE(fa && fb);
            const frame_analysis *ha = atbx_analyze_hdr_frame(fa);
            const frame_analysis *hb = atbx_analyze_hdr_frame(fb);
            ASSERT_TRUE(ha && hb);
            EXPECT_EQ(ha->histogram->bins, c.bins);
            EXPECT_EQ(bins_of(*ha->histogram), bins_of(*hb->histogram));
            EXPECT_EQ(bins_of(*ha->weighted_histogram), bins_of(*hb->weighted_histogram));
            const face_analysis *ga = atbx_analyze_hdr_faces(fa);
            const face_analysis *gb = atbx_analyze_hdr_faces(fb);
            ASSERT_TRUE(ga && gb);
            ASSERT_EQ(ga->face_count, 1u);
            ASSERT_EQ(gb->face_count, 1u);
            const face_entry &ea = ga->entries[0], &eb = gb->entries[0];
            EXPECT_GT(ea.histogram.luma_count, 20u);
            EXPECT_EQ(ea.histogram.bins, c.bins);
            EXPECT_EQ(bins_of(ea.histogram), bins_of(eb.histogram));
            EXPECT_EQ(
                std::memcmp(ea.luma_percentiles, eb.luma_percentiles, sizeof ea.luma_percentiles),
                0);
        }
    }
}

// A sensor record made deeper after creation (the caller owns it) asks for
// more levels than the room holds: they are counted within the room, the
// levels above its top in the top bin, as at the saturation point of the
// depth the toolbox was made for.
TEST(HdrAnalysis, ASensorDeeperThanAtCreationIsCountedWithinTheRoom) {
    toolbox grown;
    toolbox as_made;
    for (toolbox *t : {&grown, &as_made}) t->cmc().sensor().bit_depth = 10;
    atbx_state *a = grown.create(16, 12, 1);
    atbx_state *b = as_made.create(16, 12, 1);
    ASSERT_TRUE(a && b);
    for (atbx_state *t : {a, b}) atbx_register_precentile(t, percentile_slot_face, 0.5f);
    grown.cmc().sensor().bit_depth = 14;
    hdr_face_frame f(1, 12, 1, 7);
    atbx_frame *fa = f.s.take_into(a);
    atbx_frame *fb = f.s.take_into(b);
    ASSERT_TRUE(fa && fb);
    ASSERT_EQ(calculate_hdr_saturation_point(fa, &grown.cmc().sensor()), 16383u);
    const frame_analysis *ha = atbx_analyze_hdr_frame(fa);
    const frame_analysis *hb = atbx_analyze_hdr_frame(fb);
    ASSERT_TRUE(ha && hb);
    EXPECT_EQ(ha->histogram->bins, 1024u);
    EXPECT_EQ(ha->max_bin, 1023u);
    EXPECT_EQ(bins_of(*ha->histogram), bins_of(*hb->histogram));
    EXPECT_GT(ha->histogram->r[1023], 0u);
    const face_analysis *ga = atbx_analyze_hdr_faces(fa);
    const face_analysis *gb = atbx_analyze_hdr_faces(fb);
    ASSERT_TRUE(ga && gb && ga->face_count == 1 && gb->face_count == 1);
    EXPECT_EQ(ga->entries[0].histogram.bins, 1024u);
    EXPECT_EQ(bins_of(ga->entries[0].histogram), bins_of(gb->entries[0].histogram));
}

TEST(IrAnalysis, CountsValuesBeyondTheBinsAsTheBrightest) {
    toolbox t;
    t.cmc().sensor().color_order = 4;  // RGB-IR
    atbx_state *atbx = t.create(80, 60, 1);
    ASSERT_NE(atbx, nullptr);
    ASSERT_EQ(atbx_register_precentile(atbx, percentile_slot_frame, 0.5f), result_ok);
    statistics_builder s(1, 8, 6);
    s.set_ir(4, 2);
    s.ir_values = {0, 10, 10, 255, 256, 1000, 65535, 30};
    atbx_frame *frame = s.take_into(atbx);
    ASSERT_NE(frame, nullptr);
    const atbx_ir_analysis *a = atbx_analyze_ir_frame(frame);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->histogram->total, 8u);
    EXPECT_EQ(a->histogram->counts[255], 4u);
    EXPECT_EQ(a->histogram->counts[10], 2u);
    EXPECT_EQ(a->max_bin, 255u);
    EXPECT_FLOAT_EQ(a->percentiles[0], 31.0f);  // target 4: bins 0 and 10 hold 3, bin 30 one
    EXPECT_FLOAT_EQ(a->mean, (20.0f + 30.0f + 4 * 255.0f) / 8);
    EXPECT_EQ(atbx_analyze_ir_frame(frame), a);

    statistics_builder none(1, 8, 6);
    none.frame_id = 2;
    EXPECT_EQ(atbx_analyze_ir_frame(none.take_into(atbx)), nullptr);
}

// An 8-wide, 4-high grid: the left half dark, the right half bright.
statistics_builder halves() {
    statistics_builder s(1, 8, 4);
    for (uint32_t k = 0; k < 32; ++k)
        s.cells[0][k] = k % 8 < 4 ? rgbs_cell{20, 20, 20, 20, 0} : rgbs_cell{200, 200, 200, 200, 0};
    return s;
}

TEST(RegionAnalysis, MapsTheSpaceOntoColumnsAcrossAndRowsDown) {
    toolbox t;
    atbx_state *atbx = t.create(80, 60, 1);
    ASSERT_NE(atbx, nullptr);
    ASSERT_EQ(atbx_register_precentile(atbx, percentile_slot_roi, 0.5f), result_ok);
    statistics_builder s = halves();
    atbx_frame *frame = s.take_into(atbx);
    ASSERT_NE(frame, nullptr);
    // The left half of the space: four of eight columns, all four rows.
    const int32_t left[4] = {0, 0, 4096, 8192};
    const atbx_roi_entry *e = atbx_analyze_frame_roi(frame, left);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->rect.left, 0);
    EXPECT_EQ(e->rect.top, 0);
    EXPECT_EQ(e->rect.right, 4);
    EXPECT_EQ(e->rect.bottom, 4);
    EXPECT_EQ(e->histogram.luma_count, 16u);
    EXPECT_EQ(e->histogram.luma[20], 16u);
    EXPECT_FLOAT_EQ(e->luma_mean, 20.0f);
    EXPECT_FLOAT_EQ(e->luma_percentiles[0], 20.5f);
    // The top half: all eight columns, two rows.
    const int32_t top[4] = {0, 0, 8192, 4096};
    e = atbx_analyze_frame_roi(frame, top);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->rect.right, 8);
    EXPECT_EQ(e->rect.bottom, 2);
    EXPECT_EQ(e->histogram.luma[20], 8u);
    EXPECT_EQ(e->histogram.luma[200], 8u);
}

// A region's histograms count the levels the frame analysis corrected once
// for the frame: the same bins as from the cells under the frame's colour
// parameters, and, to show where they come from, whatever the analysis holds.
TEST(RegionAnalysis, CountsTheFrameAnalysisCorrectedLevels) {
    toolbox t;
    atbx_state *atbx = t.create(80, 60, 1);
    ASSERT_NE(atbx, nullptr);
    statistics_builder s(1, 80, 60);
    std::mt19937 rng(48);
    for (rgbs_cell &c : s.cells[0])
        c = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 0};
    s.set_strong_colour();
    const float *ccm = s.pa.ccm;
    const int32_t window[4] = {1024, 2048, 6144, 7000};

    atbx_frame *frame = s.take_into(atbx);
    ASSERT_NE(frame, nullptr);
    const atbx_roi_entry *e = atbx_analyze_frame_roi(frame, window);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(frame->cache->exposure_analyses[0].corrected_ready, 1);
    zo_test::owned_histogram cells_counted;
    const float gains[3] = {1.1f, 1.83f, 1.41f};
    calculate_histograms_roi(frame->exposures[0].rgbs, nullptr, &e->rect, gains, ccm, nullptr,
                             &cells_counted.h);
    const auto same = [](const kvo_histogram &a, const kvo_histogram &b) {
        return a.sum_count == b.sum_count && a.channels_count == b.channels_count &&
               a.luma_count == b.luma_count && std::equal(a.sum, a.sum + 256, b.sum) &&
               std::equal(a.channels, a.channels + 256, b.channels) &&
               std::equal(a.luma, a.luma + 256, b.luma);
    };
    EXPECT_TRUE(same(e->histogram, cells_counted.h));

    s.frame_id = 2;
    frame = s.take_into(atbx);
    ASSERT_NE(atbx_analyze_frame(frame, 0), nullptr);
    for (uint8_t *plane : frame->cache->buffers->exposures[0].corrected)
        std::fill_n(plane, 80 * 60, uint8_t{100});
    e = atbx_analyze_frame_roi(frame, window);
    ASSERT_NE(e, nullptr);
    const uint32_t cells = uint32_t(e->rect.right - e->rect.left) * (e->rect.bottom - e->rect.top);
    EXPECT_EQ(e->histogram.luma[100], cells);
    EXPECT_EQ(e->histogram.channels[100], 3 * cells);
}

// A merge of the same frame may bring other colour parameters after the frame
// analysis corrected its levels: a region asked for then counts its cells
// under the new ones, as it always has.
TEST(RegionAnalysis, FollowsColourParametersThatAMergeBrings) {
    toolbox t;
    atbx_state *atbx = t.create(80, 60, 1);
    ASSERT_NE(atbx, nullptr);
    statistics_builder s(1, 80, 60);
    std::mt19937 rng(49);
    for (rgbs_cell &c : s.cells[0])
        c = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 0};
    s.with_pa = true;
    atbx_frame *frame = s.take_into(atbx);
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(atbx_analyze_frame(frame, 0), nullptr);

    const float ccm[9] = {0.5f, 0.25f, 0.25f, 0.0f, 1.0f, 0.0f, 0.5f, 0.0f, 0.5f};
    std::copy_n(ccm, 9, s.pa.ccm);
    s.pa.color_gains[0] = s.pa.color_gains[3] = 0.9f;
    s.pa.color_gains[1] = 2.0f;
    s.pa.color_gains[2] = 1.5f;
    frame = s.take_into(atbx);  // the same id and timestamp: a merge
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->cache->exposure_analyses[0].corrected_ready, 1);
    const int32_t window[4] = {0, 0, 4096, 8192};
    const atbx_roi_entry *e = atbx_analyze_frame_roi(frame, window);
    ASSERT_NE(e, nullptr);
    zo_test::owned_histogram expected;
    const float gains[3] = {0.9f, 2.0f, 1.5f};
    calculate_histograms_roi(frame->exposures[0].rgbs, nullptr, &e->rect, gains, ccm, nullptr,
                             &expected.h);
    EXPECT_TRUE(std::equal(e->histogram.sum, e->histogram.sum + 256, expected.h.sum));
    EXPECT_TRUE(
        std::equal(e->histogram.channels, e->histogram.channels + 256, expected.h.channels));
    EXPECT_TRUE(std::equal(e->histogram.luma, e->histogram.luma + 256, expected.h.luma));
}

TEST(RegionAnalysis, ClampsToTheSpaceSharesEntriesAndHoldsTwenty) {
    toolbox t;
    atbx_state *atbx = t.create(80, 60, 1);
    ASSERT_NE(atbx, nullptr);
    statistics_builder s = halves();
    atbx_frame *frame = s.take_into(atbx);
    ASSERT_NE(frame, nullptr);
    const int32_t beyond[4] = {-100, 0, 9000, 4096};
    const int32_t inside[4] = {0, 0, 8192, 4096};
    const atbx_roi_entry *e = atbx_analyze_frame_roi(frame, beyond);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(atbx_analyze_frame_roi(frame, inside), e);
    EXPECT_EQ(frame->cache->results.roi_count, 1);

    const int32_t inverted[4] = {5000, 5000, 100, 100};
    const int32_t wild[4] = {INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN};
    EXPECT_EQ(atbx_analyze_frame_roi(frame, inverted), nullptr);
    EXPECT_EQ(atbx_analyze_frame_roi(frame, wild), nullptr);
    EXPECT_EQ(atbx_analyze_frame_roi(frame, nullptr), nullptr);
    EXPECT_EQ(atbx_analyze_frame_roi(nullptr, inside), nullptr);

    // Nineteen more distinct rectangles fill the cache; the 21st gets none.
    int32_t made = 1;
    for (int32_t a = 0; a < 8 && made < 20; ++a)
        for (int32_t b = a + 1; b <= 8 && made < 20; ++b, ++made) {
            const int32_t r[4] = {a * 1024, 0, b * 1024, 8192};
            ASSERT_NE(atbx_analyze_frame_roi(frame, r), nullptr) << a << " " << b;
        }
    ASSERT_EQ(frame->cache->results.roi_count, 20);
    const int32_t last[4] = {1024, 0, 8192, 4096};
    EXPECT_EQ(atbx_analyze_frame_roi(frame, last), nullptr);
    EXPECT_EQ(atbx_analyze_frame_roi(frame, inside), e);
    // A new frame starts an empty cache.
    s.frame_id = 2;
    ASSERT_EQ(s.take_into(atbx), frame);
    EXPECT_NE(atbx_analyze_frame_roi(frame, last), nullptr);
}

}  // namespace
