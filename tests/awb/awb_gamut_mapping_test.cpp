// Gamut mapping: canonical gamuts gathered per locus segment, the factor an
// estimate gets from how its CCT edge line splits its segment's gamut, the
// bin weights of the reduction, and gamut records that must not hurt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "awb/awb_gamut_mapping.h"
#include "awb/awb_locus_view.h"
#include "awb/awb_state.h"
#include "platform/zo_mkn.h"
#include "tests/support/awb_builder.h"

namespace {

using zo_test::awb_diamond_gamut;
using zo_test::awb_gamut_layout;
using zo_test::awb_gamut_set;
using zo_test::awb_instance;
using zo_test::awb_tuning;

// One diamond per locus point CCT: every segment is covered.
std::vector<awb_gamut_layout> dense_gamuts(const chromaticity_characterization &cc, float half) {
    std::vector<awb_gamut_layout> out;
    for (int32_t k = 0; k < zo::awb_locus::count(cc); ++k)
        out.push_back(awb_diamond_gamut(float(zo::awb_locus::point_cct(cc, k)), half));
    return out;
}

struct gamut_fixture {
    awb_tuning tuning;
    awb_gamut_set gamuts;
    explicit gamut_fixture(std::vector<awb_gamut_layout> g) : gamuts(std::move(g)) { use(); }
    void use() {
        tuning.cmc().data()->canonical_gamuts = gamuts.records();
        tuning.rebuild();
    }
};

std::vector<awb_gamut_layout> dense_for_fixture(float half = 0.15f) {
    awb_tuning t;
    return dense_gamuts(*t.chromaticity(), half);
}

awb_estimate estimate_at(const chromaticity_characterization &cc, float index) {
    awb_estimate e{};
    e.point = zo::awb_locus::locus_at(cc, index);
    zo::awb_place_estimate(cc, e);
    e.weight = 1.0f;
    return e;
}

TEST(GamutMapping, IsAbsentWithoutCanonicalGamutsAndEveryFactorIsOne) {
    awb_tuning tuning;
    tuning.cmc().data()->canonical_gamuts = nullptr;
    tuning.rebuild();
    awb_instance awb(tuning.config());
    ASSERT_NE(awb.state, nullptr);
    EXPECT_EQ(awb->config.gamut_mapping, nullptr);
    const awb_estimate e = estimate_at(*tuning.chromaticity(), 5.0f);
    EXPECT_EQ(awb_calculate_gw_correction(nullptr, nullptr, 0.5f, e, e), 1.0f);
    float weights[3] = {1, 1, 1};
    EXPECT_EQ(awb_reduce_cct_gamut_mapping(awb.state, weights), result_bad_data);
}

TEST(GamutMapping, SparseGamutsDisableIt) {
    // One light's gamut, or two at the ends of the locus, cover too few of
    // the 24 segments (more than 6 must be well covered).
    for (size_t lights : {size_t{1}, size_t{2}}) {
        std::vector<awb_gamut_layout> g = {awb_diamond_gamut(2856.0f, 0.15f),
                                           awb_diamond_gamut(9500.0f, 0.15f)};
        g.resize(lights);
        gamut_fixture f(g);
        awb_instance awb(f.tuning.config());
        ASSERT_NE(awb.state, nullptr);
        ASSERT_NE(awb->config.gamut_mapping, nullptr);
        EXPECT_EQ(awb->config.gamut_mapping->enabled, 0) << lights;
        const awb_estimate e = estimate_at(*f.tuning.chromaticity(), 5.0f);
        EXPECT_EQ(zo::awb_gamut_factor(awb->config.gamut_mapping, 0.5f, e, e), 1.0f);
    }
}

TEST(GamutMapping, ASingleGamutReachesTheSegmentsNearItsLight) {
    gamut_fixture f({awb_diamond_gamut(5003.0f, 0.15f)});
    awb_instance awb(f.tuning.config());
    ASSERT_NE(awb.state, nullptr);
    const awb_gamut_mapping &m = *awb->config.gamut_mapping;
    const chromaticity_characterization &cc = *f.tuning.chromaticity();
    const int32_t home =
        zo::awb_locus::cct_to_segment(cc, xy_to_cct(m.light_points[0].x, m.light_points[0].y));
    EXPECT_TRUE(m.segments[home].valid);
    EXPECT_GT(m.segment_areas[home], 0.0f);
    // Every segment takes its nearest gamut when it has none of its own.
    for (int32_t k = 0; k < m.segment_count; ++k) EXPECT_TRUE(m.segments[k].valid) << k;
}

TEST(GamutMapping, DenseGamutsEnableItAndRetuningBuildsTheSameWeights) {
    gamut_fixture f(dense_for_fixture());
    awb_instance awb(f.tuning.config());
    ASSERT_NE(awb.state, nullptr);
    const awb_gamut_mapping *m = awb->config.gamut_mapping;
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->enabled, 1);
    EXPECT_GT(m->mean_area, 0.0f);
    const std::vector<float> first(m->segment_weights, m->segment_weights + m->segment_count);
    ASSERT_EQ(awb_update_tuning(awb.state, f.tuning.config(), nullptr), result_ok);
    m = awb->config.gamut_mapping;
    const std::vector<float> again(m->segment_weights, m->segment_weights + m->segment_count);
    EXPECT_EQ(first, again);
    // The exported init rebuilds it in place the same way.
    ASSERT_EQ(awb_init_gamut_mapping(f.tuning.config(), awb.state), result_ok);
    m = awb->config.gamut_mapping;
    EXPECT_EQ(first, std::vector<float>(m->segment_weights, m->segment_weights + m->segment_count));
    EXPECT_EQ(awb_merge_canonical_gamuts(awb.state, awb->config.gamut_mapping, 1000), 1u);
}

