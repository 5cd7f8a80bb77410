// The two-region segmentation and the bright-segment mode it serves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "analysis/atbx_state.h"
#include "tests/support/atbx_builder.h"
#include "tests/support/dsd_builder.h"
#include "tests/support/statistics_builder.h"

namespace {

using zo_test::dsd_test_frame;
using zo_test::dsd_test_state;
using zo_test::grey;
using zo_test::paint_sky_band;

TEST(DsdSegmentation, ABrightSkyBandIsTheBrightSegment) {
    dsd_test_state dsd;
    dsd_test_frame frame;
    paint_sky_band(frame, 24);
    // The results live in the work area, so the pointer is good for as long as the state is, but a
    // later frame overwrites what it points at.
    const dsd_segment_results *r = dsd_segment_frame(frame.facts(), *dsd->work);
    ASSERT_NE(r, nullptr);
    // Seven of the eighteen downscaled rows lie in the sky.
    EXPECT_EQ(r->grown_share, 7 * 100 / 18);
    EXPECT_EQ(r->rest_share, 100 - 7 * 100 / 18);
    EXPECT_FLOAT_EQ(r->grown_value, 200.0f);
    EXPECT_FLOAT_EQ(r->rest_value, 36.0f);
    EXPECT_TRUE(dsd_bright_segment(*r));

    // A state without the segmentation above, because the mode needs a run of frames: seven calls
    // answer none and the eighth reports it. The id rises each time, since a repeated id would not
    // be segmented again.
    dsd_test_state fresh;
    for (int call = 1; call <= 8; ++call) {
        ++frame.id;
        EXPECT_EQ(dsd_run_frame(*fresh, frame.view(), nullptr, dsd_mode_bright_segment),
                  call == 8 ? dsd_mode_bright_segment : dsd_mode_none)
            << call;
    }
}

// The luma of the downscaled cells is the frame analysis's, where the frame
// has it: the same segmentation as from the cells when the two agree, and the
// analysis's answer when they do not.
TEST(DsdSegmentation, TakesTheLumaOfTheFrameAnalysis) {
    dsd_test_frame frame;
    paint_sky_band(frame, 24);
    const rgbs_grid &grid = frame.exposures[0].rgbs;
    const size_t cells = size_t{grid.width} * grid.height;
    dsd_test_state from_cells;
    // Copied out of the work area. The frame has no luminance yet, so this result comes from the
    // cells.
    const dsd_segment_results cell_luma = *dsd_segment_frame(frame.facts(), *from_cells->work);

    for (size_t i = 0; i < cells; ++i) {
        const rgbs_cell &c = grid.cells[i];
        // The mean of the four values, rounded down, as the segmentation forms it from the cells;
        // any other rounding could make the two results differ.
        frame.luminance.push_back(static_cast<uint8_t>((c.gr + c.r + c.b + c.gb) >> 2));
    }
    // The frame keeps its id, so the first state would hand back its stored result without looking
    // at the luminance. Hence a new state for each variant.
    dsd_test_state agreeing;
    const dsd_segment_results *r = dsd_segment_frame(frame.facts(), *agreeing->work);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->grown_share, cell_luma.grown_share);
    EXPECT_EQ(r->grown_value, cell_luma.grown_value);
    EXPECT_EQ(r->rest_value, cell_luma.rest_value);

    // An analysis that finds every cell at 20: so does the segmentation.
    std::fill(frame.luminance.begin(), frame.luminance.end(), uint8_t{20});
    dsd_test_state dark;
    ASSERT_NE(dsd_segment_frame(frame.facts(), *dark->work), nullptr);
    const dsd_work &w = *dark->work;
    // Only the first down_width * down_height entries belong to this frame.
    const std::vector<uint8_t> down(w.down_luma,
                                    w.down_luma + size_t{w.down_width} * w.down_height);
    // Two empty vectors would compare equal and prove nothing.
    ASSERT_FALSE(down.empty());
    EXPECT_EQ(down, std::vector<uint8_t>(down.size(), 20));
}

