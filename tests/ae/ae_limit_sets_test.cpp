// Choosing the tuning's limit set per exposure, and publishing its entries.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

#include "ae/ae_config.h"
#include "ae/ae_module.h"
#include "core/config/t3aplus_tuning.h"
#include "tests/support/ae_builder.h"
#include "tests/support/log_capture.h"

namespace {

using namespace zo_test;

using limits_array = std::array<exposure_limits, ZO_KVO_AE_MAX_EXPOSURES + 1>;

// The array has one element more than a run can hold, so an element behind the last written one
// remains even at the full count. Only min_exposure_time carries the marker; the other fields
// start at zero.
limits_array filled(uint32_t marker) {
    limits_array a{};
    for (exposure_limits &l : a) l.min_exposure_time = marker;
    return a;
}

// A selection is frame use, mode and a set number counted from 1. With two rows the exposures take
// the rows in turn, so the third is back at row 0: markers 2, 102, 2.
TEST(AeLimitSets, SelectionPicksTheSetOfEachExposuresRow) {
    struct Case {
        const char *name;
        uint32_t rows, per_row;
        std::vector<zo::ae_limit_selection> selections;
        uint32_t frame_use, mode, n;
        std::vector<uint32_t> min_times;  // per exposure: 100 x row + set
        uint32_t chosen_set;
    } cases[] = {
        {"no match keeps set 1", 1, 3, {{1, 0, 3}}, 0, 0, 2, {1, 1}, 1},
        {"second entry selects set 3", 1, 3, {{0, 0, 1}, {1, 0, 3}}, 1, 0, 3, {3, 3, 3}, 3},
        {"only the low bytes compare", 1, 3, {{1, 2, 2}}, 0x101, 0x202, 1, {2}, 2},
        {"set number 0 is skipped", 1, 3, {{1, 0, 0}, {1, 0, 2}}, 1, 0, 1, {2}, 2},
        {"two rows, three exposures", 2, 2, {{0, 0, 2}}, 0, 0, 3, {2, 102, 2}, 2},
        // A set the rows do not have selects nothing; the next entry may.
        {"set past the row", 1, 2, {{1, 0, 3}, {1, 0, 2}}, 1, 0, 1, {2}, 2},
        {"only a set past the row", 1, 2, {{1, 0, 200}}, 1, 0, 1, {1}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ae_tuning_fixture f(c.rows, c.per_row, c.selections);
        // 7 is none of the expected markers, so a record the call failed to write shows up as a
        // mismatch.
        limits_array out = filled(7);
        ae_calculate_exposure_limits(f.block(), c.frame_use, c.mode, c.n, out.data());
        for (uint32_t i = 0; i < c.n; ++i) EXPECT_EQ(out[i].min_exposure_time, c.min_times[i]) << i;
        EXPECT_EQ(out[c.n].min_exposure_time, 7u);  // nothing past the exposures
        const zo::ae_limit_choice_entry &e = f.choice().entry;
        // The fixture's entries are multiples of the set number, so the published values tell
        // which set was chosen: set 3 gives 3000, 6000 and 9000.
        EXPECT_EQ(e.flash_threshold, 1000 * c.chosen_set);
        EXPECT_EQ(e.long_exposure_threshold, 2000 * c.chosen_set);
        EXPECT_EQ(e.hold_time_us, 3000 * c.chosen_set);
        // Without per-set ranges, the range limit is set 1's long-exposure
        // threshold and the clipping threshold 50.
        EXPECT_EQ(f.choice().range_limit, 2000u);
        EXPECT_EQ(f.choice().clipping_threshold, 50u);
    }
}

TEST(AeLimitSets, CopiesTheWholeSetAndPublishesItsRange) {
    ae_tuning_fixture f(1, 2, {{3, 1, 2}});
    f.ranges = {{111, 5, 0}, {222, 9, 0}};
    // These changes make set 2 differ from set 1 inside the record, so copying the wrong set or
    // just its first fields fails the memcmp. The gains must stay valid, because bad gains are
    // settled in the output and would no longer match the source.
    f.sets[1].program_gain_2 = 6.0f;
    f.sets[1].stages[1].gain_max = 2.0f;
    limits_array out{};
    ae_calculate_exposure_limits(f.block(), 3, 1, 1, out.data());
    EXPECT_EQ(std::memcmp(&out[0], &f.sets[1], sizeof(exposure_limits)), 0);
    EXPECT_EQ(f.choice().range_limit, 222u);
    EXPECT_EQ(f.choice().clipping_threshold, 9u);
}

// Where no set can be addressed the output is a zero-filled record, hence marker 0. Missing
// entries do not disturb the selection of set 2, and missing selections leave set 1.
TEST(AeLimitSets, HostileTablesReadNothingOutsideThem) {
    struct Case {
        const char *name;
        void (*spoil)(ae_tuning_fixture &);
        uint32_t expected_min_time;  // exposure 0
    } cases[] = {
        {"no sets per row", [](ae_tuning_fixture &f) { f.main.limit_sets_per_row = 0; }, 0},
        {"no rows", [](ae_tuning_fixture &f) { f.table.row_count = 0; }, 0},
        {"no set array", [](ae_tuning_fixture &f) { f.sets.clear(); }, 0},
        {"no entries", [](ae_tuning_fixture &f) { f.entries.clear(); }, 2},
        {"no selections", [](ae_tuning_fixture &f) { f.selections.clear(); }, 1},
        {"selection count beyond the sets per row",
         [](ae_tuning_fixture &f) {
             // Set 3 does not exist in a row of two, so the entry is passed over and set 1 stays.
             f.selections = {{0, 0, 3}};
         },
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ae_tuning_fixture f(1, 2, {{0, 0, 2}});
        // The damage has to be done before block() is called, so that the block handed over
        // describes the spoiled tables.
        c.spoil(f);
        limits_array out = filled(7);
        ae_calculate_exposure_limits(f.block(), 0, 0, 2, out.data());
        EXPECT_EQ(out[0].min_exposure_time, c.expected_min_time);
        // A zero-filled set still holds sound gains.
        EXPECT_EQ(out[0].stages[0].gain_min, 1.0f);
        EXPECT_GT(get_minimum_total_gain(&out[0]), 0.0f);
        EXPECT_EQ(out[2].min_exposure_time, 7u);
    }
    // There is no expectation here: returning without touching either null pointer is the whole
    // check.
    ae_calculate_exposure_limits(nullptr, 0, 0, 1, nullptr);  // nothing to do
}

TEST(AeLimitSets, MoreExposuresThanARunHoldsFillOnlyTheRunsRecords) {
    ae_tuning_fixture f(1, 1);
    limits_array out = filled(7);
    // The count of 1000 is held to ZO_KVO_AE_MAX_EXPOSURES. The extra element of limits_array
    // still carries 7 afterwards, which shows that the writes stopped there.
    ae_calculate_exposure_limits(f.block(), 0, 0, 1000, out.data());
    for (uint32_t i = 0; i < ZO_KVO_AE_MAX_EXPOSURES; ++i) EXPECT_EQ(out[i].min_exposure_time, 1u);
    EXPECT_EQ(out[ZO_KVO_AE_MAX_EXPOSURES].min_exposure_time, 7u);
}

TEST(AeLimitSets, MissingDestinationIsLoggedPerExposureAndEntriesStillPublished) {
    // The capture must exist before the call whose messages it counts.
    log_capture log;
    ae_tuning_fixture f(1, 2, {{0, 0, 2}});
    ae_calculate_exposure_limits(f.block(), 0, 0, 3, nullptr);
    // Set 1 and then the selected set are each copied for three exposures.
    EXPECT_EQ(log.count("memcpy_s: nullptr received\n"), 6u);
    EXPECT_EQ(f.choice().entry.flash_threshold, 2000u);
}

TEST(AeLimitSets, GainsThatAreNoNumberOrCrossAreSettled) {
    // A gain that is no number becomes 1. A minimum above its maximum comes down to it, 8 to 4,
    // and a negative maximum is raised to 1. The valid program_gain_2 keeps its 4.
    ae_tuning_fixture f(1, 1);
    f.sets[0].stages[0].gain_min = NAN;
    f.sets[0].stages[1].gain_min = 8.0f;  // above its maximum of 4
    f.sets[0].stages[2].gain_max = -3.0f;
    f.sets[0].program_gain_1 = NAN;
    limits_array out{};
    ae_calculate_exposure_limits(f.block(), 0, 0, 1, out.data());
    EXPECT_EQ(out[0].stages[0].gain_min, 1.0f);
    EXPECT_EQ(out[0].stages[1].gain_min, 4.0f);
    EXPECT_EQ(out[0].stages[2].gain_max, 1.0f);
    EXPECT_EQ(out[0].program_gain_1, 1.0f);
    EXPECT_EQ(out[0].program_gain_2, 4.0f);
}

// The decoded tuning publishes nowhere, so a selection on it only fills the
// limits; a copy of its block that names a choice publishes there.
TEST(AeLimitSets, BuiltInTuningGivesTheBuiltInSet) {
    t3aplus_tuning *set = t3aplus_default();
    ASSERT_NE(set, nullptr);
    const exposure_limits expected = default_exposure_limits();
    limits_array out{};
    ae_calculate_exposure_limits(&set->ae, 0, 0, 1, out.data());
    EXPECT_EQ(std::memcmp(&out[0], &expected, sizeof expected), 0);
    EXPECT_EQ(set->ae.limit_choice, nullptr);

    // Starts zeroed, so the flash threshold checked below can only come from the call.
    zo::ae_limit_choice chosen{};
    // The block is copied by value, which keeps the new limit_choice out of the decoded tuning.
    // Its other pointers are still those of the tuning, so t3aplus_parse_deinit must come after
    // the last use of the copy.
    ae_tuning_block bound = set->ae;
    bound.limit_choice = &chosen;
    // Cleared so that the second comparison cannot pass on what the first call left behind.
    out = {};
    ae_calculate_exposure_limits(&bound, 0, 0, 1, out.data());
    EXPECT_EQ(std::memcmp(&out[0], &expected, sizeof expected), 0);
    EXPECT_EQ(chosen.entry.flash_threshold, 100000u);
    EXPECT_EQ(set->ae.limit_choice, nullptr);
    t3aplus_parse_deinit(set);
}

}  // namespace
