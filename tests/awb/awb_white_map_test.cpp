// The white map: the window of segments it searches, the band polygons and
// rungs it builds, which band a candidate falls in, and the white point it
// blends with its confidence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "awb/awb_locus_view.h"
#include "awb/awb_state.h"
#include "core/config/makernote_record_ids.h"
#include "tests/support/awb_builder.h"
#include "tests/support/makernote_reader.h"

namespace {

namespace lv = zo::awb_locus;
using zo_test::awb_frame;
using zo_test::awb_instance;
using zo_test::awb_tuning;

struct fit_case {
    const char *name;
    float a, b, c, d, e, f, g;
    float low, high;
};

class WindowFit : public testing::TestWithParam<fit_case> {};

TEST_P(WindowFit, KeepsTheWindowWithinItsWidths) {
    const fit_case &c = GetParam();
    float low = -99.0f, high = -99.0f;
    awb_fit_segment_window(&low, &high, c.a, c.b, c.c, c.d, c.e, c.f, c.g);
    EXPECT_FLOAT_EQ(low, c.low) << c.name;
    EXPECT_FLOAT_EQ(high, c.high) << c.name;
}

// {lux limits a, b; found c, d; minimum e, maximum f; centre g} -> window
const fit_case fit_cases[] = {
    {"found_near_the_upper_limit", 0, 10, 9, 10, 3, 5, 5, 8, 10},
    {"found_near_the_lower_limit", 0, 10, 0, 1, 3, 5, 5, 0, 2},
    {"too_wide_above_the_centre", 0, 20, 8, 16, 3, 5, 6, 8, 12},
    {"too_wide_below_the_centre", 0, 20, 8, 16, 3, 5, 18, 12, 16},
    {"too_wide_low_end_near_the_centre", 0, 20, 8, 16, 3, 5, 9, 8, 12},
    {"too_wide_high_end_near_the_centre", 0, 20, 8, 16, 3, 5, 14, 12, 16},
    {"too_wide_around_the_centre", 0, 20, 8, 16, 3, 5, 12, 9.5, 13.5},
    {"wide_enough", 0, 20, 8, 11, 3, 5, 6, 8, 11},
    {"too_narrow_above_the_centre", 0, 20, 8, 8.5, 3, 5, 6, 6.5, 8.5},
    {"too_narrow_below_the_centre", 0, 20, 8, 8.5, 3, 5, 10, 8, 10},
    // The centre inside a too-narrow window: widened around it, as a
    // too-wide one is placed, and kept within the lux limits.
    {"too_narrow_around_the_centre", 0, 20, 8, 8.5, 3, 5, 8.2f, 6.7f, 8.7f},
    {"too_narrow_around_the_centre_at_the_limit", -0.5f, 20, -0.5f, 1.8f, 3, 5, 0, -0.5f, 1.5f},
};

INSTANTIATE_TEST_SUITE_P(Cases, WindowFit, testing::ValuesIn(fit_cases),
                         [](const testing::TestParamInfo<fit_case> &info) {
                             return std::string(info.param.name);
                         });

// Bins as one combination leaves them around a single estimate at index t.
void peak_bins(awb_state &awb, float t) {
    const int32_t n = int32_t(awb.config.locus_point_count);
    for (int32_t j = 0; j < 3 * n; ++j)
        awb.buffers.cct_bin_weights[j] =
            std::max(0.0f, 1.0f - std::fabs(t + float(n) - (float(j) + 0.5f)) / float(n));
}

TEST(CctSearchRange, ClosesInOnWhereTheBinsWeigh) {
    awb_tuning tuning;
    awb_instance awb(tuning.config());
    ASSERT_NE(awb.state, nullptr);
    for (float t : {4.0f, 10.0f, 17.5f}) {
        peak_bins(*awb.state, t);
        float low = 0, high = 0;
        ASSERT_EQ(awb_cct_search_range(nullptr, awb.state, &low, &high), result_ok);
        EXPECT_LE(low, t) << t;
        EXPECT_GE(high + 1.0f, t) << t;
        EXPECT_LE(high - low + 1.0f, 5.0f + 1e-4f) << t;
        EXPECT_GE(high - low + 1.0f, 3.0f - 1e-4f) << t;
    }
}

// A neutral in view decides before a colour that dominates it: the run of
// candidates near the locus that the window spans gives way to a run
// elsewhere where it outweighs that run by far, as a colour on most of the
// frame outweighs a card on a tenth, or where the window spans none; not
// where the two weigh alike, nor for a run under the neutral share (10 x 10
// cells, so the share is 8 of them).
TEST(CctSearchRange, ANeutralElsewhereDecidesBeforeTheColourThatFillsTheWindow) {
    struct run_case {
        const char *name;
        int spanned, elsewhere;  // cells near the locus in and outside the window
        bool moves;
    };
    const run_case cases[] = {
        {"a colour on most of the frame beside a card", 60, 15, true},
        {"nothing near the locus in the window", 0, 15, true},
        {"two surfaces that weigh alike", 25, 15, false},
        {"a card under the neutral share", 60, 5, false},
    };
    const float window_at = 5.5f, elsewhere_at = 15.5f;
    for (const run_case &c : cases) {
        SCOPED_TRACE(c.name);
        awb_tuning tuning;
        awb_instance awb(tuning.config());
        ASSERT_NE(awb.state, nullptr);
        const chromaticity_characterization &cc = *tuning.chromaticity();
        std::vector<polygon_vertex> candidates;
        for (const auto &[cells, t] :
             {std::pair{c.spanned, window_at}, std::pair{c.elsewhere, elsewhere_at}}) {
            const polygon_vertex p = lv::locus_at(cc, t);
            candidates.insert(candidates.end(), size_t(cells), polygon_vertex{p.x, p.y, 200.0f});
        }
        std::copy(candidates.begin(), candidates.end(), awb->candidates);
        awb->candidate_count = uint32_t(candidates.size());
        peak_bins(*awb.state, window_at);
        awb_frame frame(10, 10);
        float low = 0, high = 0;
        ASSERT_EQ(zo::awb_search_range(frame.inputs(), *awb.state, low, high), result_ok);
        const float want = c.moves ? elsewhere_at : window_at;
        EXPECT_LE(low, want);
        EXPECT_GE(high + 1.0f, want);
    }
}

struct lux_case {
    const char *name;
    std::vector<zo::awb_lux_row> rows;
    float lux;
    uint32_t cct_low, cct_high;  // 0 / 1: below / above the locus
};

class LuxLimits : public testing::TestWithParam<lux_case> {};

// Limits narrower than the minimum width come back as the lux table gives
// them, without looking at the bins.
TEST_P(LuxLimits, SetTheWindowFromTheLightLevel) {
    const lux_case &c = GetParam();
    awb_tuning tuning;
    tuning.set_lux_rows(c.rows);
    awb_instance awb(tuning.config());
    ASSERT_NE(awb.state, nullptr);
    const chromaticity_characterization &cc = *tuning.chromaticity();
    const int32_t n = int32_t(cc.point_count);
    awb_frame frame(2, 2);
    awb_frame_inputs in = frame.inputs();
    in.lux = c.lux;
    float low = 0, high = 0;
    ASSERT_EQ(zo::awb_search_range(in, *awb.state, low, high), result_ok);
    const float expect_low = c.cct_low == 0 ? -1.0f : float(lv::cct_to_segment(cc, c.cct_low));
    const float expect_high =
        c.cct_high == 1 ? float(n - 1) : float(lv::cct_to_segment(cc, c.cct_high));
    EXPECT_FLOAT_EQ(low, expect_low) << c.name;
    EXPECT_FLOAT_EQ(high, expect_high) << c.name;
}

const lux_case lux_cases[] = {
    {"below_the_first_row", {{100, 3000, 3100}, {1000, 6000, 6100}}, 10.0f, 3000, 3100},
    {"at_the_last_row", {{100, 3000, 3100}, {1000, 6000, 6100}}, 5000.0f, 6000, 6100},
    {"below_the_locus", {{100, 1500, 1600}}, 50.0f, 0, 1600},
    {"above_the_locus", {{100, 11000, 12000}}, 50.0f, 11000, 1},
    {"no_light_level", {{100, 3000, 3100}}, std::nanf(""), 3000, 3100},
};

INSTANTIATE_TEST_SUITE_P(Rows, LuxLimits, testing::ValuesIn(lux_cases),
                         [](const testing::TestParamInfo<lux_case> &info) {
                             return std::string(info.param.name);
                         });

TEST(BandPolygon, RunsAlongBoundary2AndBackAlongBoundary1) {
    awb_tuning tuning;
    chromaticity_characterization &cc = *tuning.chromaticity();
    const awb_table_blend one{0, 0, 1.0f, 0.0f};
    polygon &band = cc.work_polygons[0];
    ASSERT_TRUE(zo::awb_boundary_polygon(cc, 0, one, 1.0f, 1.0f, 2.25f, 5.5f, band));
    // Points 2 .. 7 per boundary: the window's segments 2.25 .. 5.5.
    ASSERT_EQ(band.count, 12);
    EXPECT_EQ(band.valid, 1);
    EXPECT_EQ(band.has_edges, 0u);
    const auto bp = [&](int32_t k, uint32_t which) {
        return zo::awb_band_point(cc, one, k, 0, which);
    };
    const polygon_vertex *v = band.vertices;
    EXPECT_FLOAT_EQ(v[0].x, 0.75f * bp(2, lv::boundary_2).x + 0.25f * bp(3, lv::boundary_2).x);
    for (int32_t k = 1; k <= 4; ++k) {
        EXPECT_FLOAT_EQ(v[k].x, bp(2 + k, lv::boundary_2).x) << k;
        EXPECT_FLOAT_EQ(v[11 - k].y, bp(2 + k, lv::boundary_1).y) << k;
    }
    EXPECT_FLOAT_EQ(v[5].y, 0.5f * bp(6, lv::boundary_2).y + 0.5f * bp(7, lv::boundary_2).y);
    EXPECT_FLOAT_EQ(v[6].x, 0.5f * bp(6, lv::boundary_1).x + 0.5f * bp(7, lv::boundary_1).x);
    EXPECT_FLOAT_EQ(v[12].x, v[0].x);
    // An extension factor reaches past the window's ends.
    ASSERT_TRUE(zo::awb_boundary_polygon(cc, 2, one, 1.6f, 1.6f, 2.0f, 6.0f, cc.work_polygons[2]));
    const polygon_vertex *w = cc.work_polygons[2].vertices;
    const float step = bp(3, lv::boundary_2).x - bp(2, lv::boundary_2).x;
    EXPECT_NEAR(w[0].x, zo::awb_band_point(cc, one, 2, 2, lv::boundary_2).x - 0.6f * step,
                std::fabs(step) * 0.5f);
    polygon small{};
    polygon_vertex room[5];
    small.vertices = room;
    small.capacity = 4;
    EXPECT_FALSE(zo::awb_boundary_polygon(cc, 0, one, 1.0f, 1.0f, 2.25f, 5.5f, small));
    EXPECT_EQ(small.valid, 0);
}

struct map_fixture {
    awb_tuning tuning;
    awb_instance awb{tuning.config()};
    const awb_table_blend one{0, 0, 1.0f, 0.0f};
    float sum[2] = {};
    float total = 0;
    int32_t counts[3] = {};

