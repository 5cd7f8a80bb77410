// The peak choice after a sweep: the centre's preference, the second filter's
// peak, a document's mean peak and the narrow window.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "af/af_search.h"
#include "af/af_state.h"
#include "tests/support/af_builder.h"

namespace {

using zo_test::af_fixture;

// The fixture's 5 x 3 grid: centre 7, its cross 2, 6, 8, 12, corners 0, 4,
// 10, 14; a quarter of the regions is 3. Range: infinity 154, 85 mm = end of travel 457.
struct choice_state {
    af_fixture f;
    af_state &af;
    explicit choice_state(std::vector<zo_test::bytes> records = {})
        : f(std::move(records)), af(*f.af()) {
        zo_test::lay_out_regions(&af);
        af_start_search(&af, 200);
        // Only the listed peaks take part: nothing is offered again.
        std::fill_n(af.search.candidate_mask, af.mask_words, 0u);
    }
    // The accepted list, nearest first, with region r's peak.
    void list(std::initializer_list<std::pair<int32_t, int32_t>> regions_and_peaks) {
        af_peak_state &pk = af.peak_state;
        int32_t k = 0;
        for (const auto &[r, peak] : regions_and_peaks) {
            pk.peak1[r] = pk.peak2[r] = peak;
            pk.sorted_regions[k] = r;
            pk.sorted_peaks[k] = peak;
            zo::af_mask_set(pk.accepted, r);
            ++k;
        }
        pk.accepted_count = static_cast<uint16_t>(k);
        pk.chosen_region = pk.sorted_regions[0];
    }
    void second_filter() {
        af.region_statistics.fv2 = af.work.fv2_storage;
        af.region_statistics.has_filter2 = 1;
    }
};

// A region's peaks and intervals for both filters, now and where the pass
// started.
struct region_peaks {
    int32_t peak1, low1, high1, peak2, low2, high2;
    int32_t previous1, previous_low1, previous_high1;
    int32_t previous2, previous_low2, previous_high2;
};

void write_peaks(af_peak_state &pk, int32_t r, const region_peaks &v) {
    pk.peak1[r] = v.peak1;
    pk.peak1_low[r] = v.low1;
    pk.peak1_high[r] = v.high1;
    pk.peak2[r] = v.peak2;
    pk.peak2_low[r] = v.low2;
    pk.peak2_high[r] = v.high2;
    pk.previous_peak1[r] = v.previous1;
    pk.previous_peak1_low[r] = v.previous_low1;
    pk.previous_peak1_high[r] = v.previous_high1;
    pk.previous_peak2[r] = v.previous2;
    pk.previous_peak2_low[r] = v.previous_low2;
    pk.previous_peak2_high[r] = v.previous_high2;
}

struct central_case {
    const char *name;
    int accepted;           // entries of the list 14, 13, 7, 1 (peaks 300, 290, 280, 270)
    int32_t unreliable;     // -1 none
    float confidence;       // in-focus confidence
    bool two_filters;       // with the pass maxima below
    int32_t steep_region;   // its filters' ratio is 2 (else 1); -1 none
    int32_t strong_region;  // its first-filter maximum is twice the others'; -1 none
    uint32_t frame_use;
    int32_t chosen;
};

class AfPeakChoiceCentral : public testing::TestWithParam<central_case> {};

TEST_P(AfPeakChoiceCentral, PrefersTheCentreOverALoneNearerPeak) {
    const central_case &c = GetParam();
    choice_state s;
    af_state &af = s.af;
    af.frame_use = c.frame_use;
    if (c.accepted == 4)
        s.list({{14, 300}, {13, 290}, {7, 280}, {1, 270}});
    else
        s.list({{14, 300}, {13, 290}, {7, 280}});
    if (c.unreliable >= 0) zo::af_mask_set(af.layout.mask, c.unreliable);
    af.scene_descriptors.in_focus_confidence = c.confidence;
    if (c.two_filters) s.second_filter();
    for (const int32_t r : {14, 13, 7, 1}) {
        const int32_t m = r == c.strong_region ? 2000000 : 1000000;
        af.snapshots.pass_max1[r] = m;
        af.snapshots.pass_max2[r] = r == c.steep_region ? m / 2 : m;
    }
    EXPECT_EQ(af_select_peak_region(&af), 1);
    EXPECT_EQ(af.peak_state.chosen_region, c.chosen);
    EXPECT_EQ(af.search.stopped, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Af, AfPeakChoiceCentral,
    testing::Values(
        // Without a confident in-focus ratio the next peak is taken.
        central_case{"unsure_takes_the_next_peak", 4, -1, 0.0f, false, -1, -1, 0, 13},
        central_case{"unsure_skips_an_unreliable_region", 4, 13, 0.0f, false, -1, -1, 0, 7},
        // A quarter of the regions or fewer: the nearest peak stands.
        central_case{"few_peaks_keep_the_nearest", 3, -1, 0.0f, false, -1, -1, 0, 14},
        // One filter cannot tell sharpness: every region counts as steep.
        central_case{"one_filter_takes_the_next_peak", 4, -1, 0.5f, false, -1, -1, 0, 13},
        // Two filters: neither sharp nor much stronger, the nearest stands.
        central_case{"nothing_sharper_keeps_the_nearest", 4, -1, 0.5f, true, -1, -1, 0, 14},
        central_case{"a_sharp_region_wins", 4, -1, 0.5f, true, 13, -1, 0, 13},
        // A much stronger central region wins over a weaker off-centre one.
        central_case{"a_strong_central_region_wins", 4, -1, 0.5f, true, -1, 7, 0, 7},
        central_case{"a_sharp_region_ends_the_scan", 4, -1, 0.5f, true, 13, 7, 0, 13}),
    [](const testing::TestParamInfo<central_case> &i) { return std::string(i.param.name); });

TEST(AfPeakChoice, ACentralChosenRegionIsKept) {
    choice_state s;
    s.list({{7, 300}, {13, 290}, {14, 280}, {1, 270}});
    EXPECT_EQ(af_select_peak_region(&s.af), 1);
    EXPECT_EQ(s.af.peak_state.chosen_region, 7);
}

// In video a central region with a nearer peak than the one chosen (taken as
// a first peak ahead of the order) is taken.
TEST(AfPeakChoice, VideoTakesANearerCentralPeak) {
    for (const uint32_t use : {af_use_video, af_use_continuous_still}) {
        SCOPED_TRACE(use);
        choice_state s;
        s.af.frame_use = use;
        s.list({{14, 280}, {13, 290}, {7, 300}, {1, 270}});
        s.af.scene_descriptors.in_focus_confidence = 0.5f;
        s.second_filter();
        for (const int32_t r : {14, 13, 7, 1})
            s.af.snapshots.pass_max1[r] = s.af.snapshots.pass_max2[r] = 1000000;
        EXPECT_EQ(af_select_peak_region(&s.af), 1);
        EXPECT_EQ(s.af.peak_state.chosen_region, use == af_use_video ? 7 : 14);
    }
}

TEST(AfPeakChoice, ANarrowWindowTakesItsCentre) {
    choice_state s;
    s.af.window.narrow_window = 1;
    // No peak was accepted: the narrow window still has its region.
    EXPECT_EQ(af_select_peak_region(&s.af), 1);
    EXPECT_EQ(s.af.peak_state.chosen_region, 7);
    EXPECT_EQ(s.af.search.stopped, 0);
    EXPECT_EQ(s.af.search.failure_count, 0);
}

struct filter2_choice_case {
    const char *name;
    bool two_filters;
    int32_t peak2;  // the chosen region's (its peak1 is 300)
    uint8_t use_before, use_after;
};

class AfPeakChoiceFilter2 : public testing::TestWithParam<filter2_choice_case> {};

TEST_P(AfPeakChoiceFilter2, DecidesTheSecondFiltersPeak) {
    const filter2_choice_case &c = GetParam();
    choice_state s;
    af_state &af = s.af;
    s.list({{7, 300}});
    if (c.two_filters) s.second_filter();
    // The first filter's interval left the one its pass started from.
    write_peaks(af.peak_state, 7, {300, 290, 310, c.peak2, 290, 300, 300, 200, 280, 300, 200, 320});
    af.search.use_filter2_peak = c.use_before;
    EXPECT_EQ(af_select_peak_region(&af), 1);
    EXPECT_EQ(af.search.use_filter2_peak, c.use_after);
}

INSTANTIATE_TEST_SUITE_P(
    Af, AfPeakChoiceFilter2,
    testing::Values(filter2_choice_case{"analysed", true, 295, 0, 1},
                    // The same peak for both filters: the flag keeps its value.
                    filter2_choice_case{"same_peak_keeps_the_flag", true, 300, 1, 1},
                    filter2_choice_case{"same_peak_keeps_a_clear_flag", true, 300, 0, 0},
                    // Without the second filter there is no peak of it to use.
                    filter2_choice_case{"no_second_filter_clears_the_flag", false, 295, 1, 0}),
    [](const testing::TestParamInfo<filter2_choice_case> &i) { return std::string(i.param.name); });

// Region c's peaks and intervals for the second filter's analysis; the
// fixture's span from infinity to the end of travel is 303, so at peak 300 the filters may lie up
// to 20 apart.
struct filter2_case {
    const char *name;
    bool below_maxima;  // both filters have fallen from their pass maxima
    bool edge_start;
    uint8_t expected;
    region_peaks peaks;  // flat in the rows
};

class AfSecondFilterAnalysis : public testing::TestWithParam<filter2_case> {};

TEST_P(AfSecondFilterAnalysis, UsesTheSecondPeakWhenItIsTheBetterEstimate) {
    const filter2_case &c = GetParam();
    choice_state s;
    af_state &af = s.af;
    s.second_filter();
    const int32_t r = 7;
    af_peak_state &pk = af.peak_state;
    pk.chosen_region = r;
    write_peaks(pk, r, c.peaks);
    af.region_statistics.fv1[r] = af.region_statistics.fv2[r] = 1000;
    af.snapshots.pass_max1[r] = af.snapshots.pass_max2[r] = c.below_maxima ? 2000 : 1000;
    if (c.edge_start) zo::af_mask_set(pk.edge_start, r);
    EXPECT_EQ(analyze_second_filter_results(&af), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Af, AfSecondFilterAnalysis,
    // After the flags: peak, low and high of filter 1 and filter 2, then the
    // same where the pass started.
    testing::Values(
        // At both maxima with the intervals where the pass began: no reason.
        filter2_case{"no_reason", false, false, 0, 300, 290, 310, 295, 290, 300, 300, 280, 320, 295,
                     280, 320},
        // Farther with a wider interval: never.
        filter2_case{"farther_and_wider", false, false, 0, 300, 290, 310, 305, 280, 320, 300, 200,
                     280, 295, 200, 320},
        // Too far apart for the same region.
        filter2_case{"too_far_apart", false, false, 0, 300, 290, 310, 280, 275, 285, 300, 200, 280,
                     295, 200, 320},
        filter2_case{"just_close_enough", false, false, 1, 300, 290, 310, 281, 275, 285, 300, 200,
                     280, 295, 200, 320},
        // The first filter's interval left its pass start, the second's held.
        filter2_case{"first_left_its_start_nearer", false, false, 1, 300, 290, 310, 295, 290, 300,
                     300, 200, 280, 295, 200, 320},
        filter2_case{"first_left_its_start_farther", false, false, 1, 300, 290, 310, 295, 290, 300,
                     300, 315, 330, 295, 280, 320},
        // Both past their maxima: the filter whose peak moved less wins.
        filter2_case{"first_moved_more", true, false, 1, 300, 290, 310, 295, 290, 300, 280, 280,
                     320, 290, 280, 320},
        filter2_case{"second_moved_more_from_the_edge", true, true, 1, 300, 290, 310, 295, 290, 300,
                     290, 280, 320, 260, 280, 320},
        // Otherwise only when the first filter's peak is the outlier.
        filter2_case{"second_moved_more_first_is_the_outlier", true, false, 1, 300, 290, 310, 295,
                     290, 300, 270, 280, 320, 260, 280, 320},
        filter2_case{"second_moved_more_no_outlier", true, false, 0, 297, 290, 310, 295, 290, 300,
                     270, 280, 320, 260, 280, 320}),
    [](const testing::TestParamInfo<filter2_case> &i) { return std::string(i.param.name); });

struct outlier_case {
    const char *name;
    int32_t peak1, previous1, peak2, previous2;
    uint8_t expected;
};

class AfMaxLensPositionPeak : public testing::TestWithParam<outlier_case> {};

// From infinity to 85 mm is 303: the spread must pass 12 and the outlier's gap 4.
TEST_P(AfMaxLensPositionPeak, ExcludesAnOutlyingFirstFilterPeak) {
    const outlier_case &c = GetParam();
    choice_state s;
    af_peak_state &pk = s.af.peak_state;
    pk.chosen_region = 3;
    pk.peak1[3] = c.peak1;
    pk.previous_peak1[3] = c.previous1;
    pk.peak2[3] = c.peak2;
    pk.previous_peak2[3] = c.previous2;
    EXPECT_EQ(exclude_max_lens_position_peak(&s.af), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Af, AfMaxLensPositionPeak,
                         testing::Values(outlier_case{"outlier", 300, 270, 275, 272, 1},
                                         outlier_case{"not_the_largest", 270, 300, 275, 272, 0},
                                         outlier_case{"spread_too_small", 282, 270, 276, 272, 0},
                                         outlier_case{"gap_too_small", 278, 262, 275, 265, 0},
                                         outlier_case{"gap_just_enough", 279, 262, 275, 265, 1}),
                         [](const testing::TestParamInfo<outlier_case> &i) {
                             return std::string(i.param.name);
                         });

TEST(AfMaxLensPositionPeak, NoChosenRegionExcludesNothing) {
    choice_state s;
    s.af.peak_state.chosen_region = -1;
    EXPECT_EQ(exclude_max_lens_position_peak(&s.af), 0);
    EXPECT_EQ(analyze_second_filter_results(&s.af), 0);
    s.af.peak_state.chosen_region = 15;  // past the regions
    EXPECT_EQ(exclude_max_lens_position_peak(&s.af), 0);
    EXPECT_EQ(analyze_second_filter_results(&s.af), 0);
}

// A 3 x 3 grid: corners 0, 2, 6, 8 and the centre 4 are the page's anchors.
struct document_case {
    const char *name;
    uint8_t document_mode;
    bool also_region_3;  // a non-anchor region accepted too
    int32_t unreliable;  // -1 none
    uint8_t use_filter2;
    int32_t peak1, peak2;  // the chosen region's afterwards
};

class AfPeakChoiceDocument : public testing::TestWithParam<document_case> {};

TEST_P(AfPeakChoiceDocument, AveragesThePagesAnchors) {
    const document_case &c = GetParam();
    zo_test::af_tuning_layout layout;
    layout.columns = 3;
    layout.rows = 3;
    choice_state s({zo_test::af_tuning_record(layout)});
    af_state &af = s.af;
    ASSERT_EQ(zo::af_search_regions(af), 9);
    af.document_mode = c.document_mode;
    if (c.also_region_3)
        s.list({{4, 300}, {0, 290}, {3, 285}, {2, 280}, {6, 270}, {8, 260}});
    else
        s.list({{4, 300}, {0, 290}, {2, 280}, {6, 270}, {8, 260}});
    if (c.unreliable >= 0) zo::af_mask_set(af.layout.mask, c.unreliable);
    s.second_filter();
    af.search.use_filter2_peak = c.use_filter2;
    EXPECT_EQ(af_select_peak_region(&af), 1);
    ASSERT_EQ(af.peak_state.chosen_region, 4);
    EXPECT_EQ(af.peak_state.peak1[4], c.peak1);
    EXPECT_EQ(af.peak_state.peak2[4], c.peak2);
}

INSTANTIATE_TEST_SUITE_P(
    Af, AfPeakChoiceDocument,
    testing::Values(document_case{"not_a_document", 0, false, -1, 0, 300, 300},
                    document_case{"mean_of_the_five", 1, false, -1, 0, 280, 300},
                    document_case{"the_second_filter_peak_too", 1, false, -1, 1, 280, 280},
                    document_case{"other_regions_do_not_count", 1, true, -1, 0, 280, 300},
                    document_case{"unreliable_anchors_do_not_count", 1, false, 8, 0, 285, 300}),
    [](const testing::TestParamInfo<document_case> &i) { return std::string(i.param.name); });

// Below 9 regions there are no corners and no page: the centre's peak alone
// does not replace the chosen one.
TEST(AfPeakChoice, ASmallGridIsNoPage) {
    zo_test::af_tuning_layout layout;
    layout.columns = 4;
    layout.rows = 2;
    choice_state s({zo_test::af_tuning_record(layout)});
    ASSERT_EQ(zo::af_search_regions(s.af), 8);
    ASSERT_EQ(s.af.layout.centre, 4);
    s.af.document_mode = 1;
    s.list({{0, 300}, {4, 200}});
    EXPECT_EQ(af_select_peak_region(&s.af), 1);
    EXPECT_EQ(s.af.peak_state.chosen_region, 0);
    EXPECT_EQ(s.af.peak_state.peak1[0], 300);
}

// Choosing the peak restarts the scene-change test's look-back.
TEST(AfPeakChoice, RestartsTheSceneChangeLookBack) {
    choice_state s;
    s.list({{7, 300}});
    s.af.search.scene_change_depth = 9;
    EXPECT_EQ(af_select_peak_region(&s.af), 1);
    EXPECT_EQ(s.af.search.scene_change_depth, 0);
}

// Where the main sweep's hold has measured the noise (relative 0.1 here),
// each region's peak is weighed against its own: a region whose swing over
// the search (as a share of its lowest value) stays within texture_factor
// (8) times it drew its peak from noise. List 14 (300), 13 (290), 7 (280):
// three entries, a quarter of the grid, so the centre's preference stays out.
struct own_noise_case {
    const char *name;
    bool measured;     // the sweep held and measured the noise
    double swing[3];   // of 14, 13, 7: top over lowest, minus 1
    int32_t at_start;  // its peak found on the search's first frames; -1 none
    int32_t chosen;
};

class AfPeakChoiceOwnNoise : public testing::TestWithParam<own_noise_case> {};

TEST_P(AfPeakChoiceOwnNoise, WeighsEachPeakAgainstItsOwnNoise) {
    const own_noise_case &c = GetParam();
    choice_state s;
    af_state &af = s.af;
    s.list({{14, 300}, {13, 290}, {7, 280}});
    af.search.fine_samples = c.measured ? 2 : 0;
    af.search.fine_relative_noise = 0.1f;
    const int32_t regions[3] = {14, 13, 7};
    for (int k = 0; k < 3; ++k) {
        const int32_t r = regions[k];
        // A bright region and a dark one: the share, not the level, counts.
        const int32_t lowest = k == 1 ? 400000 : 2000000;
        af.snapshots.search_min1[r] = lowest;
        af.snapshots.search_max1[r] = static_cast<int32_t>(lowest * (1.0 + c.swing[k]));
        af.snapshots.pass_max1[r] = af.snapshots.search_max1[r];
    }
    if (c.at_start >= 0) zo::af_mask_set(af.peak_state.edge_start, c.at_start);
    EXPECT_EQ(af_select_peak_region(&af), 1);
    EXPECT_EQ(af.peak_state.chosen_region, c.chosen);
}

INSTANTIATE_TEST_SUITE_P(
    Af, AfPeakChoiceOwnNoise,
    testing::Values(
        own_noise_case{
            "a_noise_peak_gives_way_to_the_region_that_swung_most", true, {0.5, 2.0, 1.5}, -1, 13},
        own_noise_case{
            "without_the_noise_measured_the_nearest_stands", false, {0.5, 2.0, 1.5}, -1, 14},
        own_noise_case{"a_peak_beyond_its_own_noise_stands", true, {0.9, 2.0, 1.5}, -1, 14},
        own_noise_case{"with_no_other_peak_beyond_its_noise_the_nearest_stands",
                       true,
                       {0.5, 0.7, 0.3},
                       -1,
                       14},
        own_noise_case{
            "a_peak_at_the_start_gives_way_to_a_placed_one", true, {0.5, 2.0, 1.5}, 13, 7},
        own_noise_case{
            "a_peak_at_the_start_is_taken_where_none_is_placed", true, {0.5, 2.0, 0.3}, 13, 13}),
    [](const testing::TestParamInfo<own_noise_case> &i) { return std::string(i.param.name); });

}  // namespace
