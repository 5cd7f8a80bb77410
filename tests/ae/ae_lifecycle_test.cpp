/*
 * Takes an auto exposure state through creation, re-tuning, runs, and saving and restoring, and
 * checks what each step refuses, replaces and keeps. The tests mostly build an ae_instance, edit
 * the tuning block or the state directly, call ae_update_tuning, then read the state or the
 * results of a run. Edits to the block take effect through that call, which rebuilds the
 * configuration held in the state. A refused call must leave the state as it was, and an accepted
 * one must keep what was learned and leave the decoded tuning unwritten.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "ae/ae_convergence_calls.h"
#include "ae/ae_kvod.h"
#include "ae/ae_state.h"
#include "platform/zo_mkn.h"
#include "tests/support/ae_state_builder.h"
#include "zo_kvo_platform.h"

namespace {

using zo_test::ae_instance;

// Builds a table with one analog stage followed by digital ones. A cmc_gain_stages made from it
// only points at the vector's data, so the vector must stay alive as long as the table is used.
std::vector<cmc_gain_stage> stages(size_t count) {
    std::vector<cmc_gain_stage> out;
    for (size_t k = 0; k < count; ++k)
        out.push_back(zo_test::cmc_builder::linear_stage(
            k == 0 ? cmc_gain_stage_analog : cmc_gain_stage_digital, 1.0f, 1.0f / 16, 0, 240));
    return out;
}

// The results are usable before any run: the pointers are already set and the flicker modes start
// at flicker_none, so a caller may read them right after creation.
TEST(AeLifecycle, ANewStateHandsOutItsOwnRecordsWithTheirStartValues) {
    ae_instance ae;
    ASSERT_NE(ae.get(), nullptr);
    const ae_results &r = ae.results();
    ASSERT_NE(r.exposures, nullptr);
    for (uint32_t i = 0; i < zo::ae_exposures; ++i) {
        EXPECT_EQ(r.exposures[i].index, i);
        EXPECT_NE(r.exposures[i].parameters, nullptr);
        EXPECT_NE(r.exposures[i].units, nullptr);
        EXPECT_NE(r.exposures[i].plan_ids, nullptr);
    }
    EXPECT_EQ(r.applied_flicker_mode, uint32_t(flicker_none));
    ASSERT_NE(r.weight_grid, nullptr);
    EXPECT_NE(r.weight_grid->weights, nullptr);  // the tuning's first grid
    EXPECT_EQ(r.flash_count, 1u);
    EXPECT_EQ(ae.get()->flicker_class[0], uint32_t(flicker_none));
    EXPECT_FLOAT_EQ(*ae_get_debug_value(ae.get()), 0.0f);
}

TEST(AeLifecycle, CreationRefusesWhatItCannotRun) {
    ae_instance ae;
    ASSERT_NE(ae.get(), nullptr);
    alloc_arena *arena = zo_alloc_init(get_ae_memory_size());
    EXPECT_EQ(ae_init(nullptr, ae.block(), ae.cmc(), nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(ae_init(arena, nullptr, ae.cmc(), nullptr, nullptr, nullptr, nullptr), nullptr);
    // Comes last because it edits the block the calls above pass in. The instance already exists,
    // so only the next ae_init sees the cleared flag.
    ae.block()->main->ae_enabled = 0;
    EXPECT_EQ(ae_init(arena, ae.block(), ae.cmc(), nullptr, nullptr, nullptr, nullptr), nullptr);
    // A refused creation leaves the arena with the caller, who still has to release it; the three
    // attempts above share this one.
    zo_alloc_deinit(arena);
}

// Pins get_ae_memory_size to the real need: 8 bytes less must make ae_init return null, not a
// state with parts missing. ae_deinit is then given that null and has to accept it.
TEST(AeLifecycle, AnArenaOneGranuleShortGivesNoState) {
    ae_instance ae;
    alloc_arena *arena = zo_alloc_init(get_ae_memory_size() - 8);
    ae_state *s = ae_init(arena, ae.block(), ae.cmc(), nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(s, nullptr);
    ae_deinit(s);
    zo_alloc_deinit(arena);
}

// Four is the limit, so the counts take the smallest table, the largest accepted and the first one
// refused. The table is set before the state is created, which makes creation itself do the
// refusing.
TEST(AeLifecycle, FourGainStagesAreAcceptedAndFiveRefused) {
    for (size_t count : {1u, 4u, 5u}) {
        ae_instance ae([&](zo_test::cmc_builder &c) { c.set_gain_stages(stages(count)); });
        EXPECT_EQ(ae.get() != nullptr, count <= 4) << count;
    }
}

TEST(AeLifecycle, ARefusedRetuningKeepsTheOldStages) {
    ae_instance ae;
    ae_state *s = ae.get();
    ASSERT_NE(s, nullptr);
    const cmc_gain_stages *before = s->gain_stages;
    const std::vector<cmc_gain_stage> five = stages(5);
    const cmc_gain_stages table{5, five.data()};
    // A shallow copy with only the gain stages swapped, so the five-stage table is the one thing
    // the re-tuning can object to.
    cmc_data hostile = *ae.cmc();
    hostile.gain_stages = &table;
    EXPECT_EQ(ae_update_tuning(nullptr, s, nullptr, ae.block(), &hostile), result_bad_argument);
    // Comparing the pointer shows that the refusal came before the state took over the new table,
    // which lives on this test's stack.
    EXPECT_EQ(s->gain_stages, before);
    EXPECT_LE(s->gain_stages->num_stages, 4u);
    EXPECT_EQ(ae_update_tuning(nullptr, nullptr, nullptr, ae.block(), ae.cmc()),
              result_bad_argument);
    EXPECT_EQ(ae_update_tuning(nullptr, s, nullptr, nullptr, ae.cmc()), result_bad_argument);
}

// The run reads its configuration, built at re-tuning: a re-tuning onto a
// configuration with a changed value moves the next run, and a refused one
// leaves the run on the values it had.
TEST(AeLifecycle, ARetuningRebuildsTheConfigurationTheRunReads) {
    struct Case {
        const char *name;
        void (*edit)(zo::ae_main_record &);
        // What the first run should give after an accepted edit. The unedited tuning gives a total
        // of 15000 and 4 plans; the total scales with start time and gain, so doubling the time
        // gives 30000 and halving the gain 7500. The cadence edit leaves the total alone and drops
        // the plans to 1.
        uint32_t start_total;
        uint32_t plan_count;
    } cases[] = {
        {"longer start exposure", [](zo::ae_main_record &m) { m.cold_start_exposure_time_us *= 2; },
         30000, 4},
        {"half the start gain", [](zo::ae_main_record &m) { m.cold_start_gain_q16[0] /= 2; }, 7500,
         4},
        {"no cadence", [](zo::ae_main_record &m) { m.cadence |= 0x80; }, 15000, 1},
    };
    const std::vector<cmc_gain_stage> five = stages(5);
    const cmc_gain_stages table{5, five.data()};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (bool refused : {true, false}) {
            // A new instance for each pass, because the start values show in the first run and a
            // state that has already run would hide them.
            ae_instance ae;
            ae_state *s = ae.get();
            ASSERT_NE(s, nullptr);
            // A configuration of its own, as a new tuning file gives.
            zo::ae_main_record main = *ae.block()->main;
            // The copied block points at the edited record, leaving the instance's own block as it
            // was. Both locals must last through the run, since the state's copy of the block
            // keeps the pointer to the main record.
            ae_tuning_block block = *ae.block();
            block.main = &main;
            c.edit(main);
            cmc_data hostile = *ae.cmc();
            hostile.gain_stages = &table;
            // Both passes hand in the same edited block; only the gain stages differ. If any
            // edited value took hold before the stages were checked, the refused pass would show
            // it in the run below.
            EXPECT_EQ(ae_update_tuning(nullptr, s, nullptr, &block, refused ? &hostile : ae.cmc()),
                      refused ? result_bad_argument : result_ok);
            ASSERT_EQ(ae.run({}), result_ok);
            EXPECT_EQ(ae.exposure().total_target_exposure, refused ? 15000u : c.start_total);
            EXPECT_EQ(ae.results().exposures[0].plan_count, refused ? 4u : c.plan_count);
        }
    }
}

TEST(AeLifecycle, OneStageOfTypeZeroGivesOneStageAndUnityDigitalGain) {
    ae_instance ae([](zo_test::cmc_builder &c) { c.set_gain_stages(stages(1)); });
    ASSERT_NE(ae.get(), nullptr);
    ASSERT_EQ(ae.run({}), result_ok);
    const exposure_parameters &p = ae.exposure();
    EXPECT_EQ(p.stage_count, 1u);
    EXPECT_EQ(p.stages[0].type, 0);
    // Entries past stage_count are marked -1, because 0 is the type of a real stage. Code that
    // walks all four entries can tell the unused ones by this.
    for (int k = 1; k < 4; ++k) EXPECT_EQ(p.stages[k].type, -1);
    EXPECT_FLOAT_EQ(p.digital_gain, 1.0f);
}

// A learned mode replaces a tuned 50/60 Hz default at the next re-tuning, in
// the state: the decoded tuning is never written.
TEST(AeLifecycle, ALearnedFlickerModeReplacesTheTunedDefaultAtRetuning) {
    ae_instance ae;
    ae_state *s = ae.get();
    ASSERT_NE(s, nullptr);
    s->tuning->main->default_flicker_mode = flicker_mode_50hz;
    // Written straight into the saved record, so no votes are needed. Both modes must be set
    // before the re-tuning, which is when the choice between them is made.
    s->persistent->flicker_mode = flicker_mode_60hz;
    EXPECT_EQ(ae_update_tuning(nullptr, s, nullptr, ae.block(), ae.cmc()), result_ok);
    EXPECT_EQ(s->config.default_flicker_mode, flicker_mode_60hz);
    EXPECT_EQ(s->tuning->main->default_flicker_mode, flicker_mode_50hz);
}

// Re-tuning takes the block's fixed-point values once, each the very float the
// run computed from the stored field.
TEST(AeLifecycle, RetuningTakesTheFixedPointValuesAsTheRunReadThem) {
    struct Case {
        const char *name;
        uint32_t q16;
        int32_t bias_q16;
    } cases[] = {
        {"zero", 0, 0},
        {"typical", 98304, -49152},
        {"largest", 0xffffffffu, INT32_MAX},
        {"most negative bias", 1, INT32_MIN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ae_instance ae;
        ae_state *s = ae.get();
        ASSERT_NE(s, nullptr);
        zo::ae_main_record &m = *s->tuning->main;
        m.cold_start_gain_q16[0] = c.q16;
        m.cold_start_gain_q16[1] = c.q16 / 2;
        m.saturation_weight_q16 = c.q16;
        m.ev_bias_q16 = c.bias_q16;
        // The upper half of the 32-bit value serves as the 8.8 time: 98304 >> 16 is 1, or 1/256 s,
        // and the largest value gives 65535, just under 256 s.
        m.convergence_time_q8 = uint16_t(c.q16 >> 16);
        ASSERT_EQ(ae_update_tuning(nullptr, s, nullptr, ae.block(), ae.cmc()), result_ok);
        // The comparisons are exact, without a tolerance. 98304 becomes 1.5 and the bias -49152
        // becomes -0.75. The largest value rounds up to 2^32 when converted to float, so it gives
        // exactly 65536.
        EXPECT_EQ(s->config.cold_start_gain[0], float(c.q16) * (1.0f / 65536.0f));
        EXPECT_EQ(s->config.cold_start_gain[1], float(c.q16 / 2) * (1.0f / 65536.0f));
        EXPECT_EQ(s->config.saturation_weight, float(int64_t{c.q16}) / 65536.0f);
        EXPECT_EQ(s->config.ev_bias, float(c.bias_q16) / 65536.0f);
        EXPECT_EQ(s->config.convergence_time, float(uint16_t(c.q16 >> 16)) / 256.0f);
        // Metering holds its own copy of the bias, which has to change in the same re-tuning.
        EXPECT_EQ(s->metering.config.ev_bias, s->config.ev_bias);
    }
}

// The limit selection made before each run writes into the state, through
// AE's own copy of the block: the decoded configuration is never written,
// and the state keeps its choice across a re-tuning until the next selection.
TEST(AeLifecycle, TheLimitChoiceIsTheStatesOwn) {
    ae_instance ae;
    ae_state *s = ae.get();
    ASSERT_NE(s, nullptr);
    ASSERT_NE(ae.block()->entries, nullptr);
    EXPECT_EQ(ae.block()->limit_choice, nullptr);
    const zo::ae_limit_choice before = s->limit_choice;
    ae_tuning_block *bound = ae_get_tuning_block(s);
    ASSERT_NE(bound, nullptr);
    EXPECT_NE(bound, ae.block());
    EXPECT_EQ(bound->main, ae.block()->main);
    EXPECT_EQ(bound->limit_choice, &s->limit_choice);
    // Goes through the bound copy, whose limit_choice points into the state. The block passed in
    // has a null there, and must still have it afterwards.
    ae_calculate_exposure_limits(bound, 0, 0, 1, ae_get_requested_limits(s));
    EXPECT_EQ(ae.block()->limit_choice, nullptr);
    const zo::ae_limit_choice chosen = s->limit_choice;
    EXPECT_EQ(chosen.entry.flash_threshold, ae.block()->entries[0].flash_threshold);
    // Makes sure the selection changed something; otherwise the final check, that the choice
    // outlives a re-tuning, would prove nothing.
    EXPECT_NE(std::memcmp(&chosen, &before, sizeof before), 0);
    ASSERT_EQ(ae_update_tuning(nullptr, s, nullptr, ae.block(), ae.cmc()), result_ok);
    EXPECT_EQ(ae_get_tuning_block(s)->limit_choice, &s->limit_choice);
    EXPECT_EQ(std::memcmp(&s->limit_choice, &chosen, sizeof chosen), 0);
}

TEST(AeLifecycle, RetuningKeepsWhatWasLearned) {
    ae_instance ae;
    ae_state *s = ae.get();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(ae.run({}), result_ok);
    // Values that a new state would not hold by itself, since a start from the unedited tuning
    // gives a total of 15000. Finding them after the re-tuning means they were kept, not computed
    // again.
    s->convergence.stabilized_total[0] = 43210;
    s->plan_id_counter = 17;
    s->persistent->last_total_exposure = 43210;
    ASSERT_EQ(ae_update_tuning(nullptr, s, nullptr, ae.block(), ae.cmc()), result_ok);
    EXPECT_EQ(s->convergence.stabilized_total[0], 43210u);
    EXPECT_EQ(s->plan_id_counter, 17u);
    EXPECT_EQ(s->persistent->last_total_exposure, 43210u);
    EXPECT_FLOAT_EQ(s->converged_lux, -1.0f);
}

TEST(AeLifecycle, SavedStateGoesOutAndComesBack) {
    ae_instance ae;
    ae_state *s = ae.get();
    ASSERT_NE(s, nullptr);
    // The null cases differ by direction: exporting without a state or container is ok and does
    // nothing, while importing without a state is a bad argument.
    EXPECT_EQ(ae_get_kvod(nullptr, nullptr), result_ok);
    EXPECT_EQ(ae_set_kvod(nullptr, nullptr), result_bad_argument);
    s->persistent->last_total_exposure = 200000;
    makernote *container = zo_mkn_init(0, 4096, 0);
    ASSERT_EQ(ae_get_kvod(s, container), result_ok);
    const binary_data prepared = zo_mkn_prepare(container, 0);
    std::vector<uint8_t> bytes(static_cast<const uint8_t *>(prepared.data),
                               static_cast<const uint8_t *>(prepared.data) + prepared.size);
    const binary_data blob{bytes.data(), uint32_t(bytes.size())};

    // A second, new instance receives the bytes, so the total it shows can only have come from the
    // saved state.
    ae_instance restored;
    ASSERT_EQ(ae_set_kvod(&blob, restored.get()), result_ok);
    EXPECT_EQ(restored.get()->persistent->last_total_exposure, 200000u);
    zo_mkn_uninit(container);
}

}  // namespace

namespace {

TEST(AeLifecycle, AShorterConvergenceTimeResizesTheFiltersKeepingTheirNewestSamples) {
    ae_instance ae;
    ae_state *s = ae.get();
    ASSERT_NE(s, nullptr);
    for (int32_t k = 0; k < 20; ++k) {
        // The totals rise from 1000 to 20000 at about 30 frames a second, so each sample can be
        // told from the others and the newest is known to be 20000.
        const int32_t total = 1000 * (k + 1);
        const int32_t sample[4] = {total, total, total, total};
        filter_put_data(s->convergence.stabilize_filter[0], sample, uint64_t(k) * 33333, 10000000,
                        0);
        filter_put_data(s->smoothing_filter[0], sample, uint64_t(k) * 33333, 10000000, 0);
    }
    ae.block()->main->convergence_time_q8 = 64;  // a quarter second: 8 samples
    ASSERT_EQ(ae_update_tuning(nullptr, s, nullptr, ae.block(), ae.cmc()), result_ok);
    // 64 / 256 is 0.25 s, too short for the 20 samples stored. The shrinking filter has to drop
    // the oldest: losing the newest would make the exposure jump back to an earlier total.
    EXPECT_EQ(filter_get_filter_length(s->convergence.stabilize_filter[0]), 8u);
    EXPECT_EQ(filter_get_filter_length(s->smoothing_filter[0]), 5u);
    for (temporal_filter *f : {s->convergence.stabilize_filter[0], s->smoothing_filter[0]}) {
        EXPECT_GT(filter_get_count(f), 0u);
        int32_t newest[4] = {};
        filter_get_last_unfiltered_data(f, newest);
        EXPECT_EQ(newest[0], 20000);
    }
}

}  // namespace

namespace {

// Creation and re-tuning give the stabilisation filters room for the ceiling
// of the tuned time, and take it back when a shorter one lowers the ceiling;
// a time running above a lowered ceiling is held at it.
TEST(AeLifecycle, TheFiltersHaveRoomForTheCeilingOfTheTunedTime) {
    ae_instance ae;
    ae_state *s = ae.get();
    ASSERT_NE(s, nullptr);
    const auto room = [&] { return zo::filter_get_capacity(s->convergence.stabilize_filter[0]); };
    EXPECT_EQ(room(), 272u);  // the built-in 1 s: the 8 s bound
    // One state goes through the steps in order, so each starts under the ceiling the step before
    // left. That ceiling is 8 s or the tuned time, whichever is longer. 272 samples for 8 s is 34
    // a second, and 65535 / 256 s at that rate gives 8703.
    struct Step {
        uint16_t tuned_q8;
        float asked;  // a run's time before the re-tuning
        uint32_t room;
        uint32_t time_q8;
    } steps[] = {
        {0xffff, 2.0f, 8703, 512},  // the longest tuned time is its own ceiling
        {0xffff, 100.0f, 8703, 25600},
        {256, 100.0f, 272, 2048},  // a lower ceiling holds the running time
        {64, 3.0f, 272, 768},
    };
    for (const Step &c : steps) {
        SCOPED_TRACE(c.tuned_q8);
        // Asked for before the re-tuning, thus under the old ceiling. In the third step 100 s is
        // still allowed, and the re-tuning to 1 s then cuts it to 8 s, 8 * 256 = 2048. The 3 s of
        // the last step fits and stays 768.
        ae_update_convergence_time(s, c.asked);
        ae.block()->main->convergence_time_q8 = c.tuned_q8;
        ASSERT_EQ(ae_update_tuning(nullptr, s, nullptr, ae.block(), ae.cmc()), result_ok);
        EXPECT_EQ(room(), c.room);
        // The face target filters have to follow the same ceiling as the stabilisation filters, so
        // one from the other array is checked too.
        EXPECT_EQ(zo::filter_get_capacity(s->convergence.face_target_filter[9]), c.room);
        EXPECT_EQ(s->convergence.convergence_time_q8, c.time_q8);
    }
}

}  // namespace
