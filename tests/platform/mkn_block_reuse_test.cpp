// A record deleted on one frame and written again on a later one takes the
// storage it had: a run that drops and re-adds its records allocates nothing.
#include <gtest/gtest.h>

#include <vector>

#include "platform/zo_mkn.h"
#include "tests/support/alloc_fail.h"
#include "tests/support/makernote_reader.h"

namespace {

TEST(MknBlockReuse, ADeletedRecordWrittenAgainAllocatesNothing) {
    makernote *mkn = zo_mkn_init(0, 1u << 16, 0);
    ASSERT_NE(mkn, nullptr);
    const float two[2] = {1.0f, 2.0f}, four[4] = {3.0f, 4.0f, 5.0f, 6.0f};
    ASSERT_EQ(zo_mkn_add_record(mkn, mkn_data_float, 45, two, 2, nullptr), result_ok);
    ASSERT_EQ(zo_mkn_add_record(mkn, mkn_data_float, 84, four, 4, nullptr), result_ok);
    const long allocations = zo_test::count_allocations([&] {
        for (int frame = 0; frame < 20; ++frame) {
            zo_mkn_delete_record(mkn, mkn_data_float, 45);
            zo_mkn_delete_record(mkn, mkn_data_float, 84);
            // The larger record may take the smaller's old block only when
            // it fits; both fit the blocks they had.
            zo_mkn_add_record(mkn, mkn_data_float, 84, four, 4, nullptr);
            zo_mkn_add_record(mkn, mkn_data_float, 45, two, 2, nullptr);
        }
    });
    EXPECT_EQ(allocations, 0);
    // The records read back as written.
    const zo_test::makernote_reader reader(mkn);
    EXPECT_EQ(reader.values<float>(mkn_data_float, 45), (std::vector<float>{1.0f, 2.0f}));
    EXPECT_EQ(reader.values<float>(mkn_data_float, 84),
              (std::vector<float>{3.0f, 4.0f, 5.0f, 6.0f}));
    zo_mkn_uninit(mkn);
}

TEST(MknBlockReuse, ARecordLargerThanEveryKeptBlockGetsItsOwn) {
    makernote *mkn = zo_mkn_init(0, 1u << 16, 0);
    ASSERT_NE(mkn, nullptr);
    const uint8_t small[4] = {1, 2, 3, 4};
    std::vector<uint8_t> large(4096, 7);
    ASSERT_EQ(zo_mkn_add_record(mkn, mkn_data_u8, 1, small, 4, nullptr), result_ok);
    zo_mkn_delete_record(mkn, mkn_data_u8, 1);
    ASSERT_EQ(zo_mkn_add_record(mkn, mkn_data_u8, 2, large.data(), 4096, nullptr), result_ok);
    EXPECT_EQ(zo_test::makernote_reader(mkn).values<uint8_t>(mkn_data_u8, 2), large);
    zo_mkn_uninit(mkn);
}

}  // namespace