// Both regions' histograms, bins and counts.
std::vector<uint32_t> segment_histograms(const dsd_segment_results &r) {
    // The rest comes first: red in entries 0 to 255, then green, blue and sum, and its red count
    // in entry 1024. The grown region follows from 1025 in the same order. The planted check below
    // relies on these positions.
    std::vector<uint32_t> v;
    for (const kvo_histogram *h : {r.rest_histogram, r.grown_histogram}) {
        for (const uint32_t *bins : {h->r, h->g, h->b, h->sum}) v.insert(v.end(), bins, bins + 256);
        v.push_back(h->r_count);
    }
    return v;
}

// The segmentation counts the bins the frame analysis corrected for the frame
// when it did so under the same colour parameters: the bins the cells give,
// and, to show where they come from, whatever the analysis holds. After a
// merge brought other colour parameters it corrects the cells again.
TEST(DsdSegmentation, CountsTheFrameAnalysisCorrectedLevels) {
    zo_test::dsd_toolbox_frame toolbox(48);
    ASSERT_NE(toolbox.frame, nullptr);
    zo_test::statistics_builder &s = toolbox.s;
    atbx_state *atbx = toolbox.atbx;
    atbx_frame *frame = toolbox.frame;
    // Takes frame by reference, so it follows the pointer when the merge replaces it. The new
    // state on each call matters because the id never changes here. A refused frame gives an empty
    // vector.
    const auto segment = [&] {
        dsd_test_state dsd;
        const dsd_segment_results *r =
            dsd_segment_frame(dsd_frame_facts(zo::frame_view(frame)), *dsd->work);
        return r ? segment_histograms(*r) : std::vector<uint32_t>{};
    };
    const std::vector<uint32_t> shared = segment();
    ASSERT_FALSE(shared.empty());
    atbx_exposure_analysis &cached = frame->cache->exposure_analyses[0];
    ASSERT_EQ(cached.corrected_ready, 1);
    // With the flag down the segmentation has to correct the cells itself, and must reach the same
    // bins.
    cached.corrected_ready = 0;
    EXPECT_EQ(segment(), shared);

    // The flag goes up again over planes that now hold 100 everywhere, which the cells would not
    // give. Bins at 100 can then only come from the shared planes.
    cached.corrected_ready = 1;
    for (uint8_t *plane : frame->cache->buffers->exposures[0].corrected)
        std::fill_n(plane, 80 * 60, uint8_t{100});
    const std::vector<uint32_t> planted = segment();
    ASSERT_FALSE(planted.empty());
    // Every weight of the rest's red histogram in bin 100.
    EXPECT_EQ(planted[100], planted[4 * 256]);
    // Rules out an empty region, where both sides of the comparison above would be 0.
    EXPECT_GT(planted[100], 0u);

    // A changed gain makes the levels corrected so far wrong for this frame, though its id stays
    // the same.
    s.pa.color_gains[1] = 2.0f;
    frame = s.take_into(atbx);  // the same id and timestamp: a merge
    ASSERT_NE(frame, nullptr);
    // The analysis must be ready again under the new gain, or the comparison below would hold the
    // cells against themselves.
    ASSERT_EQ(frame->cache->exposure_analyses[0].corrected_ready, 1);
    const std::vector<uint32_t> merged = segment();
    // Once more without the shared levels: correcting the cells under the new gain has to give the
    // same histograms, and no planted 100 may be left.
    frame->cache->exposure_analyses[0].corrected_ready = 0;
    EXPECT_EQ(merged, segment());
    EXPECT_NE(merged, planted);
}

TEST(DsdSegmentation, TheAfGridIsReadAtItsOwnSize) {
    // The ground's texture must land under the ground whatever the AF grid's
    // size, or the ground grows with the sky.
    for (const auto &[w, h] : {std::pair{80, 60}, {160, 120}, {40, 30}, {200, 7}, {7, 200}}) {
        dsd_test_state dsd;
        dsd_test_frame frame;
        paint_sky_band(frame, 24, static_cast<uint16_t>(w), static_cast<uint16_t>(h));
        const dsd_segment_results *r = dsd_segment_frame(frame.facts(), *dsd->work);
        ASSERT_NE(r, nullptr);
        // The share is only checked where the AF grid has at least the 24 x 18 cells of the
        // downscaled one. 200x7 and 7x200 fall short on one side and only have to give a result.
        if (w >= 24 && h >= 18) {
            EXPECT_EQ(r->grown_share, 7 * 100 / 18) << w << "x" << h;
        }
    }
}

