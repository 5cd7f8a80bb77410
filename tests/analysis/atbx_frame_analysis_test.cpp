// The frame analysis of known grids: the frame histogram, the luminance grid,
// the weighted histogram with the parameter adaptor's gains and matrix and the
// AE weights, the caller's histogram in its place, the records of both, and
// the cache that computes each of them once per frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "analysis/atbx_state.h"
#include "analysis/frame_view.h"
#include "tests/support/atbx_builder.h"
#include "tests/support/makernote_reader.h"
#include "tests/support/statistics_builder.h"

namespace {

using zo_test::statistics_builder;
using zo_test::toolbox;

// A 2 x 2 grid: in each row a plain cell and one that the gains saturate.
constexpr rgbs_cell k_plain{40, 100, 200, 40, 0};
constexpr rgbs_cell k_bright{200, 250, 10, 200, 0};

statistics_builder two_cells() {
    statistics_builder s(1, 2, 2);
    s.cells[0] = {k_plain, k_bright, k_plain, k_bright};
    return s;
}

// Gains Gr = Gb = 2, R 1.5, B 0.5; the matrix mixes half of R into B.
void colour_and_weights(statistics_builder &s) {
    s.with_pa = true;
    s.pa.color_gains[0] = 2.0f;
    s.pa.color_gains[1] = 1.5f;
    s.pa.color_gains[2] = 0.5f;
    s.pa.color_gains[3] = 2.0f;
    const float m[9] = {1, 0, 0, 0, 1, 0, 0.5f, 0, 0.5f};
    std::copy(m, m + 9, s.pa.ccm);
    s.set_weight_grid(2, 2, 1);
    s.weights = {3, 5, 3, 5};
}

TEST(FrameAnalysis, CountsTheGridIntoTheFrameHistogramAndTheLuminanceGrid) {
    toolbox t;
    atbx_state *atbx = t.create(80, 60, 1);
    ASSERT_NE(atbx, nullptr);
    ASSERT_EQ(atbx_register_precentile(atbx, percentile_slot_frame, 0.5f), result_ok);
    statistics_builder s = two_cells();
    atbx_frame *frame = s.take_into(atbx);
    ASSERT_NE(frame, nullptr);
    const frame_analysis *a = atbx_analyze_frame(frame, 0);
    ASSERT_NE(a, nullptr);
    const kvo_histogram &h = *a->histogram;
    EXPECT_EQ(h.bins, 256u);
    EXPECT_EQ(a->max_bin, 255u);
    EXPECT_EQ(h.r[100], 2u);
    EXPECT_EQ(h.r[250], 2u);
    EXPECT_EQ(h.g[40], 2u);
    EXPECT_EQ(h.g[200], 2u);
    EXPECT_EQ(h.b[200], 2u);
    EXPECT_EQ(h.b[10], 2u);
    EXPECT_EQ(h.luma[95], 2u);   // (100 + 40 + 40 + 200) / 4
    EXPECT_EQ(h.luma[165], 2u);  // (250 + 200 + 200 + 10) / 4
    EXPECT_EQ(h.sum[200], 4u);   // b of the plain cell and g of the bright one
    EXPECT_EQ(h.r_count, 4u);
    EXPECT_EQ(h.luma_count, 4u);
    EXPECT_EQ(h.sum_count, 12u);
    EXPECT_FLOAT_EQ(a->luma_mean, 130.0f);
    EXPECT_FLOAT_EQ(a->luma_percentiles[0], 96.0f);  // target 2, all of bin 95
    EXPECT_FLOAT_EQ(atbx_get_percentile_f(frame, 0, a->luma_percentiles, 0.5f), 96.0f);
    const uint8_t *luminance = atbx_get_luminance_grid(frame, 0);
    ASSERT_NE(luminance, nullptr);
    EXPECT_EQ(luminance[0], 95);
    EXPECT_EQ(luminance[1], 165);
    EXPECT_EQ(luminance[3], 165);
}

TEST(FrameAnalysis, WeightsTheHistogramWithTheAdaptorsColourAndTheAeWeights) {
    toolbox t;
    atbx_state *atbx = t.create(80, 60, 1);
    ASSERT_NE(atbx, nullptr);
    statistics_builder s = two_cells();
    colour_and_weights(s);
    atbx_frame *frame = s.take_into(atbx);
    ASSERT_NE(frame, nullptr);
    const frame_analysis *a = atbx_analyze_frame(frame, 0);
    ASSERT_NE(a, nullptr);
    const kvo_histogram &w = *a->weighted_histogram;
    // Plain: R' 150, G' 80, B' 100 -> 150.5, 80.5, 125.5. Bright: R' and G'
    // limited to 255, B' 5 -> 255.5, 255.5, 130.5.
    const struct {
        const uint32_t *array;
        uint32_t bin;
        uint32_t count;
    } expected[] = {
        {w.r, 150, 6},    {w.r, 255, 10},    {w.g, 80, 6},          {w.g, 255, 10},
        {w.b, 125, 6},    {w.b, 130, 10},    {w.sum, 118, 6},       {w.sum, 213, 10},
        {w.luma, 108, 6}, {w.luma, 223, 10}, {w.channels, 255, 20}, {w.channels, 150, 6},
    };
    for (const auto &e : expected) EXPECT_EQ(e.array[e.bin], e.count) << "bin " << e.bin;
    EXPECT_EQ(w.luma_count, 16u);
    EXPECT_EQ(w.sum_count, 16u);
    EXPECT_EQ(w.channels_count, 48u);
    EXPECT_EQ(a->weighted_max_bin, 255u);
    EXPECT_FLOAT_EQ(a->weighted_luma_mean, (108.0f * 3 + 223.0f * 5) / 8);

    // Records 135 and 147: the weighted sum and channels.
    const zo_test::makernote_reader mkn(t.mkn());
    const std::vector<uint32_t> sum = mkn.values<uint32_t>(mkn_data_u32, 135);
    const std::vector<uint32_t> channels = mkn.values<uint32_t>(mkn_data_u32, 147);
    ASSERT_EQ(sum.size(), 256u);
    ASSERT_EQ(channels.size(), 256u);
    EXPECT_EQ(sum[213], 10u);
    EXPECT_EQ(channels[255], 20u);
}

TEST(FrameAnalysis, TheCallersHistogramStandsInForTheWeightedOneWithItsLumaAsSum) {
    toolbox t;
    atbx_state *atbx = t.create(80, 60, 1);
    ASSERT_NE(atbx, nullptr);
    statistics_builder s = two_cells();
    colour_and_weights(s);
    s.set_histograms(256);
    atbx_frame *frame = s.take_into(atbx);
    ASSERT_NE(frame, nullptr);
    const frame_analysis *a = atbx_analyze_frame(frame, 0);
    ASSERT_NE(a, nullptr);
    const kvo_histogram &given = *frame->exposures[0].histogram;
    EXPECT_EQ(a->weighted_histogram->sum, given.luma);
    EXPECT_EQ(a->weighted_histogram->sum_count, given.luma_count);
    EXPECT_NE(given.sum, given.luma);  // the slot's copy keeps its own sum array
    const std::vector<uint32_t> record =
        zo_test::makernote_reader(t.mkn()).values<uint32_t>(mkn_data_u32, 135);
    ASSERT_EQ(record.size(), given.bins);
    EXPECT_TRUE(std::equal(record.begin(), record.end(), given.luma));

    // The next frame without a histogram weights into the same buffer: its
    // sum and luma stay apart.
    s.with_histograms = false;
    s.frame_id = 2;
    frame = s.take_into(atbx);
    a = atbx_analyze_frame(frame, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a->weighted_histogram->sum, a->weighted_histogram->luma);
    EXPECT_EQ(a->weighted_histogram->sum[213], 10u);
    EXPECT_EQ(a->weighted_histogram->luma[213], 0u);
}

TEST(FrameAnalysis, IsComputedOncePerFrameAndAfreshForTheNext) {
    toolbox t;
    atbx_state *atbx = t.create(80, 60, 1);
    ASSERT_NE(atbx, nullptr);
    statistics_builder s = two_cells();
    atbx_frame *frame = s.take_into(atbx);
    ASSERT_NE(frame, nullptr);
    const frame_analysis *first = atbx_analyze_frame(frame, 0);
    ASSERT_NE(first, nullptr);
    // A change of the slot's grid behind the cache's back is not seen again
    // in this frame, nor after a merge of the same frame.
    frame->exposures[0].rgbs->cells[0].r = 7;
    EXPECT_EQ(atbx_analyze_frame(frame, 0), first);
    EXPECT_EQ(first->histogram->r[7], 0u);
    s.cells[0][0].r = 9;
    ASSERT_EQ(s.take_into(atbx), frame);
    EXPECT_EQ(atbx_analyze_frame(frame, 0)->histogram->r[9], 0u);

    s.frame_id = 2;
    s.cells[0][0].r = 11;
    ASSERT_EQ(s.take_into(atbx), frame);
    const frame_analysis *next = atbx_analyze_frame(frame, 0);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->histogram->r[11], 1u);
    EXPECT_EQ(next->histogram->r[100], 1u);  // the other plain cell
}

