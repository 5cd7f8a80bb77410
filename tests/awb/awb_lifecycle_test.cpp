// Creation, re-tuning and destruction: what record 260 and an override put
// into the tuning block, the tables kept beside it, what the makernote shows
// of it, and what a tuning that cannot be built leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "awb/awb_locus_view.h"
#include "awb/awb_state.h"
#include "core/config/makernote_record_ids.h"
#include "tests/support/alloc_fail.h"
#include "tests/support/awb_builder.h"
#include "tests/support/makernote_reader.h"

namespace {

using zo_test::awb_instance;
using zo_test::awb_tuning;

// Returns a reference into the live state, not a copy, so what it shows changes with each update
// that succeeds. A test that compares the block before and after an update must copy it first.
const awb_tuning_block &block_of(const awb_instance &awb) {
    return awb->config.block;
}

// Creation refuses three inputs with a null result: no configuration, a configuration without a
// record set, and a head whose algorithm version is 0. Version 0 differs from version 1, which
// creates a state on the defaults, as the next test shows.
TEST(AwbCreation, NeedsARecordSetWithAnAlgorithmVersion) {
    EXPECT_EQ(awb_init(nullptr, nullptr, 0, 0, nullptr, nullptr), nullptr);
    awb_tuning tuning;
    // The record set is cleared in a copy, so the builder's own configuration stays whole for the
    // version 0 case below.
    tuning_configuration no_set = *tuning.config();
    no_set.record_set = nullptr;
    EXPECT_EQ(awb_init(&no_set, nullptr, 0, 0, nullptr, nullptr), nullptr);
    tuning.head().algorithm_version = 0;
    EXPECT_EQ(awb_init(tuning.config(), nullptr, 0, 0, nullptr, nullptr), nullptr);
}

TEST(AwbCreation, ARecordOfVersion1LeavesTheDefaults) {
    awb_tuning tuning;
    tuning.head().algorithm_version = 1;
    // Differs from the default of 4500, so a head that was read in spite of its version would show
    // in the block.
    tuning.head().default_cct = 6100;
    awb_instance awb(tuning.config());
    ASSERT_NE(awb.state, nullptr);
    const awb_tuning_block &b = block_of(awb);
    EXPECT_EQ(b.algorithm_version, 3u);
    EXPECT_EQ(b.default_cct, 4500u);
    EXPECT_EQ(b.histogram_bins, 256u);
    EXPECT_EQ(b.run_rate_hz, 15u);
    EXPECT_EQ(b.white_point_filter_length, 8u);
    EXPECT_FLOAT_EQ(b.band_weights[2], 0.09f);
    EXPECT_EQ(b.presets[10].min_cct, 5000u);
    EXPECT_EQ(b.presets[10].max_cct, 10000u);
    EXPECT_EQ(b.face_exit_delay_us, 1000000u);
    // The first results are seeded from the block that was really built, so they too carry the
    // default CCT and not the head's 6100.
    EXPECT_EQ(awb->results.cct, 4500u);
}

// Gives each head field a value unlike its default and follows it into the block. Fields ending in
// q8 are divided by 256 (64 becomes 0.25, 384 becomes 1.5) and the q16 weight by 65536 (32768
// becomes 0.5). The mode settings, run rate and face lock are set apart from the head and land in
// the same block.
TEST(AwbCreation, TakesTheRecordHeadAndItsVersionParts) {
    awb_tuning tuning;
    zo::awb_head &h = tuning.head();
    h.algorithm_version = 4;
    h.white_map_blend_q8 = 128;
    h.default_cct = 5200;
    h.saturated_count_limit = 7;
    h.dark_limit_base = 5;
    h.dark_limit_slope_q8 = 64;
    h.convergence_time_1_q8 = 128;
    h.convergence_time_2_q8 = 384;
    h.convergence_time_3_q8 = 64;
    // The record's length is signed. A negative one must be raised to 1 before it becomes the
    // block's unsigned value, where -3 would otherwise turn into a huge length.
    h.white_point_filter_length = -3;
    h.locus_margin_q8 = 384;
    h.roi_margins[0] = 1;
    h.roi_margins[3] = 4;
    h.reserved_30_q8 = -256;
    h.reserved_32_q8 = 512;
    // Above the greatest width the block accepts: 9 is held at 5, while the lower width of 2
    // passes unchanged.
    h.max_cct_window_width = 9;
    h.min_cct_window_width = 2;
    h.band2_weight_q16 = 32768;
    h.brightness_lower = 20;
    h.brightness_upper = 120;
    zo::awb_mode_settings part{};
    part.skin_mode = 1;
    part.min_filter_count = 6;
    part.convergence_distance_low_q8 = 3;
    part.convergence_distance_high_q8 = 128;
    part.presets[0] = {4000, 4500};
    part.presets[7] = {2000, 9000};
    tuning.set_mode_settings(part);
    tuning.set_run_rate(20);
    tuning.set_face_lock(30, 400);
    awb_instance awb(tuning.config());
    ASSERT_NE(awb.state, nullptr);
    const awb_tuning_block &b = block_of(awb);
    EXPECT_EQ(b.algorithm_version, 4u);
    EXPECT_FLOAT_EQ(b.white_map_blend_weight, 0.5f);
    EXPECT_EQ(b.default_cct, 5200u);
    EXPECT_EQ(b.saturated_count_limit, 7u);
    EXPECT_FLOAT_EQ(b.dark_limit_base, 5.0f);
    EXPECT_FLOAT_EQ(b.dark_limit_slope, 0.25f);
    // Times 1 and 2 stand in the record in the other order.
    EXPECT_FLOAT_EQ(b.convergence_time_1, 0.5f);
    EXPECT_FLOAT_EQ(b.convergence_time_2, 1.5f);
    EXPECT_FLOAT_EQ(b.convergence_time_3, 0.25f);
    EXPECT_EQ(b.white_point_filter_length, 1u);
    EXPECT_FLOAT_EQ(b.locus_margin, 1.5f);
    EXPECT_EQ(b.roi_margins[0], 1u);
    EXPECT_EQ(b.roi_margins[3], 4u);
    EXPECT_FLOAT_EQ(b.reserved_70, -1.0f);
    EXPECT_FLOAT_EQ(b.reserved_74, 2.0f);
    EXPECT_FLOAT_EQ(b.reserved_90, 0.4f);  // 102 keeps the default
    EXPECT_EQ(b.max_window_width, 5u);
    EXPECT_EQ(b.min_window_width, 2u);
    EXPECT_FLOAT_EQ(b.band_weights[2], 0.5f);
    EXPECT_FLOAT_EQ(b.brightness_lower, 20.0f);
    EXPECT_FLOAT_EQ(b.brightness_upper, 120.0f);
    EXPECT_EQ(b.skin_mode, 1u);
    EXPECT_EQ(b.min_filter_count, 6u);
    EXPECT_FLOAT_EQ(b.convergence_distance_low, 3.0f / 256.0f);
    EXPECT_FLOAT_EQ(b.convergence_distance_high, 0.5f);
    EXPECT_EQ(b.presets[0].min_cct, 4000u);
    EXPECT_EQ(b.presets[7].max_cct, 9000u);
    EXPECT_EQ(b.presets[8].min_cct, 1800u);  // presets 8 to 10 keep their defaults
    EXPECT_EQ(b.run_rate_hz, 20u);
    EXPECT_EQ(b.lock_value, 30u);
    EXPECT_EQ(b.unlock_value, 400u);
    EXPECT_FLOAT_EQ(b.face_blend_floor, 0.69921875f);
    EXPECT_FLOAT_EQ(b.face_locus_shift_limit, 4.0f);
    // The longest of the three times set above (0.5, 1.5 and 0.25 s) decides the length.
    EXPECT_EQ(awb->config.history_length, 51u);  // 34 x 1.5 s
}

TEST(AwbCreation, TheHistorySpansTheLongestConvergenceTime) {
    awb_tuning tuning;
    // 512 / 256 is 2 s, the longest time in this tuning, and 34 x 2 gives the 68 entries expected
    // below. Both filters must have the same length as the history.
    tuning.head().convergence_time_2_q8 = 512;
    awb_instance awb(tuning.config());
    ASSERT_NE(awb.state, nullptr);
    EXPECT_EQ(awb->config.history_length, 68u);
    EXPECT_EQ(filter_get_filter_length(awb->white_point_filter), 68u);
    EXPECT_EQ(filter_get_filter_length(awb->tracking_filter), 68u);
}

TEST(AwbCreation, TheMakernoteShowsTheBlockWithoutAddresses) {
    awb_tuning tuning;
    tuning.set_lux_rows({{100, 2500, 4000}, {1000, 3000, 7000}});
    tuning.set_skin_points({{400, 500}, {420, 520}, {450, 480}});
    awb_instance awb(tuning.config());
    ASSERT_NE(awb.state, nullptr);
    const awb_tuning_block &b = block_of(awb);
    // The live block must hold its tables first. Only then do the null pointers in the dump prove
    // that addresses were cleared for the makernote, and not that there was nothing to show.
    ASSERT_NE(b.lux_column, nullptr);
    ASSERT_NE(b.skin_points, nullptr);
    zo_test::makernote_reader records(awb.mkn);
    const zo_test::mkn_test_record *dump =
        records.find(mkn_data_u8, zo::debug_records.awb_tuning_block.id);
    ASSERT_NE(dump, nullptr);
    // The dump is the whole block byte for byte, so its size must match before the copy below may
    // read that many bytes.
    ASSERT_EQ(dump->data.size(), sizeof(awb_tuning_block));
    awb_tuning_block shown;
    // Copied into a real block because the record's bytes carry no promise of the alignment that
    // awb_tuning_block needs.
    std::memcpy(&shown, dump->data.data(), sizeof shown);
    EXPECT_EQ(shown.lux_column, nullptr);
    EXPECT_EQ(shown.cct_low_column, nullptr);
    EXPECT_EQ(shown.cct_high_column, nullptr);
    EXPECT_EQ(shown.skin_points, nullptr);
    EXPECT_EQ(shown.adaptation_rows, nullptr);
    EXPECT_EQ(shown.preference_rows, nullptr);
    // The counts stay in the dump although the pointers are gone, so a reader still learns how
    // large the tables were.
    EXPECT_EQ(shown.lux_row_count, 2u);
    EXPECT_EQ(shown.skin_point_count, 3u);
    EXPECT_EQ(shown.default_cct, b.default_cct);
    // Rows of the record are split into one column per field: the second row {1000, 3000, 7000}
    // puts 1000 at index 1 of the lux column and 7000 at index 1 of the high CCT column.
    EXPECT_EQ(b.lux_column[1], 1000);
    EXPECT_EQ(b.cct_high_column[1], 7000);
    EXPECT_FLOAT_EQ(b.skin_points[2].x, 450.0f / 1024.0f);
}

// An override is a caller's block: its values are taken, what it says of
// tables is not, and its sizes are held where buffers stay sound.
TEST(AwbCreation, AnOverrideBringsValuesButNeverTables) {
    awb_tuning tuning;
    tuning.set_lux_rows({{100, 2500, 4000}});
    awb_tuning_override override{};
    // Starting from the defaults leaves the fields changed below as the only unusual ones.
    zo::awb_write_default_block(override.block);
    // Bytes of 0xa5 make pointers that are not null yet point nowhere useful. Code that followed,
    // kept or freed one of them would be likely to crash here, and the checks below would catch a
    // kept one.
    std::memset(&override.block.skin_points, 0xa5, sizeof override.block.skin_points);
    std::memset(&override.block.lux_column, 0xa5, sizeof override.block.lux_column);
    std::memset(&override.block.preference_rows, 0xa5, sizeof override.block.preference_rows);
    // The largest possible counts go with the useless pointers. The single lux row found later can
    // therefore only be the record's own, and the skin count must fall to 0 since the record has
    // no skin points.
    override.block.skin_point_count = 0xffffffffu;
    override.block.lux_row_count = 0xffffffffu;
    override.block.default_cct = 6100;
    // From here on each size or time lies outside its range and is replaced or held: 0 bins become
    // 256, the huge filter length 32767, the time of 1e30 becomes 256 and a run rate of 0 becomes
    // 1.
    override.block.histogram_bins = 0;
    override.block.white_point_filter_length = 0xa5a5a5a5u;
    // NaN compares false with every limit, so an ordinary range check can let it pass. The block
    // must hold 0 instead.
    override.block.convergence_time_1 = std::nanf("");
    override.block.convergence_time_2 = 1e30f;
    override.block.run_rate_hz = 0;
    makernote *mkn = zo_mkn_init(0, 1u << 22, 0);
    // Created by hand, since an override has to be passed. The state and the makernote must then
    // be released by hand as well, the state first.
    awb_state *awb = awb_init(tuning.config(), &override, 0, 0, mkn, nullptr);
    ASSERT_NE(awb, nullptr);
    const awb_tuning_block &b = awb->config.block;
    EXPECT_EQ(b.default_cct, 6100u);
    EXPECT_EQ(b.lux_row_count, 1u);
    ASSERT_NE(b.lux_column, nullptr);
    EXPECT_EQ(b.lux_column[0], 100);
    EXPECT_EQ(b.skin_points, nullptr);
    EXPECT_EQ(b.skin_point_count, 0u);
    EXPECT_EQ(b.preference_rows, nullptr);
    EXPECT_EQ(b.histogram_bins, 256u);
    EXPECT_EQ(b.white_point_filter_length, 32767u);
    EXPECT_EQ(b.convergence_time_1, 0.0f);
    EXPECT_EQ(b.convergence_time_2, 256.0f);
    EXPECT_EQ(b.run_rate_hz, 1u);
    // Without record 260 only the override applies, tables still untaken.
    tuning.head().algorithm_version = 1;
    // The same override is applied again to a state that already exists, so the update path must
    // ignore its table pointers just as creation does.
    EXPECT_EQ(awb_update_tuning(awb, tuning.config(), &override), result_ok);
    EXPECT_EQ(awb->config.block.skin_points, nullptr);
    awb_deinit(awb);
    zo_mkn_uninit(mkn);
}

// Refusal is all or nothing. Creation gives no state, and an update returns an error while the
// running state keeps its block and its buffers, including the values that were valid in the
// refused record.
TEST(AwbCreation, EqualBrightnessLevelsRefuseTheTuning) {
    awb_tuning tuning;
    awb_instance awb(tuning.config());
    ASSERT_NE(awb.state, nullptr);
    // A copy by value. A reference would follow the state, and the comparison below would then
    // compare the block with itself.
    const awb_tuning_block before = block_of(awb);
    const uint32_t *histograms = awb->buffers.level_histograms;
    tuning.head().brightness_lower = 50;
    tuning.head().brightness_upper = 50;
    // A valid change beside the invalid one: if the update wrote fields before it checked the
    // brightness levels, this value would show in the block.
    tuning.head().default_cct = 6100;
    EXPECT_EQ(awb_init(tuning.config(), nullptr, 0, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(awb_update_tuning(awb.state, tuning.config(), nullptr), result_bad_argument);
    EXPECT_EQ(std::memcmp(&before, &block_of(awb), sizeof before), 0);
    // Comparing the address shows that the buffer was neither freed nor replaced during the
    // refused update.
    EXPECT_EQ(awb->buffers.level_histograms, histograms);
}

// Moves the failure one allocation later on each round until creation succeeds, so every
// allocation on the way is the failing one once. The tables are set so that their allocations are
// covered too.
TEST(AwbCreation, EveryFailedAllocationGivesNoStateAndLeaksNothing) {
    awb_tuning tuning;
    tuning.set_lux_rows({{100, 2500, 4000}});
    tuning.set_skin_points({{400, 500}, {420, 520}, {450, 480}});
    long needed = 0;
    for (long fail_at = 0;; ++fail_at) {
        // Lives for one round only, so each round starts with a fresh failure point.
        zo_test::alloc_failure failure(fail_at, true);
        awb_state *awb = awb_init(tuning.config(), nullptr, 0, 0, nullptr, nullptr);
        if (awb) {
            needed = fail_at;
            awb_deinit(awb);
            break;
        }
        // Ends the test if creation still fails after a hundred rounds, as the loop has no other
        // limit.
        ASSERT_LT(fail_at, 100);
    }
    // Guards against a test that proves nothing: more than five failing rounds must have come
    // before the first success.
    EXPECT_GT(needed, 5);
}

TEST(AwbRetuning, AFailedUpdateLeavesTheModuleOnItsConfiguration) {
    awb_tuning tuning;
    awb_instance awb(tuning.config());
    ASSERT_NE(awb.state, nullptr);
    // Keeps the old pointers as well as the values, so the loop can tell whether a failed update
    // swapped any storage.
    const awb_config before = awb->config;
    const awb_tuned_buffers buffers = awb->buffers;
    // The new tuning needs a table that the running one lacks and carries another CCT, so a
    // half-applied update would be visible.
    tuning.set_lux_rows({{100, 2500, 4000}});
    tuning.head().default_cct = 6100;
    // Each of the first six allocations of an update fails in turn. New storage must be complete
    // before the old is given up, or the block and buffers could not stay as they were.
    for (long fail_at = 0; fail_at < 6; ++fail_at) {
        zo_test::alloc_failure failure(fail_at, true);
        EXPECT_EQ(awb_update_tuning(awb.state, tuning.config(), nullptr), result_out_of_memory)
            << fail_at;
        EXPECT_EQ(std::memcmp(&before.block, &block_of(awb), sizeof before.block), 0);
        EXPECT_EQ(awb->config.band_widths, before.band_widths);
        EXPECT_EQ(awb->buffers.history, buffers.history);
    }
    // The failure object is gone by now. The same tuning succeeds on the same state, so the failed
    // attempts left it usable.
    EXPECT_EQ(awb_update_tuning(awb.state, tuning.config(), nullptr), result_ok);
    EXPECT_EQ(block_of(awb).default_cct, 6100u);
    ASSERT_NE(block_of(awb).lux_column, nullptr);
}

TEST(AwbRetuning, ATuningWithoutRecord260KeepsTheTables) {
    awb_tuning tuning;
    tuning.set_lux_rows({{100, 2500, 4000}, {1000, 3000, 7000}});
    awb_instance awb(tuning.config());
    ASSERT_NE(awb.state, nullptr);
    const int32_t *lux = block_of(awb).lux_column;
    ASSERT_NE(lux, nullptr);
    // Version 1 makes the head count as absent. Plain values return to their defaults, such as a
    // CCT of 4500, but the lux table stays at the same address with its two rows.
    tuning.head().algorithm_version = 1;
    EXPECT_EQ(awb_update_tuning(awb.state, tuning.config(), nullptr), result_ok);
    EXPECT_EQ(block_of(awb).lux_column, lux);
    EXPECT_EQ(block_of(awb).lux_row_count, 2u);
    EXPECT_EQ(block_of(awb).default_cct, 4500u);
    // And a later record that brings none drops them.
    tuning.head().algorithm_version = 3;
    tuning.set_lux_rows({});
    EXPECT_EQ(awb_update_tuning(awb.state, tuning.config(), nullptr), result_ok);
    EXPECT_EQ(block_of(awb).lux_column, nullptr);
    EXPECT_EQ(block_of(awb).lux_row_count, 0u);
}

// The decoder keeps a head whose tables ran past the record: its counts then
// describe nothing.
TEST(AwbCreation, CountsWithoutTheirTablesBringNoTables) {
    awb_tuning tuning;
    // Only the counts are written and no rows are supplied. The block must pair each null table
    // with a count of 0, so that a loop over the count never touches the null pointer.
    tuning.head().lux_row_count = 40;
    tuning.head().skin_point_count = 9;
    tuning.head().adaptation_row_count = 3;
    awb_instance awb(tuning.config());
    ASSERT_NE(awb.state, nullptr);
    const awb_tuning_block &b = block_of(awb);
    EXPECT_EQ(b.lux_column, nullptr);
    EXPECT_EQ(b.lux_row_count, 0u);
    EXPECT_EQ(b.skin_points, nullptr);
    EXPECT_EQ(b.skin_point_count, 0u);
    EXPECT_EQ(b.adaptation_rows, nullptr);
    EXPECT_EQ(b.adaptation_row_count, 0u);
}

TEST(AwbCreation, ASkinModeWithoutItsBitsDropsTheSkinTable) {
    awb_tuning tuning;
    tuning.set_skin_points({{400, 500}, {420, 520}, {450, 480}});
    zo::awb_mode_settings part{};
    // Mode 4 leaves clear the bits that call for the skin table. The points are dropped although
    // the record brings them, and no buffer is made for their transformed form.
    part.skin_mode = 4;
    tuning.set_mode_settings(part);
    awb_instance awb(tuning.config());
    ASSERT_NE(awb.state, nullptr);
    EXPECT_EQ(block_of(awb).skin_points, nullptr);
    EXPECT_EQ(block_of(awb).skin_point_count, 0u);
    EXPECT_EQ(awb->buffers.transformed_skin_points, nullptr);
}

TEST(AwbCreation, TheStateStartsAtTheDefaultCctsSegment) {
    awb_tuning tuning;
    awb_instance awb(tuning.config());
    ASSERT_NE(awb.state, nullptr);
    const chromaticity_characterization &cc = *tuning.chromaticity();
    // Segment s runs from locus point s to s + 1. The state starts at the middle of that segment,
    // not at the exact position of 5000 K within it, hence the half sums below.
    const int32_t s = zo::awb_locus::cct_to_segment(cc, 5000);
    const locus_point *p = cc.locus_points[0];
    EXPECT_FLOAT_EQ(awb->results.accurate_r_per_g, 0.5f * (p[s].x + p[s + 1].x));
    EXPECT_FLOAT_EQ(awb->results.final_b_per_g, 0.5f * (p[s].y + p[s + 1].y));
    EXPECT_EQ(awb->results.cct, 5000u);
    EXPECT_FLOAT_EQ(awb->results.distance_from_convergence, 0.4f);
    zo_test::makernote_reader records(awb.mkn);
    EXPECT_EQ(records.values<int32_t>(mkn_data_s32, zo::debug_records.awb_tuning_applied.id),
              std::vector<int32_t>{1});
}

// A locus margin of 2.25 opens the box down to 0; 1.5 keeps half the outer
// band's lower boundary.
TEST(AwbCreation, TheLocusMarginSetsTheChromaticityBox) {
    // A margin of 0 in the record stands for the default 2.25, while 384 / 256 is 1.5. Both cases
    // fit a lower factor of 2 minus the margin: 0.5 for 1.5, and -0.25 for 2.25, which is held at
    // 0.
    for (uint16_t margin_q8 : {0, 384}) {
        awb_tuning tuning;
        tuning.head().locus_margin_q8 = margin_q8;
        awb_instance awb(tuning.config());
        ASSERT_NE(awb.state, nullptr);
        const chromaticity_characterization &cc = *tuning.chromaticity();
        const locus_table_point *tp = cc.table_points[0];
        const uint32_t last = cc.point_count - 1;
        namespace lv = zo::awb_locus;
        const float m = margin_q8 ? 1.5f : 2.25f;
        // The coordinate is cut to a whole Q10 number before it is scaled, and the product is cut
        // again. The order matters: 0.7 gives 716 and then 1074 with a factor of 1.5, whereas
        // scaling first would give 1075.
        const auto bound = [](float coordinate, float factor) {
            return uint32_t(float(int32_t(1024.0f * coordinate)) * factor);
        };
        const uint32_t *b = awb->config.chromaticity_bounds;
        // The two ends of the locus supply opposite corners: the first table point gives the
        // greatest R/G and the least B/G, the last one the reverse.
        EXPECT_EQ(b[awb_bound_rg_max],
                  bound(lv::boundary_point(tp[0], lv::outer_band, lv::boundary_1)[0], m));
        EXPECT_EQ(b[awb_bound_bg_max],
                  bound(lv::boundary_point(tp[last], lv::outer_band, lv::boundary_1)[1], m));
        if (margin_q8 == 0) {
            EXPECT_EQ(b[awb_bound_rg_min], 0u);
            EXPECT_EQ(b[awb_bound_bg_min], 0u);
        } else {
            EXPECT_EQ(b[awb_bound_rg_min],
                      bound(lv::boundary_point(tp[last], lv::outer_band, lv::boundary_2)[0], 0.5f));
            EXPECT_EQ(b[awb_bound_bg_min],
                      bound(lv::boundary_point(tp[0], lv::outer_band, lv::boundary_2)[1], 0.5f));
        }
    }
}

TEST(AwbCreation, BandWidthsStayBetweenTheReferenceDistances) {
    awb_tuning tuning;
    awb_instance awb(tuning.config());
    ASSERT_NE(awb.state, nullptr);
    const chromaticity_characterization &cc = *tuning.chromaticity();
    // Turns a CCT into its R/G and B/G point on the locus, by way of the segment that holds it.
    const auto at = [&](uint32_t cct) {
        std::array<float, 2> p{};
        zo::awb_locus::cct_to_sensor_rgb(cc, cct, zo::awb_locus::cct_to_segment(cc, cct), p.data());
        return p;
    };
    const auto p4000 = at(4000), p4800 = at(4800), p5500 = at(5500), p6000 = at(6000);
    const float s = std::hypot(p5500[0] - p4800[0], p5500[1] - p4800[1]);
    const float r = std::hypot(p4000[0] - p6000[0], p4000[1] - p6000[1]);
    ASSERT_TRUE(awb->config.band_widths_valid);
    for (uint32_t k = 0; k < cc.point_count; ++k) {
        const float w = awb->config.band_widths[k];
        EXPECT_GE(w, s) << k;
        // The upper limit is the larger of the two distances, since nothing about the locus shape
        // guarantees that 4000 K to 6000 K spans more than 4800 K to 5500 K.
        EXPECT_LE(w, std::max(r, s)) << k;
        EXPECT_FLOAT_EQ(awb->config.band_width_reciprocals[k], 1.0f / w) << k;
    }
    // The last point starts no segment of its own, so it repeats the width of the point before it.
    EXPECT_EQ(awb->config.band_widths[cc.point_count - 1],
              awb->config.band_widths[cc.point_count - 2]);
}

// The reference gains make the light-source list's 5500 K grey neutral: R/G
// and B/G of the grey are Q10 in the list.
struct reference_case {
    // Also becomes the suffix of the test's name, so it must be unique and use only letters,
    // digits and underscores.
    const char *name;
    std::vector<zo_test::light_source_layout> lights;
    std::array<float, 3> gains;  // -1: none
};

class ReferenceGains : public testing::TestWithParam<reference_case> {};

TEST_P(ReferenceGains, ComeFromTheLightNearest5500K) {
    const reference_case &c = GetParam();
    awb_tuning tuning;
    tuning.cmc().set_light_sources(c.lights);
    // The light list is changed first and rebuilt after, before config() is handed to the new
    // state.
    tuning.rebuild();
    awb_instance awb(tuning.config());
    ASSERT_NE(awb.state, nullptr);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(awb->config.reference_gains[i], c.gains[i], 1e-3f) << c.name << " " << i;
}

// Q10 ratios as the list holds them.
float q10(double v) {
    // Rounds to the nearest 1/1024. For 0.6 this gives 614 / 1024, whose reciprocal is about
    // 1.6678 against 1.6667 for the plain value; the gap exceeds the test's tolerance of 1e-3, so
    // expected gains must be built from rounded ratios.
    return float(std::floor(v * 1024.0 + 0.5)) / 1024.0f;
}

// Gains are the reciprocals of the grey's ratios with green at 1, then divided by the least of
// them. For 1.25 and 0.5 the raw gains are 0.8, 1 and 2, which become 1, 1.25 and 2.5. A list with
// a single light gives no reference at all.
const reference_case reference_cases[] = {
    {"none", {}, {-1.0f, -1.0f, -1.0f}},
    {"one", {{2, 0.3457, 0.3585, 0.6, 0.8, 0.6, 0.8}}, {-1.0f, -1.0f, -1.0f}},
    // Lights on both sides with the same grey: whatever their weights.
    {"straddling",
     {{1, 0.4476, 0.4074, 0.6, 0.8, 0.6, 0.8}, {3, 0.3127, 0.3290, 0.6, 0.8, 0.6, 0.8}},
     {1.0f / q10(0.6), 1.0f, 1.0f / q10(0.8)}},
    // Both below 5500 K: the nearer one, D50.
    {"one_side",
     {{1, 0.4476, 0.4074, 0.9, 0.5, 0.9, 0.5}, {2, 0.3457, 0.3585, 0.6, 0.8, 0.6, 0.8}},
     {1.0f / q10(0.6), 1.0f, 1.0f / q10(0.8)}},
    // A grey with more red than green: every gain scaled so the least is 1.
    {"least_gain_is_one",
     {{1, 0.4476, 0.4074, 1.25, 0.5, 1.25, 0.5}, {2, 0.3457, 0.3585, 1.25, 0.5, 1.25, 0.5}},
     {1.0f, q10(1.25), q10(1.25) / q10(0.5)}},
    // A grey without red or blue gives no reference rather than an infinite
    // gain.
    {"zero_red",
     {{1, 0.4476, 0.4074, 0.0, 0.5, 0.0, 0.5}, {2, 0.3457, 0.3585, 0.0, 0.8, 0.0, 0.8}},
     {-1.0f, -1.0f, -1.0f}},
    {"zero_blue",
     {{1, 0.4476, 0.4074, 0.9, 0.0, 0.9, 0.0}, {3, 0.3127, 0.3290, 0.6, 0.0, 0.6, 0.0}},
     {-1.0f, -1.0f, -1.0f}},
};

INSTANTIATE_TEST_SUITE_P(Lists, ReferenceGains, testing::ValuesIn(reference_cases),
                         [](const testing::TestParamInfo<reference_case> &info) {
                             return std::string(info.param.name);
                         });

TEST(ReferenceGainsBetween, TwoLightsLeanTowardTheNearer) {
    awb_tuning tuning;
    // A at 2856 K, D65 at 6504 K: D65 is the nearer.
    tuning.cmc().set_light_sources(
        {{1, 0.4476, 0.4074, 0.9, 0.5, 0.9, 0.5}, {3, 0.3127, 0.3290, 0.5, 0.9, 0.5, 0.9}});
    tuning.rebuild();
    awb_instance awb(tuning.config());
    ASSERT_NE(awb.state, nullptr);
    const float *g = awb->config.reference_gains;
    const float r_of_a = 1.0f / q10(0.9), r_of_d65 = 1.0f / q10(0.5);
    // Dividing by the green gain removes the common scaling that brings the least gain to 1, so
    // the result compares directly with the reciprocals above.
    const float r = g[0] / g[1];  // R gain relative to green
    EXPECT_GT(r, r_of_a);
    EXPECT_LT(r, r_of_d65);
    // The two lights alone would give about 1.11 and 2.0. The floor is 0.9 times their middle,
    // about 1.40, which keeps the blend well away from the farther light.
    EXPECT_GT(r, 0.5f * (r_of_a + r_of_d65) * 0.9f);
}

}  // namespace

namespace {

// A locus whose points all stand in one place has no distance between its
// 4800 K and 5500 K points to size band widths by: the rest of the tuning is
// made all the same, and every candidate then weighs 1.
TEST(AwbCreation, ALocusWithoutWidthLeavesEveryCandidateWeight1) {
    awb_tuning tuning;
    chromaticity_characterization &cc = *tuning.chromaticity();
    locus_point *p = cc.locus_points[0];
    // Point 0 stays where it is and the others move onto it, so every distance along the locus is
    // 0. This happens before creation, which reads these points.
    for (uint32_t k = 1; k < cc.point_count; ++k) {
        p[k].x = p[0].x;
        p[k].y = p[0].y;
    }
    awb_instance awb(tuning.config());
    ASSERT_NE(awb.state, nullptr);
    EXPECT_FALSE(awb->config.band_widths_valid);
    // The reference gains and the window centre must still be set, which shows that the missing
    // band widths did not end the tuning early.
    EXPECT_NE(awb->config.reference_gains[0], -1.0f);
    EXPECT_NE(awb->config.window_centre_segment, 0);
    zo_test::awb_frame frame(16, 12);
    const auto grey = zo_test::awb_grey_at(3000.0f);
    frame.render_grey(grey[0], grey[1]);
    // Runs several frames so that the weights are really used in the statistics and the filtered
    // results.
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(zo::awb_run_plain(frame.next(), *awb.state, 0, nullptr, nullptr, 1.0f),
                  result_ok);
    // A width of 0 has no finite reciprocal, and one infinite or NaN weight would spoil the whole
    // sum. Finite sums and a positive second sum show that the fixed weight took its place.
    EXPECT_TRUE(std::isfinite(awb->weighted_sums[0]));
    EXPECT_GT(awb->weighted_sums[1], 0.0f);
    EXPECT_TRUE(std::isfinite(awb->results.final_r_per_g));
}

}  // namespace