// An AF grid too narrow for the scaler reads as flat: the segmentation's AF
// plane holds zeros, not what an earlier frame left in it.
TEST(DsdSegmentation, AnAfGridTheScalerRefusesReadsAsFlat) {
    // One state for the whole sequence, because the point is what earlier frames leave in its
    // planes.
    dsd_test_state dsd;
    dsd_test_frame frame;
    paint_sky_band(frame, 24);
    const dsd_work &w = *dsd->work;
    // Two segment sets take turns. The third frame, one cell wide, gets the set the first frame
    // filled with 25000, so a plane that was not cleared would still show that value.
    for (const auto &[width, fill] :
         {std::pair{80, 25000}, {80, 31000}, {1, 9000}, {80, 7000}, {1, 12000}}) {
        ++frame.id;
        frame.set_af(0, static_cast<uint16_t>(width), 60, fill);
        ASSERT_NE(dsd_segment_frame(frame.facts(), *dsd->work), nullptr);
        // The index has already moved on when the call returns, so the set just used is the other
        // one: after the first frame the index is 1 and the used set is 0.
        const dsd_segment_set &used = w.segment_sets[(w.set_index & 1) ^ 1];
        const std::vector<int32_t> plane(used.af_plane,
                                         used.af_plane + size_t{used.rows} * used.cols);
        ASSERT_FALSE(plane.empty());
        // A grid with one value throughout keeps it when scaled, so every entry is either the fill
        // or, for the refused width, 0.
        EXPECT_EQ(plane, std::vector<int32_t>(plane.size(), width == 1 ? 0 : fill))
            << width << " wide, " << fill;
    }
}

TEST(DsdSegmentation, MissingInputsGiveNothingAndChangeNothing) {
    struct missing_case {
        std::string name;
        void (*strip)(dsd_test_frame &);
    };
    const missing_case cases[] = {
        {"no_rgbs", [](dsd_test_frame &f) { f.exposures[0].has_rgbs = false; }},
        {"no_af", [](dsd_test_frame &f) { f.exposures[0].has_af = false; }},
        {"af_without_responses",
         [](dsd_test_frame &f) { f.exposures[0].af.filter_response_1 = nullptr; }},
        {"rgbs_without_cells", [](dsd_test_frame &f) { f.exposures[0].rgbs.cells = nullptr; }},
        {"af_beyond_the_limit", [](dsd_test_frame &f) { f.exposures[0].af.width = 201; }},
        {"no_pa", [](dsd_test_frame &f) { f.has_pa = false; }},
        {"no_motion", [](dsd_test_frame &f) { f.luma_motion.reset(); }},
    };
    // Each case takes one input away from a frame that is otherwise segmented. A refused frame
    // must not move the set index or be remembered by its id, or the next good frame would be held
    // against a set that was never filled.
    for (const missing_case &c : cases) {
        dsd_test_state dsd;
        dsd_test_frame frame;
        paint_sky_band(frame, 24);
        c.strip(frame);
        EXPECT_EQ(dsd_segment_frame(frame.facts(), *dsd->work), nullptr) << c.name;
        EXPECT_EQ(dsd->work->set_index, 0) << c.name;
        EXPECT_EQ(dsd->work->segment_frame_id, 0u) << c.name;
        // Eight calls are what the complete sky band needs to be reported, so the stripped frame
        // has had its full chance.
        EXPECT_EQ(dsd_run_times(*dsd, frame, nullptr, dsd_mode_bright_segment, 8), 0) << c.name;
    }
    // A view of no frame at all, and then the outer entry point with its frame and its work area
    // missing.
    const dsd_frame_facts none{zo::frame_view()};
    dsd_test_state dsd;
    EXPECT_EQ(dsd_segment_frame(none, *dsd->work), nullptr);
    EXPECT_EQ(dsd_analyze_frame_segments(nullptr, dsd->work), nullptr);
    EXPECT_EQ(dsd_analyze_frame_segments(nullptr, nullptr), nullptr);
}

