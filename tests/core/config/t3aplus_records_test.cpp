// Each record id decoded at its versions from writer-built files, and the
// records that do not fit.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "core/config/t3aplus_default_tables.h"
#include "core/config/t3aplus_tuning.h"
#include "tests/support/tuning_writer.h"

namespace {

using namespace zo_test;

// A set is released through t3aplus_parse_deinit and not through delete or free, also when a test
// stops at an ASSERT.
struct set_deleter {
    void operator()(t3aplus_tuning *s) const { t3aplus_parse_deinit(s); }
};
using set_ptr = std::unique_ptr<t3aplus_tuning, set_deleter>;

// Parses the records in order over a fresh default set, so a later record meets what an earlier
// one left. The file bytes are gone when this returns: whatever a test reads through the set has
// to live in the set's own copies or in static tables.
set_ptr parsed(const std::vector<bytes> &records) {
    set_ptr set(t3aplus_default());
    bytes file = kvob_container(records);
    binary_data blob = as_blob(file);
    // A record that does not fit is dropped without failing the parse, so result_ok is expected
    // for the broken records as well.
    EXPECT_EQ(t3aplus_parse(&blob, set.get()), result_ok);
    return set;
}

// The three set counts matter at different versions: sets up to 117, sets_v118 at 118 and
// sets_v119 from 119 on.
ae_record_layout ae_layout(uint8_t version, uint8_t sets, uint32_t rows, uint16_t sets_v118,
                           uint16_t sets_v119) {
    ae_record_layout layout;
    layout.version = version;
    layout.sets = sets;
    layout.selections = 2;
    layout.rows = rows;
    layout.sets_v118 = sets_v118;
    layout.sets_v119 = sets_v119;
    return layout;
}

TEST(T3aplusAe, EveryVersionDecodesWithItsTables) {
    for (uint8_t v = 100; v <= 124; ++v) {
        SCOPED_TRACE(int(v));
        // Sets and rows are 2 but sets_v118 is 3, so taking the wrong count at version 118 shows.
        ae_record_layout layout = ae_layout(v, 2, 2, 3, 2);
        if (v >= 114) layout.entries = {{3, bytes(64, 9)}};
        set_ptr set = parsed({ae_record(layout)});
        const zo::ae_tuning_block &ae = set->ae;
        EXPECT_EQ(ae.main->record_id, 261u);
        if (v == 100) {
            // The counts wait for their tables: a base record brings none.
            EXPECT_EQ(ae.main->limit_sets_per_row, 1u);
            EXPECT_EQ(ae.entries[0].long_exposure_threshold, 100000u);
            continue;
        }
        const uint32_t sets = v >= 119 ? 2 : v >= 118 ? 3 : 2;
        EXPECT_EQ(ae.main->limit_sets_per_row, sets);
        // The capacity is the size of the table behind the count; a larger count would let a
        // reader run off its end.
        EXPECT_LE(ae.main->limit_sets_per_row, set->ae_limit_set_capacity);
        EXPECT_EQ(ae.main->selection_entry_count, 2u);
        EXPECT_EQ(ae.selections[1].set_number, 2u);
        if (v < 117) {
            EXPECT_EQ(ae.limits->sets[1].min_exposure_time, 200u);
            EXPECT_FLOAT_EQ(ae.limits->sets[1].program_gain_1, 4.0f);  // file Q16 at 32
            EXPECT_FLOAT_EQ(ae.limits->sets[1].stages[0].gain_min, 2.0f);
            EXPECT_FLOAT_EQ(ae.limits->sets[1].stages[3].gain_max, 1.0f);
        }
        // The threshold is computed, not stored in the file: the third exposure time of set 1,
        // 202, times a gain of 5.
        if (v < 115) {
            EXPECT_EQ(ae.entries[1].long_exposure_threshold, uint32_t(202 * 5));
        }
        // The record's own value, 1090, lies below the maximum target of 0x1000 + 0x34 = 4148, so
        // the larger one is kept.
        if (v >= 109) {
            EXPECT_EQ(ae.main->max_raised_target_q15,
                      0x1000u + 0x34u);  // raised to the maximum target
        }
        if (v >= 112) {
            EXPECT_EQ(ae.main->cold_start_total_min, 112000u);
        }
        // The one entry written has index 3 and 64 bytes: the grids then run from 0 to 3, and 64
        // bytes at a width of 32 make a height of 2. Grid 1, which the record does not mention,
        // still points at the built-in map.
        if (v >= 114) {
            ASSERT_EQ(ae.main->weight_grid_count, 4u);
            EXPECT_EQ(ae.main->weight_grids[1].weights, zo::ae_centred_weight_map.data());
            EXPECT_EQ(ae.main->weight_grids[3].height, 2u);
            EXPECT_EQ(ae.main->weight_grids[3].weights[63], 9u);
        }
        if (v >= 117) {
            EXPECT_EQ(ae.limits->row_count, 2u);
        }
        if (v >= 118) {
            EXPECT_EQ(ae.entries[2].flash_threshold, 5002u);
        }
        // A block the version does not have is a null pointer, so code that reads it has to test
        // the pointer first.
        EXPECT_EQ(ae.ranges != nullptr, v >= 119);
        if (v >= 119) {
            EXPECT_EQ(ae.ranges[3].range_limit, 9003u);
        }
        EXPECT_EQ(ae.region_bounds != nullptr, v >= 120);
        EXPECT_EQ(ae.flash_limits != nullptr, v >= 122);
        if (v >= 124) {
            EXPECT_EQ(ae.two_exposure->alternating, 3u);
        }
    }
}

TEST(T3aplusAe, CountsWithoutFittingTablesAreRefused) {
    struct refused {
        const char *name;
        bytes record;
        uint8_t expected_sets;
    };
    // Three sets of 60 bytes starting at 72 would end at 252, so 100 bytes do not hold even the
    // first one. The length word at 0 is rewritten to match, which leaves the set count as the
    // thing that does not fit.
    bytes short_v101 = ae_record(ae_layout(101, 3, 1, 1, 1));
    short_v101.resize(100);
    put_u32(short_v101, 0, 100);
    // At version 119 four sets are claimed where the limits table holds one; at 118 the count of
    // 256 would turn into 0 if it were cut to eight bits. Both must leave the count at 1.
    const refused cases[] = {
        {"base record with three sets", ae_record(ae_layout(100, 3, 1, 1, 1)), 1},
        {"sets beyond the record", short_v101, 1},
        {"L'' above the tables", ae_record(ae_layout(119, 1, 1, 1, 4)), 1},
        {"L' beyond its byte", ae_record(ae_layout(118, 1, 1, 256, 1)), 1},
        {"short record", truncated(ae_record(ae_layout(100, 1, 1, 1, 1)), 64), 1},
    };
    for (const refused &c : cases) {
        SCOPED_TRACE(c.name);
        bytes record = c.record;
        if (record.size() == 64) put_u32(record, 0, 64);
        set_ptr set = parsed({record});
        EXPECT_EQ(set->ae.main->limit_sets_per_row, c.expected_sets);
        // This holds after a refusal too: count and table change together or not at all.
        EXPECT_GE(set->ae_limit_set_capacity, set->ae.main->limit_sets_per_row);
    }
}

// Reads a field by its byte offset in the main block, whatever its name. A two-byte read fills the
// first half of the zeroed word, which is the value on a little-endian machine; bytes may be 4 at
// most.
uint32_t main_word(const t3aplus_tuning &set, size_t offset, size_t bytes) {
    uint32_t v = 0;
    std::memcpy(&v, reinterpret_cast<const uint8_t *>(set.ae.main) + offset, bytes);
    return v;
}

TEST(T3aplusAe, AppendedFieldsLandAtTheirMainBlockOffsets) {
    struct landing {
        uint8_t version;
        size_t offset;
        size_t bytes;
        uint32_t value;
    };
    // The writer gives the k-th u16 of version v the value 10 v + k.
    const landing cases[] = {
        {101, 72, 4, 0xA72A72}, {102, 76, 2, 1020},  {102, 78, 2, 1021},    {103, 80, 2, 1030},
        {104, 82, 2, 1040},     {104, 88, 2, 1043},  {105, 90, 2, 1050},    {106, 92, 4, 106000},
        {106, 96, 2, 106},      {106, 98, 2, 0},     {107, 100, 2, 1070},   {107, 104, 2, 1072},
        {108, 106, 2, 1080},    {108, 108, 2, 1081}, {110, 112, 2, 1100},   {110, 116, 2, 1102},
        {111, 118, 2, 1110},    {111, 126, 2, 1114}, {112, 128, 4, 112000}, {112, 132, 4, 112001},
        {113, 136, 2, 1130},    {113, 138, 2, 1131}, {115, 140, 2, 1150},   {115, 142, 2, 1151},
    };
    // A record carries the fields of the versions before its own as well, so a single parse at 115
    // covers the whole table.
    set_ptr set = parsed({ae_record(ae_layout(115, 1, 1, 1, 1))});
    for (const landing &c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << int(c.version) << " at " << c.offset);
        EXPECT_EQ(main_word(*set, c.offset, c.bytes), c.value);
    }
    // The version-109 field, raised to the maximum target at 52.
    EXPECT_EQ(main_word(*set, 110, 2), 0x1000u + 52u);
    // A record that ends at version 105 must not touch the block beyond its own fields: 90 is
    // written and 92 keeps its default.
    set_ptr older = parsed({ae_record(ae_layout(105, 1, 1, 1, 1))});
    EXPECT_EQ(main_word(*older, 90, 2), 1050u);
    EXPECT_EQ(main_word(*older, 92, 4), 100000u);  // the default face exit delay
}