    zo::awb_white_map_layout build(std::vector<polygon_vertex> candidates, float low, float high) {
        std::copy(candidates.begin(), candidates.end(), awb->candidates);
        awb->candidate_count = uint32_t(candidates.size());
        return zo::awb_white_map(*awb.state, low, high, one, false, sum, total, counts);
    }
    const polygon_vertex *band(int k) { return tuning.chromaticity()->work_polygons[k].vertices; }
};

polygon_vertex between(const polygon_vertex &a, const polygon_vertex &b, float t, float g = 200) {
    return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), g};
}

TEST(WhiteMap, ACandidateOnABandEdgeBelongsToTheBandInside) {
    map_fixture m;
    ASSERT_NE(m.awb.state, nullptr);
    ASSERT_TRUE(m.build({}, 5.0f, 9.0f).built);
    // Window 5 .. 9: points 5 .. 10, f = 6 per boundary.
    const polygon_vertex *b0 = m.band(0);
    const polygon_vertex on_second = between(b0[2], b0[3], 0.5f);
    const polygon_vertex on_first = between(b0[9], b0[8], 0.5f);
    const polygon_vertex middle = between(on_second, on_first, 0.5f);
    struct expectation {
        polygon_vertex p;
        int band;
    };
    for (const expectation &e :
         {expectation{on_second, 0}, expectation{on_first, 1}, expectation{middle, 0}}) {
        m.build({e.p}, 5.0f, 9.0f);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(m.counts[k], k == e.band ? 1 : 0) << e.band;
        EXPECT_FLOAT_EQ(m.sum[0], m.total * e.p.x);
    }
}

