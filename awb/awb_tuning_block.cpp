// The tuning block: its defaults, what record 260 and an override block put
// into it, and the tables it owns.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "awb/awb_config.h"
#include "core/config/t3aplus_tuning.h"
#include "toolkit/owned_array.h"
#include "toolkit/saturating_cast.h"

namespace zo {

namespace {

// Each pair is the lowest and highest CCT of one preset. awb_write_default_block copies them all,
// and a mode settings part then replaces only the first awb_tuned_preset_count, so later entries
// keep these numbers unless an override block brings its own.
constexpr ::awb_cct_range default_presets[awb_preset_count] = {
    {5000, 7000}, {5500, 9000}, {6000, 7000}, {2700, 5500},  {2700, 3100}, {2700, 3000},
    {2700, 6000}, {2700, 6500}, {1800, 2000}, {5000, 12000}, {5000, 10000}};

// Eight fractional bits: 384 gives 1.5, and one step is 1/256, or 0.00390625.
float q8(uint32_t v) {
    return static_cast<float>(v) / 256.0f;
}

float q16(uint32_t v) {
    return static_cast<float>(v) / 65536.0f;
}

// Lengths of the filters and the ring: the record holds them in 16 bits.
constexpr uint32_t max_filter_length = 32767;
// Convergence times: the record's Q8 seconds reach just under 256.
constexpr float max_convergence_time = 256.0f;
// Level histograms are indexed by 8-bit levels.
constexpr uint32_t min_histogram_bins = 256;
// bound_values clamps the bin count to this range, so an override asking for 100 bins gets 256 and
// one asking for 10000 gets 4096.
constexpr uint32_t max_histogram_bins = 4096;

// Overwrites the block's fields one by one; a field the head does not carry, such as the histogram
// bin count or band weight 0, keeps what the block held before the call.
void apply_record_head(const awb_head &h, awb_tuning_block &b) {
    b.algorithm_version = h.algorithm_version;
    b.white_map_blend_weight = q8(h.white_map_blend_q8);
    b.default_cct = h.default_cct;
    b.saturated_count_limit = h.saturated_count_limit;
    b.dark_limit_base = static_cast<float>(h.dark_limit_base);
    b.dark_limit_slope = q8(h.dark_limit_slope_q8);
    b.convergence_time_2 = q8(h.convergence_time_2_q8);
    b.convergence_time_1 = q8(h.convergence_time_1_q8);
    b.convergence_time_3 = q8(h.convergence_time_3_q8);
    // The sign is tested before the cast, since -1 cast to unsigned would become 4294967295 and
    // end up as the longest filter instead of the shortest.
    b.white_point_filter_length =
        h.white_point_filter_length <= 0 ? 1u : static_cast<uint32_t>(h.white_point_filter_length);
    // Only a margin strictly between 1 and 2 is taken: 384 gives 1.5 and is stored, while 256
    // (1.0) and 512 (2.0) leave the block's earlier margin. The default of 2.25 lies outside this
    // range, so it can stand only by the record being passed over here.
    const float margin = q8(h.locus_margin_q8);
    if (margin > 1.0f && margin < 2.0f) b.locus_margin = margin;
    b.min_candidate_count = h.min_candidate_count;
    for (int i = 0; i < 4; ++i) b.roi_margins[i] = h.roi_margins[i];
    b.band1_extension = q8(h.band1_extension_q8);
    b.band2_extension = q8(h.band2_extension_q8);
    // Converted straight to float instead of through q8, whose unsigned parameter would turn a
    // negative value into a huge one.
    b.reserved_70 = static_cast<float>(h.reserved_30_q8) / 256.0f;
    // 333 is the default 1.3 rounded to Q8 (332.8), which would read back as 1.30078125. Skipping
    // it keeps the block's own value unrounded. The test for 102 below does the same for 0.4,
    // which is 102.4 in Q8.
    if (h.reserved_32_q8 != 333) b.reserved_74 = q8(h.reserved_32_q8);
    b.reserved_80 = q8(h.reserved_34_q8);
    if (h.reserved_36_q8 != 102) b.reserved_90 = q8(h.reserved_36_q8);
    b.max_window_width = std::min<uint32_t>(h.max_cct_window_width, 5);
    b.min_window_width = std::min<uint32_t>(h.min_cct_window_width, 3);
    b.band_weights[1] = q16(h.band1_weight_q16);
    b.band_weights[2] = q16(h.band2_weight_q16);
    b.brightness_upper = static_cast<float>(h.brightness_upper);
    b.brightness_lower = static_cast<float>(h.brightness_lower);
    b.polygon_distance_low = q8(h.polygon_distance_low_q8);
    b.skin_radius = q8(h.skin_radius_q8);
}

// The table pointers and the counts that travel with them.
struct block_tables {
    // The block owns these arrays. The three lux columns share one allocation that starts at
    // lux_column, so only that pointer may be freed; the other two point into it.
    polygon_vertex *skin_points;
    uint32_t skin_point_count;
    awb_adaptation_row *adaptation_rows;
    uint32_t adaptation_row_count;
    int32_t *lux_column, *cct_low_column, *cct_high_column;
    uint32_t lux_row_count;
    awb_preference_row *preference_rows;
    uint32_t preference_row_count;
};

block_tables tables_of(const awb_tuning_block &b) {
    return {b.skin_points,     b.skin_point_count,    b.adaptation_rows, b.adaptation_row_count,
            b.lux_column,      b.cct_low_column,      b.cct_high_column, b.lux_row_count,
            b.preference_rows, b.preference_row_count};
}

// Overwrites the pointers without freeing what they held, so a caller must have saved or released
// the old tables, or know there are none.
void set_tables(awb_tuning_block &b, const block_tables &t) {
    b.skin_points = t.skin_points;
    b.skin_point_count = t.skin_point_count;
    b.adaptation_rows = t.adaptation_rows;
    b.adaptation_row_count = t.adaptation_row_count;
    b.lux_column = t.lux_column;
    b.cct_low_column = t.cct_low_column;
    b.cct_high_column = t.cct_high_column;
    b.lux_row_count = t.lux_row_count;
    b.preference_rows = t.preference_rows;
    b.preference_row_count = t.preference_row_count;
}

// A caller's block brings values only; what it says of tables is not the
// module's to keep or free.
void copy_override_values(const awb_tuning_override &o, awb_tuning_block &b) {
    // The tables are saved first because the memcpy replaces the whole block, pointers included.
    // Without the restore the module's own arrays would be lost and the caller's pointers would
    // later reach awb_release_block_tables.
    const block_tables own = tables_of(b);
    std::memcpy(&b, &o.block, sizeof b);
    set_tables(b, own);
}

// The values that size buffers or filters, or are divided by, kept where
// they can do no harm; the record's own fields never reach these limits.
void bound_values(awb_tuning_block &b) {
    b.histogram_bins = std::clamp(b.histogram_bins, min_histogram_bins, max_histogram_bins);
    b.white_point_filter_length = std::clamp(b.white_point_filter_length, 1u, max_filter_length);
    b.face_filter_length = std::clamp(b.face_filter_length, 1u, max_filter_length);
    // The finite test comes first because a NaN compares false with both limits and would get past
    // the clamp. Infinity also becomes 0, not 256, so a broken time means no convergence time at
    // all.
    for (float *t : {&b.convergence_time_1, &b.convergence_time_2, &b.convergence_time_3})
        *t = std::isfinite(*t) ? std::clamp(*t, 0.0f, max_convergence_time) : 0.0f;
    // The same caps as in apply_record_head, needed again because an override copies its widths in
    // unchecked.
    b.max_window_width = std::min<uint32_t>(b.max_window_width, 5);
    b.min_window_width = std::min<uint32_t>(b.min_window_width, 3);
    // A rate of 0 has no period.
    b.run_rate_hz = std::max<uint32_t>(b.run_rate_hz, 1);
}

// Turns the record's rows into three columns inside one allocation. With 4 rows, lux sits at 0 to
// 3, the low CCTs at 4 to 7 and the high CCTs at 8 to 11. If there are no rows or the allocation
// fails, the block is left as it was, with no partly filled table.
void attach_lux_table(const t3aplus_tuning &set, awb_tuning_block &b) {
    const uint32_t rows = set.awb.lux_row_count;
    if (!set.awb_lux_rows || rows == 0) return;
    // The 64-bit factor keeps the product from wrapping for a large row count.
    int32_t *columns = allocate_array<int32_t>(3ull * rows);
    if (!columns) return;
    for (uint32_t i = 0; i < rows; ++i) {
        const uint32_t lux = set.awb_lux_rows[i].lux;
        // The column is signed: 3000000000 is stored as 2147483647 instead of turning negative.
        columns[i] = lux > INT32_MAX ? INT32_MAX : static_cast<int32_t>(lux);
        columns[rows + i] = set.awb_lux_rows[i].cct_low;
        columns[2 * rows + i] = set.awb_lux_rows[i].cct_high;
    }
    b.lux_column = columns;
    b.cct_low_column = columns + rows;
    b.cct_high_column = columns + 2 * rows;
    b.lux_row_count = rows;
}

// Converts Q10 coordinates to floats, so 512 becomes 0.5. Pointer and count are set together at
// the end, and only once the copy is complete.
void attach_skin_table(const t3aplus_tuning &set, awb_tuning_block &b) {
    const uint32_t count = set.awb.skin_point_count;
    if (!set.awb_skin_points || count == 0) return;
    polygon_vertex *points = allocate_array<polygon_vertex>(count);
    if (!points) return;
    for (uint32_t i = 0; i < count; ++i)
        points[i] = {static_cast<float>(set.awb_skin_points[i].x_q10) / 1024.0f,
                     static_cast<float>(set.awb_skin_points[i].y_q10) / 1024.0f, 0.0f};
    b.skin_points = points;
    b.skin_point_count = count;
}

// Copies the rows bytewise, so Row must be trivially copyable. The block gets its own array and
// does not depend on the tuning set staying alive.
template <typename Row>
void attach_rows(const Row *rows, uint32_t count, Row *&slot, uint32_t &slot_count) {
    if (!rows || count == 0) return;
    Row *copy = allocate_array<Row>(count);
    if (!copy) return;
    std::memcpy(copy, rows, sizeof(Row) * count);
    slot = copy;
    slot_count = count;
}

// Each part is optional and a missing one mostly leaves its fields alone. This must run after
// attach_skin_table, because the skin mode decides whether that table is kept.
void apply_version_parts(const t3aplus_tuning &set, awb_tuning_block &b) {
    if (const awb_mode_settings *part = set.awb_mode_settings) {
        b.skin_mode = part->skin_mode;
        // The skin points are kept only if one of the two lowest mode bits is set: mode 5 keeps
        // them, mode 4 frees them.
        if ((b.skin_mode & 3u) == 0) {
            release_block(b.skin_points);
            b.skin_point_count = 0;
        }
        b.flash_mixing_limit_a = q8(part->flash_mixing_limit_a_q8);
        b.flash_mixing_limit_b = q8(part->flash_mixing_limit_b_q8);
        b.min_filter_count = part->min_filter_count;
        b.convergence_distance_low = q8(part->convergence_distance_low_q8);
        b.convergence_distance_high = q8(part->convergence_distance_high_q8);
        for (uint32_t i = 0; i < awb_tuned_preset_count; ++i)
            b.presets[i] = {part->presets[i].min_cct, part->presets[i].max_cct};
    }
    if (set.awb_run_rate_hz) b.run_rate_hz = *set.awb_run_rate_hz;
    if (set.awb_preference && set.awb_preference_rows)
        attach_rows(set.awb_preference_rows, set.awb_preference->preference_row_count,
                    b.preference_rows, b.preference_row_count);
    // The shift looks rows up by rising CCT; a table listed in another order
    // is taken in that one.
    if (b.preference_rows)
        std::stable_sort(
            b.preference_rows, b.preference_rows + b.preference_row_count,
            [](const awb_preference_row &x, const awb_preference_row &y) { return x.cct < y.cct; });
    if (set.awb_face_blend) {
        b.face_blend_floor = q8(set.awb_face_blend->face_blend_floor_q8);
        b.face_locus_shift_limit = q8(set.awb_face_blend->face_locus_shift_limit_q8);
    } else {
        // Unlike the other parts, a missing one here still writes both fields, replacing what an
        // override brought. awb_write_default_block does not set them either; it carries them
        // over. 0.69921875 is 179/256, exact in Q8.
        b.face_blend_floor = 0.69921875f;
        b.face_locus_shift_limit = 4.0f;
    }
    if (set.awb_face_lock) {
        b.lock_value = set.awb_face_lock->lock_value;
        b.unlock_value = set.awb_face_lock->unlock_value;
    }
}

}  // namespace

// Resets the values but carries over the tables, the skin mode and the two face blend fields. It
// reads them from the block, so the block must be initialised before the first call. Were the
// table pointers not carried over, the assignment below would lose the arrays.
void awb_write_default_block(awb_tuning_block &b) {
    const block_tables tables = tables_of(b);
    const uint32_t skin_mode = b.skin_mode;
    const float face_blend_floor = b.face_blend_floor;
    const float face_locus_shift_limit = b.face_locus_shift_limit;
    b = awb_tuning_block{};
    set_tables(b, tables);
    b.skin_mode = skin_mode;
    b.face_blend_floor = face_blend_floor;
    b.face_locus_shift_limit = face_locus_shift_limit;

    b.algorithm_version = 3;
    b.white_map_blend_weight = 1.0f;
    b.default_cct = 4500;
    b.histogram_bins = 256;
    b.convergence_distance_low = 0.02f;
    b.convergence_distance_high = 0.45f;
    b.dark_limit_base = 2.0f;
    b.dark_limit_slope = 0.05078125f;
    b.upper_level_limit = 204;
    b.saturated_count_limit = 3;
    b.locus_margin = 2.25f;
    b.min_candidate_count = 5;
    b.cct_window_scale = 0.25f;
    b.refinement_neighbourhood = 1;
    b.convergence_time_1 = b.convergence_time_2 = b.convergence_time_3 = 1.0f;
    b.white_point_filter_length = 8;
    b.confidence_floor = 0.2f;
    b.min_filter_count = 8;
    b.startup_frame_count = 4;
    b.run_rate_hz = 15;
    b.band1_extension = 1.2f;
    b.band2_extension = 1.6f;
    b.reserved_74 = 1.3f;
    b.reserved_78 = 0.75f;
    b.reserved_7c = 0.1f;
    b.reserved_84 = 3;
    b.reserved_88 = 3;
    b.reserved_8c = 1.0f;
    b.reserved_90 = 0.4f;
    b.reserved_94 = 0.5f;
    b.max_window_width = 5;
    b.min_window_width = 3;
    b.confidence_scale = 16.0f;
    b.band_weights[0] = 1.0f;
    b.band_weights[1] = 0.2f;
    b.band_weights[2] = 0.09f;
    b.brightness_upper = 100.0f;
    b.brightness_lower = 10.0f;
    b.brightness_floor = 0.001f;
    b.white_map_thresholds[0] = 0.001f;
    b.white_map_thresholds[1] = 0.0002f;
    b.white_map_thresholds[2] = 0.0001f;
    b.skin_radius = 0.5f;
    b.polygon_distance_low = 0.1f;
    b.flash_mixing_limit_a = 1.3f;
    b.flash_mixing_limit_b = 3.2f;
    for (uint32_t i = 0; i < awb_preset_count; ++i) b.presets[i] = default_presets[i];
    b.window_centre_cct = 5500;
    b.p_norm_exponent = 2;
    b.reserved_174 = 16384;
    b.face_luma_low = 0.1f;
    b.face_luma_high = 0.7f;
    b.dark_scale = 0.4f;
    b.bright_scale = 1.5f;
    b.min_skin_cell_fraction = 0.08f;
    b.face_confidence_floor = 0.005f;
    b.full_confidence_level = 0.03f;
    b.face_filter_length = 16;
    b.spread_scale = 10.0f;
    b.used_bin_fraction = 0.6f;
    b.face_exit_delay_us = 1000000;
    b.face_event_frame_count = 8;
    b.lock_value = 0;
    b.unlock_value = 200;
}

// Record 260 applies when it brought its light-source tables and an algorithm
// version above 1. Returns whether it did.
bool awb_fill_block(const t3aplus_tuning *set, const awb_tuning_override *override,
                    awb_tuning_block &b) {
    // A record that fails this test is ignored whole, tables included, and the block then changes
    // only by the override, the AE values and the bounds.
    const bool applies = set && set->awb_light_source_tables &&
                         set->awb_light_source_table_count > 0 && set->awb.algorithm_version > 1;
    if (applies) {
        // The order decides who wins. The override replaces the whole block except its tables, so
        // none of the head's values outlast it. The version parts come later and win over the
        // override.
        apply_record_head(set->awb, b);
        if (override) copy_override_values(*override, b);
        // The record's tables replace whatever the block held.
        set_tables(b, block_tables{});
        // With the pointers and counts just cleared, a table that is absent or cannot be allocated
        // stays null with a count of 0.
        attach_lux_table(*set, b);
        attach_skin_table(*set, b);
        attach_rows(set->awb_adaptation_rows,
                    set->awb_adaptation_rows ? set->awb.adaptation_row_count : 0, b.adaptation_rows,
                    b.adaptation_row_count);
        apply_version_parts(*set, b);
    } else if (override) {
        // Values only: the tables the block already owns stay in place.
        copy_override_values(*override, b);
    }
    // The exit delay is set after the override and on both paths, so an override's own delay never
    // survives. The AE record counts here even when record 260 does not apply; without it the
    // delay is 1000000 microseconds, one second.
    const ae_main_record *ae = set ? set->ae.main : nullptr;
    b.face_exit_delay_us = ae ? ae->face_exit_delay_us : 1000000u;
    if (applies && ae) {
        // The factor is about 1/32768, so a Q15 target of 16384 becomes roughly 0.5.
        b.face_luma_low = static_cast<float>(ae->face_lower_target_q15) * 3.0518e-05f;
        b.face_luma_high = static_cast<float>(ae->face_upper_target_q15) * 3.0518e-05f;
    }
    // Comes last so that values from every source, including those already in the block, pass
    // through the same limits.
    bound_values(b);
    return applies;
}

// Freeing lux_column frees all three lux columns. The final reset clears the two pointers into it,
// which would otherwise dangle, and sets the counts to 0.
void awb_release_block_tables(awb_tuning_block &b) {
    release_block(b.skin_points);
    release_block(b.adaptation_rows);
    release_block(b.lux_column);
    release_block(b.preference_rows);
    set_tables(b, block_tables{});
}

// Forgets the tables without freeing them. It suits a block whose arrays have another owner; used
// on the sole owner, it would leak them.
void awb_clear_block_tables(awb_tuning_block &b) {
    set_tables(b, block_tables{});
}

// The copy keeps the row counts but has null pointers, so it must not serve as a working block: a
// loop over skin_point_count would read through null.
awb_tuning_block awb_block_for_dump(const awb_tuning_block &block) {
    awb_tuning_block dump = block;
    // Heap addresses have no place in a record that leaves the library.
    const block_tables counts = tables_of(block);
    set_tables(dump, block_tables{});
    dump.skin_point_count = counts.skin_point_count;
    dump.adaptation_row_count = counts.adaptation_row_count;
    dump.lux_row_count = counts.lux_row_count;
    dump.preference_row_count = counts.preference_row_count;
    return dump;
}

}  // namespace zo