// The second record brings two sets and a single row. Row count, capacity and limits have to be
// reset together, or a reader would look for the first record's three rows in a table that now has
// one.
TEST(T3aplusAe, OlderRecordAfterRowsGoesBackToOneRow) {
    set_ptr set =
        parsed({ae_record(ae_layout(119, 2, 3, 2, 2)), ae_record(ae_layout(101, 2, 1, 1, 1))});
    EXPECT_EQ(set->ae.limits->row_count, 1u);
    EXPECT_EQ(set->ae_limit_set_capacity, 2u);
    EXPECT_EQ(set->ae.limits->sets[1].min_exposure_time, 200u);
    EXPECT_EQ(set->ae.ranges, nullptr);
}

TEST(T3aplusAe, RecordBelowTheBaseVersionOnlyReleasesTheLaterBlocks) {
    bytes record = ae_record(ae_layout(100, 1, 1, 1, 1));
    // Byte 4 holds the version, and 99 is one below the base. The main block keeps its defaults,
    // with record_id 0 instead of 261, and the limits stay, while the optional blocks end up null.
    record[4] = 99;
    set_ptr set = parsed({record});
    EXPECT_EQ(set->ae.main->record_id, 0u);
    EXPECT_EQ(set->ae.main->cold_start_exposure_time_us, 15000u);
    EXPECT_NE(set->ae.limits, nullptr);
    EXPECT_EQ(set->ae.ranges, nullptr);
    EXPECT_EQ(set->ae.region_bounds, nullptr);
    EXPECT_EQ(set->ae.mode_ramp, nullptr);
    EXPECT_EQ(set->ae.flash_limits, nullptr);
    EXPECT_EQ(set->ae.two_exposure, nullptr);
}

