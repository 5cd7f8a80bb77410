// A light-source table entry no sensor can have (a CCT of 0, a chromaticity
// of 0 or above 16, a level below 0 lux or not a number) keeps the AWB record's head alone, as
// a table that runs past the record does, and says why once, at creation and
// at every re-tuning; every other value is taken as given.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "core/config/t3aplus_tuning.h"
#include "core/config/tuning_configuration.h"
#include "platform/zo_mkn.h"
#include "tests/support/log_capture.h"
#include "tests/support/tuning_writer.h"

namespace {

using namespace zo_test;

// One lux row, then two tables of three entries: their levels, counts and
// entries, by offset in the file.
constexpr size_t table_0 = first_record + 78 + 8;
constexpr size_t table_1 = table_0 + 6 + 3 * 26;
constexpr size_t entries_0 = table_0 + 6, entries_1 = table_1 + 6;

bytes awb_file() {
    return kvob_container({awb_record({.lux_rows = 1, .table_entries = {3, 3}})});
}

uint32_t bits_of(float v) {
    uint32_t u = 0;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

struct range_case {
    const char *name;
    bytes file;
    const char *reason;  // nullptr: the tables are kept
};

const char *const bad_level =
    "a light-source table level that is negative or not finite; the head alone is kept";
const char *const bad_entry =
    "a light-source entry with a CCT of 0, or a chromaticity of 0 or above 16; the head alone is "
    "kept";

std::vector<range_case> range_cases() {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    const bytes f = awb_file();
    return {
        {"well_formed", f, nullptr},
        {"cct_of_0", with_u16(f, entries_0, 0), bad_entry},
        {"r_per_g_of_0", with_u16(f, entries_0 + 26 + 2, 0), bad_entry},
        {"b_per_g_of_0_in_the_last_entry_of_a_later_table", with_u16(f, entries_1 + 2 * 26 + 24, 0),
         bad_entry},
        {"negative_level", with_u32(f, table_1, bits_of(-1.0f)), bad_level},
        {"level_not_a_number", with_u32(f, table_0, bits_of(nan)), bad_level},
        {"infinite_level", with_u32(f, table_1, bits_of(inf)), bad_level},
        {"chromaticity_above_16", with_u16(f, entries_1 + 26 + 4, 16 * 1024 + 1), bad_entry},
        // The values at the limits are some light's.
        {"smallest_chromaticity", with_u16(f, entries_0 + 2, 1), nullptr},
        {"chromaticity_of_16", with_u16(f, entries_1 + 26 + 4, 16 * 1024), nullptr},
        {"largest_cct", with_u16(f, entries_1, 0xffff), nullptr},
        {"level_of_minus_0", with_u32(f, table_0, bits_of(-0.0f)), nullptr},
    };
}

void PrintTo(const range_case &c, std::ostream *os) {
    *os << c.name;
}

class T3aplusLightSourceRange : public testing::TestWithParam<range_case> {};

TEST_P(T3aplusLightSourceRange, KeepsTheHeadAloneAndSaysWhyAtCreationAndReTuning) {
    const range_case &c = GetParam();
    bytes file = c.file;
    const binary_data tuning = as_blob(file);
    makernote *mkn = zo_mkn_init(0, 1 << 20, 0);
    log_capture log;
    tuning_configuration *config = tuningconfiguration_init(&tuning, nullptr, nullptr, mkn);
    ASSERT_NE(config, nullptr);
    const t3aplus_tuning &set = *config->record_set;
    EXPECT_EQ(set.awb.light_source_table_count, 2u);  // the head as the file has it
    const std::string line =
        std::string("ZOKVO: tuning record 260 version 100: ") + (c.reason ? c.reason : "");
    if (c.reason) {
        EXPECT_EQ(set.awb_light_source_tables, nullptr);
        EXPECT_EQ(set.awb_lux_rows, nullptr);
        EXPECT_EQ(log.count(line), 1u);
    } else {
        ASSERT_NE(set.awb_light_source_tables, nullptr);
        EXPECT_EQ(set.awb_light_source_table_count, 2u);
        EXPECT_EQ(log.lines().size(), 0u);
    }
    ASSERT_EQ(tuningconfiguration_update_tuning(config, &tuning, nullptr, mkn, 0), result_ok);
    EXPECT_EQ(log.count(line), c.reason ? 2u : 0u);
    tuningconfiguration_deinit(config);
    zo_mkn_uninit(mkn);
}

INSTANTIATE_TEST_SUITE_P(Cases, T3aplusLightSourceRange, testing::ValuesIn(range_cases()),
                         [](const testing::TestParamInfo<range_case> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
