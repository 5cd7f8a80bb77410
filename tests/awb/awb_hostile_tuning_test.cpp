// Record 260 as a tuning file brings it: broken counts, sizes and values go
// through the decoder and the characterization into white balance, which
// either refuses the tuning or runs on it, reading only the tables it has.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "awb/awb_state.h"
#include "tests/support/awb_builder.h"
#include "tests/support/tuning_writer.h"
#include "zo_kvo_platform.h"

namespace {

using zo_test::bytes;
using zo_test::first_record;

// The writer's pattern puts both brightness levels at 64; these are 10 and
// 100.
bytes awb_file(const zo_test::awb_record_layout &layout) {
    // The value lands as two neighbouring bytes: 10 | (100 << 8) is 0x640a, whose low byte 10 goes
    // to 0x40 and whose high byte 100 goes to 0x41.
    return zo_test::with_u16(zo_test::kvob_container({zo_test::awb_record(layout)}),
                             first_record + 0x40, 10 | (100 << 8));
}

// One tuning file and the label it is reported under.
struct hostile_case {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores. The test body also compares it with "well_formed" to pick out the one case that
    // may not be refused.
    std::string name;
    bytes file;
};

// Builds one sound file and derives the others from it. The sound file must stay first, because
// the test takes front() as the tuning to recover with.
std::vector<hostile_case> hostile_cases() {
    const zo_test::awb_record_layout full{.version = 106,
                                          .lux_rows = 3,
                                          .table_entries = {4, 4},
                                          .skin_points = 4,
                                          .adaptation_rows = 2,
                                          .preference_rows = 2};
    const bytes base = awb_file(full);
    std::vector<hostile_case> cases{{"well_formed", base}};
    // Overwrites 16 bits in a fresh copy of the base, so each patched case differs from the sound
    // file in a single field and patches never add up.
    const auto patch = [&](const char *name, size_t offset, uint16_t value) {
        cases.push_back({name, zo_test::with_u16(base, first_record + offset, value)});
    };
    // 0xffff claims 65535 rows of 8 bytes, 524280 bytes in all, where the record holds 3 rows.
    patch("lux_rows_beyond_the_record", 0x46, 0xffff);
    patch("eleven_tables", 0x48, 11);
    patch("no_tables", 0x48, 0);
    patch("tables_beyond_the_record", 0x48, 0xffff);
    patch("skin_points_beyond_the_record", 0x4a, 0xffff);
    patch("adaptation_rows_beyond_the_record", 0x4c, 0xffff);
    patch("no_locus_points", 0x2a, 0);
    patch("one_locus_point", 0x2a, 1);
    patch("two_locus_points", 0x2a, 2);
    patch("longest_locus", 0x2a, 1024);
    patch("locus_too_long", 0x2a, 1025);
    patch("dynamic_run", 0x08, 4);
    patch("largest_algorithm_version", 0x08, 0xffff);
    // Read as a signed 16-bit number, 0x8000 is -32768; the next case, 0x7fff, is the largest
    // positive one.
    patch("negative_filter_length", 0x22, 0x8000);
    patch("longest_filter", 0x22, 0x7fff);
    patch("longest_convergence_times", 0x1c, 0xffff);
    patch("widest_windows", 0x38, 0xffff);
    patch("narrowest_windows", 0x3a, 0);
    // The first table follows the 0x4e-byte head and 3 lux rows of 8 bytes, at 102. Its entry
    // count is the last field of its 6-byte head, at 106. The claimed 16384 entries of 26 bytes
    // would take 425984 bytes.
    patch("first_table_longer_than_the_record", 0x4e + 3 * 8 + 4, 0x4000);
    for (uint8_t version : {100, 101, 102, 103, 104, 105}) {
        // Older versions are written anew from the same counts, not patched, so that the writer
        // lays the record out for the version it states.
        zo_test::awb_record_layout layout = full;
        layout.version = version;
        cases.push_back({"version_" + std::to_string(version), awb_file(layout)});
    }
    // The preference count of the version-104 part: after the head (0x4e),
    // 3 lux rows, two tables of four entries, 4 skin points, 2 adaptation
    // rows and the parts of versions 101 to 103.
    const size_t preference_count_at =
        0x4e + 3 * 8 + 2 * (6 + 4 * 26) + 4 * 4 + 2 * 18 + 46 + 4 + 2;
    // The sum above comes to 78 + 24 + 220 + 16 + 36 + 52 = 426. It depends on the counts in the
    // full layout and must change with them.
    patch("preference_rows_beyond_the_record", preference_count_at, 0xffff);
    // The odd step makes the cuts fall at odd and even offsets, so also inside multi-byte fields.
    // The total is rewritten to the cut length, so the file's stated size matches its bytes.
    for (size_t size = first_record + 8; size < base.size(); size += 7)
        cases.push_back({"cut_at_" + std::to_string(size),
                         zo_test::with_total(zo_test::truncated(base, size), uint32_t(size))});
    return cases;
}

// Every count the module keeps stands beside its table.
void expect_counts_with_tables(const awb_tuning_block &b) {
    // The comparison holds both ways: a count without a table fails, and so does a table left
    // beside a count of zero.
    EXPECT_EQ(b.lux_row_count != 0, b.lux_column != nullptr);
    EXPECT_EQ(b.skin_point_count != 0, b.skin_points != nullptr);
    EXPECT_EQ(b.adaptation_row_count != 0, b.adaptation_rows != nullptr);
    EXPECT_EQ(b.preference_row_count != 0, b.preference_rows != nullptr);
}

class HostileRecord : public testing::TestWithParam<hostile_case> {};

TEST_P(HostileRecord, IsRefusedOrRunOnSoundly) {
    zo_test::cmc_builder cmc;
    makernote *mkn = zo_mkn_init(0, 1u << 22, 0);
    bytes file = GetParam().file;
    const binary_data blob = zo_test::as_blob(file);
    tuning_configuration *config = tuningconfiguration_init(&blob, nullptr, cmc.data(), mkn);
    // Even a broken record must yield a configuration; refusing it is left to awb_init.
    ASSERT_NE(config, nullptr);
    awb_state *awb = awb_init(config, nullptr, 32, 24, mkn, nullptr);
    // Without this case, a decoder that refused every file would pass. The counts must be those of
    // the full layout.
    if (GetParam().name == "well_formed") {
        ASSERT_NE(awb, nullptr);
        const awb_tuning_block &b = awb->config.block;
        EXPECT_EQ(b.lux_row_count, 3u);
        EXPECT_EQ(b.skin_point_count, 4u);
        EXPECT_EQ(b.adaptation_row_count, 2u);
        EXPECT_EQ(b.preference_row_count, 2u);
        EXPECT_EQ(b.lock_value, 106u);
    }
    // Null is the refusal, and any case but the well-formed one may end here.
    if (awb) {
        expect_counts_with_tables(awb->config.block);
        // The caps must hold for the patched widths too, such as 0xffff.
        EXPECT_LE(awb->config.block.max_window_width, 5u);
        EXPECT_LE(awb->config.block.min_window_width, 3u);
        zo_test::awb_frame frame(32, 24);
        const auto grey = zo_test::awb_grey_at(4500.0f);
        frame.render_grey(grey[0], grey[1]);
        // A face is seen, so that the preference shift runs, and every
        // other frame is lit by the flash.
        frame.inputs().analysed_faces = 1;
        frame.inputs().face_confidence_sum = 1.0f;
        for (int i = 0; i < 6; ++i) {
            frame.inputs().lux = float(i * 1500);
            frame.inputs().flash_status = i % 2 ? 3 : 0;
            // Called without inputs, this succeeds only on the first turn, before any other run on
            // the state.
            EXPECT_EQ(awb_run_wo_dynamic_optimization(nullptr, awb, 0, nullptr, nullptr, 1.0f),
                      i == 0 ? result_ok : result_bad_argument);
            EXPECT_EQ(
                zo::awb_run_plain(frame.next(), *awb, uint32_t(i % 3), nullptr, nullptr, 1.0f),
                result_ok);
            EXPECT_EQ(zo::awb_run_dynamic(frame.next(), *awb, 0, nullptr, nullptr, 1.0f),
                      result_ok);
        }
        // Re-tuned onto the same tuning, then onto the well-formed one.
        EXPECT_EQ(awb_update_tuning(awb, config, nullptr), result_ok);
        expect_counts_with_tables(awb->config.block);
        // hostile_cases() returns a temporary, so the file is copied out before the list is
        // destroyed.
        bytes good = hostile_cases().front().file;
        const binary_data good_blob = zo_test::as_blob(good);
        tuning_configuration *other =
            tuningconfiguration_init(&good_blob, nullptr, cmc.data(), mkn);
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(awb_update_tuning(awb, other, nullptr), result_ok);
        EXPECT_EQ(zo::awb_run_plain(frame.next(), *awb, 0, nullptr, nullptr, 1.0f), result_ok);
        // Teardown reverses creation: the state goes before the configurations that tuned it, and
        // the makernote shared by them goes last.
        awb_deinit(awb);
        tuningconfiguration_deinit(other);
    }
    tuningconfiguration_deinit(config);
    zo_mkn_uninit(mkn);
}

INSTANTIATE_TEST_SUITE_P(Files, HostileRecord, testing::ValuesIn(hostile_cases()),
                         [](const testing::TestParamInfo<hostile_case> &info) {
                             return info.param.name;
                         });

}  // namespace
