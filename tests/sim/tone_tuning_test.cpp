// The simulated module's tone records decode back to the built-in blocks and
// tables they were written from, with only their own changes.
#include <gtest/gtest.h>

#include <cstring>

#include "core/config/t3aplus_tuning.h"
#include "sim/tone_tuning.h"
#include "sim/tuning_writer.h"

namespace {

// Compares two sets that both start as the built-in tuning: one stays untouched as the reference,
// the other is parsed into.
TEST(GtmSelectingRecord, DecodesToTheBuiltInBlockWithTheSelectionBit) {
    std::vector<uint8_t> file = zo_test::kvob_container({sim::gtm_selecting_record()});
    const binary_data blob = zo_test::as_blob(file);
    t3aplus_tuning *defaults = t3aplus_default();
    t3aplus_tuning *decoded = t3aplus_default();
    ASSERT_TRUE(defaults && decoded);
    // Start the decoded set from zeros so that every field must come from the record.
    *decoded->gtm = zo::gtm_tuning_record{};
    ASSERT_EQ(t3aplus_parse(&blob, decoded), result_ok);

    // The expectation is the built-in block with one bit added, so a change in any other field
    // fails the byte comparison.
    zo::gtm_tuning_record expected = *defaults->gtm;
    expected.flags |= zo::gtm_selected_flag;
    EXPECT_EQ(std::memcmp(&expected, decoded->gtm, sizeof expected), 0);
    // The tables lie outside the block and need their own comparison. Their entries take 4 bytes;
    // the low, mid and high tables share one length and the lux table has its own.
    const size_t n = expected.table_length, m = expected.lux_table_length;
    EXPECT_EQ(std::memcmp(defaults->gtm_mid_table, decoded->gtm_mid_table, 4 * n), 0);
    EXPECT_EQ(std::memcmp(defaults->gtm_low_table, decoded->gtm_low_table, 4 * n), 0);
    EXPECT_EQ(std::memcmp(defaults->gtm_high_table, decoded->gtm_high_table, 4 * n), 0);
    EXPECT_EQ(std::memcmp(defaults->gtm_lux_table, decoded->gtm_lux_table, 4 * m), 0);
    t3aplus_parse_deinit(defaults);
    t3aplus_parse_deinit(decoded);
}

TEST(GbceModuleRecord, DecodesToTheBuiltInBlockWithTheModulesMargin) {
    std::vector<uint8_t> file = zo_test::kvob_container({sim::gbce_record()});
    const binary_data blob = zo_test::as_blob(file);
    t3aplus_tuning *defaults = t3aplus_default();
    t3aplus_tuning *decoded = t3aplus_default();
    ASSERT_TRUE(defaults && decoded);
    *decoded->gbce = zo::gbce_head{};
    ASSERT_EQ(t3aplus_parse(&blob, decoded), result_ok);

    zo::gbce_head expected = *defaults->gbce;
    // The white margin is the one field in which the module's block may differ from the built-in
    // one.
    expected.white_margin_low = sim::module_white_margin_low_q16;
    EXPECT_EQ(std::memcmp(&expected, decoded->gbce, sizeof expected), 0);
    // Fatal on purpose: the next check reads gbce_tables[0], which needs the count to be right.
    ASSERT_EQ(decoded->gbce_table_count, 1);
    // Entries take 2 bytes here. The curve and the x table have separate lengths, both taken from
    // the block.
    EXPECT_EQ(std::memcmp(defaults->gbce_tables[0], decoded->gbce_tables[0],
                          2 * size_t{expected.curve_length}),
              0);
    EXPECT_EQ(std::memcmp(defaults->gbce_x_table, decoded->gbce_x_table,
                          2 * size_t{expected.base_gamma_length}),
              0);
    t3aplus_parse_deinit(defaults);
    t3aplus_parse_deinit(decoded);
}

}  // namespace