TEST(GamutMapping, FactorFollowsTheSplitOfTheGamuts) {
    gamut_fixture f(dense_for_fixture());
    awb_instance awb(f.tuning.config());
    ASSERT_NE(awb.state, nullptr);
    awb_gamut_mapping *m = awb->config.gamut_mapping;
    ASSERT_TRUE(m && m->enabled);
    const chromaticity_characterization &cc = *f.tuning.chromaticity();
    // A reference on the locus splits its segment's diamond near the middle;
    // as its own estimate (X = W = U) it keeps the factor U.
    const awb_estimate ref = estimate_at(cc, 10.5f);
    const float u = zo::awb_gamut_factor(m, 0.4f, ref, ref);
    EXPECT_GT(u, 0.7f);
    EXPECT_LE(u, 1.0f);
    EXPECT_FLOAT_EQ(awb_calculate_gw_correction(m, nullptr, 0.4f, ref, ref), u);
    // An estimate in a segment the reference line misses (X = 0) gets 0.
    const awb_estimate far = estimate_at(cc, 20.5f);
    for (float c : {0.0f, 0.5f, 1.0f}) EXPECT_EQ(zo::awb_gamut_factor(m, c, ref, far), 0.0f);
    // A reference whose line misses its own segment's gamut (U = 0) judges
    // nothing.
    awb_estimate stray = far;
    stray.locus_index = ref.locus_index;
    EXPECT_EQ(zo::awb_gamut_factor(m, 1.0f, stray, ref), 1.0f);
    // Locus indices beyond the ends are held to the last segment.
    awb_estimate beyond = ref;
    beyond.locus_index = 1e9f;
    EXPECT_GE(zo::awb_gamut_factor(m, 0.5f, ref, beyond), 0.0f);
}

TEST(GamutMapping, ExtendsBinWeightsBeyondTheLocus) {
    // Middle third 2..3 of N = 2: the slope of the two inner bins continues
    // outward, falling to 0.
    std::vector<float> w = {9, 9, 0.8f, 0.6f, 9, 9};
    awb_extend_weights_outside_white_map(w.data(), 2);
    EXPECT_FLOAT_EQ(w[1], 0.6f);
    EXPECT_FLOAT_EQ(w[0], 0.4f);
    EXPECT_FLOAT_EQ(w[3], 0.6f);  // 2N - 1 is recomputed as the first upper bin
    // A locus of one point has no neighbours to continue from.
    float one[3] = {5, 6, 7};
    awb_extend_weights_outside_white_map(one, 1);
    EXPECT_EQ(one[0], 5.0f);
    EXPECT_EQ(one[2], 7.0f);
    awb_extend_weights_outside_white_map(nullptr, 4);
}