TEST(WhiteMap, WeighsEachBandAndEachBrightness) {
    map_fixture m;
    ASSERT_NE(m.awb.state, nullptr);
    ASSERT_TRUE(m.build({}, 5.0f, 9.0f).built);
    const polygon_vertex *b0 = m.band(0), *b1 = m.band(1), *b2 = m.band(2);
    const polygon_vertex centre = between(b0[2], b0[9], 0.5f);
    // Between band 0's and band 1's boundary 2, and between band 1's and 2's.
    const polygon_vertex in_band_1 =
        between(between(b0[2], b0[3], 0.5f), between(b1[2], b1[3], 0.5f), 0.5f);
    const polygon_vertex in_band_2 =
        between(between(b1[2], b1[3], 0.5f), between(b2[2], b2[3], 0.5f), 0.5f);
    const polygon_vertex outside =
        between(between(b2[2], b2[3], 0.5f), between(b0[9], b0[8], 0.5f), -0.3f);
    polygon_vertex dim = centre;
    dim.value = 5.0f;  // below the lower brightness level
    m.build({centre, in_band_1, in_band_2, outside, dim}, 5.0f, 9.0f);
    EXPECT_EQ(m.counts[0], 2);
    EXPECT_EQ(m.counts[1], 1);
    EXPECT_EQ(m.counts[2], 1);
    const awb_tuning_block &t = m.awb->config.block;
    EXPECT_NEAR(m.total, 1.0f + t.band_weights[1] + t.band_weights[2] + t.brightness_floor, 1e-5f);
}

