/*
 * Exercises the makernote container from both ends: typed, optionally keyed records are added,
 * replaced and deleted, then the container is serialised and the bytes are read back. Most tests
 * own a container through mkn_ptr, write with zo_mkn_add_record, and check the result through
 * makernote_reader or through the raw words of the prepared block. The MakernoteBlob fixture
 * instead keeps a copy of one prepared block and damages it, to pin down what zo_mkn_get_record
 * refuses. Other tests count or fail allocations, fill the capacity exactly, and write to one
 * container from several threads. A record is identified by its type and id together, and keeps
 * its place in the order until it is deleted.
 */
#include "platform/zo_mkn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/alloc_fail.h"
#include "tests/support/makernote_reader.h"

namespace {

using zo_test::makernote_reader;

// Lets unique_ptr release the container when a test ends, also when an ASSERT returns early.
// unique_ptr does not call its deleter for a null pointer, so the null case of zo_mkn_uninit needs
// a direct call.
struct mkn_deleter {
    void operator()(makernote *m) const { zo_mkn_uninit(m); }
};
using mkn_ptr = std::unique_ptr<makernote, mkn_deleter>;

// The capacity counts serialised record bytes and not the block's own header: a capacity of 16
// holds one record of 12 + 4 bytes. The result is null when zo_mkn_init fails.
mkn_ptr make(uint32_t capacity = 4096) {
    return mkn_ptr(zo_mkn_init(0, capacity, 0));
}

const char kKey[] = "ZOKVO_TEST_KEY16";

// Serialises the container and copies the bytes out, so the result can be used after the container
// is released. A failed prepare, which gives null data and size 0, turns into an empty vector.
std::vector<uint8_t> prepared_copy(makernote *m) {
    const binary_data blob = zo_mkn_prepare(m, 0);
    const auto *p = static_cast<const uint8_t *>(blob.data);
    return std::vector<uint8_t>(p, p + blob.size);
}

// Reads four bytes, lowest first: 18 00 00 00 in hex gives 24. The top byte is cast before its
// shift because a uint8_t promotes to signed int, where a value of 0x80 or more shifted by 24
// would not fit. The caller must make sure that at + 3 is inside the vector.
uint32_t get_u32(const std::vector<uint8_t> &b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// The inverse of get_u32: 0x01020304 is stored as 04 03 02 01. It overwrites in place and does not
// grow the vector, so at + 4 bytes must exist already.
void set_u32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Four records go in, one is replaced, one is deleted, and the id of the replaced record is used
// again under another type. That leaves four records, whose order, contents and key are then
// checked in the serialised block.
TEST(Makernote, RoundTripKeepsBytesKeysAndOrder) {
    mkn_ptr m = make();
    const uint8_t nvm[] = {1, 2, 3, 4, 5};
    const uint16_t words[] = {0x1234, 0xBEEF, 7};
    const float gains[] = {1.5f, -2.0f};
    const char version[] = "v1.2.3";
    ASSERT_EQ(zo_mkn_add_record(m.get(), mkn_data_u8, 10, nvm, 5, nullptr), result_ok);
    ASSERT_EQ(zo_mkn_add_record(m.get(), mkn_data_u16, 124, words, 3, nullptr), result_ok);
    ASSERT_EQ(zo_mkn_add_record(m.get(), mkn_data_char, 118, version, 6, kKey), result_ok);
    ASSERT_EQ(zo_mkn_add_record(m.get(), mkn_data_float, 125, gains, 2, nullptr), result_ok);
    // Replacing keeps the record's place; deleting closes the gap.
    const uint16_t newer[] = {9};
    // The replacement is shorter, one word instead of three, so the old length must go along with
    // the old data.
    ASSERT_EQ(zo_mkn_add_record(m.get(), mkn_data_u16, 124, newer, 1, nullptr), result_ok);
    ASSERT_EQ(zo_mkn_delete_record(m.get(), mkn_data_u8, 10), result_ok);
    // No record 99 was added; deleting an absent record still reports result_ok.
    ASSERT_EQ(zo_mkn_delete_record(m.get(), mkn_data_u8, 99), result_ok);
    // The same id under another type is another record.
    ASSERT_EQ(zo_mkn_add_record(m.get(), mkn_data_u8, 124, nvm, 2, nullptr), result_ok);

    const binary_data blob = zo_mkn_prepare(m.get(), 0);
    ASSERT_NE(blob.data, nullptr);
    EXPECT_TRUE(zo_mkn_is_valid(&blob, ZO_MKN_MAGIC_KVOD));
    const auto *raw = static_cast<const uint8_t *>(blob.data);
    // The second header word holds the total size of the block, header included.
    EXPECT_EQ(get_u32(std::vector<uint8_t>(raw, raw + blob.size), 4), blob.size);

    const makernote_reader reader(blob);
    ASSERT_TRUE(reader.valid());
    ASSERT_EQ(reader.records().size(), 4u);
    // u16/124 was added second but leads, because u8/10 before it was deleted and its own
    // replacement kept its place. The later u8/124 is a new record and goes to the end.
    const uint16_t expected_order[][2] = {
        {mkn_data_u16, 124}, {mkn_data_char, 118}, {mkn_data_float, 125}, {mkn_data_u8, 124}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(reader.records()[i].data_type, expected_order[i][0]) << i;
        EXPECT_EQ(reader.records()[i].record_id, expected_order[i][1]) << i;
    }
    // The span is given in bytes and the last argument in elements: one uint16_t is 2 bytes and
    // count 1.
    EXPECT_TRUE(
        reader.has_record(mkn_data_u16, 124, {reinterpret_cast<const uint8_t *>(newer), 2}, 1));
    EXPECT_TRUE(reader.has_record(mkn_data_char, 118,
                                  {reinterpret_cast<const uint8_t *>(version), 6}, 6, kKey));
    EXPECT_EQ(reader.values<float>(mkn_data_float, 125), (std::vector<float>{1.5f, -2.0f}));
    EXPECT_EQ(reader.find(mkn_data_u8, 10), nullptr);

    // Probe, then read into a buffer of the probed size.
    zo_mkn_record_header h{0, mkn_data_float, 125};
    // With no destination the call only reports the stored size, here 2 floats x 4 bytes = 8. That
    // same h.size then tells the second call how much room the destination has, so the header must
    // be passed on unchanged.
    ASSERT_EQ(zo_mkn_get_record(&blob, 0, &h, nullptr), result_ok);
    ASSERT_EQ(h.size, 8u);
    std::array<float, 2> back{};
    ASSERT_EQ(zo_mkn_get_record(&blob, 0, &h, back.data()), result_ok);
    EXPECT_EQ(h.size, 8u);
    EXPECT_EQ(back, (std::array<float, 2>{1.5f, -2.0f}));
}

// Both the data and the key are overwritten after the add. The old values can be read back only if
// the container took its own copy of each, which lets callers pass short-lived buffers.
TEST(Makernote, DataIsCopiedAtAdd) {
    mkn_ptr m = make();
    std::vector<uint8_t> local = {1, 2, 3};
    char key[] = "KEY";
    ASSERT_EQ(zo_mkn_add_record(m.get(), mkn_data_u8, 1, local.data(), 3, key), result_ok);
    local.assign(3, 0xEE);
    key[0] = 'X';
    const uint8_t expected[] = {1, 2, 3};
    EXPECT_TRUE(makernote_reader(m.get()).has_record(mkn_data_u8, 1, expected, 3, "KEY"));
}

TEST(Makernote, RepeatedAddShowsOnlyTheNewestRecord) {
    mkn_ptr m = make();
    // The value stored is the loop counter itself, so a stale record from an earlier frame would
    // show the wrong byte. Preparing between the adds also shows that a container stays writable
    // after it was serialised.
    for (uint8_t frame = 0; frame < 3; ++frame) {
        ASSERT_EQ(zo_mkn_add_record(m.get(), mkn_data_u8, 5, &frame, 1, nullptr), result_ok);
        const makernote_reader reader(m.get());
        EXPECT_EQ(reader.occurrences(mkn_data_u8, 5), 1u);
        EXPECT_TRUE(reader.has_record(mkn_data_u8, 5, {&frame, 1}, 1));
    }
    // A container without records still serialises to a valid block, made of the header alone.
    mkn_ptr empty = make();
    const binary_data blob = zo_mkn_prepare(empty.get(), 0);
    EXPECT_EQ(blob.size, ZO_MKN_HEADER_SIZE);
    EXPECT_TRUE(zo_mkn_is_valid(&blob, ZO_MKN_MAGIC_KVOD));
}

// Records replaced in another order than they were added, after deletions,
// and with the same id under another type are each replaced, never doubled.
TEST(Makernote, ReplacementInAnyOrderFindsEachRecordOnce) {
    mkn_ptr m = make();
    // Each row is one pass of writes. The second row replaces in a different order than the first
    // added. The third writes u8/2 twice, brings back u8/1 after its deletion and leaves out u8/3,
    // which must survive from the pass before.
    const std::vector<std::pair<uint16_t, uint16_t>> order[] = {
        {{mkn_data_u8, 1}, {mkn_data_u8, 2}, {mkn_data_u8, 3}, {mkn_data_u16, 2}},
        {{mkn_data_u16, 2}, {mkn_data_u8, 3}, {mkn_data_u8, 1}, {mkn_data_u8, 2}},
        {{mkn_data_u8, 2}, {mkn_data_u8, 2}, {mkn_data_u8, 1}, {mkn_data_u16, 2}},
    };
    for (uint8_t pass = 0; pass < 3; ++pass) {
        for (const auto &[type, id] : order[pass]) {
            // The array has two bytes but the count passed is 1, so only the pass number is
            // stored.
            const uint8_t value[2] = {pass, uint8_t(id)};
            ASSERT_EQ(zo_mkn_add_record(m.get(), type, id, value, 1, nullptr), result_ok);
        }
        if (pass == 1) {
            ASSERT_EQ(zo_mkn_delete_record(m.get(), mkn_data_u8, 1), result_ok);
        }
        const makernote_reader reader(m.get());
        // The first row names all four records, so it serves as the checklist for every pass,
        // including those whose own row leaves one out. Only u8/1 is missing, and only after pass
        // 1, which has just deleted it.
        for (const auto &[type, id] : order[0]) {
            EXPECT_EQ(reader.occurrences(type, id),
                      pass == 1 && id == 1 && type == mkn_data_u8 ? 0u : 1u)
                << "pass " << int(pass) << " type " << type << " id " << id;
        }
    }
    // Pass 2 was the last to write u8/2, so its stored byte is 2.
    const uint8_t last[2] = {2, 2};
    EXPECT_TRUE(makernote_reader(m.get()).has_record(mkn_data_u8, 2, {last, 1}, 1));
    // The id stays known while another type's record holds it.
    ASSERT_EQ(zo_mkn_delete_record(m.get(), mkn_data_u8, 2), result_ok);
    // u16/2 still exists here, so this add must replace it although the u8 record with the same id
    // has just gone. A lookup that forgot the id on that deletion would leave two u16/2 records.
    ASSERT_EQ(zo_mkn_add_record(m.get(), mkn_data_u16, 2, last, 1, nullptr), result_ok);
    const makernote_reader after(m.get());
    EXPECT_EQ(after.occurrences(mkn_data_u16, 2), 1u);
    EXPECT_EQ(after.occurrences(mkn_data_u8, 2), 0u);
    // Deleting what is absent changes nothing.
    ASSERT_EQ(zo_mkn_delete_record(m.get(), mkn_data_u8, 999), result_ok);
    EXPECT_EQ(makernote_reader(m.get()).occurrences(mkn_data_u16, 2), 1u);
}

// Many records, their list grown several times, written in shifting orders
// with deletions between: the prepared bytes always match a plain list kept in
// insertion order.
TEST(Makernote, ManyRecordsInShiftingOrderMatchAPlainList) {
    struct entry {
        uint16_t type, id;
        uint8_t value;
    };
    // Two types and 300 ids give at most 600 records of 13 bytes, 7800 in all, so this capacity
    // cannot run out and every add must succeed.
    mkn_ptr m = make(1u << 20);
    std::vector<entry> model;
    // The fixed seed makes each run draw the same sequence, so a failing step number can be
    // reproduced.
    std::mt19937 random(48);
    const uint16_t types[] = {mkn_data_u8, mkn_data_char};
    for (int step = 0; step < 20000; ++step) {
        const uint16_t type = types[random() % 2];
        const auto id = static_cast<uint16_t>(random() % 300);
        const auto value = static_cast<uint8_t>(random());
        auto at = std::find_if(model.begin(), model.end(),
                               [&](const entry &e) { return e.type == type && e.id == id; });
        // About one step in eight deletes. The id may well be absent, and then both the container
        // and the model must stay as they are.
        if (random() % 8 == 0) {
            ASSERT_EQ(zo_mkn_delete_record(m.get(), type, id), result_ok);
            if (at != model.end()) model.erase(at);
        } else {
            ASSERT_EQ(zo_mkn_add_record(m.get(), type, id, &value, 1, nullptr), result_ok);
            // The model overwrites a known entry in place and appends an unknown one, which is the
            // same ordering rule the container has to keep.
            if (at != model.end())
                at->value = value;
            else
                model.push_back({type, id, value});
        }
        // Serialising at every step would be slow, so the comparison runs at step 0 and at each
        // multiple of 997 up to 19940, 21 times in all.
        if (step % 997 != 0) continue;
        const std::vector<uint8_t> bytes = prepared_copy(m.get());
        // Each record takes 13 bytes: a 12-byte record header, no key and one byte of data. This
        // fixed stride lets the loop below find record i without parsing, with the type at offset
        // 4, the id at 6 and the value at 12.
        ASSERT_EQ(bytes.size(), ZO_MKN_HEADER_SIZE + model.size() * 13) << "step " << step;
        ASSERT_EQ(get_u32(bytes, 8), model.size());
        for (size_t i = 0; i < model.size(); ++i) {
            const size_t at_record = ZO_MKN_HEADER_SIZE + i * 13;
            ASSERT_EQ(bytes[at_record + 4] | bytes[at_record + 5] << 8, model[i].type);
            ASSERT_EQ(bytes[at_record + 6] | bytes[at_record + 7] << 8, model[i].id);
            ASSERT_EQ(bytes[at_record + 12], model[i].value) << "step " << step << " record " << i;
        }
    }
}

// Adding to or deleting from a null container reports success and not an error, so code that runs
// without a makernote can make the same calls. Preparing it gives an empty block.
TEST(Makernote, NullContainerIsANoOp) {
    const uint8_t b = 1;
    EXPECT_EQ(zo_mkn_add_record(nullptr, mkn_data_u8, 10, &b, 1, nullptr), result_ok);
    EXPECT_EQ(zo_mkn_delete_record(nullptr, mkn_data_u8, 10), result_ok);
    const binary_data blob = zo_mkn_prepare(nullptr, 0);
    EXPECT_EQ(blob.data, nullptr);
    EXPECT_EQ(blob.size, 0u);
    zo_mkn_uninit(nullptr);
}

TEST(Makernote, BadArgumentsAreRefused) {
    mkn_ptr m = make();
    const uint32_t word = 1;
    // One character above the limit, the shortest key that must be refused.
    const std::string long_key(zo::mkn_max_key_length + 1, 'k');
    struct add_case {
        const char *name;
        uint16_t type;
        const void *data;
        uint32_t count;
        const char *key;
    };
    const add_case cases[] = {
        {"unknown type 0", 0, &word, 1, nullptr},
        {"unknown type 7", 7, &word, 1, nullptr},
        {"unknown type 15", 15, &word, 1, nullptr},
        {"no data for elements", mkn_data_u32, nullptr, 1, nullptr},
        {"key too long", mkn_data_u32, &word, 1, long_key.c_str()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(zo_mkn_add_record(m.get(), c.type, 1, c.data, c.count, c.key),
                  result_bad_argument)
            << c.name;
    // The refused calls must leave nothing behind, not even an empty record.
    EXPECT_EQ(makernote_reader(m.get()).records().size(), 0u);
    // Null data is an error only when elements are announced; with count 0 it makes a valid empty
    // record.
    EXPECT_EQ(zo_mkn_add_record(m.get(), mkn_data_u32, 1, nullptr, 0, nullptr), result_ok);
}

TEST(Makernote, CapacityCountsSerialisedRecords) {
    // One u32 record without key takes 12 + 4 bytes.
    const uint32_t word = 0;
    struct capacity_case {
        uint32_t capacity;
        uint32_t count;
        uint16_t type;
        result_code expected;
    };
    // The limit is inclusive: 16 bytes hold a 12 + 4 byte record and 15 do not, while an empty
    // record still needs its 12 header bytes. In 32 bits, 0x40000001 x 4 would wrap to 4 and seem
    // to fit. UINT32_MAX x 4 would wrap to 0xFFFFFFFC, and adding 12 would give 8. The source is a
    // single word, so these counts must be refused before any data is copied.
    const capacity_case cases[] = {
        {16, 1, mkn_data_u32, result_ok},
        {15, 1, mkn_data_u32, result_out_of_memory},
        {12, 0, mkn_data_u32, result_ok},
        {0, 0, mkn_data_u8, result_out_of_memory},
        // count x element size beyond 32 bits must not wrap into a small size.
        {4096, 0x40000001u, mkn_data_u32, result_out_of_memory},
        {UINT32_MAX, UINT32_MAX, mkn_data_float, result_out_of_memory},
    };
    for (const auto &c : cases) {
        mkn_ptr m = make(c.capacity);
        EXPECT_EQ(zo_mkn_add_record(m.get(), c.type, 1, &word, c.count, nullptr), c.expected)
            << c.capacity << " " << c.count;
    }
}

TEST(Makernote, FullContainerKeepsItsRecordsAndAcceptsReplacement) {
    // Room for exactly two records of 12 + 4 bytes.
    mkn_ptr m = make(2 * 16);
    const uint32_t a = 1, b = 2, c = 3;
    ASSERT_EQ(zo_mkn_add_record(m.get(), mkn_data_u32, 1, &a, 1, nullptr), result_ok);
    ASSERT_EQ(zo_mkn_add_record(m.get(), mkn_data_u32, 2, &b, 1, nullptr), result_ok);
    EXPECT_EQ(zo_mkn_add_record(m.get(), mkn_data_u32, 3, &c, 1, nullptr), result_out_of_memory);
    // Replacing frees the old record's room first.
    EXPECT_EQ(zo_mkn_add_record(m.get(), mkn_data_u32, 2, &c, 1, nullptr), result_ok);
    const uint16_t two[] = {1, 2};
    // Two u16 values also take 4 bytes, but the type differs from the stored u32 record with id 2.
    // This is therefore a third record and not a replacement, and there is no room for it.
    EXPECT_EQ(zo_mkn_add_record(m.get(), mkn_data_u16, 2, two, 2, nullptr), result_out_of_memory);
    // Deleting gives the room back.
    ASSERT_EQ(zo_mkn_delete_record(m.get(), mkn_data_u32, 1), result_ok);
    EXPECT_EQ(zo_mkn_add_record(m.get(), mkn_data_u32, 3, &c, 1, nullptr), result_ok);

    // Records 2 and 3 both end up with the value of c: one by replacement, the other by the add
    // that succeeded after the deletion.
    const makernote_reader reader(m.get());
    EXPECT_EQ(reader.values<uint32_t>(mkn_data_u32, 2), std::vector<uint32_t>{3});
    EXPECT_EQ(reader.values<uint32_t>(mkn_data_u32, 3), std::vector<uint32_t>{3});
    EXPECT_EQ(reader.records().size(), 2u);
}

TEST(Makernote, FailedAllocationsLeaveTheContainerAsItWas) {
    {
        // The argument is the index of the allocation that fails, counted from 0 while the object
        // lives. The inner scopes matter: the reads after them need working allocation again.
        zo_test::alloc_failure fail(0);
        EXPECT_EQ(zo_mkn_init(0, 64, 0), nullptr);
    }
    const uint8_t old_value = 1, new_value = 2;
    // The first add allocates the record's bytes, then the record table.
    for (long at = 0; at < 2; ++at) {
        // The container is made before the failure starts, so the indices 0 and 1 count only
        // allocations of the add itself. Whichever of the two fails, no half-added record may be
        // visible.
        mkn_ptr m = make();
        {
            zo_test::alloc_failure fail(at);
            EXPECT_EQ(zo_mkn_add_record(m.get(), mkn_data_u8, 1, &new_value, 1, nullptr),
                      result_out_of_memory)
                << at;
        }
        EXPECT_EQ(makernote_reader(m.get()).records().size(), 0u) << at;
    }
    mkn_ptr m = make();
    ASSERT_EQ(zo_mkn_add_record(m.get(), mkn_data_u8, 1, &old_value, 1, nullptr), result_ok);
    {
        // Larger data than the record's block holds needs a new block.
        const uint8_t larger[] = {new_value, new_value};
        // Both calls in this scope run into the failure: the add cannot get its larger block, and
        // the prepare returns an empty block.
        zo_test::alloc_failure fail(0, true);
        EXPECT_EQ(zo_mkn_add_record(m.get(), mkn_data_u8, 1, larger, 2, nullptr),
                  result_out_of_memory);
        const binary_data none = zo_mkn_prepare(m.get(), 0);
        EXPECT_EQ(none.data, nullptr);
        EXPECT_EQ(none.size, 0u);
    }
    // The old record must still be complete, so the new block has to be obtained before the old
    // one is given up.
    EXPECT_TRUE(makernote_reader(m.get()).has_record(mkn_data_u8, 1, {&old_value, 1}, 1));
}

TEST(Makernote, ReplacementThatFitsTheRecordsBlockAllocatesNothing) {
    const char kShort[] = "KEY";
    struct byte_record {
        uint32_t count;
        const char *key;
    };
    struct replace_case {
        const char *name;
        byte_record first, second;
        long allocations;
    };
    // The last number is how many allocations the replacement may make. Five data bytes plus the
    // three-letter key leave room for 8 data bytes once the key is dropped. Going from 3 to 4
    // bytes does allocate, so a block is not silently rounded up.
    const replace_case cases[] = {
        {"same size", {8, nullptr}, {8, nullptr}, 0},
        {"smaller", {8, nullptr}, {3, nullptr}, 0},
        {"no data", {8, nullptr}, {0, nullptr}, 0},
        {"same size, same key", {8, kShort}, {8, kShort}, 0},
        {"key dropped, data grows into its room", {5, kShort}, {8, nullptr}, 0},
        {"larger", {3, nullptr}, {4, nullptr}, 1},
        {"key added beyond the block", {8, nullptr}, {8, kShort}, 1},
    };
    for (const auto &c : cases) {
        mkn_ptr m = make();
        // Both buffers are filled before the counted section, as building a vector allocates too.
        // For a count of 0 the data pointer may be null, which the add accepts.
        std::vector<uint8_t> first(c.first.count, 0x11), second(c.second.count, 0x22);
        ASSERT_EQ(
            zo_mkn_add_record(m.get(), mkn_data_u8, 7, first.data(), c.first.count, c.first.key),
            result_ok)
            << c.name;
        // A second record behind the replaced one shows that the replacement keeps the first place
        // and leaves its neighbour untouched.
        const uint8_t after = 9;
        ASSERT_EQ(zo_mkn_add_record(m.get(), mkn_data_u8, 8, &after, 1, nullptr), result_ok);
        // Starts as a failure, so the check below also notices if the counted lambda did not run.
        result_code replaced = result_failed;
        EXPECT_EQ(zo_test::count_allocations([&] {
                      replaced = zo_mkn_add_record(m.get(), mkn_data_u8, 7, second.data(),
                                                   c.second.count, c.second.key);
                  }),
                  c.allocations)
            << c.name;
        ASSERT_EQ(replaced, result_ok) << c.name;
        const makernote_reader reader(m.get());
        ASSERT_EQ(reader.records().size(), 2u) << c.name;
        EXPECT_EQ(reader.records()[0].record_id, 7) << c.name;
        EXPECT_TRUE(reader.has_record(mkn_data_u8, 7, second, c.second.count,
                                      c.second.key ? c.second.key : ""))
            << c.name;
        EXPECT_TRUE(reader.has_record(mkn_data_u8, 8, {&after, 1}, 1)) << c.name;
    }
}

TEST(Makernote, RecordsReAddedEveryFrameAllocateOnlyInTheFirst) {
    // A frame's debug records: a grid whose size varies below its first size,
    // a histogram and a scalar, each replaced on every frame.
    struct frame_records {
        std::vector<uint8_t> grid;
        std::vector<uint32_t> bins;
        float scalar;
    };
    // The grid has 60, 50 and 40 bytes in turn, then 60 again. Frame 0 has the largest size, so
    // the block made for it fits all later frames.
    auto records_of = [](uint32_t frame) {
        return frame_records{std::vector<uint8_t>(60 - frame % 3 * 10, static_cast<uint8_t>(frame)),
                             std::vector<uint32_t>(16, frame), static_cast<float>(frame)};
    };
    mkn_ptr m = make(1 << 16);
    // The results are not checked here; a failed add shows up when the contents are compared after
    // each frame.
    auto add = [&](const frame_records &r) {
        zo_mkn_add_record(m.get(), mkn_data_u8, 146, r.grid.data(),
                          static_cast<uint32_t>(r.grid.size()), nullptr);
        zo_mkn_add_record(m.get(), mkn_data_u32, 132, r.bins.data(), 16, nullptr);
        zo_mkn_add_record(m.get(), mkn_data_float, 80, &r.scalar, 1, nullptr);
    };
    add(records_of(0));
    for (uint32_t frame = 1; frame < 10; ++frame) {
        // The frame's vectors are built outside the counted lambda, so the count covers the adds
        // alone.
        const frame_records r = records_of(frame);
        EXPECT_EQ(zo_test::count_allocations([&] { add(r); }), 0) << frame;
        const makernote_reader reader(m.get());
        EXPECT_TRUE(
            reader.has_record(mkn_data_u8, 146, r.grid, static_cast<uint32_t>(r.grid.size())))
            << frame;
        EXPECT_EQ(reader.values<uint32_t>(mkn_data_u32, 132), r.bins) << frame;
        EXPECT_EQ(reader.values<float>(mkn_data_float, 80), std::vector<float>{r.scalar}) << frame;
    }
}

// A prepared container with records of several types, and a key.
class MakernoteBlob : public ::testing::Test {
protected:
    // The three records cover plain data, data with a key, and no data. The container is released
    // at the end of this method, so the tests work on a copy of its bytes.
    void SetUp() override {
        mkn_ptr m = make();
        const uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7};
        const int32_t values[] = {-1, 2};
        zo_mkn_add_record(m.get(), mkn_data_u8, 4, bytes, 7, nullptr);
        zo_mkn_add_record(m.get(), mkn_data_s32, 6, values, 2, kKey);
        zo_mkn_add_record(m.get(), mkn_data_u8, 5, bytes, 0, nullptr);
        blob = prepared_copy(m.get());
    }

    // Asks for a record's size without reading its data. The size is written even when the call
    // fails, so callers must look at the result first; passing null for it is allowed.
    result_code probe(std::vector<uint8_t> &bytes, uint16_t type, uint16_t id, uint32_t *size) {
        binary_data b{bytes.data(), static_cast<uint32_t>(bytes.size())};
        zo_mkn_record_header h{0, type, id};
        const result_code r = zo_mkn_get_record(&b, 0, &h, nullptr);
        if (size) *size = h.size;
        return r;
    }

    std::vector<uint8_t> blob;
    // Offsets of the records as prepared.
    static constexpr size_t first = ZO_MKN_HEADER_SIZE;
    // The first record has no key and no padding after it, so the second starts after its 12
    // header bytes and 7 data bytes. The offset must follow any change to the first record in
    // SetUp.
    static constexpr size_t second = first + 12 + 7;
};

TEST_F(MakernoteBlob, ProbeGivesTheStoredSize) {
    struct probe_case {
        uint16_t type, id;
        result_code expected;
        uint32_t size;
    };
    // Sizes are in bytes, not elements: two s32 values give 8. An empty record is found with size
    // 0, which differs from an absent one, reported as result_bad_data.
    const probe_case cases[] = {
        {mkn_data_u8, 4, result_ok, 7},
        {mkn_data_s32, 6, result_ok, 8},
        {mkn_data_u8, 5, result_ok, 0},
        {mkn_data_u8, 6, result_bad_data, 0},  // the id exists under another type only
        {mkn_data_u16, 99, result_bad_data, 0},
    };
    for (const auto &c : cases) {
        uint32_t size = 0;
        EXPECT_EQ(probe(blob, c.type, c.id, &size), c.expected) << c.id;
        if (c.expected == result_ok) {
            EXPECT_EQ(size, c.size) << c.id;
        }
    }
}

TEST_F(MakernoteBlob, ReadIntoASmallerBufferCopiesWhatFits) {
    binary_data b{blob.data(), static_cast<uint32_t>(blob.size())};
    // The size going in is the room in the destination, 3 of the 7 stored bytes. Coming out, it is
    // the number of bytes copied. The fourth byte of dest is a guard that must keep its 0xEE.
    zo_mkn_record_header h{3, mkn_data_u8, 4};
    std::array<uint8_t, 4> dest{0xEE, 0xEE, 0xEE, 0xEE};
    ASSERT_EQ(zo_mkn_get_record(&b, 0, &h, dest.data()), result_ok);
    EXPECT_EQ(h.size, 3u);
    EXPECT_EQ(dest, (std::array<uint8_t, 4>{1, 2, 3, 0xEE}));
}

TEST_F(MakernoteBlob, MissingStateReadsAsAbsentRecord) {
    // A first start passes no saved state; the loaders must see the same bad
    // data as for a state without their record, so they fall back to defaults.
    binary_data b{blob.data(), static_cast<uint32_t>(blob.size())};
    zo_mkn_record_header h{5, mkn_data_u8, 4};
    EXPECT_EQ(zo_mkn_get_record(nullptr, 0, &h, nullptr), result_bad_data);
    // A refused call leaves the caller's header as it was.
    EXPECT_EQ(h.size, 5u);
    binary_data no_data{nullptr, 100};
    EXPECT_EQ(zo_mkn_get_record(&no_data, 0, &h, nullptr), result_bad_data);
    binary_data empty{blob.data(), 0};
    EXPECT_EQ(zo_mkn_get_record(&empty, 0, &h, nullptr), result_bad_data);
    // A missing header is the caller's mistake and not missing state, so it gets a different code
    // even with a valid block.
    EXPECT_EQ(zo_mkn_get_record(&b, 0, nullptr, nullptr), result_bad_argument);
}

TEST_F(MakernoteBlob, MalformedBlocksAreRefusedBeforeAnyRead) {
    struct corruption {
        const char *name;
        // A plain function pointer, so the lambdas below cannot capture. They can still use first
        // and second, which are static constants of the fixture.
        void (*apply)(std::vector<uint8_t> &);
    };
    // Each entry breaks one rule of a block with three records. A record size of 0xFFFFFFF0 added
    // to the data offset 36 would wrap to 20 in 32 bits and look harmless. Setting the low size
    // byte of the s32 record to 7 leaves it indivisible by 4. Where bytes are appended, the total
    // is raised to match, so only the unclaimed tail is wrong.
    const corruption cases[] = {
        {"tuning magic", [](std::vector<uint8_t> &b) { set_u32(b, 0, 0x424F564Bu); }},
        {"total beyond the block",
         [](std::vector<uint8_t> &b) { set_u32(b, 4, static_cast<uint32_t>(b.size() + 1)); }},
        {"total below the header", [](std::vector<uint8_t> &b) { set_u32(b, 4, 23); }},
        {"total cutting the last record",
         [](std::vector<uint8_t> &b) { set_u32(b, 4, static_cast<uint32_t>(b.size() - 1)); }},
        {"more records declared", [](std::vector<uint8_t> &b) { set_u32(b, 8, 4); }},
        {"fewer records declared", [](std::vector<uint8_t> &b) { set_u32(b, 8, 2); }},
        {"record size past the end",
         [](std::vector<uint8_t> &b) { set_u32(b, first, 0xFFFFFFF0u); }},
        {"key length past the end",
         [](std::vector<uint8_t> &b) {
             b[second + 8] = 0xFF;
             b[second + 9] = 0xFF;
         }},
        {"unknown record type", [](std::vector<uint8_t> &b) { b[first + 4] = 7; }},
        {"size not a whole number of elements", [](std::vector<uint8_t> &b) { b[second] = 7; }},
        {"bytes after the last record",
         [](std::vector<uint8_t> &b) {
             b.resize(b.size() + 5);
             set_u32(b, 4, static_cast<uint32_t>(b.size()));
         }},
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> bad = blob;
        c.apply(bad);
        // Asks the vector to give up spare capacity, which the resizing case may leave, so that a
        // memory checker can notice a read past the last byte.
        bad.shrink_to_fit();
        // The record asked for is the first one, which is intact in many of these cases. It must
        // be refused all the same, so the whole block has to be checked before any record is
        // looked up.
        EXPECT_EQ(probe(bad, mkn_data_u8, 4, nullptr), result_bad_data) << c.name;
        EXPECT_FALSE(
            makernote_reader(binary_data{bad.data(), static_cast<uint32_t>(bad.size())}).valid())
            << c.name;
    }
    // Tries every shorter length from 0 up. The total in the header still names the full size, so
    // each prefix contradicts itself or lacks part of the header.
    for (size_t n = 0; n < blob.size(); ++n) {
        std::vector<uint8_t> prefix(blob.begin(), blob.begin() + static_cast<long>(n));
        EXPECT_EQ(probe(prefix, mkn_data_u8, 4, nullptr), result_bad_data) << n;
    }
}

TEST(MakernoteIsValid, ReadsOnlyMagicAndTotalSize) {
    // Builds a block of the given length and writes each header word only if it fits, which allows
    // blocks too short to hold a magic or a total. The remaining bytes take the fill value.
    auto header = [](uint32_t magic, uint32_t total, size_t block, uint8_t fill) {
        std::vector<uint8_t> b(block, fill);
        if (block >= 4) set_u32(b, 0, magic);
        if (block >= 8) set_u32(b, 4, total);
        return b;
    };
    const uint32_t kvob = 0x424F564Bu;
    struct valid_case {
        const char *name;
        std::vector<uint8_t> block;
        uint32_t magic;
        int expected;
    };
    // The total must be at least 24 and at most the block size, so 40 in a block of 100 passes
    // while 23 and 101 do not. Bytes after the first two words are not judged, so a fill of 0xFF
    // or 0x5A still passes. The magic is compared with the one the caller names.
    const valid_case cases[] = {
        {"header only", header(ZO_MKN_MAGIC_KVOD, 24, 24, 0), ZO_MKN_MAGIC_KVOD, 1},
        {"any bytes 8..23", header(ZO_MKN_MAGIC_KVOD, 24, 24, 0xFF), ZO_MKN_MAGIC_KVOD, 1},
        {"tuning magic", header(kvob, 100, 100, 0x5A), kvob, 1},
        {"total shorter than the block", header(kvob, 40, 100, 0), kvob, 1},
        {"wrong magic", header(kvob, 24, 24, 0), ZO_MKN_MAGIC_KVOD, 0},
        {"total beyond the block", header(kvob, 101, 100, 0), kvob, 0},
        {"total below the header", header(kvob, 23, 100, 0), kvob, 0},
        {"block shorter than the header", header(kvob, 8, 8, 0), kvob, 0},
        {"block of 23 bytes", header(kvob, 23, 23, 0), kvob, 0},
        {"magic only", header(kvob, 0, 4, 0), kvob, 0},
        {"empty block", {}, kvob, 0},
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> bytes = c.block;
        bytes.shrink_to_fit();
        // An empty vector need not return a null data pointer, so null is passed explicitly.
        binary_data b{bytes.empty() ? nullptr : bytes.data(), static_cast<uint32_t>(bytes.size())};
        EXPECT_EQ(zo_mkn_is_valid(&b, c.magic), c.expected) << c.name;
    }
    EXPECT_EQ(zo_mkn_is_valid(nullptr, kvob), 0);
}

}  // namespace

namespace {

// Modules on the caller's threads share one makernote: records added and
// replaced from several threads at once all arrive whole.
TEST(Makernote, RecordsFromSeveralThreadsAllArriveWhole) {
    mkn_ptr m = make(1u << 20);
    constexpr int threads = 4, records = 50, rounds = 20;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop changes it while the workers run. m can be taken
        // by reference since all workers are joined before it goes out of scope.
        workers.emplace_back([&m, t] {
            for (int round = 0; round < rounds; ++round) {
                for (int r = 0; r < records; ++r) {
                    const std::array<uint32_t, 4> values{uint32_t(t), uint32_t(r), 7u, 9u};
                    // Each thread has its own range of ids, 0 to 49 for the first and 50 to 99 for
                    // the second. The threads therefore share the container but not a record, and
                    // the final count is predictable.
                    const uint16_t id = static_cast<uint16_t>(t * records + r);
                    // A failed ASSERT returns only from this lambda: that worker stops and the
                    // others go on.
                    ASSERT_EQ(
                        zo_mkn_add_record(m.get(), mkn_data_u32, id, values.data(), 4, nullptr),
                        result_ok);
                    // Ids whose r is a multiple of 7 are removed in each round and added anew in
                    // the next, which mixes deletions with the replacements of the other ids.
                    if (r % 7 == 0) zo_mkn_delete_record(m.get(), mkn_data_u32, id);
                }
            }
        });
    }
    // The block is prepared only after all workers have ended, so it shows the final state.
    for (std::thread &w : workers) w.join();
    const std::vector<uint8_t> blob = prepared_copy(m.get());
    // Every record not deleted in the last round is there once.
    const uint32_t kept = threads * (records - (records + 6) / 7);
    EXPECT_EQ(get_u32(blob, 8), kept);
    EXPECT_EQ(blob.size(), ZO_MKN_HEADER_SIZE + kept * (12 + 16));
}

}  // namespace
