// What creation writes to the caller's makernote before any module runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/frame/build_identity.h"
#include "core/frame/identity_records.h"
#include "platform/zo_mkn.h"
#include "tests/support/cmc_builder.h"
#include "tests/support/makernote_reader.h"
#include "zo_kvo.h"

namespace {

using zo_test::makernote_reader;

const std::string kKey = zo::k_makernote_key;

// The span is a view that copies nothing, so the text must live as long as it is used. A
// temporary, as in bytes_of("kept"), lasts until the end of the full expression and so covers the
// call it is passed to. The terminating zero is not counted: "kept" gives 4 bytes.
std::span<const uint8_t> bytes_of(const std::string &text) {
    return {reinterpret_cast<const uint8_t *>(text.data()), text.size()};
}

// Ties both lifetimes to the test's scope, so an ASSERT that returns early still releases them.
// The handle goes before the makernote because creation was handed that makernote. If creation
// failed or was never reached, zo_kvo_deinit receives null.
struct instance {
    makernote *mkn = zo_mkn_init(0, 1 << 20, 0);
    zo_kvo_handle *handle = nullptr;
    ~instance() {
        zo_kvo_deinit(handle);
        zo_mkn_uninit(mkn);
    }
};

TEST(IdentityRecords, ReachTheMakernoteWithTheKey) {
    zo_test::cmc_builder cmc;
    cmc.set_metadata({{"Trebulon", "tb-7"},
                      {"time", "2026-12-18"},
                      {"CPU", "zx9"},
                      {"Module", "front"},
                      {"Comment", "bench unit"},
                      {"Lorvo", "3"},
                      {"ZUB", "on"}});
    const std::vector<uint8_t> nvm_bytes = {1, 2, 3, 4, 5};
    // binary_data takes a non-const pointer, hence the cast. The blob points into nvm_bytes, which
    // therefore has to stay in place during creation.
    const binary_data nvm{const_cast<uint8_t *>(nvm_bytes.data()),
                          static_cast<uint32_t>(nvm_bytes.size())};
    instance inst;
    inst.handle = zo_kvo_init(nullptr, &nvm, nullptr, 32, 24, 1, cmc.data(), inst.mkn);
    ASSERT_NE(inst.handle, nullptr);

    makernote_reader mkn(inst.mkn);
    ASSERT_TRUE(mkn.valid());
    // The raw NVM bytes carry no key; every identity record does.
    EXPECT_TRUE(mkn.has_record(mkn_data_u8, 10, nvm_bytes, 5));
    const std::string version = zo_kvo_get_version();
    // The expected count is a literal 54 and not version.size(), which pins the record's length
    // separately from the text that zo_kvo_get_version returns.
    EXPECT_TRUE(mkn.has_record(mkn_data_char, 118, bytes_of(version), 54, kKey));
    // The test sets no such text itself; it comes with what cmc_builder fills in. The 16
    // characters make up the whole count, leaving no room for a terminator.
    EXPECT_TRUE(mkn.has_record(mkn_data_char, 50, bytes_of("ZOTEST-MODULE-01"), 16, kKey));
    const std::string name = cmc.data()->name;
    EXPECT_TRUE(mkn.has_record(mkn_data_char, 152, bytes_of(name),
                               static_cast<uint32_t>(name.size()), kKey));
    // Pairs record ids with the values set above, in the same order. The ids are not contiguous:
    // they jump from 174 to 190.
    const std::pair<uint16_t, std::string> metadata[] = {
        {173, "tb-7"},       {174, "2026-12-18"}, {190, "zx9"}, {191, "front"},
        {192, "bench unit"}, {193, "3"},          {194, "on"},
    };
    for (const auto &[id, value] : metadata) {
        // Without the trace, a failure inside the loop would not say which id was being checked.
        SCOPED_TRACE(id);
        EXPECT_TRUE(mkn.has_record(mkn_data_char, id, bytes_of(value),
                                   static_cast<uint32_t>(value.size()), kKey));
    }
}

TEST(IdentityRecords, MetadataNamesMatchExactly) {
    zo_test::cmc_builder cmc;
    // The first two names miss "CPU" by case and "Module" by one blank, so ids 190 and 191 must
    // stay absent. "Comment" is the control: without its record, the two absences would also hold
    // if no metadata had been written at all.
    cmc.set_metadata({{"cpu", "lower case"}, {"Module ", "trailing blank"}, {"Comment", "kept"}});
    instance inst;
    inst.handle = zo_kvo_init(nullptr, nullptr, nullptr, 32, 24, 1, cmc.data(), inst.mkn);
    ASSERT_NE(inst.handle, nullptr);
    makernote_reader mkn(inst.mkn);
    EXPECT_EQ(mkn.find(mkn_data_char, 190), nullptr);
    EXPECT_EQ(mkn.find(mkn_data_char, 191), nullptr);
    EXPECT_TRUE(mkn.has_record(mkn_data_char, 192, bytes_of("kept"), 4, kKey));
}

TEST(IdentityRecords, MissingPiecesWriteNothingOfTheirOwn) {
    zo_test::cmc_builder cmc;
    cmc.data()->general = nullptr;
    cmc.data()->name = nullptr;
    cmc.data()->metadata = nullptr;
    // A size of 16 with no data behind it: the size alone must not lead to a raw NVM record.
    const binary_data empty_nvm{nullptr, 16};
    instance inst;
    inst.handle = zo_kvo_init(nullptr, &empty_nvm, nullptr, 32, 24, 1, cmc.data(), inst.mkn);
    ASSERT_NE(inst.handle, nullptr);
    makernote_reader mkn(inst.mkn);
    EXPECT_EQ(mkn.find(mkn_data_u8, 10), nullptr);
    // The version depends on neither the characterization nor the NVM, so it is still written. It
    // also shows that creation reached the makernote, which gives the absences around it their
    // meaning.
    EXPECT_NE(mkn.find(mkn_data_char, 118), nullptr);
    for (uint16_t id : {50, 152, 173, 174, 190, 191, 192, 193, 194})
        EXPECT_EQ(mkn.find(mkn_data_char, id), nullptr) << id;
}

TEST(IdentityRecords, WriteToMakernoteNeedsEveryPointerAndTheWantedName) {
    instance inst;
    // Creation gets no makernote here, so inst.mkn holds nothing when the direct calls begin and
    // the record count below belongs to them alone.
    inst.handle = zo_kvo_init(nullptr, nullptr, nullptr, 32, 24, 1, nullptr, nullptr);
    ASSERT_NE(inst.handle, nullptr);
    // The one call that meets all conditions. The calls after it break one condition apiece, first
    // the name match and then the pointers in turn, and use their own ids so that a stray record
    // can be traced to its call.
    WriteToMakernote(inst.mkn, inst.handle, "CPU", "zx9", 190, "CPU");
    WriteToMakernote(inst.mkn, inst.handle, "CPU", "zx9", 191, "Module");
    WriteToMakernote(inst.mkn, nullptr, "CPU", "zx9", 192, "CPU");
    WriteToMakernote(inst.mkn, inst.handle, nullptr, "zx9", 193, "CPU");
    WriteToMakernote(inst.mkn, inst.handle, "CPU", nullptr, 194, "CPU");
    WriteToMakernote(inst.mkn, inst.handle, "CPU", "zx9", 195, nullptr);
    WriteToMakernote(nullptr, inst.handle, "CPU", "zx9", 196, "CPU");
    makernote_reader mkn(inst.mkn);
    ASSERT_EQ(mkn.records().size(), 1u);
    EXPECT_TRUE(mkn.has_record(mkn_data_char, 190, bytes_of("zx9"), 3, kKey));
}

}  // namespace
