// Scene-change detection's comparison of two luminance grids: the first run,
// the score on identical and changed grids, the frames a run interval skips,
// and the tunings and grids it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analysis/scd_state.h"
#include "core/config/t3aplus_tuning.h"
#include "core/config/tuning_configuration.h"
#include "tests/support/alloc_fail.h"
#include "tests/support/atbx_builder.h"

namespace {

using grid = std::vector<uint8_t>;

grid uniform(uint32_t cells, uint8_t value) {
    // Parentheses pick vector's count-and-fill constructor; braces would ask for a list of two
    // elements instead.
    return grid(cells, value);
}

// A configuration with scene-change detection switched on.
struct ScdFixture : testing::Test {
    // The order of these three members matters, since members are initialised as declared: the
    // toolbox must exist before create() runs on it, and record binds to the configuration that
    // create() was given records for. As record is a reference, a test that edits it changes what
    // the next scd_init or scd_update_tuning reads.
    zo_test::toolbox t;
    atbx_state *atbx = t.create(80, 60, 1, {zo_test::scd_record(1, 1, {})});
    zo::scd_tuning_record &record = *t.config()->record_set->scd;

    scd_state *make(uint32_t width = 80, uint32_t height = 60) {
        // An interval of 0 skips no frame, so the second run of a test is a real comparison and
        // not a repeated result. It has to be set before scd_init, which takes its tuning from
        // this record.
        record.run_interval = 0;
        return scd_init(t.config(), width, height, nullptr, nullptr);
    }
};

// Frees the state when the scope ends, also when a failed ASSERT leaves the test early. A copy
// would free the same state twice, so handles are built in place and not passed around.
struct scd_handle {
    scd_state *scd;
    ~scd_handle() { scd_deinit(scd); }
};

TEST_F(ScdFixture, TheFirstRunOnlyStoresTheReferenceWhateverTheFrameId) {
    scd_handle h{make()};
    ASSERT_NE(h.scd, nullptr);
    // The reference points into the state, so the later checks see the results of the newest run
    // without fetching them again.
    const scd_results &r = *scd_get_results(h.scd);
    EXPECT_EQ(r.raw_score, -1.0f);
    EXPECT_EQ(r.smoothed_score, -1.0f);
    // Zeros against a first grid of 90 would give a mean difference of 90 if the first run
    // compared them. The 0 expected below shows that it did not.
    grid previous = uniform(80 * 60, 0);
    const grid first = uniform(80 * 60, 90);
    ASSERT_EQ(calc_stability_metrics(7, previous.data(), first.data(), 80, 60, h.scd), result_ok);
    EXPECT_EQ(r.raw_score, -1.0f);
    EXPECT_EQ(r.ssim, 1.0f);
    EXPECT_EQ(r.mean_abs_diff, 0.0f);
    // The previous grid is both input and output: a run ends by storing the current grid there for
    // the next one.
    EXPECT_EQ(previous, first);
    // The next frame compares against the stored grid, not against zeros.
    ASSERT_EQ(calc_stability_metrics(8, previous.data(), first.data(), 80, 60, h.scd), result_ok);
    EXPECT_EQ(r.raw_score, 0.0f);
    EXPECT_EQ(r.mean_abs_diff, 0.0f);
    EXPECT_EQ(h.scd->last_frame_id, 8u);
}

TEST_F(ScdFixture, ScoresFollowTheChange) {
    const struct {
        const char *name;
        uint8_t after;
        float low;
        float high;
    } cases[] = {
        {"identical", 90, 0.0f, 0.0f},
        {"a cut to another brightness", 250, 0.99f, 1.0f},
        {"a small change", 94, 0.0f, 0.6f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new state for each case makes the next call a first run, which only stores the level
        // 90. The second call then compares 90 with the case's level.
        scd_handle h{make(8, 6)};
        grid previous(48);
        const grid before = uniform(48, 90);
        const grid after = uniform(48, c.after);
        calc_stability_metrics(1, previous.data(), before.data(), 8, 6, h.scd);
        ASSERT_EQ(calc_stability_metrics(2, previous.data(), after.data(), 8, 6, h.scd), result_ok);
        const scd_results &r = *scd_get_results(h.scd);
        EXPECT_GE(r.raw_score, c.low);
        EXPECT_LE(r.raw_score, c.high);
        // On uniform grids the mean equals the difference of a single cell: 0, 160 and 4 for the
        // three cases.
        EXPECT_FLOAT_EQ(r.mean_abs_diff, float(std::abs(int(c.after) - 90)));
        EXPECT_EQ(previous, after);
    }
}

TEST_F(ScdFixture, ARunIntervalComputesSomeFramesAndRepeatsTheOthers) {
    // An interval of n computes one frame and then skips n. Frame 1 only stores the reference and
    // does not count, so frame 2 is computed in each case; with n = 2 the next ones are 5 and 8.
    const struct {
        uint32_t interval;
        std::vector<uint64_t> computed;
    } cases[] = {{1, {2, 4, 6, 8}}, {2, {2, 5, 8}}, {0, {2, 3, 4, 5, 6, 7, 8}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.interval);
        scd_handle h{make(8, 6)};
        // Set on the state itself, because make() puts the record's interval back to 0.
        h.scd->tuning.run_interval = c.interval;
        grid previous(48);
        const grid dark = uniform(48, 20);
        calc_stability_metrics(1, previous.data(), dark.data(), 8, 6, h.scd);
        const scd_results &r = *scd_get_results(h.scd);
        float last = -1.0f;
        for (uint64_t id = 2; id <= 8; ++id) {
            // Every frame brightens by 10 levels more than the one before.
            const grid g = uniform(48, uint8_t(20 + 10 * id * id));
            calc_stability_metrics(id, previous.data(), g.data(), 8, 6, h.scd);
            const bool is_computed =
                std::find(c.computed.begin(), c.computed.end(), id) != c.computed.end();
            if (is_computed) {
                EXPECT_GT(r.raw_score, 0.0f) << id;
                last = r.raw_score;
            } else {
                // A skipped frame leaves the last computed score standing; it does not fall back
                // to -1.
                EXPECT_EQ(r.raw_score, last) << id;
            }
        }
    }
}

TEST_F(ScdFixture, MissingOrOversizedGridsGiveNoScore) {
    // Made for a grid beyond the toolbox's limits, the state compares at most
    // 200 x 200.
    scd_handle h{make(320, 240)};
    ASSERT_NE(h.scd, nullptr);
    // Room for 201 x 200 = 40200 cells, the largest size named below, so the refusals come from
    // the limits and not from short buffers.
    grid previous(201 * 200);
    const grid current(201 * 200, 50);
    const struct {
        const char *name;
        uint8_t *previous;
        const uint8_t *current;
        uint32_t width;
        uint32_t height;
    } cases[] = {
        {"no previous grid", nullptr, current.data(), 8, 6},
        {"no current grid", previous.data(), nullptr, 8, 6},
        {"no width", previous.data(), current.data(), 0, 6},
        {"no height", previous.data(), current.data(), 8, 0},
        {"wider than the state", previous.data(), current.data(), 201, 200},
        {"taller than the state", previous.data(), current.data(), 200, 201},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A score left by an earlier run. Without it, the -1 checked below could simply be the
        // value the state started with.
        h.scd->results.raw_score = 0.5f;
        EXPECT_EQ(calc_stability_metrics(3, c.previous, c.current, c.width, c.height, h.scd),
                  result_bad_argument);
        EXPECT_EQ(scd_get_results(h.scd)->raw_score, -1.0f);
        EXPECT_EQ(compute_stability_metrics(3, c.previous, c.current, c.width, c.height, h.scd),
                  result_bad_argument);
    }
    EXPECT_EQ(calc_stability_metrics(3, previous.data(), current.data(), 8, 6, nullptr),
              result_bad_argument);
    // The limit itself is still accepted: 200 x 200 passes where 201 in either direction was
    // refused.
    EXPECT_EQ(calc_stability_metrics(3, previous.data(), current.data(), 200, 200, h.scd),
              result_ok);
}

TEST_F(ScdFixture, AGridOfAnotherSizeStartsAgain) {
    scd_handle h{make()};
    // Sized for the state's full grid, as a run writes the current grid back here: 48 cells for
    // the first, 192 for the second.
    grid previous(80 * 60);
    const grid small = uniform(8 * 6, 40);
    const grid large = uniform(16 * 12, 200);
    calc_stability_metrics(1, previous.data(), small.data(), 8, 6, h.scd);
    calc_stability_metrics(2, previous.data(), large.data(), 16, 12, h.scd);
    const scd_results &r = *scd_get_results(h.scd);
    // Levels 40 and 200 would score as a change if they were compared. The new size makes this a
    // first run again, which only stores the grid; the third call then finds it unchanged.
    EXPECT_EQ(r.raw_score, -1.0f);
    EXPECT_EQ(r.ssim, 1.0f);
    calc_stability_metrics(3, previous.data(), large.data(), 16, 12, h.scd);
    EXPECT_EQ(r.raw_score, 0.0f);
}

TEST_F(ScdFixture, WithARadialWeightBlocksAreMeasuredOneByOne) {
    scd_handle h{make()};
    h.scd->tuning.radial_weight = 1.0f;
    // 57 columns in 8 blocks: seven of 8 cells and a last one of 1 cell.
    grid previous(57 * 6);
    const grid before = uniform(57 * 6, 100);
    grid after = before;
    // Only column 56 changes, which is the whole of the narrow last block. Six cells rise by 100,
    // so the mean over the 342 cells is 600 / 342, about 1.75.
    for (uint32_t y = 0; y < 6; ++y) after[y * 57 + 56] = 200;
    calc_stability_metrics(1, previous.data(), before.data(), 57, 6, h.scd);
    calc_stability_metrics(2, previous.data(), after.data(), 57, 6, h.scd);
    const scd_results &r = *scd_get_results(h.scd);
    EXPECT_FLOAT_EQ(r.mean_abs_diff, 600.0f / (57 * 6));
    // The change must be noticed, yet a single block out of eight columns must not count as a full
    // cut.
    EXPECT_GT(r.raw_score, 0.0f);
    EXPECT_LT(r.raw_score, 1.0f);
}

// The block weights are kept between runs; a run under another radial
// weight or block grid scores what a state that never saw the earlier
// settings scores on the same two grids.
TEST_F(ScdFixture, KeptBlockWeightsFollowTheTuning) {
    // 57 divides by neither 8 nor 4, so the blocks of a row are not all equally wide under either
    // column count.
    constexpr uint32_t w = 57, h = 12;
    std::vector<grid> frames;
    for (uint32_t f = 0; f < 8; ++f) {
        grid g(w * h);
        // The remainder by 251 fits a byte without wrapping, and the step and offset depend on f,
        // so successive frames hold different patterns.
        for (uint32_t i = 0; i < g.size(); ++i) g[i] = uint8_t((i * (7 + f) + f * 31) % 251);
        frames.push_back(g);
    }
    // The rows are an ordered walk. The second repeats the first, so kept weights may be reused;
    // then the radial weight, the columns and the rows change one at a time. Next come -0.0 and
    // 0.0, which compare equal though their bits differ, and the last row returns to the first
    // setting after others have been in use.
    const struct {
        float radial_weight;
        uint32_t cols, rows;
    } settings[] = {{1.0f, 8, 6}, {1.0f, 8, 6},  {2.5f, 8, 6}, {2.5f, 4, 6},
                    {2.5f, 4, 3}, {-0.0f, 4, 3}, {0.0f, 4, 3}, {1.0f, 8, 6}};
    // The score is the weighted block difference alone, so that it moves
    // with every weight.
    auto block_score_only = [](scd_state &scd) {
        // Written straight into the state's tuning, past the normalising of scd_update_tuning, so
        // the one weight left has to be 1 already.
        for (scd_feature &f : scd.tuning.features) f.weight = 0.0f;
        scd.tuning.features[1] = {1.0f, 0.0f, 0.5f, 1};
    };
    scd_handle kept{make()};
    block_score_only(*kept.scd);
    grid previous(w * h);
    calc_stability_metrics(1, previous.data(), frames[0].data(), w, h, kept.scd);
    for (size_t i = 0; i < std::size(settings); ++i) {
        const auto &s = settings[i];
        kept.scd->tuning.radial_weight = s.radial_weight;
        kept.scd->tuning.grid_cols = s.cols;
        kept.scd->tuning.grid_rows = s.rows;
        // The kept state's buffer holds frame i from the run before, so both states compare frame
        // i with frame i + 1. At the last setting, i = 7, the index wraps to frame 0.
        const grid &current = frames[(i + 1) % frames.size()];
        grid fresh_previous(w * h);
        const grid &last = frames[i % frames.size()];
        scd_handle fresh{make()};
        block_score_only(*fresh.scd);
        fresh.scd->tuning.radial_weight = s.radial_weight;
        fresh.scd->tuning.grid_cols = s.cols;
        fresh.scd->tuning.grid_rows = s.rows;
        calc_stability_metrics(1, fresh_previous.data(), last.data(), w, h, fresh.scd);
        ASSERT_EQ(calc_stability_metrics(2, fresh_previous.data(), current.data(), w, h, fresh.scd),
                  result_ok);
        ASSERT_EQ(calc_stability_metrics(i + 2, previous.data(), current.data(), w, h, kept.scd),
                  result_ok);
        // Exact equality is intended: the same grids and settings must give the same arithmetic,
        // so even a slightly stale weight shows up.
        EXPECT_EQ(kept.scd->results.raw_score, fresh.scd->results.raw_score) << "setting " << i;
    }
}

TEST_F(ScdFixture, TuningsTheStateCannotServeAreRefused) {
    const struct {
        const char *name;
        void (*edit)(zo::scd_tuning_record &);
    } cases[] = {
        {"more blocks than the work arrays hold",
         [](zo::scd_tuning_record &s) { s.grid_cols = 20, s.grid_rows = 10; }},
        {"blocks whose count wraps 32 bits",
         [](zo::scd_tuning_record &s) { s.grid_cols = 65536, s.grid_rows = 65536; }},
        {"no block columns", [](zo::scd_tuning_record &s) { s.grid_cols = 0; }},
        {"no block rows", [](zo::scd_tuning_record &s) { s.grid_rows = 0; }},
        {"weights summing to 0",
         [](zo::scd_tuning_record &s) {
             // Weights are turned into shares of their sum, and a sum of 0 leaves nothing to
             // divide by.
             for (auto &f : s.ramps) f[0].weight = 0.0f;
         }},
        {"weights summing below 0",
         [](zo::scd_tuning_record &s) {
             for (auto &f : s.ramps) f[0].weight = -1.0f;
         }},
        // Shares of 2 and -1 would carry the score beyond 0..1.
        {"a negative weight beside positive ones",
         [](zo::scd_tuning_record &s) {
             s.ramps[0][0].weight = 2.0f;
             s.ramps[1][0].weight = -1.0f;
         }},
        {"a weight that is not a number",
         [](zo::scd_tuning_record &s) { s.ramps[2][0].weight = std::nanf(""); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        scd_handle h{make()};
        ASSERT_NE(h.scd, nullptr);
        // The record is shared by the cases, so it is put back at the end of the loop; otherwise
        // make() would fail on the next case.
        const zo::scd_tuning_record good = record;
        // For the wrapping case, 65536 x 65536 is 2^32, which becomes 0 in 32 bits and would look
        // like a small block count to a check on the product alone.
        c.edit(record);
        // A refused update must leave the running state as it was, so its tuning is saved here and
        // compared after the call.
        const scd_tuning before = h.scd->tuning;
        EXPECT_EQ(scd_update_tuning(h.scd, t.config()), result_bad_argument);
        EXPECT_EQ(h.scd->tuning.grid_cols, before.grid_cols);
        EXPECT_EQ(h.scd->tuning.features[0].weight, before.features[0].weight);
        // Creation applies the same refusal to the edited record. It returns null, so there is
        // nothing to free.
        EXPECT_EQ(scd_init(t.config(), 80, 60, nullptr, nullptr), nullptr);
        record = good;
    }
}

// Dark cells, where the expected noise is taken off each variance but not off
// the covariance: a checkerboard of levels 0 and 1 against its inverse gives
// pixels an SSIM near -2.8. What is reported stays in [-1, 1], the score in
// 0..1.
TEST_F(ScdFixture, SsimAndScoreStayInTheirRangesOnDarkNoise) {
    scd_handle h{make(80, 60)};
    ASSERT_NE(h.scd, nullptr);
    grid previous(80 * 60);
    grid board(80 * 60), inverse(80 * 60);
    for (uint32_t k = 0; k < board.size(); ++k) {
        // k % 80 is the column and k / 80 the row, so neighbours differ in both directions. The
        // inverse flips each cell, which makes the two grids vary exactly against each other.
        board[k] = uint8_t((k % 80 + k / 80) % 2);
        inverse[k] = uint8_t(1 - board[k]);
    }
    ASSERT_EQ(calc_stability_metrics(1, previous.data(), board.data(), 80, 60, h.scd), result_ok);
    ASSERT_EQ(calc_stability_metrics(2, previous.data(), inverse.data(), 80, 60, h.scd), result_ok);
    const scd_results &r = *scd_get_results(h.scd);
    // Exactly -1 means the value was held at the lower bound, as the pixels' own values lie well
    // below it.
    EXPECT_EQ(r.ssim, -1.0f);
    EXPECT_GE(r.raw_score, 0.0f);
    EXPECT_LE(r.raw_score, 1.0f);
}

TEST_F(ScdFixture, TuningNormalisesTheWeightsAndKeepsTheRampDirections) {
    scd_handle h{make()};
    // The weights sum to 4, so the shares are 2/4 = 0.5 and 1/4 = 0.25.
    record.ramps[0][0].weight = 2.0f;
    record.ramps[1][0].weight = 1.0f;
    record.ramps[2][0].weight = 1.0f;
    record.ramps[3][0].weight = 0.0f;
    record.smoothing_length[0] = 4;
    ASSERT_EQ(scd_update_tuning(h.scd, t.config()), result_ok);
    const scd_tuning &tuning = h.scd->tuning;
    EXPECT_FLOAT_EQ(tuning.features[0].weight, 0.5f);
    EXPECT_FLOAT_EQ(tuning.features[1].weight, 0.25f);
    // The sums check the direction flags in pairs: the first two features rise and the last two do
    // not.
    EXPECT_EQ(tuning.features[0].rising + tuning.features[1].rising, 2);
    EXPECT_EQ(tuning.features[2].rising + tuning.features[3].rising, 0);
    // The record now asks for a length of 4, but an update does not resize the filter the state
    // already has.
    EXPECT_EQ(filter_get_filter_length(h.scd->filter), scd_default_smoothing_length);
    EXPECT_EQ(scd_update_tuning(nullptr, t.config()), result_bad_argument);
    EXPECT_EQ(scd_update_tuning(h.scd, nullptr), result_bad_argument);
}

TEST_F(ScdFixture, EveryFailedAllocationOfCreationIsSurvived) {
    record.run_interval = 0;
    // A dry run of creation and release counts the allocations, and that count bounds the loop
    // below, so each of them gets its turn to fail.
    const long allocations = zo_test::count_allocations(
        [&] { scd_deinit(scd_init(t.config(), 80, 60, nullptr, nullptr)); });
    // At least two are expected, the state's block and the smoothing filter; with fewer, the loop
    // would not reach the case without a filter.
    ASSERT_GE(allocations, 2);
    for (long k = 0; k < allocations; ++k) {
        SCOPED_TRACE(k);
        scd_state *scd = nullptr;
        {
            // The inner scope ends the forced failure before the grids below are allocated, so
            // only scd_init is exposed to it.
            zo_test::alloc_failure fail(k);
            scd = scd_init(t.config(), 80, 60, nullptr, nullptr);
        }
        // Without its block there is no state; without the smoothing filter
        // the state works and its smoothed score stays -1.
        if (k == 0) {
            EXPECT_EQ(scd, nullptr);
            continue;
        }
        ASSERT_NE(scd, nullptr);
        grid previous(48);
        const grid a = uniform(48, 10), b = uniform(48, 250);
        calc_stability_metrics(1, previous.data(), a.data(), 8, 6, scd);
        EXPECT_EQ(calc_stability_metrics(2, previous.data(), b.data(), 8, 6, scd), result_ok);
        // The raw score does not depend on the filter, so a cut from 10 to 250 must still score
        // high when only the filter is absent.
        EXPECT_GT(scd_get_results(scd)->raw_score, 0.9f);
        scd_deinit(scd);
    }
}

TEST(ScdDefaults, DefaultParametersAreTheBuiltInRamps) {
    scd_tuning t{};
    set_default_scd_cal_params(&t);
    // A null target is accepted and ignored; the checks below still read the values the first call
    // wrote.
    set_default_scd_cal_params(nullptr);
    EXPECT_EQ(t.grid_cols * t.grid_rows, 48u);
    EXPECT_EQ(t.smoothing_length, 16u);
    EXPECT_FLOAT_EQ(t.features[2].low, 0.92f);
    EXPECT_FLOAT_EQ(t.features[3].high, 0.97f);
    // Without a configuration there is no tuning to build a state from, so the result is null, and
    // scd_deinit accepts that null in turn.
    EXPECT_EQ(scd_init(nullptr, 80, 60, nullptr, nullptr), nullptr);
    scd_deinit(nullptr);
}

}  // namespace