TEST(DsdSegmentation, OneSegmentationPerFrame) {
    dsd_test_state dsd;
    dsd_test_frame frame;
    paint_sky_band(frame, 24);
    const dsd_segment_results *first = dsd_segment_frame(frame.facts(), *dsd->work);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(dsd->work->set_index, 1);
    // Saved by value: first points into the work area, where the next frame writes its own share.
    const uint8_t share = first->grown_share;
    paint_sky_band(frame, 48);  // same id: not looked at again
    frame.luma_motion.reset();  // nor its motion, whose absence would end a segmentation
    // Gets back the same pointer with the same share, and the set index stays at 1, which shows
    // that nothing was worked out again.
    EXPECT_EQ(dsd_segment_frame(frame.facts(), *dsd->work), first);
    EXPECT_EQ(first->grown_share, share);
    EXPECT_EQ(dsd->work->set_index, 1);
    // The motion has to return before the id changes, because a new frame without it is refused.
    frame.luma_motion = 0;
    ++frame.id;
    EXPECT_NE(dsd_segment_frame(frame.facts(), *dsd->work)->grown_share, share);
    // The second real segmentation flips the index back from 1 to 0.
    EXPECT_EQ(dsd->work->set_index, 0);
}

// Each frame's histograms hold its own cells only: the bins of both regions
// together (which do not depend on where the walk drew the line) are a fresh
// segmentation's after frames of other levels, and the arrays the fill does
// not count stay empty.
TEST(DsdSegmentation, EachFrameCountsItsOwnCellsOnly) {
    // Adds the two regions bin by bin, so a cell counts the same whichever region it fell into.
    // The order of the arrays matters: the four counted ones fill the first 4 * 256 entries,
    // channels and luma the rest.
    const auto both_regions = [](const dsd_segment_results &r) {
        std::vector<uint32_t> v;
        const kvo_histogram &a = *r.rest_histogram, &b = *r.grown_histogram;
        for (const auto array :
             {&kvo_histogram::r, &kvo_histogram::g, &kvo_histogram::b, &kvo_histogram::sum,
              &kvo_histogram::channels, &kvo_histogram::luma})
            for (uint32_t bin = 0; bin < 256; ++bin) v.push_back((a.*array)[bin] + (b.*array)[bin]);
        return v;
    };
    dsd_test_frame last;
    paint_sky_band(last, 40);
    dsd_test_state fresh;
    const dsd_segment_results *alone = dsd_segment_frame(last.facts(), *fresh->work);
    ASSERT_NE(alone, nullptr);
    const std::vector<uint32_t> expected = both_regions(*alone);
    // From entry 1024 on come channels and luma, which have to be zero throughout.
    EXPECT_TRUE(
        std::all_of(expected.begin() + 4 * 256, expected.end(), [](uint32_t v) { return v == 0; }));

    dsd_test_state dsd;
    dsd_test_frame frame;
    // Three frames with bands of other heights, so both segment sets have been used before the
    // frame that is compared.
    for (const int band : {24, 8, 48}) {
        paint_sky_band(frame, band);
        ASSERT_NE(dsd_segment_frame(frame.facts(), *dsd->work), nullptr);
        ++frame.id;
    }
    // Takes the next unused id. With one the state has just seen, the call would return the
    // earlier frame's histograms.
    last.id = frame.id;
    const dsd_segment_results *r = dsd_segment_frame(last.facts(), *dsd->work);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(both_regions(*r), expected);
}

TEST(DsdSegmentation, AUniformlyBrightFrameGrowsEverywhereAndKeepsTheValues) {
    dsd_test_state dsd;
    dsd_test_frame frame;
    frame.set_rgbs(0, 80, 60, grey(150));
    frame.set_af(0, 80, 60, 0);
    frame.luma_motion = 0;
    // Marks that no segmentation of this frame would produce. They must survive, because with
    // everything grown there is no second region to compare and the values are left alone.
    dsd->work->results.grown_value = 7.0f;
    dsd->work->results.rest_value = 3.0f;
    const dsd_segment_results *r = dsd_segment_frame(frame.facts(), *dsd->work);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->grown_share, 100);
    EXPECT_EQ(r->rest_share, 0);
    // A rest share of 0 scores 0, and as the first frame it is not yet averaged with others.
    EXPECT_EQ(dsd->work->share_score, 0.0f);
    EXPECT_EQ(r->grown_value, 7.0f);
    EXPECT_EQ(r->rest_value, 3.0f);
}

