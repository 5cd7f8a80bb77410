// The container walk and the built-in defaults.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "core/config/t3aplus_default_tables.h"
#include "core/config/t3aplus_tuning.h"
#include "tests/support/alloc_fail.h"
#include "tests/support/log_capture.h"
#include "tests/support/tuning_writer.h"

namespace {

using namespace zo_test;

// Ownership goes through t3aplus_parse_deinit rather than plain delete, so a test that leaves
// early at a failed ASSERT still releases the set together with what parsing attached to it.
struct set_deleter {
    void operator()(t3aplus_tuning *s) const { t3aplus_parse_deinit(s); }
};
using set_ptr = std::unique_ptr<t3aplus_tuning, set_deleter>;

// Parses on top of a fresh default set, so fields that no record touches keep their default
// values. The file and blob end with this call, so callers inspect the set after its input is
// gone. EXPECT is used because the fatal ASSERT forms need a function returning void.
set_ptr parsed(bytes file, result_code expected = result_ok) {
    set_ptr set(t3aplus_default());
    EXPECT_NE(set, nullptr);
    binary_data blob = as_blob(file);
    EXPECT_EQ(t3aplus_parse(&blob, set.get()), expected);
    return set;
}

// Every default block compared byte for byte (pointers aside).
void expect_same_defaults(const t3aplus_tuning &a, const t3aplus_tuning &b) {
    // The sizes are those of one element, so for the limit sets and entries only the first of each
    // is compared.
    EXPECT_EQ(std::memcmp(a.ae.main, b.ae.main, sizeof(zo::ae_main_block)), 0);
    EXPECT_EQ(std::memcmp(a.ae.limits->sets, b.ae.limits->sets, sizeof(zo::ae_limit_set)), 0);
    EXPECT_EQ(std::memcmp(a.ae.entries, b.ae.entries, sizeof(zo::ae_limit_entry)), 0);
    EXPECT_EQ(std::memcmp(a.gbce, b.gbce, sizeof(zo::gbce_head)), 0);
    EXPECT_EQ(std::memcmp(a.gtm, b.gtm, sizeof(zo::gtm_tuning_record)), 0);
    EXPECT_EQ(std::memcmp(a.scd, b.scd, sizeof(zo::scd_tuning_record)), 0);
    // This compares addresses, not contents: both sets must refer to the same x table. The
    // sa_value below is compared through its pointer instead.
    EXPECT_EQ(a.gbce_x_table, b.gbce_x_table);
    EXPECT_EQ(*a.sa_value, *b.sa_value);
    // These parts have no built-in default and must stay null in the first argument, which is why
    // the parsed set is passed first.
    EXPECT_EQ(a.saturation, nullptr);
    EXPECT_EQ(a.af_record, nullptr);
    EXPECT_EQ(a.acm_record, nullptr);
    EXPECT_EQ(a.ir, nullptr);
    EXPECT_EQ(a.awb_light_source_tables, nullptr);
}

// Every reader walks the built-in image through the counts beside its tables:
// each count must lie within the table it bounds and the capacity recorded for
// it. The last entry of every table is read, so the address checker turns a
// count beyond its table into a failure.
TEST(T3aplusDefault, EveryCountBoundsItsTable) {
    set_ptr set(t3aplus_default());
    ASSERT_NE(set, nullptr);
    // Adding up the values read gives the reads a use, and the final check on the sum consumes
    // them.
    uint64_t sum = 0;
    const zo::ae_main_record &main = *set->ae.main;
    ASSERT_GT(main.weight_grid_count, 0u);
    for (uint32_t g = 0; g < main.weight_grid_count; ++g) {
        const zo::ae_weight_grid &grid = main.weight_grids[g];
        ASSERT_NE(grid.weights, nullptr);
        // The product must be non-zero before 1 is subtracted, or the index would wrap to a huge
        // value. Widening to size_t first keeps the multiplication out of a narrower type.
        ASSERT_GT(size_t{grid.width} * grid.height, 0u);
        sum += grid.weights[size_t{grid.width} * grid.height - 1];
    }
    const zo::ae_limit_table &limits = *set->ae.limits;
    ASSERT_GT(limits.row_count, 0u);
    ASSERT_LE(main.limit_sets_per_row, set->ae_limit_set_capacity);
    // The sets of all rows lie in one flat array, so 2 rows of 3 sets would make 6, with index 5
    // the last one read.
    const size_t sets = size_t{limits.row_count} * main.limit_sets_per_row;
    ASSERT_GT(sets, 0u);
    sum += limits.sets[sets - 1].max_exposure_time;
    ASSERT_LE(main.selection_entry_count, set->ae_selection_capacity);
    sum += set->ae.selections[main.selection_entry_count - 1].set_number;

    const zo::gbce_head &gbce = *set->gbce;
    ASSERT_GT(gbce.curve_count, 0u);
    ASSERT_LE(gbce.curve_count, set->gbce_table_count);
    for (uint16_t t = 0; t < gbce.curve_count; ++t)
        sum += set->gbce_tables[t][gbce.curve_length - 1];
    sum += set->gbce_x_table[gbce.base_gamma_length - 1];

    ASSERT_GT(set->gtm->table_length, 0u);
    // One length bounds all three tables. The comparison adds 0 or 1, so a float is never
    // converted into the integer sum.
    for (const float *table : {set->gtm_mid_table, set->gtm_low_table, set->gtm_high_table})
        sum += table[set->gtm->table_length - 1] > 0.0f;
    ASSERT_GT(set->gtm->lux_table_length, 0u);
    sum += set->gtm_lux_table[set->gtm->lux_table_length - 1] > 0.0f;
    ASSERT_GT(set->sa_list_count, 0u);
    sum += set->sa_list[set->sa_list_count - 1].strength_pct;
    EXPECT_GT(sum, 0u);
}

TEST(T3aplusDefault, AnyFailedAllocationGivesNullAndLeaksNothing) {
    // A dry run counts the allocations of a full create and release, giving the loop its range of
    // indexes to fail.
    const long total = count_allocations([] { t3aplus_parse_deinit(t3aplus_default()); });
    // Guards against a counter that sees nothing, which would let the loop below pass without
    // testing anything.
    ASSERT_GT(total, 10);
    for (long i = 0; i < total; ++i) {
        alloc_failure fail(i);
        // A null result leaves the caller nothing to release, so whatever was allocated before
        // index i must already have been freed inside t3aplus_default.
        EXPECT_EQ(t3aplus_default(), nullptr) << "allocation " << i;
    }
}

TEST(T3aplusParse, EmptyContainerKeepsExactlyTheDefaults) {
    set_ptr reference(t3aplus_default());
    set_ptr set = parsed(kvob_container({}));
    expect_same_defaults(*set, *reference);
}

TEST(T3aplusParse, RefusesBadArgumentsAndBadMagic) {
    bytes file = kvob_container({base_iso_record(400)});
    binary_data blob = as_blob(file);
    EXPECT_EQ(t3aplus_parse(&blob, nullptr), result_bad_argument);
    set_ptr set = parsed(with_u32(file, 0, 0x444F564Bu), result_bad_data);
    // The container holds a valid record of 400, so 0 shows that the magic is refused before any
    // record is decoded.
    EXPECT_EQ(set->base_iso->base_iso_override, 0);
}

// An expected_iso of 0 has a second meaning: the container as a whole is refused with
// result_bad_data. Any other value goes with result_ok, even when the walk ends early.
struct walk_case {
    const char *name;
    bytes file;
    int16_t expected_iso;  // what the base-ISO record after the fault gives
};

// The first record is a base-ISO record of 300, the second one of 400.
bytes two_records() {
    // Both records write the same field and the later one wins, so its value tells how far the
    // walk got: 400 for both, 300 for the first alone, 0 for neither.
    return kvob_container({base_iso_record(300), base_iso_record(400)});
}

TEST(T3aplusParse, BrokenFramingEndsTheWalkAndKeepsWhatWasDecoded) {
    const size_t second = first_record + 16;
    // The second record takes 16 bytes, so a size of 24 runs 8 past the total, and a total of
    // second + 8 cuts it in half. A size of 0 would never advance the walk, and 0xfffffff8 added
    // in 32 bits would step back by 8. The last two cases claim more bytes than the block has,
    // which is refused before the first record.
    const walk_case cases[] = {
        {"intact", two_records(), 400},
        {"size 0", with_record_size(two_records(), second, 0), 300},
        {"size 7", with_record_size(two_records(), second, 7), 300},
        {"past the total", with_record_size(two_records(), second, 24), 300},
        {"huge size", with_record_size(two_records(), second, 0xfffffff8u), 300},
        {"total short of the second", with_total(two_records(), uint32_t(second + 8)), 300},
        {"total beyond the block", with_total(two_records(), 4096), 0},
        {"truncated block", truncated(two_records(), second + 4), 0},
    };
    for (const walk_case &c : cases) {
        SCOPED_TRACE(c.name);
        const bool valid = c.expected_iso != 0;
        set_ptr set = parsed(c.file, valid ? result_ok : result_bad_data);
        EXPECT_EQ(set->base_iso->base_iso_override, c.expected_iso);
    }
}

TEST(T3aplusParse, SkipsIdsOutsideTheDecoder) {
    for (uint16_t id : {255, 256, 265, 300, 319, 320}) {
        SCOPED_TRACE(id);
        // The valid record placed behind the unknown one proves that the walk steps over it by its
        // size. The null check after it proves that its bytes are not kept as the opaque record.
        set_ptr set = parsed(kvob_container({opaque_record(id, 40), base_iso_record(500)}));
        EXPECT_EQ(set->base_iso->base_iso_override, 500);
        EXPECT_EQ(set->opaque_record, nullptr);
    }
}

TEST(T3aplusParse, FailedRecordCopyStopsTheWalk) {
    bytes file = kvob_container({base_iso_record(300), base_iso_record(400)});
    set_ptr set(t3aplus_default());
    binary_data blob = as_blob(file);
    {
        // Armed only after the defaults exist, so the index counts allocations of the parse alone.
        // Index 0 serves the record of 300 and index 1 fails for the record of 400. Unlike broken
        // framing, this is reported as result_bad_data, though the first record's value stays.
        alloc_failure fail(1);
        EXPECT_EQ(t3aplus_parse(&blob, set.get()), result_bad_data);
    }
    EXPECT_EQ(set->base_iso->base_iso_override, 300);
}

// Every record of the writer at a version that carries all its parts.
std::vector<bytes> well_formed_records() {
    // Both the allocation failure test and the silence test run on this list, so a record added
    // here is covered by both.
    return {
        opaque_record(257, 32),
        gbce_record(105, 8, 4, 2),
        af_record(106, 80),
        awb_record({.version = 106}),
        ae_record({.version = 124, .entries = {{0, bytes(64, 3)}}}),
        sa_record(103, 3),
        saturation_compact_record({{10, 120}}),
        acm_record(102, 2, 3),
        ir_record(104, 2, 2),
        saturation_generic_record({{5.0f, 1.5f}}),
        gtm_record(106, 4, 2),
        scd_record(1, 3, {}),
        feature_flags_record(1, 5, 9),
        base_iso_record(1),
    };
}

TEST(T3aplusParse, AllocationFailuresAnywhereLeakNothing) {
    bytes file = kvob_container(well_formed_records());
    binary_data blob = as_blob(file);
    // The count includes building the defaults, so it exceeds what the parse alone allocates. The
    // highest indexes in the loop therefore never fire, and those rounds are ordinary parses.
    const long total = count_allocations([&] {
        t3aplus_tuning *set = t3aplus_default();
        t3aplus_parse(&blob, set);
        t3aplus_parse_deinit(set);
    });
    for (long i = 0; i < total; ++i) {
        t3aplus_tuning *set = t3aplus_default();
        ASSERT_NE(set, nullptr);
        {
            alloc_failure fail(i);
            // The result is ignored because it depends on which allocation fails. What matters is
            // that the set is left in a state that t3aplus_parse_deinit can release in full.
            t3aplus_parse(&blob, set);
        }
        t3aplus_parse_deinit(set);
    }
}

TEST(T3aplusParse, WellFormedRecordsLogNothing) {
    zo_test::log_capture log;
    set_ptr set = parsed(kvob_container(well_formed_records()));
    // The streamed message is evaluated only when the check fails, so front() is never called on
    // an empty list.
    EXPECT_TRUE(log.lines().empty()) << log.lines().front().text;
}

bytes with_record_u16(bytes record, size_t at, uint16_t v) {
    put_u16(record, at, v);
    return record;
}

// Rewrites the size field at offset 0 to match the shorter length. The record thus stays well
// framed, and its own decoder has to notice the missing bytes, not the walk.
bytes cut(bytes record, size_t size) {
    record.resize(size);
    put_u32(record, 0, uint32_t(size));
    return record;
}

TEST(T3aplusParse, EachRefusedRecordIsLoggedOnceWithItsIdAndVersion) {
    struct refused {
        const char *name;
        bytes record;
        const char *names;  // the record as the line names it
    };
    bytes awb_locus = awb_record({.table_entries = std::vector<uint16_t>(10, 2)});
    ae_record_layout three_sets;
    three_sets.sets = 3;
    put_u16(awb_locus, 0x2a, 65535);
    scd_entry bad_slot{11, 0.5f, 8, {}};
    // In these cases the fault lies inside a record whose framing is intact, so only that record
    // is dropped and the parse still returns result_ok.
    const refused cases[] = {
        {"GBCE curves past the record", with_record_u16(gbce_record(105, 4, 4, 1), 30, 0xffff),
         "tuning record 258 version 105: "},
        {"short AF record", cut(af_record(106, 80), 39), "tuning record 259 version 106: "},
        {"AWB locus beyond the bound", awb_locus, "tuning record 260 version 100: "},
        {"AE sets past the record", cut(ae_record(three_sets), 100),
         "tuning record 261 version 101: "},
        {"SA list past the record", with_record_u16(sa_record(103, 1), 18, 500),
         "tuning record 262 version 103: "},
        {"compact saturation past the record",
         with_record_u16(saturation_compact_record({{1, 1}}), 10, 900),
         "tuning record 263 version 100: "},
        {"ACM lights past the record", with_record_u16(acm_record(102, 1, 1), 10, 60),
         "tuning record 264 version 102: "},
        {"IR entries past the record", with_record_u16(ir_record(104, 1, 1), 26, 1000),
         "tuning record 266 version 104: "},
        {"GTM tables past the record", with_record_u16(gtm_record(104, 4, 2), 74, 5000),
         "tuning record 268 version 104: "},
        {"SCD slot out of range", scd_record(1, 3, {bad_slot}), "tuning record 270 version 100: "},
    };
    for (const refused &c : cases) {
        SCOPED_TRACE(c.name);
        zo_test::log_capture log;
        set_ptr set = parsed(kvob_container({c.record, base_iso_record(500)}));
        EXPECT_EQ(set->base_iso->base_iso_override, 500) << "the walk goes on";
        // Fatal, because the next line indexes the first entry.
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0].level, log_info);
        EXPECT_EQ(log.count_containing(c.names), 1u) << log.lines()[0].text;
    }
}

TEST(T3aplusParse, RecordThatCannotBeFramedIsLoggedOnceAndEndsTheWalk) {
    zo_test::log_capture log;
    bytes file = kvob_container({base_iso_record(300), base_iso_record(400)});
    // The size would carry the walk past the container, so it stops there, yet the parse still
    // reports result_ok through the helper's default. The id and version in the log line belong to
    // the second record, whose size is the broken one.
    set_ptr set = parsed(with_record_size(file, first_record + 16, 0xfffffff8u));
    EXPECT_EQ(set->base_iso->base_iso_override, 300);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.count_containing("tuning record 273 version 100: "), 1u);
}

}  // namespace
