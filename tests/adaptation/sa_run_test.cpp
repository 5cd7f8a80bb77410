/*
 * Drives a shading adaptor with synthetic white points and checks the gain tables and light source
 * weights it makes. create() turns tuning records and the fixture's characterization into an
 * adaptor, run() feeds it one frame, and the checks read its results and its blend state directly.
 * No clock is involved: time is the timestamp each test passes, chosen against the default
 * record's update interval of 1000 ms and convergence time of 300 ms. Weights count in units of
 * 256, and table gains have 12 fraction bits, so 1.0 is 4096.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <numeric>
#include <vector>

#include "adaptation/sa_module.h"
#include "adaptation/sa_state.h"
#include "core/config/makernote_record_ids.h"
#include "platform/zo_mkn.h"
#include "tests/support/adaptor_builder.h"
#include "tests/support/alloc_fail.h"
#include "tests/support/locus_builder.h"
#include "tests/support/makernote_reader.h"

namespace {

uint32_t sum_of(const std::vector<uint16_t> &weights) {
    return std::accumulate(weights.begin(), weights.end(), 0u);
}

// Sets the final and the accurate white point to the same locus point. Tests that need them to
// differ, or need an unusable one, overwrite single fields afterwards.
awb_results at_cct(float cct) {
    const std::array<float, 2> p = zo_test::synthetic_locus(cct);
    awb_results awb{};
    awb.accurate_r_per_g = awb.final_r_per_g = p[0];
    awb.accurate_b_per_g = awb.final_b_per_g = p[1];
    awb.cct = uint32_t(cct);
    return awb;
}

// The two middle constants are the same for each light, so lights built here differ only in their
// id and in the locus point of their CCT.
zo_test::light_source_layout light_at(uint32_t id, float cct) {
    const std::array<float, 2> p = zo_test::synthetic_locus(cct);
    return {id, 0.33, 0.34, p[0], p[1]};
}

// The last argument pairs lux with luma strength in percent: 40 % at 100 lux, 80 % at 1000 lux,
// interpolated in between.
zo_test::bytes sa_record(uint16_t mode = 2, uint16_t convergence_ms = 300) {
    return zo_test::sa_tuning_record(mode, 6553, 1000, convergence_ms, {{100, 40}, {1000, 80}});
}

class ShadingAdaptor : public testing::Test {
protected:
    zo_test::adaptor_configuration fixture;
    makernote *mkn = zo_mkn_init(0, 1 << 22, 0);
    sa_state *sa = nullptr;

    // The adaptor goes first because it was initialised with the makernote. sa may be null here,
    // when a test's last create() was refused.
    ~ShadingAdaptor() override {
        shadingadaptor_deinit(sa);
        zo_mkn_uninit(mkn);
    }
    // Frees the former adaptor before building the next, so a test may call this repeatedly.
    // Results and table pointers taken from the earlier adaptor dangle after that.
    sa_state *create(const std::vector<zo_test::bytes> &records = {sa_record()},
                     bool with_locus = true) {
        shadingadaptor_deinit(sa);
        sa = shadingadaptor_init(fixture.build(records, with_locus), mkn, "key");
        return sa;
    }
    // A frame at time t (us) with its lux level.
    void run(uint64_t t, const awb_results *awb, const frame_params *params = nullptr,
             float convergence_time = -1.0f, float lux = 550.0f) {
        // The view points at this local frame, so it is valid for this one call only. The default
        // convergence time of -1 leaves the tuned one in force, while 0 replaces it.
        zo::frame_view_data frame;
        frame.timestamp_us = t;
        frame.lux = lux;
        zo::sa_run_frame(*sa, zo::frame_view(&frame), awb, params, convergence_time);
    }
    // Returns a copy, so a test can keep it and compare it with the weights of later runs.
    std::vector<uint16_t> current() const {
        return {sa->blend->current_weights, sa->blend->current_weights + sa->light_count};
    }
    std::vector<uint16_t> target() const {
        return {sa->blend->target_weights, sa->blend->target_weights + sa->light_count};
    }
    // The weights a crossfade starts from; they stay put while current_weights moves towards
    // target_weights.
    std::vector<uint16_t> previous() const {
        return {sa->blend->previous_weights, sa->blend->previous_weights + sa->light_count};
    }
};

TEST_F(ShadingAdaptor, ExistsOnlyWithShadingTablesAndATuningThatSwitchesItOn) {
    EXPECT_EQ(shadingadaptor_init(nullptr, mkn, nullptr), nullptr);
    EXPECT_EQ(create({}), nullptr) << "the built-in tuning's mode is 0";
    EXPECT_EQ(create({sa_record(0)}), nullptr);
    // The record used next is one that otherwise yields an adaptor, so the missing tables alone
    // must cause the refusal.
    fixture.cmc().data()->lsc = nullptr;
    EXPECT_EQ(create({sa_record()}), nullptr);
}

TEST_F(ShadingAdaptor, StartsWithUnityTablesAndTheTunedTimes) {
    // The convergence time of 2000 ms is longer than the interval of 800 ms, so both end up as
    // 800000 us.
    ASSERT_NE(create({zo_test::sa_tuning_record(1, 6553, 800, 2000, {})}), nullptr);
    const sa_results &r = *shadingadaptor_get_results(sa);
    EXPECT_EQ(r.width, 17);
    EXPECT_EQ(r.height, 13);
    EXPECT_EQ(r.fraction_bits, 12u);
    EXPECT_EQ(r.updated, 1);
    EXPECT_EQ(r.luma_shading_strength, -1.0f);
    EXPECT_EQ(r.light_weights[2].light_id, 3u);
    // Table slots are sparse: these four are filled while slot 2 stays null, so code walking the
    // array must test each pointer.
    for (int site : {0, 1, 4, 5}) {
        ASSERT_NE(r.tables[site], nullptr);
        EXPECT_TRUE(std::all_of(r.tables[site], r.tables[site] + 17 * 13,
                                [](uint16_t v) { return v == 4096; }));
    }
    EXPECT_EQ(r.tables[2], nullptr);
    EXPECT_EQ(sa->update_interval_us, 800000u);
    EXPECT_EQ(sa->convergence_time_us, 800000u) << "never longer than the interval";
    EXPECT_EQ(sa->luma_grids, nullptr);
}

TEST_F(ShadingAdaptor, RefusesHostileShadingRecords) {
    // Sixteen fraction bits: 1.0 does not fit a 16-bit gain.
    fixture.cmc().set_shading(17, 13, 16, 1.5);
    EXPECT_EQ(create(), nullptr);

    // Tables claiming a size whose block cannot be had: refused before
    // anything is allocated or read.
    zo_test::lsc_record_builder huge(65535, 65535, {{1, 0.6f, 0.6f, 12, {4096}}});
    fixture.cmc().data()->lsc = huge.get();
    // 65535 x 65535 is 4294836225 cells, just within 32 bits, but their size in bytes is not. The
    // record adds the longest list of luma pairs a 16-bit count can hold.
    EXPECT_EQ(
        create({zo_test::sa_tuning_record(
            2, 6553, 1000, 300, std::vector<std::pair<uint16_t, uint16_t>>(65535, {100, 40}))}),
        nullptr);
    // The ordinary record is refused too, so the table size is enough by itself.
    EXPECT_EQ(create(), nullptr);
}

TEST_F(ShadingAdaptor, WeighsTheFirst24OfMoreLightSources) {
    std::vector<zo_test::light_source_layout> lights;
    // The CCTs run from 2500 K to 6850 K. The white point of 4000 K used below falls on the
    // eleventh light, well inside the 24 that are kept.
    for (uint32_t j = 0; j < 30; ++j)
        lights.push_back(light_at(j + 1, 2500.0f + 150.0f * float(j)));
    fixture.cmc().set_light_sources(lights);
    ASSERT_NE(create(), nullptr);
    EXPECT_EQ(sa->light_count, 24);
    const awb_results awb = at_cct(4000);
    run(1000, &awb);
    const sa_results &r = *sa->results;
    EXPECT_EQ(r.updated, 1);
    EXPECT_EQ(r.light_weights[23].light_id, 24u);
    EXPECT_NEAR(sum_of(current()), 256u, 2u) << "rounded weights";
    EXPECT_EQ(zo_test::makernote_reader(mkn)
                  .values<uint16_t>(mkn_data_u16, zo::debug_records.sa_light_source_weights.id)
                  .size(),
              24u);
}

TEST_F(ShadingAdaptor, RebuildsOnTheFirstRunAndOnlyWhenSomethingMoved) {
    ASSERT_NE(create(), nullptr);
    // Refers to the adaptor's own results, which each run rewrites, so r shows the latest run.
    const sa_results &r = *sa->results;
    const awb_results awb = at_cct(5000);
    run(1000, &awb);
    EXPECT_EQ(r.updated, 1);
    // 550 lux is halfway from 100 to 1000, which gives 40 + 40 / 2 = 60 %. The makernote holds
    // this as 60, the results as 0.6.
    EXPECT_NEAR(r.luma_shading_strength, 0.6f, 1e-6f) << "550 lux between 40 % and 80 %";
    EXPECT_NEAR(sum_of(current()), 256u, 2u) << "rounded weights";
    zo_test::makernote_reader records(mkn);
    EXPECT_EQ(records.values<float>(mkn_data_float, zo::debug_records.sa_luma_shading_strength.id),
              std::vector<float>{60.0f});
    // The same scene again, and a luma strength that moved by less than 5 %.
    run(50000, &awb);
    EXPECT_EQ(r.updated, 0);
    // 560 lux gives about 60.4 %, too little a change from 60 % to rebuild for.
    run(90000, &awb, nullptr, -1.0f, 560.0f);
    EXPECT_EQ(r.updated, 0);
    // A strength that moved by more forces a rebuild.
    run(120000, &awb, nullptr, -1.0f, 1000.0f);
    EXPECT_EQ(r.updated, 1);
    EXPECT_NEAR(r.luma_shading_strength, 0.8f, 1e-6f);
}

TEST_F(ShadingAdaptor, CrossfadesToNewWeightsInThreeSteps) {
    fixture.cmc().set_light_sources({light_at(1, 5000), light_at(2, 5300), light_at(3, 3000)});
    ASSERT_NE(create(), nullptr);
    const uint64_t t0 = 1000, interval = 1000000, t = 300000;
    // 1000000 / 5000 is 200 mired and 1000000 / 5128 is about 195.
    const awb_results first = at_cct(5000), moved = at_cct(5128);  // 5 mired
    run(t0, &first);
    const std::vector<uint16_t> before = current();
    // Within the interval a move of less than the mired limit changes nothing.
    run(t0 + interval / 2, &moved);
    EXPECT_EQ(current(), before);

    // The interval is over: new weights, reached in three steps T/2 apart.
    const uint64_t t1 = t0 + interval + 1;
    // The shares are thirds of 1024 rounded down, then the whole. The first step applies on the
    // very run that finds the new weights, and the last time shows that nothing moves after the
    // fade. All five times lie within the next update interval, so the target stays the same
    // throughout.
    const std::vector<std::pair<uint64_t, uint32_t>> steps = {
        {t1, 341}, {t1 + t / 4, 341}, {t1 + t / 2, 682}, {t1 + t, 1024}, {t1 + 3 * t / 2, 1024}};
    for (const auto &[when, s] : steps) {
        run(when, &moved);
        ASSERT_EQ(previous(), before);
        const std::vector<uint16_t> to = target();
        ASSERT_NE(to, before) << "the moved white point weighs the light sources otherwise";
        std::vector<uint16_t> expected(to.size());
        uint32_t sum = 0;
        for (size_t i = 0; i < to.size(); ++i) {
            // Adding 512 rounds to the nearest. From 100 to 40 at step 341: (100 * 683 + 40 * 341
            // + 512) / 1024 = 80.
            expected[i] = uint16_t((before[i] * (1024 - s) + to[i] * s + 512) / 1024);
            sum += expected[i];
        }
        // Rounding each weight by itself can leave the sum beside 256, and the weights are then
        // scaled back. With a sum of 255, a weight of 128 becomes 129.
        if (sum != 256)
            for (uint16_t &v : expected) v = uint16_t(float(v) * 256.0f / float(sum) + 0.5f);
        EXPECT_EQ(current(), expected) << "at " << (when - t1) << " us";
    }
    EXPECT_EQ(current(), target());
}

TEST_F(ShadingAdaptor, SwitchesAtOnceWithoutAConvergenceTime) {
    fixture.cmc().set_light_sources({light_at(1, 5000), light_at(2, 5300), light_at(3, 3000)});
    ASSERT_NE(create(), nullptr);
    const awb_results first = at_cct(5000), moved = at_cct(5128);
    run(1000, &first, nullptr, 0.0f);
    // 1001 ms after the first run, just past the interval, so the small move is weighed. With no
    // fade, this single run must reach the target.
    run(1002000, &moved, nullptr, 0.0f);
    EXPECT_EQ(current(), target());
    EXPECT_EQ(sa->convergence_time_us, 0u);
}

TEST_F(ShadingAdaptor, CutsTheTablesToTheCropAndMovesACropAtTheEdgeInside) {
    // Full strength keeps the whole correction: the tables are the blend.
    ASSERT_NE(create({zo_test::sa_tuning_record(2, 6553, 1000, 300, {{0, 100}})}), nullptr);
    const sa_results &r = *sa->results;
    const awb_results awb = at_cct(5000);
    run(1000, &awb);
    const frame_params edge{3000, 0, 2000, 3120, {}};
    // Only 1 ms after the full-frame run with the same white point and lux, so nothing but the
    // crop can cause the rebuild.
    run(2000, &awb, &edge);
    EXPECT_EQ(r.updated, 1) << "a new crop forces a rebuild";
    EXPECT_EQ(r.width, 9);
    EXPECT_EQ(r.height, 13);
    // The window ends at the table's right edge: its cell (row, column c) is
    // the characterization's (row, 8 + c).
    const cmc_lsc &lsc = *fixture.get()->cmc->lsc;
    // The index below runs over the characterization's light sources, so this needs no more of
    // them there than the adaptor weighs.
    const std::vector<uint16_t> weights = current();
    for (uint32_t row : {0u, 6u, 12u})
        for (uint32_t c : {0u, 8u}) {
            uint32_t blended = 0;
            // Each product is shifted down before it is added, so every term loses its own
            // fraction. Shifting the sum instead could give a slightly larger value and fail the
            // exact comparison. For row 6, c 8 the full table's index is 6 * 17 + 16 = 118 and the
            // cropped one's is 6 * 9 + 8 = 62.
            for (uint16_t k = 0; k < lsc.num_light_sources; ++k)
                blended +=
                    uint32_t(lsc.light_sources[k].tables[0][row * 17 + 8 + c]) * weights[k] >> 8;
            // Truncated terms can add up to just under 1.0, and the adaptor raises such gains to
            // 4096.
            EXPECT_EQ(r.tables[0][row * 9 + c], std::max<uint32_t>(blended, 4096))
                << row << " " << c;
        }
    run(3000, &awb, &edge);
    EXPECT_EQ(r.updated, 0);
}

// White points no gain can be made of (as a tuning that bends the locus gave
// white balance) keep the tables and the weights of the last sound run.
TEST_F(ShadingAdaptor, KeepsItsTablesForWhitePointsThatAreNotPositiveAndFinite) {
    fixture.cmc().set_light_sources({light_at(1, 5000), light_at(2, 5300), light_at(3, 3000)});
    ASSERT_NE(create(), nullptr);
    const awb_results sound = at_cct(5000);
    run(1000, &sound);
    ASSERT_EQ(sa->results->updated, 1);
    const float strength = sa->results->luma_shading_strength;
    const uint16_t *site =
        *std::find_if(std::begin(sa->results->tables), std::end(sa->results->tables),
                      [](const uint16_t *t) { return t != nullptr; });
    ASSERT_NE(site, nullptr);
    const size_t cells = size_t{sa->results->width} * sa->results->height;
    // The vector keeps the values while site still points into the adaptor's memory, so a later
    // write in place shows up as a difference.
    const std::vector<uint16_t> table(site, site + cells), weights = current();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    uint64_t t = 1000;
    for (float bad : {-2.32f, 0.0f, nan, inf}) {
        // Spoils one component of the accurate point, then one of the final point, and leaves the
        // other three sound. Each point therefore has to be checked in both roles.
        for (float awb_results::*field :
             {&awb_results::accurate_r_per_g, &awb_results::final_b_per_g}) {
            SCOPED_TRACE(bad);
            // Based on 3000 K, far from the sound 5000 K, so that taking the remaining components
            // would show in the weights.
            awb_results hostile = at_cct(3000);
            hostile.*field = bad;
            // Past the update interval, with a new convergence time: a run that
            // took the white point would weigh and rebuild at once.
            t += 2000000;
            run(t, &hostile, nullptr, 0.0f);
            EXPECT_EQ(sa->results->updated, 0);
            EXPECT_EQ(current(), weights);
            EXPECT_EQ(std::vector<uint16_t>(site, site + cells), table);
            EXPECT_EQ(sa->results->luma_shading_strength, strength);
        }
    }
    // A refused white point leaves no lasting block: the next sound one is taken up again.
    run(t + 2000000, &sound, nullptr, 0.0f);
    EXPECT_EQ(sa->results->updated, 1);
}

TEST_F(ShadingAdaptor, PlacesTheFinalAndTheAccurateWhitePointEachAtItsOwnCct) {
    // The accurate point is most often the final one; where a preference
    // moved the final point, each keeps its own CCT.
    struct pair_case {
        float final_cct, accurate_cct;
    };
    // The last pair is only 2.5 % apart, still more than the 1 % tolerance below, so swapping the
    // two CCTs fails even there.
    for (const pair_case c : {pair_case{5000, 5000}, pair_case{5000, 3000}, pair_case{3000, 6500},
                              pair_case{4000, 4100}}) {
        SCOPED_TRACE(testing::Message() << c.final_cct << " K, " << c.accurate_cct << " K");
        // Each case starts from a fresh adaptor, so its first run weighs the white points without
        // waiting for an interval or fading from the case before.
        ASSERT_NE(create(), nullptr);
        awb_results awb = at_cct(c.final_cct);
        const awb_results accurate = at_cct(c.accurate_cct);
        awb.accurate_r_per_g = accurate.accurate_r_per_g;
        awb.accurate_b_per_g = accurate.accurate_b_per_g;
        run(1000, &awb);
        ASSERT_EQ(sa->results->updated, 1);
        EXPECT_NEAR(float(sa->blend->cct_final), c.final_cct, 0.01f * c.final_cct);
        EXPECT_NEAR(float(sa->blend->cct_accurate), c.accurate_cct, 0.01f * c.accurate_cct);
    }
}

TEST_F(ShadingAdaptor, RunsOnWhitePointsAndLightSourcesWithoutACct) {
    // Without a locus the light sources get no CCT; a white point of CCT 0
    // gives no mired either. Nothing divides by them.
    ASSERT_NE(create({sa_record()}, false), nullptr);
    EXPECT_EQ(sa->light_cct[0], 0u);
    awb_results awb = at_cct(5000);
    awb.cct = 0;
    run(1000, &awb);
    run(200000, &awb);
    // Past the update interval, and without any white balance result.
    run(1500000, nullptr);
    // Calls shadingadaptor_run itself, which the fixture's run() bypasses.
    shadingadaptor_run(sa, fixture.get(), nullptr, &awb, nullptr, -1.0f);
    EXPECT_EQ(sa->results->width, 17);
}

TEST_F(ShadingAdaptor, RunsWithoutAllocatingOnceItsRecordsExist) {
    fixture.cmc().set_light_sources({light_at(1, 5000), light_at(2, 5300), light_at(3, 3000)});
    ASSERT_NE(create(), nullptr);
    const awb_results a = at_cct(5000), b = at_cct(3500);
    const frame_params crop{100, 100, 4000, 3000, {}};
    // This run, before the counting starts, lets the adaptor create its makernote records, which
    // may allocate.
    run(1000, &a, &crop);
    uint64_t t = 1000;
    const auto frames = [&] {
        // Sixty frames span about 2 s, twice the update interval, and the white point changes
        // every ten frames. The count thus covers new weights and fades as well as idle frames.
        for (int i = 0; i < 60; ++i) {
            t += 33333;
            run(t, i % 20 < 10 ? &a : &b, &crop);
        }
    };
    EXPECT_EQ(zo_test::count_allocations(frames), 0);
}

}  // namespace