TEST(DsdSegmentation, ShareScore) {
    // Pairs of rest share and score. The score climbs as 2 - 58 / rest, from 0 at 29 to 1 at 58,
    // stays at 1 up to 60, and falls as (1 - rest / 60) * 2 + 1 to 0 at 90.
    const std::pair<uint8_t, float> cases[] = {{0, 0.0f},
                                               {29, 0.0f},
                                               {30, 2.0f - 58.0f / 30.0f},
                                               {57, 2.0f - 58.0f / 57.0f},
                                               {58, 1.0f},
                                               {59, 1.0f},
                                               {60, 1.0f},
                                               {61, (1.0f - 61.0f / 60.0f) * 2.0f + 1.0f},
                                               {90, 0.0f},
                                               {100, 0.0f}};
    for (const auto &[rest, score] : cases)
        EXPECT_FLOAT_EQ(dsd_share_score(rest), score) << int(rest);
}

TEST(DsdSegmentation, BusierFramesLowerTheAfThreshold) {
    // The step lies between 8 and 9: a motion of 8 still has the full 6000, while 9 is already
    // down to 4681.
    const std::pair<uint8_t, int32_t> cases[] = {{0, 6000}, {8, 6000}, {9, 4681}, {100, 3236}};
    for (const auto &[motion, q0] : cases)
        EXPECT_EQ(dsd_base_af_threshold(motion), q0) << int(motion);
}

TEST(DsdSegmentation, TheFirstWeightChangeAppliesAtOnce) {
    dsd_test_state dsd;
    dsd_test_frame frame;
    paint_sky_band(frame, 24);
    // The last argument says whether the weights changed. Without it the weight of 5 is not taken
    // up and every cell counts once: 24 * 18 = 432 in both regions together.
    frame.set_weights(72, 54, 5, false);
    const dsd_segment_results *r = dsd_segment_frame(frame.facts(), *dsd->work);
    const uint32_t cells = 24 * 18;
    EXPECT_EQ(r->rest_histogram->r_count + r->grown_histogram->r_count, cells);
    frame.set_weights(72, 54, 5, true);
    ++frame.id;
    r = dsd_segment_frame(frame.facts(), *dsd->work);
    // The 72 x 54 weights are brought down to the segmentation's own 24 x 18, a third on each
    // side.
    EXPECT_EQ(dsd->work->weight_width, 24);
    EXPECT_EQ(dsd->work->weight_height, 18);
    // Now every cell counts five times, 2160 in all, on the very frame that brought the change and
    // not one later.
    EXPECT_EQ(r->rest_histogram->r_count + r->grown_histogram->r_count, 5 * cells);
    EXPECT_EQ(r->grown_histogram->sum_count, r->grown_histogram->r_count);
    // Kept while the grid does not change.
    frame.set_weights(72, 54, 9, false);
    ++frame.id;
    r = dsd_segment_frame(frame.facts(), *dsd->work);
    EXPECT_EQ(r->rest_histogram->r_count + r->grown_histogram->r_count, 5 * cells);
}

TEST(DsdSegmentation, TheShareScoreIsSmoothedFromTheSeventhFrame) {
    dsd_test_state dsd;
    dsd_test_frame band, bright;
    paint_sky_band(band, 24);
    bright.set_rgbs(0, 80, 60, grey(150));
    bright.set_af(0, 80, 60, 0);
    bright.luma_motion = 0;
    // The rest share is 62, which scores (1 - 62 / 60) * 2 + 1, or about 0.933.
    const float band_score = dsd_share_score(100 - 7 * 100 / 18);
    std::vector<float> scores;
    for (uint64_t id = 1; id <= 9; ++id) {
        dsd_test_frame &frame = id % 3 == 0 ? bright : band;
        frame.id = id;
        ASSERT_NE(dsd_segment_frame(frame.facts(), *dsd->work), nullptr);
        // Every third frame grows everywhere and scores 0, so the raw scores jump and an average
        // can be told from the latest value.
        scores.push_back(id % 3 == 0 ? 0.0f : band_score);
        float expected = scores.back();
        // Up to the sixth frame the raw score stands. From the seventh it is the mean of the last
        // seven: frames 1 to 7 hold five bands, 5 * 0.933 / 7 or about 0.667, and frames 3 to 9
        // hold four, about 0.533.
        if (scores.size() >= 7) {
            expected = 0.0f;
            for (size_t k = scores.size() - 7; k < scores.size(); ++k) expected += scores[k];
            expected /= 7.0f;
        }
        EXPECT_NEAR(dsd->work->share_score, expected, 1e-6f) << id;
    }
}