TEST(T3aplusAe, RecordStoppingAfterItsSetsLeavesNoShorterRanges) {
    // Three sets, then a record that ends before its version-105 field.
    bytes record = ae_record(ae_layout(105, 3, 1, 1, 1));
    // The 14 bytes are the seven u16 fields of versions 102 to 104: two, one and four. With 60
    // bytes for each of three sets and 4 for each of two selections the cut falls at 278.
    const size_t through_104 = 76 + 60 * 3 + 4 * 2 + 14;
    record.resize(through_104);
    put_u32(record, 0, uint32_t(through_104));
    set_ptr set = parsed({record});
    // The sets were complete, so their count stands; only the ranges are missing, and their null
    // pointer goes with a capacity of 0.
    EXPECT_EQ(set->ae.main->limit_sets_per_row, 3u);
    EXPECT_EQ(set->ae.ranges, nullptr);
    EXPECT_EQ(set->ae_range_capacity, 0u);
}

TEST(T3aplusAe, LongExposureThresholdIsTheSinglePrecisionProduct) {
    struct product {
        uint32_t time;
        uint32_t gain_q16;
        uint32_t expected;
    };
    // Gains are in Q16, so 4 << 16 is 4.0 and 0x8000 is 0.5: 3 x 0.5 = 1.5 becomes 1. 16777217 is
    // 2^24 + 1, which a float cannot hold. The product of 4000000000 and 4 is held at UINT32_MAX,
    // since converting a float too large for the integer type is undefined.
    const product cases[] = {
        {25000, 4 << 16, 100000},
        {16777217, 1 << 16, 16777216},  // rounds as a float does
        {3, 0x8000, 1},                 // truncated
        {4000000000u, 4 << 16, UINT32_MAX},
        {1000, 0, 0},
    };
    for (const product &c : cases) {
        SCOPED_TRACE(c.time);
        bytes record = ae_record(ae_layout(101, 1, 1, 1, 1));
        put_u32(record, 72 + 8, c.time);       // third time of the file set
        put_u32(record, 72 + 36, c.gain_q16);  // becomes the set's f32 at 28
        set_ptr set = parsed({record});
        EXPECT_EQ(set->ae.entries[0].long_exposure_threshold, c.expected);
    }
}

TEST(T3aplusGbce, XTableIsBuiltInUpTo104AndFromTheRecordAfter) {
    for (uint8_t v : {100, 101, 102, 103, 104, 105}) {
        SCOPED_TRACE(int(v));
        set_ptr set = parsed({gbce_record(v, 6, 4, 2)});
        ASSERT_EQ(set->gbce_table_count, 2u);
        EXPECT_EQ(set->gbce->default_level, 500u);
        // 1005 belongs to table 1, point 5; with two curves of 6 points a wrong step from one
        // table to the next would give another number.
        EXPECT_EQ(set->gbce_tables[1][5], 1005u);
        if (v <= 104) {
            EXPECT_EQ(set->gbce_x_table, zo::gbce_default_x_table.data());
        } else
            EXPECT_EQ(set->gbce_x_table[3], 1503u);
        // A field the version lacks keeps its default: version 100 leaves contrast_low at 1280,
        // and from 101 on the record's 1010 takes its place.
        EXPECT_EQ(set->gbce->contrast_low, v > 100 ? 1010u : 1280u);
        EXPECT_EQ(set->gbce->michelson_contrast_high, v > 101 ? 1021u : 0u);
        EXPECT_FLOAT_EQ(set->gbce->tone_map_target_bias, v > 102 ? 0.75f : 0.0f);
    }
}