TEST(WhiteMap, TheExtendedBandsReachPastTheWindowEnds) {
    map_fixture m;
    ASSERT_NE(m.awb.state, nullptr);
    const zo::awb_white_map_layout layout = m.build({}, 5.0f, 9.0f);
    ASSERT_TRUE(layout.built);
    EXPECT_EQ(layout.rung_count, 6u + 4u);
    EXPECT_EQ(layout.band0_first_rung, 2u);
    // On the locus just below band 0's first rung, within band 1's.
    const polygon_vertex *b0 = m.band(0), *b1 = m.band(1);
    const polygon_vertex low_end = between(b0[0], b0[11], 0.5f);
    const polygon_vertex band1_low = between(b1[0], b1[11], 0.5f);
    m.build({between(low_end, band1_low, 0.5f)}, 5.0f, 9.0f);
    EXPECT_EQ(m.counts[1], 1);
    // Without extensions the map ends at band 0's rungs.
    m.awb->config.block.band1_extension = 1.0f;
    m.awb->config.block.band2_extension = 1.0f;
    EXPECT_EQ(m.build({between(low_end, band1_low, 0.5f)}, 5.0f, 9.0f).rung_count, 6u);
    EXPECT_EQ(m.counts[0] + m.counts[1] + m.counts[2], 0);
}

// One rung per locus point of the window: a long locus needs more than the
// eighty a fixed buffer would hold.
TEST(WhiteMap, ALongLocusGetsARungPerPoint) {
    zo_test::awb_tuning_layout layout;
    layout.locus.point_count = 100;
    awb_tuning tuning(layout);
    awb_instance awb(tuning.config());
    ASSERT_NE(awb.state, nullptr);
    const awb_table_blend one{0, 0, 1.0f, 0.0f};
    const auto grey = zo_test::awb_grey_at(4000.0f);
    awb->candidates[0] = {grey[0], grey[1], 150.0f};
    awb->candidate_count = 1;
    float sum[2], total;
    int32_t counts[3];
    const zo::awb_white_map_layout map =
        zo::awb_white_map(*awb.state, -1.0f, 99.0f, one, false, sum, total, counts);
    ASSERT_TRUE(map.built);
    EXPECT_EQ(map.rung_count, 104u);
    EXPECT_EQ(counts[0], 1);
}