TEST(DsdSegmentation, SmallGridsKeepThePreviousDownscaledCells) {
    // Each size has a side of at most five cells, too short to be scaled down, yet the
    // segmentation still has to return a result with a valid share.
    for (const auto &[w, h] : {std::pair{5, 60}, {80, 5}, {2, 2}, {1, 1}, {3, 3}}) {
        dsd_test_state dsd;
        dsd_test_frame frame;
        frame.set_rgbs(0, static_cast<uint16_t>(w), static_cast<uint16_t>(h), grey(200));
        frame.set_af(0, static_cast<uint16_t>(w), static_cast<uint16_t>(h), 0);
        frame.luma_motion = 0;
        const dsd_segment_results *r = dsd_segment_frame(frame.facts(), *dsd->work);
        ASSERT_NE(r, nullptr);
        EXPECT_LE(r->grown_share, 100);
        // Every cell of the grid is 200, so a 0 here means that the new state's cleared plane was
        // not written.
        EXPECT_EQ(dsd->work->down_rgbs[0].gr, 0) << w << "x" << h;
    }
}

TEST(DsdBrightSegment, DecidesFromTheRegionValues) {
    struct value_case {
        std::string name;
        uint8_t share;
        float rest;
        float grown;
        bool bright;
    };
    // Share, rest value, grown value. Shares of 15 and 90 are the last that pass. 200 against 41
    // is a ratio of 4.9, just under five; 59 against 10 has ratio enough but differs by only 49. A
    // rest of 0 is no obstacle, as long as the difference is reached.
    const std::vector<value_case> cases = {
        {"bright_band", 30, 20.0f, 200.0f, true},  {"share_15", 15, 20.0f, 200.0f, true},
        {"share_14", 14, 20.0f, 200.0f, false},    {"share_90", 90, 20.0f, 200.0f, true},
        {"share_91", 91, 20.0f, 200.0f, false},    {"ratio_below_5", 30, 41.0f, 200.0f, false},
        {"dark_rest", 30, 0.0f, 60.0f, true},      {"dark_rest_dim_band", 30, 0.0f, 4.0f, false},
        {"both_zero", 30, 0.0f, 0.0f, false},      {"difference_49", 30, 10.0f, 59.0f, false},
        {"difference_50", 30, 10.0f, 60.0f, true}, {"nan_values", 30, NAN, NAN, false},
    };
    for (const value_case &c : cases) {
        // The histograms stay null, so the decision has to come from the shares and values alone.
        dsd_segment_results r{};
        r.grown_share = c.share;
        r.rest_share = static_cast<uint8_t>(100 - c.share);
        r.rest_value = c.rest;
        r.grown_value = c.grown;
        EXPECT_EQ(dsd_bright_segment(r), c.bright) << c.name;
    }
}