TEST(T3aplusGbce, RecordsThatDoNotFitKeepThePreviousTables) {
    // The count at byte 30 now promises 65535 entries that the record does not have; it has to be
    // checked against the record size before it is used.
    bytes inflated = with_u16(gbce_record(105, 4, 4, 1), 30, 0xffff);
    const bytes short_head = truncated(gbce_record(100, 0, 0, 0), 36);
    const bytes cases[] = {gbce_record(104, 4, 1025, 1), inflated, short_head};
    // Each record is taken by value so that its length word can be set to its real size; the
    // refusal then cannot come from a wrong length.
    for (bytes record : cases) {
        put_u32(record, 0, uint32_t(record.size()));
        set_ptr set = parsed({record});
        // No earlier record was parsed, so the previous tables are those of the default set, with
        // 1024 points.
        EXPECT_EQ(set->gbce->curve_length, 1024u);
        EXPECT_EQ(set->gbce_tables[0][512], 200u);
    }
}

TEST(T3aplusAf, PartsFollowTheVersionAndAShortRecordClearsTheSlot) {
    for (uint8_t v = 100; v <= 106; ++v) {
        SCOPED_TRACE(int(v));
        set_ptr set = parsed({af_record(v, 80)});
        ASSERT_NE(set->af_record, nullptr);
        EXPECT_EQ(set->af_region_grid != nullptr, v > 100);
        // This delay exists at version 103 alone; from 104 on the face tracking block appears
        // instead.
        EXPECT_EQ(set->af_face_exit_delay_us != nullptr, v == 103);
        EXPECT_EQ(set->af_face_tracking != nullptr, v >= 104);
        if (v >= 104) {
            const zo::af_face_set &video = set->af_face_tracking->video;
            EXPECT_EQ(video.size_change_pct, 43u);
            EXPECT_EQ(video.size_change_pct_rotated, 44u);
            EXPECT_EQ(video.rotation_limit, 45u);
            // Two bytes are joined low first: 46 + 47 x 256 = 12078. The still set below repeats
            // the pattern with values 9 higher, 54 for 45 and 55 for 46.
            EXPECT_EQ(video.face_multiplier, 46 | 47 << 8);
            EXPECT_EQ(set->af_face_tracking->still.rotation_limit, 54u);
            EXPECT_EQ(set->af_face_tracking->still.face_multiplier, 55 | 56 << 8);
        }
        if (v >= 105) {
            EXPECT_EQ(set->af_default_position->index, 61u);
        }
        EXPECT_EQ(set->af_depth_search != nullptr, v >= 106);
    }
    // A 39-byte AF record takes the earlier one away, unpacked parts included, where short records
    // of other kinds leave the previous block in place.
    set_ptr set = parsed({af_record(106, 80), af_record(106, 39)});
    EXPECT_EQ(set->af_record, nullptr);
    EXPECT_EQ(set->af_face_tracking, nullptr);
}

TEST(T3aplusAf, PartsNeedTheirBytesInTheRecord) {
    struct sized {
        uint8_t version;
        uint32_t size;
        bool part_103, part_105;
    };
    // The rows pair the two sides of a limit: the delay of version 103 needs 47 bytes and the
    // position of version 105 needs 62. One byte less drops that part only, and the record itself
    // is kept.
    const sized cases[] = {
        {103, 46, false, false},
        {103, 47, true, false},
        {105, 61, false, false},
        {105, 62, false, true},
    };
    for (const sized &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.version) << " of " << c.size);
        set_ptr set = parsed({af_record(c.version, c.size)});
        ASSERT_NE(set->af_record, nullptr);
        EXPECT_EQ(set->af_face_exit_delay_us != nullptr, c.part_103);
        EXPECT_EQ(set->af_default_position != nullptr, c.part_105);
    }
}

TEST(T3aplusAf, OlderRecordKeepsTheUnpackedPartsOfAnEarlierOne) {
    bytes older = af_record(101, 48);
    older[40] = 0x77;
    // The region grid points into the kept record and has to move to the new copy, as the 0x77 at
    // byte 40 shows. The unpacked parts have storage of their own and stay from the version 106
    // record, though version 101 brings none of them.
    set_ptr set = parsed({af_record(106, 80), older});
    ASSERT_NE(set->af_region_grid, nullptr);
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(set->af_region_grid), set->af_record + 34);
    EXPECT_EQ(set->af_record[40], 0x77u);
    // Version 101 has no such bytes, and a pointer left from the first record would refer to a
    // copy that has been replaced.
    EXPECT_EQ(set->af_version_102_bytes, nullptr);
    ASSERT_NE(set->af_face_tracking, nullptr);
    EXPECT_EQ(set->af_face_tracking->video.rotation_limit, 45u);
    ASSERT_NE(set->af_default_position, nullptr);
    EXPECT_EQ(set->af_default_position->index, 61u);
    EXPECT_NE(set->af_depth_search, nullptr);
}