struct point_fixture : map_fixture {
    awb_frame frame{4, 4};
    float candidate[2] = {};
    float confidence = 0;
    float white[2] = {};

    // The locus at `t`, and the band width the clusters are placed off it by.
    polygon_vertex locus_at(float t) { return lv::locus_at(*tuning.chromaticity(), t); }
    float band_width() const { return awb->config.band_widths[12]; }

    void place(const polygon_vertex &estimate, float lux, awb_cct_range range = {0, 0}) {
        awb_frame_inputs in = frame.inputs();
        in.lux = lux;
        const awb_combined_estimate combined{estimate.x, estimate.y, 0};
        zo::awb_white_map_point(in, *awb.state, range, combined, candidate, confidence, white);
    }
};

TEST(WhiteMapPoint, WithoutCandidatesKeepsTheEstimateWithinBand0) {
    point_fixture p;
    ASSERT_NE(p.awb.state, nullptr);
    p.awb->candidate_count = 0;
    peak_bins(*p.awb.state, 12.0f);
    const chromaticity_characterization &cc = *p.tuning.chromaticity();
    const polygon_vertex on_locus = lv::locus_at(cc, 12.3f);
    p.place(on_locus, 0.0f);
    EXPECT_FLOAT_EQ(p.confidence, 0.01f);
    EXPECT_NEAR(p.white[0], on_locus.x, 1e-5f);
    EXPECT_NEAR(p.white[1], on_locus.y, 1e-5f);
    // Far above the band in B/G: pulled onto its boundary 1.
    const polygon_vertex above{on_locus.x, on_locus.y + 0.3f, 0};
    p.place(above, 0.0f);
    EXPECT_LT(p.white[1], above.y - 0.2f);
    EXPECT_GT(p.white[1], on_locus.y);
}

TEST(WhiteMapPoint, ConfidenceCountsTheBand0CandidatesAndDaylight) {
    point_fixture p;
    ASSERT_NE(p.awb.state, nullptr);
    const auto grey = zo_test::awb_grey_at(5000.0f);
    std::vector<polygon_vertex> candidates(40, polygon_vertex{grey[0], grey[1], 150.0f});
    std::copy(candidates.begin(), candidates.end(), p.awb->candidates);
    p.awb->candidate_count = 40;
    const chromaticity_characterization &cc = *p.tuning.chromaticity();
    const float t = zo::awb_place(cc, {grey[0], grey[1], 0}).index;
    float at_lux[3];
    int i = 0;
    for (float lux : {1000.0f, 5000.0f, 9000.0f}) {
        peak_bins(*p.awb.state, t);
        p.place({grey[0], grey[1], 0}, lux);
        at_lux[i++] = p.confidence;
    }
    EXPECT_NEAR(at_lux[0], 16.0f, 1e-4f);
    EXPECT_NEAR(at_lux[1] - at_lux[0], 0.05f, 1e-5f);
    EXPECT_NEAR(at_lux[2] - at_lux[0], 0.1f, 1e-5f);
    EXPECT_NEAR(p.white[0], grey[0], 1e-4f);
    EXPECT_NEAR(p.white[1], grey[1], 1e-4f);
    zo_test::makernote_reader records(p.awb.mkn);
    EXPECT_EQ(records.values<int32_t>(mkn_data_s32, zo::debug_records.awb_lux.id),
              std::vector<int32_t>{9000});
}

// Places the estimate on the locus with candidates that fall in none of the
// white map's bands (an empty map) and expects the white point `want`.
void expect_white_off_the_bands(point_fixture &p, const std::vector<polygon_vertex> &candidates,
                                const polygon_vertex &estimate, const polygon_vertex &want) {
    std::copy(candidates.begin(), candidates.end(), p.awb->candidates);
    p.awb->candidate_count = uint32_t(candidates.size());
    peak_bins(*p.awb.state, 12.0f);
    p.place(estimate, 0.0f);
    // The map found nothing in its bands.
    EXPECT_FLOAT_EQ(p.confidence, 0.01f);
    EXPECT_NEAR(p.white[0], want.x, 1e-4f);
    EXPECT_NEAR(p.white[1], want.y, 1e-4f);
}