TEST(GamutMapping, ReductionMapsTheWorstFittingSegmentToZero) {
    gamut_fixture f(dense_for_fixture());
    awb_instance awb(f.tuning.config(), 32, 24);
    ASSERT_NE(awb.state, nullptr);
    const int32_t n = int32_t(awb->config.locus_point_count);
    std::vector<float> weights(3 * n, 1.0f);
    EXPECT_EQ(awb_reduce_cct_gamut_mapping(awb.state, weights.data()), result_bad_data);  // no hull
    zo_test::awb_frame frame(32, 24);
    const auto grey = zo_test::awb_grey_at(4500.0f);
    frame.render_grey(grey[0], grey[1]);
    ASSERT_EQ(zo::awb_collect_candidates(frame.next(), *awb.state), result_ok);
    ASSERT_TRUE(awb->hull && awb->hull->valid);
    ASSERT_EQ(awb_reduce_cct_gamut_mapping(awb.state, weights.data()), result_ok);
    const auto [lo, hi] = std::minmax_element(weights.begin() + n, weights.begin() + 2 * n - 1);
    EXPECT_FLOAT_EQ(*lo, 0.0f);
    EXPECT_FLOAT_EQ(*hi, 1.0f);
    for (float w : weights) {
        EXPECT_GE(w, 0.0f);
        EXPECT_LE(w, 1.0f);
    }
}

// The library's instance sizes the per-cell buffers to its grid limits,
// which its toolbox enforces: every grid within them gives the statistics
// pass and the reduction the same results as the buffers of 10000 cells, and
// a grid beyond them is refused.
struct grid_limits_case {
    const char *name;
    uint32_t max_width, max_height;
    uint32_t cells;  // the buffers hold
};

class GridLimits : public testing::TestWithParam<grid_limits_case> {};

TEST_P(GridLimits, ScanEveryGridWithinThemAsTheLargerBuffersDo) {
    const grid_limits_case &c = GetParam();
    gamut_fixture f(dense_for_fixture());
    awb_instance wide(f.tuning.config());
    makernote *mkn = zo_mkn_init(0, 1u << 22, 0);
    awb_state *lean = awb_init_within_grid_limits(f.tuning.config(), nullptr, c.max_width,
                                                  c.max_height, mkn, nullptr);
    ASSERT_NE(wide.state, nullptr);
    ASSERT_NE(lean, nullptr);
    EXPECT_EQ(wide->cell_capacity, 10000u);
    EXPECT_EQ(lean->cell_capacity, c.cells);
    const uint32_t width = std::clamp(c.max_width, 1u, 200u);
    const uint32_t height = std::clamp(c.max_height, 1u, 200u);
    const auto grey = zo_test::awb_grey_at(4500.0f);
    const int32_t n = int32_t(wide->config.locus_point_count);
    for (const auto &[w, h] : {std::pair{width, height}, std::pair{std::min(width, 7u), height},
                               std::pair{width, std::min(height, 5u)}}) {
        if (w * h > 10000u) continue;
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        zo_test::awb_frame frame(w, h);
        frame.render_grey(grey[0], grey[1], w + 7 * h);
        const result_code expected = zo::awb_collect_candidates(frame.inputs(), *wide.state);
        ASSERT_EQ(zo::awb_collect_candidates(frame.inputs(), *lean), expected);
        EXPECT_EQ(lean->candidate_count, wide->candidate_count);
        EXPECT_EQ(lean->level_count, wide->level_count);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(lean->grey_sums[k], wide->grey_sums[k]);
            EXPECT_EQ(lean->weighted_sums[k], wide->weighted_sums[k]);
            EXPECT_EQ(lean->p_norm_sums[k], wide->p_norm_sums[k]);
        }
        EXPECT_TRUE(std::equal(lean->usage_map, lean->usage_map + w * h, wide->usage_map));
        EXPECT_EQ(lean->hull_area, wide->hull_area);
        // A grid of a few rows of grey cells has a hull to compare.
        EXPECT_TRUE(w < 7 || h < 5 || wide->hull != nullptr);
        ASSERT_EQ(lean->hull != nullptr, wide->hull != nullptr);
        if (!wide->hull) continue;
        ASSERT_EQ(lean->hull->count, wide->hull->count);
        for (int32_t v = 0; v < wide->hull->count; ++v) {
            EXPECT_EQ(lean->hull->vertices[v].x, wide->hull->vertices[v].x);
            EXPECT_EQ(lean->hull->vertices[v].y, wide->hull->vertices[v].y);
        }
        std::vector<float> from_wide(3 * n, 1.0f), from_lean(3 * n, 1.0f);
        EXPECT_EQ(awb_reduce_cct_gamut_mapping(lean, from_lean.data()),
                  awb_reduce_cct_gamut_mapping(wide.state, from_wide.data()));
        EXPECT_EQ(from_lean, from_wide);
    }
    if (height < 200u) {
        zo_test::awb_frame beyond(width, height + 1);
        beyond.render_grey(grey[0], grey[1]);
        EXPECT_EQ(zo::awb_collect_candidates(beyond.inputs(), *lean), result_bad_data);
        EXPECT_EQ(lean->candidate_count, 0u);
    }
    awb_deinit(lean);
    zo_mkn_uninit(mkn);
}

