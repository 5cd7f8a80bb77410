// Auto exposure's part of the saved state: what an export writes, what an
// import accepts, and that saved state of another version, of another writer
// or damaged on the way leaves the defaults.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ae/ae_flicker_decision.h"
#include "ae/ae_kvod.h"
#include "core/config/makernote_record_ids.h"
#include "tests/support/alloc_fail.h"
#include "tests/support/log_capture.h"
#include "tests/support/makernote_reader.h"

namespace {

// Lets unique_ptr release a container through zo_mkn_uninit on each way out of a test, including
// the early return of a failed ASSERT.
struct mkn_deleter {
    void operator()(makernote *m) const { zo_mkn_uninit(m); }
};
using mkn_ptr = std::unique_ptr<makernote, mkn_deleter>;

// The default leaves ample room. AFailingAddStopsTheExport passes 20 and 0 instead, to make an add
// run out of space at a chosen record.
mkn_ptr container(uint32_t capacity = 524288) {
    return mkn_ptr(zo_mkn_init(0, capacity, 0));
}

// Returns a copy of the prepared bytes, so callers may damage them at will and let the container
// go: saved_state and exported both destroy theirs on return.
std::vector<uint8_t> prepared(makernote *m) {
    const binary_data blob = zo_mkn_prepare(m, 0);
    const auto *p = static_cast<const uint8_t *>(blob.data);
    return std::vector<uint8_t>(p, p + blob.size);
}

// The view does not own the bytes. The vector must outlive it and must not be resized while it is
// in use, so callers keep a named vector beside each view.
binary_data view_of(std::vector<uint8_t> &bytes) {
    return {bytes.data(), uint32_t(bytes.size())};
}

// A record the flicker decision could have written: seven 50 Hz classes.
ae_persistent_record learned() {
    // Starting from zero matters: the slots above the counter must stay 0, as a class beyond the
    // counter makes a record unsound.
    ae_persistent_record r{};
    for (int i = 0; i < 7; ++i) r.classes[r.vote_counter++] = flicker_mode_50hz;
    // Taken after the votes, because the mode is computed from the classes and counter already in
    // the record. A stored mode that disagrees with that vote is refused on import.
    r.flicker_mode = update_flicker_reduction_mode(&r);
    r.last_total_exposure = 123456;
    return r;
}

std::vector<uint8_t> bytes_of(const ae_persistent_record &r) {
    std::vector<uint8_t> b(sizeof r);
    std::memcpy(b.data(), &r, sizeof r);
    return b;
}

// Saved state holding the given AE records (and an AF record first, as an
// export writes them).
std::vector<uint8_t> saved_state(const std::vector<uint8_t> &version,
                                 const std::vector<uint8_t> &record, bool with_af = true) {
    // An empty vector leaves its record out altogether; it does not store one of zero bytes. The
    // two differ on import: a missing record is bad data, while a stored empty one returns ok, as
    // AStoredRecordOfZeroBytesLoadsNothing shows.
    mkn_ptr m = container();
    if (with_af) {
        const uint8_t af[4] = {1, 0, 0, 0};
        zo::add_record(m.get(), zo::kvod_records.af_version, af, 4);
    }
    if (!version.empty())
        zo::add_record(m.get(), zo::kvod_records.ae_version, version.data(),
                       uint32_t(version.size()));
    if (!record.empty())
        zo::add_record(m.get(), zo::kvod_records.ae_persistent_record, record.data(),
                       uint32_t(record.size()));
    return prepared(m.get());
}

// The version is stored low byte first in eight bytes, here 0x141030. The length counts too: the
// same leading bytes in a record of 4 or 12 bytes are taken as another version.
const std::vector<uint8_t> this_version = {0x30, 0x10, 0x14, 0, 0, 0, 0, 0};

std::vector<uint8_t> exported(const ae_persistent_record &r) {
    mkn_ptr m = container();
    EXPECT_EQ(zo::write_ae_kvod(m.get(), &r), result_ok);
    return prepared(m.get());
}

// Compares the whole record, unused class slots included, so a partly copied record cannot pass as
// equal.
bool same(const ae_persistent_record &a, const ae_persistent_record &b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(AeKvod, AnExportHoldsTheVersionAndTheRecordAsStored) {
    const ae_persistent_record r = learned();
    std::vector<uint8_t> blob = exported(r);
    const zo_test::makernote_reader reader(view_of(blob));
    ASSERT_TRUE(reader.valid());
    ASSERT_EQ(reader.records().size(), 2u);
    EXPECT_EQ(reader.records()[0].record_id, 6);
    EXPECT_EQ(reader.records()[1].record_id, 5);
    EXPECT_EQ(reader.values<uint8_t>(mkn_data_u8, 6), this_version);
    EXPECT_EQ(reader.values<uint8_t>(mkn_data_u8, 5), bytes_of(r));
    // A null container or a null record is not an error: the export returns ok and adds nothing.
    // With a null record even the version is held back, which the header-only size below checks.
    EXPECT_EQ(zo::write_ae_kvod(nullptr, &r), result_ok);
    mkn_ptr m = container();
    EXPECT_EQ(zo::write_ae_kvod(m.get(), nullptr), result_ok);
    EXPECT_EQ(prepared(m.get()).size(), ZO_MKN_HEADER_SIZE);
}

TEST(AeKvod, AnImportedStateExportsByteForByte) {
    std::vector<uint8_t> first = exported(learned());
    const binary_data blob = view_of(first);
    ae_persistent_record loaded{};
    ASSERT_EQ(zo::read_ae_kvod(&blob, &loaded), result_ok);
    EXPECT_TRUE(same(loaded, learned()));
    EXPECT_EQ(exported(loaded), first);
    // Exports keep adding to one container: the newest records replace the old.
    mkn_ptr m = container();
    // The second export goes into a container that already holds the first. Matching a fresh
    // export byte for byte proves that no stale version or record is left behind.
    ae_persistent_record changing = learned();
    zo::write_ae_kvod(m.get(), &changing);
    changing.last_total_exposure = 99;
    zo::write_ae_kvod(m.get(), &changing);
    EXPECT_EQ(prepared(m.get()), exported(changing));
}

TEST(AeKvod, AFailingAddStopsTheExport) {
    // Room for the version record (12 + 8 bytes) but not for the record.
    mkn_ptr m = container(20);
    const ae_persistent_record r = learned();
    // The version fills the 20 bytes exactly, and the record would need 12 + 40 more. The version
    // already added is not taken back, so a container after a failed export holds a version
    // without a record.
    EXPECT_EQ(zo::write_ae_kvod(m.get(), &r), result_out_of_memory);
    std::vector<uint8_t> blob = prepared(m.get());
    const zo_test::makernote_reader reader(view_of(blob));
    ASSERT_EQ(reader.records().size(), 1u);
    EXPECT_EQ(reader.records()[0].record_id, 6);
    mkn_ptr none = container(0);
    EXPECT_EQ(zo::write_ae_kvod(none.get(), &r), result_out_of_memory);
}

// Each case starts from the sound record and breaks it, so a refusal is due to the change made.
// The plain function pointer accepts only lambdas that capture nothing.
ae_persistent_record with(void (*change)(ae_persistent_record &)) {
    ae_persistent_record r = learned();
    change(r);
    return r;
}

TEST(AeKvod, RecordsTheDecisionCannotHaveWrittenAreRefused) {
    struct Case {
        const char *name;
        ae_persistent_record record;
    } cases[] = {
        {"mode 4", with([](ae_persistent_record &r) { r.flicker_mode = 4; })},
        {"mode 255", with([](ae_persistent_record &r) { r.flicker_mode = 255; })},
        {"a mode the vote does not give",
         with([](ae_persistent_record &r) { r.flicker_mode = flicker_mode_60hz; })},
        {"no mode after seven classes", with([](ae_persistent_record &r) { r.flicker_mode = 0; })},
        {"a class 4", with([](ae_persistent_record &r) { r.classes[2] = 4; })},
        {"a class 200", with([](ae_persistent_record &r) { r.classes[2] = 200; })},
        {"a class beyond the counter", with([](ae_persistent_record &r) { r.classes[20] = 1; })},
        {"a gap below the counter", with([](ae_persistent_record &r) { r.classes[3] = 0; })},
        {"a counter beyond the classes", with([](ae_persistent_record &r) { r.vote_counter = 9; })},
        {"classes without a counter", with([](ae_persistent_record &r) {
             // The mode is cleared along with the counter because mode 0 is sound for a record
             // without votes. That leaves the seven leftover classes as the only reason to refuse
             // it.
             r.vote_counter = 0;
             r.flicker_mode = 0;
         })},
        {"a full history with empty slots",
         with([](ae_persistent_record &r) { r.vote_counter = 1000; })},
    };
    // Each record is judged twice, directly and through an import with a valid version. The import
    // must refuse it before copying: the zeroed destination has to stay zero.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(zo::is_sound_persistent_record(c.record));
        std::vector<uint8_t> blob = saved_state(this_version, bytes_of(c.record));
        const binary_data b = view_of(blob);
        ae_persistent_record loaded{};
        EXPECT_EQ(zo::read_ae_kvod(&b, &loaded), result_bad_data);
        EXPECT_TRUE(same(loaded, ae_persistent_record{}));
    }
}

TEST(AeKvod, SoundRecordsAreLoaded) {
    ae_persistent_record full{};
    // 31 votes go into 30 slots, so the last one, at 30 % 30 = 0, overwrites the oldest. The
    // counter runs on to 31 and is not wrapped, which a sound record may show.
    for (int i = 0; i < 31; ++i) {
        full.classes[full.vote_counter % 30] = flicker_mode_60hz;
        ++full.vote_counter;
    }
    full.flicker_mode = update_flicker_reduction_mode(&full);
    ae_persistent_record total_only{};
    // A record without votes is sound with any total tried here, up to the largest 32-bit value;
    // only the classes, counter and mode have to agree.
    total_only.last_total_exposure = 0xFFFFFFFFu;
    ae_persistent_record one_class{};
    one_class.classes[0] = flicker_mode_50hz;
    one_class.vote_counter = 1;
    // A single 50 Hz class does not yet decide the vote, so the matching mode is flicker_none and
    // not 50 Hz.
    one_class.flicker_mode = flicker_none;
    for (const ae_persistent_record &r : {learned(), full, total_only, one_class}) {
        EXPECT_TRUE(zo::is_sound_persistent_record(r));
        std::vector<uint8_t> blob = saved_state(this_version, bytes_of(r));
        const binary_data b = view_of(blob);
        ae_persistent_record loaded{};
        EXPECT_EQ(zo::read_ae_kvod(&b, &loaded), result_ok);
        EXPECT_TRUE(same(loaded, r));
    }
}

// Separates two outcomes that both leave the destination alone. A version that does not match
// returns ok, as state to be ignored; a missing version, or a record not exactly 40 bytes long
// under the right version, returns bad data.
TEST(AeKvod, OtherVersionsAndOtherSizesLoadNothing) {
    const std::vector<uint8_t> record = bytes_of(learned());
    std::vector<uint8_t> longer = record;
    longer.push_back(0);
    struct Case {
        const char *name;
        std::vector<uint8_t> version, record;
        result_code rc;
    } cases[] = {
        {"no stored state", std::vector<uint8_t>(16, 0), record, result_ok},
        {"version 0x141031", {0x31, 0x10, 0x14, 0, 0, 0, 0, 0}, record, result_ok},
        {"a 4-byte version", {0x30, 0x10, 0x14, 0}, record, result_ok},
        {"a 12-byte version", {0x30, 0x10, 0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0}, record, result_ok},
        {"no version record", {}, record, result_bad_data},
        {"a record of 36 bytes", this_version,
         std::vector<uint8_t>(record.begin(), record.end() - 4), result_bad_data},
        {"a record of 41 bytes", this_version, longer, result_bad_data},
        {"a record of 1 byte", this_version, {1}, result_bad_data},
        {"an empty record", this_version, {}, result_bad_data},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> blob = saved_state(c.version, c.record);
        const binary_data b = view_of(blob);
        ae_persistent_record loaded{};
        EXPECT_EQ(zo::read_ae_kvod(&b, &loaded), c.rc);
        EXPECT_TRUE(same(loaded, ae_persistent_record{}));
    }
}

TEST(AeKvod, AStoredRecordOfZeroBytesLoadsNothing) {
    mkn_ptr m = container();
    zo::add_record(m.get(), zo::kvod_records.ae_version, this_version.data(), 8);
    zo::add_record(m.get(), zo::kvod_records.ae_persistent_record, nullptr, 0);
    std::vector<uint8_t> blob = prepared(m.get());
    const binary_data b = view_of(blob);
    // Filled beforehand, unlike in the tests above, so that an import clearing the destination
    // would be noticed.
    ae_persistent_record loaded = learned();
    EXPECT_EQ(zo::read_ae_kvod(&b, &loaded), result_ok);
    EXPECT_TRUE(same(loaded, learned()));
}

TEST(AeKvod, ForeignOrMissingStateLeavesTheRecord) {
    std::vector<uint8_t> af_only = saved_state({}, {}, true);
    std::vector<uint8_t> garbage(200);
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = uint8_t(i * 37 + 11);
    std::vector<uint8_t> tuning_magic = exported(learned());
    // Only the first byte differs from a valid export, so the refusal has to come from the
    // container's header and not from its records.
    tuning_magic[0] = 'T';
    std::vector<uint8_t> empty;
    const ae_persistent_record before = learned();
    for (std::vector<uint8_t> *bytes : {&af_only, &garbage, &tuning_magic, &empty}) {
        const binary_data b = view_of(*bytes);
        ae_persistent_record r = before;
        EXPECT_EQ(zo::read_ae_kvod(&b, &r), result_bad_data);
        EXPECT_TRUE(same(r, before));
    }
    ae_persistent_record r = before;
    EXPECT_EQ(zo::read_ae_kvod(nullptr, &r), result_bad_data);
    const binary_data no_data{nullptr, 100};
    EXPECT_EQ(zo::read_ae_kvod(&no_data, &r), result_bad_data);
    EXPECT_TRUE(same(r, before));
}

// A strict prefix must fail outright. A flipped byte may still import: 0x30 ^ 0x01 turns the
// version into 0x141031, which returns ok and loads nothing, and a changed total exposure can
// leave a sound record. So the second loop asks only that whatever was loaded is sound.
TEST(AeKvod, TruncatedOrDamagedStateNeverLoadsAnUnsoundRecord) {
    const std::vector<uint8_t> whole = exported(learned());
    for (size_t n = 0; n < whole.size(); ++n) {
        SCOPED_TRACE(n);
        std::vector<uint8_t> prefix(whole.begin(), whole.begin() + long(n));
        const binary_data b = view_of(prefix);
        ae_persistent_record r{};
        EXPECT_NE(zo::read_ae_kvod(&b, &r), result_ok);
        EXPECT_TRUE(same(r, ae_persistent_record{}));
    }
    for (size_t at = 0; at < whole.size(); ++at) {
        for (uint8_t flip : {uint8_t(0x01), uint8_t(0x80), uint8_t(0xFF)}) {
            std::vector<uint8_t> damaged = whole;
            damaged[at] ^= flip;
            const binary_data b = view_of(damaged);
            ae_persistent_record r{};
            if (zo::read_ae_kvod(&b, &r) == result_ok && !same(r, ae_persistent_record{})) {
                EXPECT_TRUE(zo::is_sound_persistent_record(r)) << "byte " << at;
            }
        }
    }
}

TEST(AeKvod, AnImportAllocatesNothing) {
    std::vector<uint8_t> blob = exported(learned());
    const binary_data b = view_of(blob);
    ae_persistent_record r{};
    EXPECT_EQ(zo_test::count_allocations([&] { zo::read_ae_kvod(&b, &r); }), 0);
    // The refusing path is counted as well: a record of 4096 bytes, far over the 40 expected, must
    // not lead to a buffer of its size.
    std::vector<uint8_t> longer = saved_state(this_version, std::vector<uint8_t>(4096, 1));
    const binary_data l = view_of(longer);
    EXPECT_EQ(zo_test::count_allocations([&] { zo::read_ae_kvod(&l, &r); }), 0);
}

TEST(AeKvod, AStateWithoutARecordReportsTheCopyItCouldNotMake) {
    std::vector<uint8_t> blob = exported(learned());
    const binary_data b = view_of(blob);
    zo_test::log_capture log;
    // The state itself is intact, so the import gets as far as the copy, and the null destination
    // is reported there: one error line and a bad argument, not bad data.
    EXPECT_EQ(zo::read_ae_kvod(&b, nullptr), result_bad_argument);
    EXPECT_EQ(log.count("memcpy_s: nullptr received\n"), 1u);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].level, log_error);
}

}  // namespace