// Every array, count, percentile and mean of two analyses.
void expect_same_histogram(const kvo_histogram &a, const kvo_histogram &b, const char *what) {
    ASSERT_EQ(a.bins, b.bins) << what;
    for (auto array : {&kvo_histogram::r, &kvo_histogram::g, &kvo_histogram::b, &kvo_histogram::sum,
                       &kvo_histogram::channels, &kvo_histogram::luma})
        EXPECT_TRUE(std::equal(a.*array, a.*array + a.bins, b.*array)) << what;
    EXPECT_EQ(std::memcmp(&a.r_count, &b.r_count, 6 * sizeof(uint32_t)), 0) << what;
}

void expect_same_analysis(const frame_analysis &a, const frame_analysis &b) {
    expect_same_histogram(*a.histogram, *b.histogram, "frame");
    expect_same_histogram(*a.weighted_histogram, *b.weighted_histogram, "weighted");
    const auto same = [](const float *x, const float *y) {
        return std::memcmp(x, y, ATBX_PERCENTILES * sizeof(float)) == 0;
    };
    EXPECT_TRUE(same(a.sum_percentiles, b.sum_percentiles));
    EXPECT_TRUE(same(a.luma_percentiles, b.luma_percentiles));
    EXPECT_TRUE(same(a.weighted_sum_percentiles, b.weighted_sum_percentiles));
    EXPECT_TRUE(same(a.weighted_channel_percentiles, b.weighted_channel_percentiles));
    EXPECT_EQ(a.luma_mean, b.luma_mean);
    EXPECT_EQ(a.weighted_luma_mean, b.weighted_luma_mean);
}