// A card under a lamp the locus does not describe lies outside every band:
// where the bands hold nothing, a tight cluster of a tenth of the frame near
// the locus is the white, unless another such cluster could be it as well,
// its cells are too dim to tell their colour, or most of the frame is not
// there to be seen (4 x 4 cells).
TEST(WhiteMapPoint, AnOffLocusNeutralStandsInWhereTheBandsHoldNothing) {
    const float t = 12.3f;
    struct cluster {
        float band_widths;  // off the locus, in B/G
        int cells;
        float level = 150.0f;  // G
    };
    struct neutral_case {
        const char *name;
        std::vector<cluster> clusters;
        int taken;  // the cluster that gives the white, -1 for the estimate
    };
    const std::vector<neutral_case> cases = {
        {"one cluster within reach", {{3.0f, 8}, {9.0f, 6}}, 0},
        {"one cluster within reach below the locus", {{-3.0f, 8}}, 0},
        {"two clusters within reach", {{3.0f, 6}, {-3.5f, 6}}, -1},
        {"a cluster beyond reach", {{6.0f, 8}}, -1},
        {"a cluster under a tenth of the frame", {{3.0f, 1}, {9.0f, 8}}, -1},
        {"a dim cluster, whose chromaticity its noise decides", {{3.0f, 8, 5.0f}}, -1},
        {"the rest of the frame clipped", {{3.0f, 6}}, -1},
    };
    for (const neutral_case &c : cases) {
        point_fixture p;
        ASSERT_NE(p.awb.state, nullptr);
        const polygon_vertex on_locus = p.locus_at(t);
        const float width = p.band_width();
        std::vector<polygon_vertex> candidates;
        std::vector<polygon_vertex> means;
        for (const cluster &k : c.clusters) {
            polygon_vertex sum{0, 0, 0};
            for (int i = 0; i < k.cells; ++i) {
                // A little scatter, as a card's cells have.
                const float jitter = 0.002f * static_cast<float>(i % 3 - 1);
                const polygon_vertex v{on_locus.x + jitter,
                                       on_locus.y + k.band_widths * width + jitter, k.level};
                candidates.push_back(v);
                sum.x += v.x;
                sum.y += v.y;
            }
            means.push_back(
                {sum.x / static_cast<float>(k.cells), sum.y / static_cast<float>(k.cells), 0.0f});
        }
        SCOPED_TRACE(c.name);
        expect_white_off_the_bands(p, candidates, on_locus,
                                   c.taken >= 0 ? means[size_t(c.taken)] : on_locus);
    }
}

// Where more than one cluster lies within reach of the locus and the bands
// hold nothing, a surface whose cells scatter over the bins about its block
// (a dim or textured one) is not the white: the one uniform cluster beside
// such surfaces is, while two uniform ones leave the estimate (4 x 4 cells).
TEST(WhiteMapPoint, TheUniformClusterBesideScatteredOnesStandsIn) {
    const float t = 12.3f;
    struct cluster {
        float band_widths;  // off the locus, in B/G
        int cells;
        bool scattered;  // a third of the cells at the block, the rest spread two bins out
    };
    struct uniform_case {
        const char *name;
        std::vector<cluster> clusters;
        int taken;  // the cluster that gives the white, -1 for the estimate
    };
    const std::vector<uniform_case> cases = {
        {"a card above a scattered surface", {{3.0f, 6, false}, {-3.5f, 12, true}}, 0},
        {"a card below a scattered surface", {{3.0f, 12, true}, {-3.5f, 6, false}}, 1},
        {"two uniform clusters", {{3.0f, 6, false}, {-3.5f, 6, false}}, -1},
        {"two scattered surfaces", {{3.0f, 12, true}, {-3.5f, 12, true}}, -1},
    };
    // Eight places two bins (0.1 in log) from the block, one cell each, so
    // that none makes a cluster of its own.
    const float spread = std::exp(0.1f);
    const float out[8][2] = {{spread, 1},          {1 / spread, 1},     {1, spread},
                             {1, 1 / spread},      {spread, spread},    {1 / spread, 1 / spread},
                             {spread, 1 / spread}, {1 / spread, spread}};
    for (const uniform_case &c : cases) {
        point_fixture p;
        ASSERT_NE(p.awb.state, nullptr);
        const polygon_vertex on_locus = p.locus_at(t);
        const float width = p.band_width();
        std::vector<polygon_vertex> candidates;
        std::vector<polygon_vertex> centres;
        for (const cluster &k : c.clusters) {
            const polygon_vertex centre{on_locus.x, on_locus.y + k.band_widths * width, 150.0f};
            centres.push_back(centre);
            for (int i = 0; i < k.cells; ++i) {
                const bool away = k.scattered && i >= k.cells / 3;
                const float *f = out[size_t(i - k.cells / 3) % 8];
                candidates.push_back(away ? polygon_vertex{centre.x * f[0], centre.y * f[1], 150.0f}
                                          : centre);
            }
        }
        SCOPED_TRACE(c.name);
        expect_white_off_the_bands(p, candidates, on_locus,
                                   c.taken >= 0 ? centres[size_t(c.taken)] : on_locus);
    }
}