TEST(T3aplusAwb, TablesAndPartsDecodeAtEveryVersion) {
    for (uint8_t v = 100; v <= 106; ++v) {
        SCOPED_TRACE(int(v));
        // The tables have 2 and 3 entries, so table 1 is found only if table 0 is stepped over by
        // its own length.
        set_ptr set =
            parsed({awb_record({.version = v, .table_entries = {2, 3}, .preference_rows = 2})});
        EXPECT_EQ(set->awb.algorithm_version, 3u);
        ASSERT_EQ(set->awb_light_source_table_count, 2u);
        EXPECT_FLOAT_EQ(set->awb_light_source_tables[1].level, 1.5f);
        EXPECT_EQ(set->awb_light_source_tables[1].entry_count, 3u);
        EXPECT_EQ(set->awb_light_source_tables[1].entries[2][25], 19u);  // table 1, entry 2, from 1
        EXPECT_EQ(set->awb_light_source_tables[1].gains[2][1], 1024u);
        EXPECT_EQ(set->awb_adaptation_rows[0].cct, 3000u);
        EXPECT_EQ(set->awb_mode_settings != nullptr, v >= 101);
        // A null pointer counts as 0 and the written value is -103, so one comparison checks both
        // presence and content.
        EXPECT_EQ(set->awb_version_103_word ? *set->awb_version_103_word : 0, v >= 103 ? -103 : 0);
        EXPECT_EQ(set->awb_preference_rows != nullptr, v >= 104);
        if (v >= 104) {
            EXPECT_EQ(set->awb_preference_rows[1].cct, 5001u);
        }
        // The field is unsigned, so the writer's -105 is read as 65431.
        EXPECT_EQ(set->awb_face_blend ? set->awb_face_blend->face_blend_floor_q8 : 0,
                  v >= 105 ? uint16_t(-105) : 0);
    }
}

TEST(T3aplusAwb, TablesRunningPastTheRecordLeaveNoTables) {
    bytes record = awb_record({.version = 100, .table_entries = {2}});
    const size_t table_count_at = first_record + 78 + 8 + 4;  // k of the first table
    // 400 entries of 26 bytes need 10400 bytes, far more than the record has. The change is made
    // in the finished container, hence the offset from first_record and the direct parse in place
    // of parsed.
    bytes inflated = with_u16(kvob_container({record}), table_count_at, 400);
    set_ptr set(t3aplus_default());
    binary_data blob = as_blob(inflated);
    EXPECT_EQ(t3aplus_parse(&blob, set.get()), result_ok);
    EXPECT_EQ(set->awb_light_source_tables, nullptr);
    EXPECT_EQ(set->awb_light_source_table_count, 0u);

    set_ptr many = parsed({awb_record({.table_entries = std::vector<uint16_t>(11, 1)})});
    EXPECT_EQ(many->awb_light_source_tables, nullptr);
    // The head keeps its claim of eleven tables although none was decoded. Only
    // awb_light_source_table_count, which belongs to the decoded tables, may bound an index into
    // them.
    EXPECT_EQ(many->awb.light_source_table_count, 11u);
}

TEST(T3aplusSa, HeadValueAndListByVersion) {
    set_ptr set = parsed({sa_record(103, 3)});
    EXPECT_EQ(set->sa->mode, 2u);
    EXPECT_EQ(*set->sa_value, -7);
    ASSERT_EQ(set->sa_list_count, 3u);
    EXPECT_EQ(set->sa_list[2].lux, 20u);
    // Version 101 brings no list, yet the set has one entry, so the count is 1 and not 0.
    set_ptr older = parsed({sa_record(101, 0)});
    EXPECT_EQ(older->sa_list_count, 1u);
    // The count at byte 18 claims 500 entries where one was written; nothing beyond the record may
    // be counted.
    set_ptr inflated = parsed({with_u16(sa_record(103, 1), 18, 500)});
    EXPECT_EQ(inflated->sa_list_count, 1u);
    EXPECT_EQ(inflated->sa_list[0].strength_pct, 100u);
}

TEST(T3aplusSaturation, CompactFirstWinsAndGenericReplaces) {
    // Compact factors are in percent, 150 for 1.5. Once points are present a second compact record
    // is ignored, so its single point does not bring the count down to 1.
    set_ptr compact = parsed(
        {saturation_compact_record({{100, 150}, {1000, 80}}), saturation_compact_record({{1, 1}})});
    ASSERT_EQ(compact->saturation->count, 2u);
    EXPECT_FLOAT_EQ(compact->saturation->points[1].lux, 1000.0f);
    EXPECT_FLOAT_EQ(compact->saturation->points[0].factor, 1.5f);
    set_ptr generic_after =
        parsed({saturation_compact_record({{1, 1}}), saturation_generic_record({{5.0f, 2.0f}})});
    ASSERT_EQ(generic_after->saturation->count, 1u);
    EXPECT_FLOAT_EQ(generic_after->saturation->points[0].factor, 2.0f);
    // Generic records replace each other as well: the third record wins over the first, whatever
    // the compact one in between did.
    set_ptr compact_after =
        parsed({saturation_generic_record({{5.0f, 2.0f}}), saturation_compact_record({{1, 1}}),
                saturation_generic_record({{6.0f, 3.0f}})});
    EXPECT_FLOAT_EQ(compact_after->saturation->points[0].lux, 6.0f);
    // This block has no default, so a refused record leaves null and readers have to expect it.
    set_ptr inflated = parsed({with_u16(saturation_compact_record({{1, 1}}), 10, 900)});
    EXPECT_EQ(inflated->saturation, nullptr);
}