const grid_limits_case grid_limits_cases[] = {
    {"NoLimitsHoldOneCell", 0, 0, 1},        {"SmallInstance", 24, 18, 432},
    {"SimulatedModule", 80, 60, 4800},       {"OneRow", 64, 1, 64},
    {"BeyondTheToolbox", 5000, 5000, 40000},
};

INSTANTIATE_TEST_SUITE_P(Instances, GridLimits, testing::ValuesIn(grid_limits_cases),
                         [](const testing::TestParamInfo<grid_limits_case> &info) {
                             return std::string(info.param.name);
                         });

// Gamut records a characterization must not be able to hurt the module with:
// each either builds a usable mapping or is refused, never a read or write
// past a buffer.
TEST(GamutMapping, HostileGamutsAreHeldOrRefused) {
    const chromaticity_characterization *cc = nullptr;
    awb_tuning probe;
    cc = probe.chromaticity();
    const int32_t n = zo::awb_locus::count(*cc);
    // Many-sided gamuts whose union passes 2N vertices, merged repeatedly.
    std::vector<awb_gamut_layout> many;
    for (int32_t k = 0; k < n; ++k) {
        awb_gamut_layout g{float(zo::awb_locus::point_cct(*cc, k)), {}};
        const auto grey = zo_test::awb_grey_at(g.cct);
        const int sides = 2 * n + 7 + k;
        for (int v = 0; v <= sides; ++v) {
            const double a = -2.0 * M_PI * (v % sides) / sides;
            g.vertices.push_back({grey[0] + 0.15f * float(std::cos(a + k)),
                                  grey[1] + 0.15f * float(std::sin(a + k))});
        }
        many.push_back(g);
    }
    {
        gamut_fixture f(many);
        awb_instance awb(f.tuning.config());
        ASSERT_NE(awb.state, nullptr);
        const awb_gamut_mapping &m = *awb->config.gamut_mapping;
        for (int32_t k = 0; k < m.segment_count; ++k)
            EXPECT_LE(m.segments[k].count, m.segment_capacity);
    }
    // Counter-clockwise, unclosed, repeated and collinear lists become
    // clockwise hulls or are left out.
    {
        std::vector<awb_gamut_layout> odd = dense_for_fixture();
        for (auto &g : odd) std::reverse(g.vertices.begin(), g.vertices.end());
        odd[0].vertices.resize(2);
        odd[1].vertices.assign(6, odd[1].vertices[0]);
        odd[2].vertices = {{0.5f, 0.5f}, {0.6f, 0.6f}, {0.7f, 0.7f}};
        gamut_fixture f(odd);
        awb_instance awb(f.tuning.config());
        ASSERT_NE(awb.state, nullptr);
        EXPECT_EQ(awb->config.gamut_mapping->enabled, 1);
    }
    // Missing vertex arrays and gamuts of no area: the mean area is below the
    // floor and the tuning is refused.
    {
        gamut_fixture f({awb_diamond_gamut(5000.0f, 0.001f), awb_diamond_gamut(3000.0f, 0.0f)});
        f.gamuts.entries()[1].r_g = nullptr;
        awb_instance awb(f.tuning.config());
        EXPECT_EQ(awb.state, nullptr);
    }
    // A count with no entries behind it is no gamut record.
    {
        gamut_fixture f(dense_for_fixture());
        f.gamuts.records()->gamuts = nullptr;
        awb_instance awb(f.tuning.config());
        ASSERT_NE(awb.state, nullptr);
        EXPECT_EQ(awb->config.gamut_mapping, nullptr);
    }
}

}  // namespace
