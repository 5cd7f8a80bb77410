/*
 * Exercises the life of an autofocus state: creation from built-in values, tuning records or a
 * lens characterization, then reset, re-tuning and destruction. Most tests let a fixture build the
 * tuning and the state, call one lifecycle function and read the fields of af_state directly.
 * Block sizes follow from the lens range, while the work block and masks follow from the region
 * grid, so the two are checked apart. Creation yields a whole state or null, and a refused
 * re-tuning must leave the previous values in place.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "af/af_calibration.h"
#include "af/af_module.h"
#include "af/af_state.h"
#include "core/config/makernote_record_ids.h"
#include "core/config/tuning_configuration.h"
#include "platform/zo_mkn.h"
#include "tests/support/af_builder.h"
#include "tests/support/alloc_fail.h"
#include "tests/support/cmc_builder.h"
#include "tests/support/makernote_reader.h"

namespace {

using zo_test::af_fixture;
using zo_test::af_tuning_layout;
using zo_test::af_tuning_record;

// Adds the two sizes stored in the state to the fixed part. For 1024 lens positions that is 8168 +
// 40672 + 688 = 49528 bytes.
uint64_t block_size(const af_state *af) {
    return zo::af_state_fixed_size + af->calibration_record_size + af->calibration_parameters_size;
}

// Null arguments are a valid request for the built-in tuning. Its default position 175 is entry 1
// of the focus range, and its grid has 15 regions.
TEST(AfLifecycle, IsCreatedAndDestroyedFromTheBuiltInTuning) {
    af_state *af = af_init(nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(af, nullptr);
    const af_results *r = af_get_results(af);
    EXPECT_EQ(r->status, 0);
    EXPECT_EQ(r->focus_distance_mm, 10000);
    EXPECT_EQ(r->final_position_reached, 1);
    EXPECT_EQ(r->lens_action, 0);
    EXPECT_EQ(af->window.region_count, 15);
    EXPECT_EQ(af->scene_class, 3);
    EXPECT_EQ(af->frame_use, 2u);
    EXPECT_EQ(af->manual_distance_mm, 5000u);
    EXPECT_EQ(af->default_position, 175);
    EXPECT_EQ(af->range_a.lens_positions[1], 175);
    EXPECT_EQ(block_size(af), 49528u);
    af_deinit(af);
    // Destroying null must be harmless, because creation returns null when it refuses.
    af_deinit(nullptr);
}

// The 4 x 3 grid must give 12 regions. Default index 4 selects entry 5 of the range, since the
// index counts from entry 1.
TEST(AfLifecycle, IsCreatedFromRecord259AndTheCharacterization) {
    zo_test::cmc_builder cmc;
    af_tuning_layout layout;
    layout.columns = 4;
    layout.rows = 3;
    layout.default_position_index = 4;  // 500 mm
    af_fixture f({af_tuning_record(layout)}, cmc.data());
    ASSERT_NE(f.af(), nullptr);
    EXPECT_EQ(f.af()->window.region_count, 12);
    EXPECT_EQ(f.af()->default_position, f.af()->range_a.lens_positions[5]);
    EXPECT_EQ(f.af()->lens.range_max, 1023);
    // The characterization's range is the configuration's and becomes the base.
    EXPECT_EQ(0, std::memcmp(&f.af()->range_b, f.tuning()->focus_range, sizeof(focus_range)));
}

// The word 0x0f has bits 0 to 3 set, bit 0 among them. Switched-off autofocus shows as a null
// state, so callers must expect null here as well as after an error.
TEST(AfLifecycle, FlagBit0SwitchesAutoFocusOff) {
    af_tuning_layout layout;
    layout.flag_word = 0x0f;
    af_fixture f({af_tuning_record(layout)});
    EXPECT_EQ(f.af(), nullptr);
}

struct lens_range_case {
    const char *name;
    int32_t min;
    int32_t max;
    // Positions are counted from the minimum or from 0, whichever is lower, up to and including
    // the maximum. More than 1024 of them are grouped, step positions to a bin.
    uint32_t bins;
    uint32_t step;
};

class AfLensRange : public testing::TestWithParam<lens_range_case> {};

// Compares the size recorded in the created state with the size computed from its bins alone, so
// the allocation and the size formula cannot drift apart.
TEST_P(AfLensRange, SizesTheBlockFromTheLensRange) {
    const lens_range_case &c = GetParam();
    zo_test::cmc_builder cmc;
    cmc.optomechanics().lens_position_min = c.min;
    cmc.optomechanics().lens_position_max = c.max;
    af_fixture f({}, cmc.data());
    ASSERT_NE(f.af(), nullptr);
    EXPECT_EQ(f.af()->lens_bins.bins, c.bins);
    EXPECT_EQ(f.af()->lens_bins.step, c.step);
    const zo::af_lens_bins b = f.af()->lens_bins;
    EXPECT_EQ(block_size(f.af()), zo::af_state_block_size(b));
}

// With a minimum of -10 there are 1023 + 10 + 1 = 1034 positions, which need step 2 and so 517
// bins. A minimum of 100 still counts from 0 and keeps 1024 bins.
INSTANTIATE_TEST_SUITE_P(
    Af, AfLensRange,
    testing::Values(lens_range_case{"range_1024", 0, 1023, 1024, 1},
                    lens_range_case{"range_2048_steps_2", 0, 2047, 1024, 2},
                    lens_range_case{"negative_minimum_enlarges", -10, 1023, 517, 2},
                    lens_range_case{"positive_minimum_does_not_shrink", 100, 1023, 1024, 1},
                    lens_range_case{"small_range", 0, 99, 100, 1}),
    [](const auto &info) { return std::string(info.param.name); });

// Pins the sizes for the common range. A new field in either variable part changes these numbers
// and must be followed in the size functions.
TEST(AfLifecycle, BlockIs49528BytesFor1024Positions) {
    EXPECT_EQ(zo::af_state_block_size(zo::af_lens_bins_for(1024)), 49528u);
    EXPECT_EQ(zo::af_calibration_record_size(zo::af_lens_bins_for(1024)), 40672u);
    EXPECT_EQ(zo::af_calibration_parameters_size(zo::af_lens_bins_for(1024)), 688u);
    EXPECT_EQ(zo::af_lens_bins_for(1024).list_length, 10u);
}

struct hostile_range_case {
    const char *name;
    int32_t min;
    int32_t max;
};

class AfHostileLensRange : public testing::TestWithParam<hostile_range_case> {};

// Creation has to refuse the range before any size is derived from it; a null state is the only
// accepted answer.
TEST_P(AfHostileLensRange, RefusesARangeWithoutPositions) {
    zo_test::cmc_builder cmc;
    cmc.optomechanics().lens_position_min = GetParam().min;
    cmc.optomechanics().lens_position_max = GetParam().max;
    af_fixture f({}, cmc.data());
    EXPECT_EQ(f.af(), nullptr);
}

// The second case spans 2^32 positions, a count that would wrap to 0 in 32 bits.
INSTANTIATE_TEST_SUITE_P(Af, AfHostileLensRange,
                         testing::Values(hostile_range_case{"maximum_below_minimum", 10, 5},
                                         hostile_range_case{"span_beyond_32_bits", INT32_MIN,
                                                            INT32_MAX}),
                         [](const auto &info) { return std::string(info.param.name); });

// The 2^31 - 1 positions divided by 1024 round up to step 2097152, which is 2^21. The bin count
// rounds up too: rounding down would give 1023.
TEST(AfLifecycle, AHugeRangeKeeps1024Bins) {
    zo_test::cmc_builder cmc;
    cmc.optomechanics().lens_position_min = 0;
    cmc.optomechanics().lens_position_max = INT32_MAX - 1;
    af_fixture f({}, cmc.data());
    ASSERT_NE(f.af(), nullptr);
    EXPECT_EQ(f.af()->lens_bins.bins, 1024u);
    EXPECT_EQ(f.af()->lens_bins.step, 2097152u);
}

// Makes creation fail at each of its allocations in turn and expects null every time, never a
// partly built state.
TEST(AfLifecycle, CreationSurvivesNoAllocationFailureHalfMade) {
    zo_test::cmc_builder cmc;
    std::vector<zo_test::bytes> records{af_tuning_record({})};
    zo_test::bytes file = zo_test::kvob_container(records);
    binary_data blob = zo_test::as_blob(file);
    // The configuration is built before the counting starts, so its own allocations do not shift
    // the index k.
    tuning_configuration *tuning = tuningconfiguration_init(&blob, nullptr, cmc.data(), nullptr);
    ASSERT_NE(tuning, nullptr);
    const long needed =
        zo_test::count_allocations([&] { af_deinit(af_init(tuning, nullptr, nullptr, nullptr)); });
    // Without at least one counted allocation the loop below would pass without testing anything.
    ASSERT_GT(needed, 0);
    for (long k = 0; k < needed; ++k) {
        // The guard lives for one iteration, so each run starts with a fresh failure and the final
        // cleanup is outside its scope.
        zo_test::alloc_failure fail(k);
        EXPECT_EQ(af_init(tuning, nullptr, nullptr, nullptr), nullptr) << "allocation " << k;
    }
    tuningconfiguration_deinit(tuning);
}

// Inside the state positions start at 0, while callers count from the lens minimum. The records
// must therefore hold the internal position plus -10, for infinity (entry 1) and 100 mm (entry 7).
TEST(AfLifecycle, WritesTheTunedPositionsInCallerUnits) {
    zo_test::cmc_builder cmc;
    cmc.optomechanics().lens_position_min = -10;
    af_fixture f({}, cmc.data());
    ASSERT_NE(f.af(), nullptr);
    zo_test::makernote_reader records(f.mkn());
    const auto &ids = zo::debug_records;
    EXPECT_EQ(records.values<int32_t>(mkn_data_s32, ids.af_tuned_infinity_position.id),
              std::vector<int32_t>{f.af()->range_a.lens_positions[1] - 10});
    EXPECT_EQ(records.values<int32_t>(mkn_data_s32, ids.af_tuned_100mm_position.id),
              std::vector<int32_t>{f.af()->range_a.lens_positions[7] - 10});
}

// Dirties fields of the results, the search and the still request, then expects the reset to clear
// them. The restart count is the exception: it ends at 6, not 0.
TEST(AfLifecycle, ReinitClearsTheSearchAndTheStillRequest) {
    af_fixture f;
    af_state *af = f.af();
    af->results.status = 3;
    af->results.lens_action = 1;
    af->search.concluded = 1;
    af->search.stopped = 1;
    af->search.failure_count = 2;
    af->lens_moving_count = 4;
    af->still_iterations = 5;
    af->still_done = 1;
    af->stable_face = 1;
    af->search_counters.stored_fv1[3] = 7;
    af->search_counters.stored_fv2[3] = 7;
    af_reinit(af);
    EXPECT_EQ(af->results.status, 0);
    EXPECT_EQ(af->results.lens_action, 0);
    // The values written above are all positive, so one left behind shows in the sum.
    EXPECT_EQ(af->search.concluded + af->search.stopped + af->search.failure_count, 0);
    EXPECT_EQ(af->lens_moving_count + af->still_iterations + af->still_done + af->stable_face, 0u);
    EXPECT_EQ(af->search_counters.stored_fv1[3] + af->search_counters.stored_fv2[3], 0);
    EXPECT_EQ(af->restart_pending_count, 6u);
    af_reinit(nullptr);
}

// The second argument is the current position and the third the wanted one. The wanted one is
// stored in both cases, but the lens action is raised only when they differ.
TEST(AfLifecycle, SetResultsMovesOnlyToAnotherPosition) {
    af_fixture f;
    af_set_results(f.af(), 200, 250);
    EXPECT_EQ(f.af()->results.next_lens_position, 250);
    EXPECT_EQ(f.af()->results.lens_action, 1);
    af_set_results(f.af(), 250, 250);
    EXPECT_EQ(f.af()->results.next_lens_position, 250);
    EXPECT_EQ(f.af()->results.lens_action, 0);
}

TEST(AfLifecycle, DefaultFocusPositionByIndex) {
    focus_range r{};
    // Each entry carries its own index, so a result of 105 means entry 5 was read.
    for (int k = 0; k < 10; ++k) r.lens_positions[k] = 100 + k;
    // Indices 0 to 6 read entry index + 1; 7 and above fall back to entry 1, infinity.
    const int32_t expected[] = {101, 102, 103, 104, 105, 106, 107, 101, 101};
    // The index is cast for the failure message because a uint8_t would print as a character.
    for (uint8_t index = 0; index < 9; ++index)
        EXPECT_EQ(get_default_focus_position(index, &r), expected[index]) << int(index);
    EXPECT_EQ(get_default_focus_position(255, &r), 101);
    // With no range to read, the answer is the default position of the built-in tuning.
    EXPECT_EQ(get_default_focus_position(1, nullptr), 175);
}

// Re-tuning: the module moves to the new tuning whole, or stays whole.
TEST(AfUpdateTuning, GrowsTheWorkBlockForMoreRegions) {
    af_fixture f;
    af_state *af = f.af();
    af_tuning_layout layout;
    // 8 x 4 is 32 regions, more than the 15 the present block was made for.
    layout.columns = 8;
    layout.rows = 4;
    af_fixture next({af_tuning_record(layout)});
    EXPECT_EQ(af_update_tuning(af, next.tuning()), result_ok);
    EXPECT_EQ(af->window.region_count, 32);
    EXPECT_EQ(af->work.regions, 32);
    EXPECT_EQ(af->mask_words, 2);
    // Region 31 is the last of the new grid, so its weight shows that the per-region arrays were
    // extended and filled to the end.
    EXPECT_EQ(af->scene_descriptors.region_weight[31], 0.5f);
    EXPECT_EQ(af->window.layout_pending, 1);
}

// The block is reused when the new grid fits. Afterwards work.regions is the capacity, still 15,
// and window.region_count the 9 regions in use; the centre of a 3 x 3 grid is region 4.
TEST(AfUpdateTuning, FewerRegionsKeepTheBlockAndLayOutTheNewGrid) {
    af_fixture f;
    af_state *af = f.af();
    const void *block = af->work.base;
    af_tuning_layout layout;
    layout.columns = 3;
    layout.rows = 3;
    af_fixture next({af_tuning_record(layout)});
    EXPECT_EQ(af_update_tuning(af, next.tuning()), result_ok);
    EXPECT_EQ(af->work.base, block);
    EXPECT_EQ(af->work.regions, 15);
    EXPECT_EQ(af->window.region_count, 9);
    EXPECT_EQ(af->layout.centre, 4);
}

// The record pairs a valid new value, 40, with a grid of no columns. If values were taken over
// before the whole record was checked, 40 would replace 12.
TEST(AfUpdateTuning, ARefusedTuningLeavesTheOldOne) {
    af_tuning_layout old_layout;
    old_layout.max_af_iter_still_request = 12;
    af_fixture f({af_tuning_record(old_layout)});
    af_state *af = f.af();
    af_tuning_layout bad;
    bad.max_af_iter_still_request = 40;
    bad.columns = 0;
    af_fixture next({af_tuning_record(bad)});
    EXPECT_EQ(af_update_tuning(af, next.tuning()), result_bad_data);
    EXPECT_EQ(af->tuning.max_af_iter_still_request, 12);
    EXPECT_EQ(af->window.region_count, 15);
}

// 6 x 5 is 30 regions, so a larger block is needed. It must be obtained before anything is
// changed: the old block, the 15 regions and the iteration limit of 30 all have to survive.
TEST(AfUpdateTuning, AFailedWorkBlockLeavesTheOldOne) {
    af_fixture f;
    af_state *af = f.af();
    const void *block = af->work.base;
    af_tuning_layout layout;
    layout.columns = 6;
    layout.rows = 5;
    layout.max_af_iter_still_request = 9;
    af_fixture next({af_tuning_record(layout)});
    {
        // Both fixtures exist before the guard, and the braces end it before they are destroyed,
        // so only the update meets the failure.
        zo_test::alloc_failure fail(0, true);
        EXPECT_EQ(af_update_tuning(af, next.tuning()), result_out_of_memory);
    }
    EXPECT_EQ(af->work.base, block);
    EXPECT_EQ(af->window.region_count, 15);
    EXPECT_EQ(af->tuning.max_af_iter_still_request, 30);
}

// A null configuration is a request for the built-in values, so 12 returns to 30. A null state is
// an error instead.
TEST(AfUpdateTuning, WithoutConfigurationTakesTheBuiltInValues) {
    af_tuning_layout layout;
    layout.max_af_iter_still_request = 12;
    af_fixture f({af_tuning_record(layout)});
    EXPECT_EQ(f.af()->tuning.max_af_iter_still_request, 12);
    EXPECT_EQ(af_update_tuning(f.af(), nullptr), result_ok);
    EXPECT_EQ(f.af()->tuning.max_af_iter_still_request, 30);
    EXPECT_EQ(af_update_tuning(nullptr, nullptr), result_bad_argument);
}

// Callers may pass on the null that a refused creation returned; each accessor answers it with
// null.
TEST(AfLifecycle, AccessorsAnswerForAMissingState) {
    EXPECT_EQ(af_get_results(nullptr), nullptr);
    EXPECT_EQ(af_get_bracketing_results(nullptr), nullptr);
    EXPECT_EQ(af_get_lens_model(nullptr), nullptr);
    EXPECT_EQ(af_get_tuned_focus_range(nullptr), nullptr);
    EXPECT_EQ(af_get_adjusted_focus_range(nullptr), nullptr);
}

}  // namespace