TEST(T3aplusAcm, LightSourcesPointIntoTheKeptCopy) {
    for (uint8_t v : {101, 102}) {
        // The second record's three lights replace the first one's two. Matrix value 28 is light 2
        // x 10 + element 8, and sector value 1 is sector 1 + element 0, so a wrong step through
        // either table changes the number.
        set_ptr set = parsed({acm_record(v, 2, 3), acm_record(v, 3, 2)});
        ASSERT_EQ(set->acm_light_source_count, 3u);
        EXPECT_EQ(set->acm_light_sources[2].head->id, 102u);
        EXPECT_FLOAT_EQ(set->acm_light_sources[2].matrix[8], 28.0f);
        EXPECT_FLOAT_EQ(set->acm_light_sources[1].sector_matrices[1][0], 1.0f);
    }
    // A claim of 60 light sources in a record written for one is refused, and the light of the
    // first record stays.
    set_ptr inflated = parsed({acm_record(102, 1, 1), with_u16(acm_record(102, 1, 1), 10, 60)});
    EXPECT_EQ(inflated->acm_light_source_count, 1u);
}

TEST(T3aplusIr, HeadDefaultsByVersionAndEntries) {
    for (uint8_t v = 100; v <= 104; ++v) {
        SCOPED_TRACE(int(v));
        set_ptr set = parsed({ir_record(v, 2, 3)});
        ASSERT_NE(set->ir, nullptr);
        // Each field has its own first version: at 102 the level and the exponent come from the
        // record, while table_value is still the default 256.
        EXPECT_FLOAT_EQ(set->ir->ir_level_low, v <= 100 ? 0.12f : 28.0f);
        EXPECT_FLOAT_EQ(set->ir->weighting_exponent, v <= 101 ? 2.5f : 40.0f);
        EXPECT_FLOAT_EQ(set->ir->table_value, v <= 103 ? 256.0f : 76.0f);
        // 125 stands for entry 1, item 2, value 5.
        EXPECT_EQ(set->ir->entries[1].items[2][5], 125u);
    }
    set_ptr inflated = parsed({with_u16(ir_record(104, 1, 1), 26, 1000)});
    EXPECT_EQ(inflated->ir, nullptr);
}

TEST(T3aplusGtm, EveryVersionReplacesBlockAndTables) {
    for (uint8_t v = 100; v <= 106; ++v) {
        SCOPED_TRACE(int(v));
        set_ptr set = parsed({gtm_record(v, 4, 2)});
        EXPECT_NE(set->gtm->flags & zo::gtm_selected_flag, 0);
        EXPECT_EQ(set->gtm->table_length, 4u);
        EXPECT_EQ(set->gtm->dark_fraction_q16, 10u);
        EXPECT_EQ(set->gtm->knee_max_q16, 42u);
        EXPECT_EQ(set->gtm->local_contrast_strength_q16, 78u);
        // The expected value moves from 0.003 to 2.003 at version 101, so the high table is filled
        // from a different place in the record from then on.
        EXPECT_FLOAT_EQ(set->gtm_high_table[3], v <= 100 ? 0.003f : 2.003f);
        EXPECT_FLOAT_EQ(set->gtm_lux_table[1], 0.01f);
        EXPECT_EQ(set->gtm->table_lux[1], v >= 101 ? 120u : 1500u);
        EXPECT_EQ(set->gtm->wdr_mode1_off, v >= 105 ? 7u : 1u);
    }
    bytes no_tail = gtm_record(105, 4, 2);
    // Three tables of 4 values and one of 2 take 4 x 14 = 56 bytes after the first 182, so the
    // record has 298 bytes and its tail is 6 short.
    no_tail.resize(182 + 4 * (3 * 4 + 2) + 60);  // tables, then a tail short of 66 bytes
    put_u32(no_tail, 0, uint32_t(no_tail.size()));
    for (const bytes &record : {with_u16(gtm_record(104, 4, 2), 74, 5000), no_tail}) {
        set_ptr set = parsed({record});
        // 512 is the default length: a short tail or an impossible count drops the whole record,
        // even tables that were complete.
        EXPECT_EQ(set->gtm->table_length, 512u);
        EXPECT_EQ(set->gtm->flags, 0x14u);
    }
}