// Two toolboxes take the same coloured and weighted frame: one is analysed
// whole at once, the other as the runs ask for it first.
struct two_toolboxes {
    statistics_builder s = two_cells();
    toolbox whole_at_once, levels_first;
    atbx_frame *whole = nullptr, *levels = nullptr;

    two_toolboxes() {
        colour_and_weights(s);
        for (auto [t, frame] : {std::pair{&whole_at_once, &whole}, {&levels_first, &levels}}) {
            atbx_state *atbx = t->create(80, 60, 1);
            if (!atbx) return;
            for (float f : {0.1f, 0.5f, 0.9f}) atbx_register_precentile(atbx, 0, f);
            *frame = s.take_into(atbx);
        }
    }
    bool ready() const { return whole && levels; }
};

TEST(FrameAnalysis, TheRunsReadTheLevelsAndTheChannelsFollowForTheWholeAnalysis) {
    two_toolboxes t;
    ASSERT_TRUE(t.ready());
    const frame_analysis *whole = atbx_analyze_frame(t.whole, 0);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(t.whole->cache->exposure_analyses[0].channels_done, 1);

    const frame_analysis *levels = zo::frame_view(t.levels).analysis(0);
    ASSERT_NE(levels, nullptr);
    EXPECT_EQ(t.levels->cache->exposure_analyses[0].channels_done, 0);
    EXPECT_EQ(levels->histogram->r[100], 0u);  // not counted yet
    EXPECT_TRUE(
        std::equal(whole->histogram->luma, whole->histogram->luma + 256, levels->histogram->luma));
    EXPECT_EQ(levels->luma_mean, whole->luma_mean);
    expect_same_histogram(*levels->weighted_histogram, *whole->weighted_histogram, "weighted");

    // The whole analysis counts the rest into the same one.
    EXPECT_EQ(atbx_analyze_frame(t.levels, 0), levels);
    EXPECT_EQ(t.levels->cache->exposure_analyses[0].channels_done, 1);
    expect_same_analysis(*levels, *whole);
}

// What reaches the frame between the runs' analysis and the whole one.
struct between_case {
    const char *name;
    void (*step)(two_toolboxes &);
};

const between_case k_between[] = {
    // The same frame again with another grid: the analysis stays that of the
    // first, its channels too.
    {"a merge with another grid",
     [](two_toolboxes &t) {
         t.s.cells[0][0].r = 9;
         ASSERT_EQ(t.s.take_into(t.levels_first.get()), t.levels);
     }},
    // A re-tuning clears the registered fractions; the frame stays.
    {"a re-tuning", [](two_toolboxes &t) { ASSERT_EQ(t.levels_first.retune({}), result_ok); }},
};

TEST(FrameAnalysis, WaitingChannelsAreCountedBeforeAMergeOrARetuningChangesTheirInputs) {
    for (const between_case &c : k_between) {
        SCOPED_TRACE(c.name);
        two_toolboxes t;
        ASSERT_TRUE(t.ready());
        const frame_analysis *whole = atbx_analyze_frame(t.whole, 0);
        ASSERT_NE(zo::frame_view(t.levels).analysis(0), nullptr);
        c.step(t);
        const frame_analysis *after = atbx_analyze_frame(t.levels, 0);
        ASSERT_NE(after, nullptr);
        EXPECT_EQ(after->histogram->r[9], 0u);
        expect_same_analysis(*after, *whole);
    }
}

TEST(FrameAnalysis, GivesNothingForWhatTheFrameLacks) {
    toolbox t;
    atbx_state *atbx = t.create(80, 60, 2);
    ASSERT_NE(atbx, nullptr);
    statistics_builder s(1, 16, 1);
    s.cells[0].clear();  // a grid record without cells: no grid taken
    atbx_frame *frame = s.take_into(atbx);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(atbx_analyze_frame(frame, 0), nullptr);
    EXPECT_EQ(frame->cache->exposure_analyses[0].analysis_done, 0);
    EXPECT_EQ(atbx_analyze_frame(frame, 1), nullptr);  // beyond the exposures
    EXPECT_EQ(atbx_analyze_frame(nullptr, 0), nullptr);
    EXPECT_EQ(atbx_get_luminance_grid(frame, 0), nullptr);
    EXPECT_EQ(frame_analysis_histogram(nullptr), nullptr);
}

}  // namespace