// Termination: every downscaled size the walk meets, over random grids; the
// walk must finish below its visit cap with one stack entry per column at
// most.
TEST(DsdSegmentWalk, EndsOnRandomGridsOfEverySize) {
    // The seed is fixed, so a grid that fails comes up again at the same size and trial.
    std::mt19937 rng(19);
    uint32_t longest = 0;
    for (uint32_t rows = 1; rows <= dsd_down_rows_max; ++rows)
        for (uint32_t cols = 1; cols <= dsd_down_cols_max; ++cols)
            for (int trial = 0; trial < 12; ++trial) {
                const uint32_t n = rows * cols;
                std::vector<uint8_t> luma(n);
                // The labels start at 0 for every walk, while the previous frame's planes are
                // random and need not fit the current one.
                std::vector<int32_t> af(n), previous_af(n), previous_labels(n), labels(n, 0);
                // Few levels make ties and bridges frequent.
                std::uniform_int_distribution<int> level(0, trial % 2 ? 3 : 255);
                for (uint32_t i = 0; i < n; ++i) {
                    // Odd trials use only 30, 60, 90 and 120, so many neighbours are equal; even
                    // trials use the whole byte.
                    luma[i] = static_cast<uint8_t>(trial % 2 ? 30 + 30 * level(rng) : level(rng));
                    // 0, 3000, 6000 or 9000, which puts responses below, exactly at and above the
                    // threshold of 6000 given to the walk.
                    af[i] = (level(rng) % 4) * 3000;
                    previous_af[i] = (level(rng) % 4) * 3000;
                    previous_labels[i] = level(rng) % 3;
                }
                const dsd_walk_input in{
                    rows,           cols,      luma.data(),        6000,
                    trial % 3 == 0, af.data(), previous_af.data(), previous_labels.data()};
                const dsd_walk_result r = dsd_segment_walk(in, labels.data());
                ASSERT_TRUE(r.finished) << rows << "x" << cols << " trial " << trial;
                // One entry fewer than there are columns, so a grid of a single column must never
                // push anything.
                EXPECT_LE(r.deepest_stack, cols - 1);
                longest = std::max(longest, r.visits);
                for (const int32_t l : labels) ASSERT_TRUE(l >= 0 && l <= 2);
            }
    // The longest walk of all sizes is held against the cap of the largest grid, and has to stay
    // strictly under it.
    EXPECT_LT(longest, dsd_walk_visit_cap(dsd_down_rows_max, dsd_down_cols_max));
}

TEST(DsdSegmentWalk, RefusesGridsBeyondItsStack) {
    std::vector<uint8_t> luma(25 * 18);
    std::vector<int32_t> plane(25 * 18), labels(25 * 18);
    // 25 columns are one more than the 24 of the downscaled grid. The buffers have the full size
    // and one plane serves three inputs, so only the number of columns gives a reason to refuse.
    const dsd_walk_input in{18,    25,           luma.data(),  6000,
                            false, plane.data(), plane.data(), plane.data()};
    EXPECT_FALSE(dsd_segment_walk(in, labels.data()).finished);
}

TEST(DsdSegmentation, RandomGridsOfEverySizeStayInBounds) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> side(1, 200);
    // One state for all sizes: labels and AF planes of an earlier, differently shaped grid are the
    // previous frame for the next one.
    dsd_test_state dsd(200, 200);
    dsd_test_frame frame;
    // Height first, then width, goes through 1 to 200 while the other side is random.
    for (int axis = 0; axis < 2; ++axis)
        for (int s = 1; s <= 200; ++s) {
            const auto w = static_cast<uint16_t>(axis ? s : side(rng));
            const auto h = static_cast<uint16_t>(axis ? side(rng) : s);
            frame.set_rgbs(0, w, h, grey(0));
            for (rgbs_cell &c : frame.exposures[0].cells)
                c = {static_cast<uint8_t>(byte(rng)), static_cast<uint8_t>(byte(rng)),
                     static_cast<uint8_t>(byte(rng)), static_cast<uint8_t>(byte(rng)), 0};
            // The AF grid has its own random size, so the two grids hardly ever match and both
            // have to be scaled separately.
            frame.set_af(0, static_cast<uint16_t>(side(rng)), static_cast<uint16_t>(side(rng)), 0);
            for (int32_t &v : frame.exposures[0].response) v = byte(rng) * 100;
            // Keeps the motion within 0 to 100.
            frame.luma_motion = static_cast<uint8_t>(byte(rng) % 101);
            ++frame.id;
            const dsd_segment_results *r = dsd_segment_frame(frame.facts(), *dsd->work);
            ASSERT_NE(r, nullptr);
            ASSERT_LE(r->grown_share, 100) << w << "x" << h;
            // Holds down to a 1 x 1 grid: the rest is always the remainder to 100, never a share
            // rounded on its own.
            ASSERT_EQ(r->grown_share + r->rest_share, 100);
        }
}

}  // namespace