TEST(T3aplusScd, SlotsRampsAndWeightNormalisation) {
    // The weights 1, 1, 2 and 0 add up to 4, so the third ramp gets 2 / 4 = 0.5. Slots count from
    // 1 in the record and from 0 in the set, so slot 2 is read back at index 1.
    scd_entry e{2,
                0.5f,
                8,
                {{0.1f, 0.2f, 1.0f}, {0.1f, 0.2f, 1.0f}, {0.9f, 0.95f, 2.0f}, {0.9f, 0.95f, 0.0f}}};
    // Weights that are all 0 have no sum to divide by; they are shared out evenly, 0.25 each.
    scd_entry zero{1, 0.0f, 4, {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}}};
    set_ptr set = parsed({scd_record(1, 3, {zero, e})});
    EXPECT_EQ(set->scd->enable, 1u);
    EXPECT_EQ(set->scd->run_interval, 3u);
    EXPECT_FLOAT_EQ(set->scd->ramps[zo::scd_block_ssim][0].weight, 0.25f);
    EXPECT_FLOAT_EQ(set->scd->ramps[zo::scd_global_ssim][1].weight, 0.5f);
    EXPECT_FLOAT_EQ(set->scd->ramps[zo::scd_global_ssim][1].low, 0.9f);
    EXPECT_EQ(set->scd->smoothing_length[1], 8u);
    // Slot 0 would become index -1 and 11 is past the accepted slots. The whole record is refused,
    // so enable stays 0 although the record says 1.
    for (uint8_t bad : {0, 11, 255}) {
        scd_entry b = e;
        b.slot = bad;
        set_ptr rejected = parsed({scd_record(1, 3, {b})});
        EXPECT_EQ(rejected->scd->enable, 0u);
        EXPECT_FLOAT_EQ(rejected->scd->ramps[zo::scd_global_ssim][0].low, 0.92f);
    }
}

TEST(T3aplusSmallRecords, FeatureFlagsBaseIsoAndOpaque) {
    set_ptr set = parsed({feature_flags_record(1, 5, 9), base_iso_record(250),
                          opaque_record(257, 20), opaque_record(257, 30)});
    EXPECT_EQ(set->feature_flags->flags, 5u);
    EXPECT_EQ(set->feature_flags->reserved_8[0], 9u);
    EXPECT_EQ(set->base_iso->base_iso_override, 250);
    // The size includes 8 bytes in front of the payload, 30 + 8 = 38, while opaque_payload starts
    // behind them.
    EXPECT_EQ(set->opaque_size, 38u);
    EXPECT_EQ(set->opaque_payload[29], 29u);
    // A disabled record clears the values; the 5 and 9 it carries are not stored.
    set_ptr off = parsed({feature_flags_record(1, 5, 9), feature_flags_record(0, 5, 9)});
    EXPECT_EQ(off->feature_flags->flags, 0u);
    EXPECT_EQ(off->feature_flags->reserved_8[0], 0u);
}

}  // namespace

namespace {

TEST(T3aplusSmallRecords, RecordsShortOfTheirFieldsKeepThePreviousBlock) {
    struct cut {
        const char *name;
        bytes record;
        size_t size;
    };
    const cut cases[] = {
        {"flags without the four values", feature_flags_record(1, 5, 9), 20},
        {"no enable word", feature_flags_record(0, 5, 9), 10},
        {"base ISO without its value", base_iso_record(250), 9},
    };
    for (const cut &c : cases) {
        SCOPED_TRACE(c.name);
        bytes record = truncated(c.record, c.size);
        put_u32(record, 0, uint32_t(c.size));
        // The cut record comes last, and its 5, 9 and 250 differ from the 7, 8 and 300 before it,
        // so a partly applied record would show.
        set_ptr set = parsed({feature_flags_record(1, 7, 8), base_iso_record(300), record});
        EXPECT_EQ(set->feature_flags->flags, 7u);
        EXPECT_EQ(set->feature_flags->reserved_8[0], 8u);
        EXPECT_EQ(set->base_iso->base_iso_override, 300);
    }
    // Twelve bytes are enough when the enable word is 0, since the four values are needed only
    // when it is on.
    bytes off = truncated(feature_flags_record(0, 5, 9), 12);
    put_u32(off, 0, 12);
    set_ptr set = parsed({feature_flags_record(1, 7, 8), off});
    EXPECT_EQ(set->feature_flags->enable, 0u);
    EXPECT_EQ(set->feature_flags->flags, 0u);
}

TEST(T3aplusAe, EntryIndexThatWouldWrapTheTableLengthIsRefused) {
    ae_record_layout layout = ae_layout(114, 1, 1, 1, 1);
    // The table length is the highest index plus one, and 65535 + 1 is 0 in 16 bits. The two
    // default grids stay.
    layout.entries = {{65535, bytes(32, 1)}};
    set_ptr set = parsed({ae_record(layout)});
    EXPECT_EQ(set->ae.main->weight_grid_count, 2u);
    EXPECT_EQ(set->ae.main->weight_grids[0].weights, zo::ae_broad_weight_map.data());
}

}  // namespace