// Whatever the light level, the two tables blended are tables the
// characterization has.
TEST(WhiteMapPoint, BlendsOnlyTablesThereAre) {
    zo_test::awb_tuning_layout layout;
    layout.locus.levels = {0.0f, 1000.0f};
    awb_tuning tuning(layout);
    awb_instance awb(tuning.config());
    ASSERT_NE(awb.state, nullptr);
    ASSERT_EQ(tuning.chromaticity()->table_count, 2u);
    awb_frame frame(4, 4);
    const auto grey = zo_test::awb_grey_at(5000.0f);
    for (float lux : {-1e30f, 0.0f, 500.0f, 1e30f, std::nanf("")}) {
        awb_frame_inputs in = frame.inputs();
        in.lux = lux;
        float candidate[2], confidence, white[2];
        const awb_combined_estimate combined{grey[0], grey[1], 0};
        zo::awb_white_map_point(in, *awb.state, {0, 0}, combined, candidate, confidence, white);
        zo_test::makernote_reader records(awb.mkn);
        const auto tables =
            records.values<int32_t>(mkn_data_s32, zo::debug_records.awb_light_table_indices.id);
        ASSERT_EQ(tables.size(), 2u);
        for (int32_t t : tables) {
            EXPECT_GE(t, 0) << lux;
            EXPECT_LE(t, 1) << lux;
        }
    }
}

TEST(CctEdgePull, MovesTheWindowEdgesTowardEachEstimate) {
    awb_tuning tuning;
    awb_instance awb(tuning.config());
    ASSERT_NE(awb.state, nullptr);
    const chromaticity_characterization &cc = *tuning.chromaticity();
    const auto estimate_at = [&](float t, float w) {
        awb_estimate e{};
        e.point = lv::locus_at(cc, t);
        zo::awb_place_estimate(cc, e);
        e.weight = w;
        return e;
    };
    directed_edge a{}, b{};
    a.length = b.length = -1.0f;
    float ia = 22.0f, ib = 0.0f;
    awb_pull_to_cct_edge(awb.state, &a, &ia, &b, &ib, estimate_at(10.0f, 0.00005f));
    EXPECT_LT(a.length, 0.0f);
    awb_pull_to_cct_edge(awb.state, &a, &ia, &b, &ib, estimate_at(10.0f, 1.0f));
    EXPECT_NEAR(ia, 10.0f, 1e-3f);
    EXPECT_NEAR(ib, 10.0f, 1e-3f);
    awb_pull_to_cct_edge(awb.state, &a, &ia, &b, &ib, estimate_at(6.0f, 0.5f));
    EXPECT_NEAR(ia, 8.0f, 2e-3f);
    EXPECT_NEAR(ib, 10.0f, 1e-3f);
    awb_pull_to_cct_edge(awb.state, &a, &ia, &b, &ib, estimate_at(14.0f, 0.25f));
    EXPECT_NEAR(ia, 8.0f, 2e-3f);
    EXPECT_NEAR(ib, 11.0f, 2e-3f);
    const polygon_vertex at_a = lv::locus_at(cc, ia);
    EXPECT_NEAR(a.x0, at_a.x, 1e-5f);
    EXPECT_NEAR(a.y0, at_a.y, 1e-5f);
}

}  // namespace
