// Light-source estimation on records and frames it must not trust: shading
// records it refuses, crops outside the tables, gains of 0, grids too small
// for a score scale, exposures without a grid and arguments that do not fit
// its state.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <numeric>

#include "analysis/atbx_lse_state.h"
#include "analysis/atbx_module.h"
#include "analysis/atbx_state.h"
#include "tests/support/alloc_fail.h"
#include "tests/support/lse_builder.h"

namespace {

using zo_test::lse_fixture;
using zo_test::lse_record;
using zo_test::lse_wall;
using zo_test::statistics_builder;

struct state_deleter {
    void operator()(lse_state *s) const { atbx_lse_deinit(s); }
};
using state_ptr = std::unique_ptr<lse_state, state_deleter>;

TEST(LseHostile, UnusableShadingRecordsAreRefused) {
    const struct {
        const char *name;
        uint16_t width, height, fraction_bits;
        uint16_t count;  // light sources claimed; 0xFFFF: those built
        bool drop_entries;
    } cases[] = {
        {"no light sources", 4, 3, 12, 0, false},
        {"a count without entries", 4, 3, 12, 0xFFFF, true},
        {"fraction bits beyond 15", 4, 3, 16, 0xFFFF, false},
        {"no table width", 0, 3, 12, 0xFFFF, false},
        {"no table height", 4, 0, 12, 0xFFFF, false},
        {"tables larger than any block", 65535, 65535, 12, 0xFFFF, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The tables stay small: the refusal must come before they are read.
        lse_record record({1, 2, 3}, 4, 3, c.fraction_bits);
        record.lsc.width = c.width;
        record.lsc.height = c.height;
        if (c.count != 0xFFFF) record.lsc.num_light_sources = c.count;
        if (c.drop_entries) record.lsc.light_sources = nullptr;
        EXPECT_EQ(atbx_lse_init(&record.lsc, 200, 200, 5, nullptr), nullptr);
    }
    EXPECT_EQ(atbx_lse_init(nullptr, 32, 24, 1, nullptr), nullptr);
    atbx_lse_deinit(nullptr);
}

TEST(LseHostile, MoreThanTwentyFourLightSourcesKeepTheFirstTwentyFour) {
    std::vector<uint32_t> types(30);
    std::iota(types.begin(), types.end(), 1u);  // codes 25 to 30 have no index entry
    lse_record record(types);
    state_ptr st(atbx_lse_init(&record.lsc, 32, 24, 1, nullptr));
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->light_source_count, 24);
    for (uint32_t t = 1; t <= 24; ++t) EXPECT_EQ(st->type_index[t - 1], t - 1);
}

TEST(LseHostile, TheToolboxCreatesTheEstimationOnlyWhenTheShadingAdaptorAsksForIt) {
    lse_fixture off({.sa_mode = 1});
    EXPECT_EQ(off.state(), nullptr);
    lse_fixture on;
    ASSERT_NE(on.state(), nullptr);
    // Re-tuned to mode 1, the estimation stays as it was.
    lse_state *before = on.state();
    on.sa().mode = 1;
    ASSERT_EQ(atbx_update_tuning(on.toolbox(), on.tuning().config()), result_ok);
    EXPECT_EQ(on.state(), before);
    on.sa().mode = 3;
    ASSERT_EQ(atbx_update_tuning(on.toolbox(), on.tuning().config()), result_ok);
    EXPECT_NE(on.state(), nullptr);
}

// The caller's inputs of one run, priors on the warm light.
struct run_inputs {
    std::array<uint16_t, 3> weights{200, 40, 16};
    std::array<uint16_t, 3> held{200, 40, 16};
    std::array<uint16_t, 3> bias{0, 128, 128};
};

const lse_results *run(lse_fixture &f, atbx_frame *frame, run_inputs &in,
                       const cmc_data *cmc = nullptr, const uint16_t *crop = nullptr) {
    return atbx_lse_run(frame, in.weights.data(), in.held.data(), in.bias.data(),
                        cmc ? cmc : f.tuning().cmc().data(), f.tuning().chromaticity(),
                        crop ? crop : f.whole_table(), 6504, f.ccts());
}

TEST(LseHostile, MissingArgumentsAndAForeignRecordGiveNoResults) {
    lse_fixture f;
    statistics_builder s = f.wall({}, 0);
    atbx_frame *frame = s.take_into(f.toolbox());
    ASSERT_NE(frame, nullptr);
    run_inputs in;
    EXPECT_EQ(atbx_lse_run(nullptr, in.weights.data(), in.held.data(), in.bias.data(),
                           f.tuning().cmc().data(), f.tuning().chromaticity(), f.whole_table(),
                           6504, f.ccts()),
              nullptr);
    EXPECT_EQ(atbx_lse_run(frame, in.weights.data(), in.held.data(), in.bias.data(), nullptr,
                           f.tuning().chromaticity(), f.whole_table(), 6504, f.ccts()),
              nullptr);
    EXPECT_EQ(
        atbx_lse_run(frame, in.weights.data(), in.held.data(), in.bias.data(),
                     f.tuning().cmc().data(), f.tuning().chromaticity(), nullptr, 6504, f.ccts()),
        nullptr);
    // A record of another size than the state's: the caller's arrays do not
    // fit the state.
    lse_record two({1, 2}, zo_test::lse_table_width, zo_test::lse_table_height);
    cmc_data other = *f.tuning().cmc().data();
    other.lsc = &two.lsc;
    EXPECT_EQ(run(f, frame, in, &other), nullptr);
    EXPECT_EQ(in.weights, (std::array<uint16_t, 3>{200, 40, 16}));
}

TEST(LseHostile, BadCropsAndMissingTablesStopTheRunWithTheLastResults) {
    lse_fixture f;
    statistics_builder s = f.wall({}, 0);
    atbx_frame *frame = s.take_into(f.toolbox());
    ASSERT_NE(frame, nullptr);
    const uint16_t crops[][4] = {
        {10, 0, 10, 13}, {0, 0, 17, 14}, {0, 0, 0, 0}, {65535, 65535, 65535, 65535}};
    for (const auto &crop : crops) {
        run_inputs in;
        // Before any estimate the results hold only creation's zeros.
        EXPECT_EQ(run(f, frame, in, nullptr, crop), nullptr);
        EXPECT_EQ(atbx_get_lse_results(frame), nullptr);
        EXPECT_EQ(f.state()->grid_width, 0) << "the tables are built again next time";
    }
    run_inputs first;
    const lse_results *estimate = run(f, frame, first);
    ASSERT_NE(estimate, nullptr);
    const float last[3] = {estimate[0].weight, estimate[1].weight, estimate[2].weight};
    ASSERT_NEAR(last[0] + last[1] + last[2], 1.0f, 0.02f);
    // A light source without its red table, met when the grid size changes.
    lse_record record({1, 2, 3}, zo_test::lse_table_width, zo_test::lse_table_height);
    record.entries[1].tables[1] = nullptr;
    cmc_data holed = *f.tuning().cmc().data();
    holed.lsc = &record.lsc;
    f.state()->grid_width = 0;
    run_inputs in;
    const lse_results *r = run(f, frame, in, &holed);
    ASSERT_EQ(r, estimate);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(r[j].weight, last[j]) << "results untouched";
    EXPECT_EQ(f.state()->grid_width, 0);
    // The largest crops short of the whole tables pass through the crop's
    // scratch, which holds the tables' cells.
    const uint16_t largest[][4] = {{1, 0, 16, 13}, {0, 1, 17, 12}};
    for (const auto &crop : largest) {
        run_inputs again;
        f.state()->grid_width = 0;
        EXPECT_NE(run(f, frame, again, nullptr, crop), nullptr);
        EXPECT_NE(f.state()->grid_width, 0);
    }
}

// Weights that only went through the final normalisation.
void expect_only_normalised(const run_inputs &in, const lse_state &st) {
    EXPECT_EQ(in.weights, (std::array<uint16_t, 3>{200, 40, 16}));
    EXPECT_EQ(st.confidence, 0.0f);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(st.results[j].weight, in.weights[j] / 256.0f);
}

TEST(LseHostile, GainsOfZeroGiveNoSamples) {
    {
        SCOPED_TRACE("the ISP's gains");
        lse_fixture f;
        statistics_builder s = f.wall({}, 0);
        for (auto &t : s.tables) std::fill(t.begin(), t.end(), uint16_t{0});
        run_inputs in;
        ASSERT_NE(run(f, s.take_into(f.toolbox()), in), nullptr);
        expect_only_normalised(in, *f.state());
    }
    {
        SCOPED_TRACE("the characterization's gains");
        lse_fixture f;
        lse_record zero({1, 2, 3}, zo_test::lse_table_width, zo_test::lse_table_height, 12, 0);
        cmc_data flat = *f.tuning().cmc().data();
        flat.lsc = &zero.lsc;
        statistics_builder s = f.wall({}, 0);
        run_inputs in;
        ASSERT_NE(run(f, s.take_into(f.toolbox()), in, &flat), nullptr);
        expect_only_normalised(in, *f.state());
    }
}

// A grey frame of its own size with flat applied tables.
statistics_builder small_frame(uint16_t width, uint16_t height, uint64_t index) {
    statistics_builder s(1, width, height);
    s.frame_id = index + 1;
    s.timestamp = 1000 + index * 33333;
    s.set_shading(4, 3, 12, 4096);
    for (size_t k = 0; k < s.cells[0].size(); ++k)
        s.cells[0][k] = {100, uint8_t(80 + k % 5), uint8_t(70 + k % 3), 100, 0};
    return s;
}

TEST(LseHostile, GridsTooSmallForZonesOrForAScoreScaleOnlyNormalise) {
    for (const auto &[w, h] : {std::pair<uint16_t, uint16_t>{5, 4}, {11, 8}, {6, 6}}) {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        lse_fixture f;
        // A full-size frame first leaves windows, measures and fills behind.
        statistics_builder full = f.wall({}, 0);
        run_inputs first;
        ASSERT_NE(run(f, full.take_into(f.toolbox()), first), nullptr);
        // Zones too small stop the first run at the geometry with the last
        // results; the next finds no window at all.
        for (uint64_t i = 1; i <= 2; ++i) {
            statistics_builder s = small_frame(w, h, i);
            run_inputs in;
            const lse_results *r = run(f, s.take_into(f.toolbox()), in);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(f.state()->grid_width, w);
            for (int j = 0; j < 3; ++j) EXPECT_FALSE(std::isnan(r[j].weight));
            if (i == 2) expect_only_normalised(in, *f.state());
        }
    }
}

TEST(LseHostile, AnExposureWithoutAGridIsNotReadFromAnEarlierFrame) {
    lse_fixture f({.exposures = 2});
    statistics_builder both = f.wall({}, 0);
    run_inputs first;
    ASSERT_NE(run(f, both.take_into(f.toolbox()), first), nullptr);
    EXPECT_EQ(f.state()->reshaded_valid[1], 1);

    statistics_builder one = f.wall({}, 1);
    one.cells[1].clear();
    atbx_frame *frame = one.take_into(f.toolbox());
    ASSERT_NE(frame, nullptr);
    run_inputs in;
    ASSERT_NE(run(f, frame, in), nullptr);
    EXPECT_EQ(f.state()->reshaded_valid[0], 1);
    EXPECT_EQ(f.state()->reshaded_valid[1], 0);
    EXPECT_GT(in.weights[2], 16) << "exposure 0 still votes";
}

}  // namespace

namespace {

TEST(LseHostile, EveryFailedAllocationOfCreationGivesNoState) {
    lse_record record({1, 2, 3}, zo_test::lse_table_width, zo_test::lse_table_height);
    const long n = zo_test::count_allocations([&] {
        state_ptr st(atbx_lse_init(&record.lsc, 32, 24, 2, nullptr));
        ASSERT_NE(st, nullptr);
    });
    EXPECT_EQ(n, 1);
    for (long k = 0; k < n; ++k) {
        SCOPED_TRACE(k);
        zo_test::alloc_failure fail(k);
        EXPECT_EQ(atbx_lse_init(&record.lsc, 32, 24, 2, nullptr), nullptr);
    }
}

}  // namespace