namespace {

// Light source l of the writer's ACM record: id 100 + l, CCT 5000 + l from
// version 102 on, base matrix l * 10 + k.
TEST(T3aplusAcm, HeadsWithoutACctWordGiveNoCct) {
    struct head_case {
        uint8_t version;
        uint32_t cct_of_light_2;
    };
    // Version 110 expects the same as 102, so the CCT word is tied to a lowest version and not to
    // a single one.
    const head_case cases[] = {{100, 0}, {101, 0}, {102, 5002}, {110, 5002}};
    for (const head_case &c : cases) {
        SCOPED_TRACE(int(c.version));
        set_ptr set = parsed({acm_record(c.version, 3, 2)});
        ASSERT_EQ(set->acm_light_source_count, 3u);
        const zo::acm_light_source &light = set->acm_light_sources[2];
        EXPECT_EQ(light.head->id, 102u);
        EXPECT_FLOAT_EQ(light.head->chromaticity[1], 0.4f);
        EXPECT_EQ(light.head->cct, c.cct_of_light_2);
        EXPECT_FLOAT_EQ(light.matrix[0], 20.0f);
        EXPECT_FLOAT_EQ(light.sector_matrices[1][8], 9.0f);
        const uint8_t *copy = set->acm_record;
        EXPECT_EQ(set->acm_sector_table, copy + 16);
        // The matrices are used in place, so their pointers are valid only as long as the set
        // keeps this copy.
        EXPECT_TRUE(reinterpret_cast<const uint8_t *>(light.sector_matrices) > copy &&
                    reinterpret_cast<const uint8_t *>(light.sector_matrices) <
                        copy + set->acm_record_size);
    }
}

// Where the characterization resamples N points into every light-source table,
// the record offers N per table; a locus no characterization can hold drops
// the record before it replaces the head.
TEST(T3aplusAwb, LocusBeyondWhatACharacterizationHoldsDropsTheRecord) {
    struct locus_case {
        const char *name;
        uint16_t points;
        size_t tables;
        bool taken;
    };
    // Besides the limit of 1024 points per table, points times tables counts: 4 x 1024 = 4096 and
    // 10 x 409 = 4090 are taken, 5 x 1024 = 5120 is not.
    const locus_case cases[] = {
        {"at the bound per table", 1024, 4, true},
        {"over the bound per table", 1025, 1, false},
        {"over the bound in all", 1024, 5, false},
        {"ten tables at the bound in all", 409, 10, true},
        {"the reproducer", 65535, 10, false},
    };
    for (const locus_case &c : cases) {
        SCOPED_TRACE(c.name);
        bytes record = awb_record({.table_entries = std::vector<uint16_t>(c.tables, 2)});
        put_u16(record, 0x2a, c.points);
        // The first record leaves 42 points and one table, so a refused second record must show
        // both: a new head with old tables would not match.
        set_ptr set = parsed({awb_record({}), record});
        EXPECT_EQ(set->awb.locus_point_count, c.taken ? c.points : 42u);
        ASSERT_NE(set->awb_light_source_tables, nullptr);
        EXPECT_EQ(set->awb_light_source_table_count, c.taken ? c.tables : 1u);
    }
}

TEST(T3aplusAe, LargeEntryTableDecodesWithTheLastEntryOfEachIndex) {
    ae_record_layout layout = ae_layout(115, 1, 1, 1, 1);
    // 65534 entries over the 256 map indices; the last round brings data.
    const uint32_t entries = 65534, maps = 256;
    for (uint32_t e = 0; e < entries; ++e) {
        const uint16_t index = uint16_t(e % maps);
        // The last 256 entries start at 65278, which has index 254, and wrap round to 253, so each
        // index gets its bytes once. The empty entries before them must be overridden.
        const bool last_round = e + maps >= entries;
        layout.entries.push_back({index, last_round ? bytes(32, uint8_t(index)) : bytes{}});
    }
    set_ptr set = parsed({ae_record(layout)});
    const zo::ae_main_record &main = *set->ae.main;
    ASSERT_EQ(main.weight_grid_count, maps);
    for (uint32_t i = 0; i < maps; ++i) {
        SCOPED_TRACE(i);
        const zo::ae_weight_grid &grid = main.weight_grids[i];
        EXPECT_EQ(grid.metering_mode, int16_t(i));
        EXPECT_EQ(grid.width, 32u);
        ASSERT_EQ(grid.height, 1u);
        EXPECT_EQ(grid.weights[31], uint8_t(i));
    }
    // The version-115 fields after the table are read where it ends.
    EXPECT_EQ(main.reserved_8c[1], 1151u);
}

TEST(T3aplusAe, EntryIndexBeyondThePlausibleMapsEndsTheTable) {
    ae_record_layout layout = ae_layout(114, 1, 1, 1, 1);
    // 256 is the first index past the 256 maps accepted in the test above. Reading stops there, so
    // the entry for 6 is lost although its index is in range, and the count is 5 + 1 = 6.
    layout.entries = {{5, bytes(64, 7)}, {256, bytes(32, 1)}, {6, bytes(32, 2)}};
    set_ptr set = parsed({ae_record(layout)});
    const zo::ae_main_record &main = *set->ae.main;
    ASSERT_EQ(main.weight_grid_count, 6u) << "only the entries before the refused one";
    EXPECT_EQ(main.weight_grids[5].weights[63], 7u);
    EXPECT_EQ(main.weight_grids[1].weights, zo::ae_centred_weight_map.data());
    // An index that is neither built in nor given has no weights, so a reader has to test for null
    // before using a grid.
    EXPECT_EQ(main.weight_grids[3].weights, nullptr);
}

}  // namespace
