/*
 * Serialises the default tuning into one record, after changes to a private copy of its main
 * block. ae_tuning_record() appends every field through the byte sink, with small writers for the
 * pieces that repeat: limit sets in two layouts, and limit entries. No field is labelled in the
 * stream, so the order and width of the writes are themselves the format. The default set must
 * live until the last write, because everything but the main block is read from it in place.
 */
#include "sim/ae_tuning_record.h"

#include <memory>

#include "core/config/t3aplus_tuning.h"
#include "sim/tuning_writer.h"

namespace sim {

namespace {

using zo_test::byte_sink;

// Lets unique_ptr free the default set on each return path, the early one included.
struct set_releaser {
    void operator()(t3aplus_tuning *set) const { t3aplus_parse_deinit(set); }
};

// The 48-byte layout of a limit set in the older part of the record: six
// times, then the gains in Q16 (first stage, the two program gains, second
// stage).
void file_set(byte_sink &b, const zo::ae_limit_set &s) {
    b.u32(s.min_exposure_time).u32(s.program_time_1).u32(s.program_time_2);
    b.u32(s.max_exposure_time).u32(s.frame_budget).u32(s.frame_budget_max);
    // Adding 0.5 before the cast rounds to nearest, so 1.5 becomes 98304. This holds for gains
    // from 0 to just under 65536.
    const auto q16 = [](float v) { return uint32_t(v * 65536.0f + 0.5f); };
    b.u32(q16(s.stages[0].gain_min)).u32(q16(s.stages[0].gain_max));
    b.u32(q16(s.program_gain_1)).u32(q16(s.program_gain_2));
    b.u32(q16(s.stages[1].gain_min)).u32(q16(s.stages[1].gain_max));
}

// The 80-byte layout AE keeps a set in.
void raw_set(byte_sink &b, const zo::ae_limit_set &s) {
    // Unlike file_set, this writes the gains as floats and puts both program gains ahead of the
    // stage ranges.
    b.u32(s.min_exposure_time).u32(s.program_time_1).u32(s.program_time_2);
    b.u32(s.max_exposure_time).u32(s.frame_budget).u32(s.frame_budget_max);
    b.f32(s.program_gain_1).f32(s.program_gain_2);
    for (const zo::ae_gain_range &g : s.stages) b.f32(g.gain_min).f32(g.gain_max);
    for (uint32_t w : s.reserved_64) b.u32(w);
}

void entry(byte_sink &b, const zo::ae_limit_entry &e) {
    b.u32(e.flash_threshold).u32(e.long_exposure_threshold).u32(e.hold_time_us);
}

}  // namespace

std::vector<uint8_t> ae_tuning_record(uint16_t convergence_time_q8,
                                      const std::function<void(zo::ae_main_block &)> &edit,
                                      bool alternating) {
    const std::unique_ptr<t3aplus_tuning, set_releaser> set(t3aplus_default());
    // Covers the blocks dereferenced below. The ranges are left out because the loop that writes
    // them copes with their absence.
    if (!set || !set->ae.main || !set->ae.limits || !set->ae.limits->sets || !set->ae.entries ||
        !set->ae.selections || !set->ae.region_bounds || !set->ae.mode_ramp ||
        !set->ae.flash_limits || !set->ae.two_exposure)
        return {};
    const ae_tuning_block &ae = set->ae;
    // A copy, so that edits do not touch the set. The edit runs after the convergence time is
    // stored and can therefore override it.
    zo::ae_main_block m = *ae.main;
    m.convergence_time_q8 = convergence_time_q8;
    if (edit) edit(m);
    // Read after the edit, so an edit that changes these counts also changes how many elements are
    // read from the default arrays; it must not raise them beyond what those arrays hold.
    const uint32_t sets = m.limit_sets_per_row, rows = ae.limits->row_count;
    const uint32_t selections = m.selection_entry_count;

    zo_test::record_builder r{261, 124, {}};
    byte_sink &b = r.body;
    b.u32(m.ae_enabled).u32(m.default_feature_mask).u32(m.cold_start_exposure_time_us);
    b.u32(m.cold_start_gain_q16[0]).u32(m.cold_start_gain_q16[1]);
    b.u32(m.highlight_fraction_q16).u32(m.highlight_level_q16).u32(m.reserved_24);
    b.u32(m.saturation_weight_q16);
    b.u16(m.low_light_lux_upper).u16(m.low_light_lux_lower).u16(m.low_light_factor_q15);
    b.u16(m.base_target_q15).u16(m.max_target_q15).u16(m.convergence_threshold_mev);
    for (uint16_t v : m.reserved_38) b.u16(v);
    b.u16(m.convergence_time_q8).u16(m.max_preflash_frames);
    // The two counts go out as single bytes ahead of the lists they size, so neither may exceed
    // 255.
    b.u8(m.still_frame_count).u8(m.cadence).u8(uint8_t(sets)).u8(uint8_t(selections));
    // This older part takes only the first row of limit sets; all rows follow further down.
    for (uint32_t i = 0; i < sets; ++i) file_set(b, ae.limits->sets[i]);
    for (uint32_t i = 0; i < selections; ++i) {
        const zo::ae_limit_selection &s = ae.selections[i];
        b.u8(s.frame_use).u8(s.operation_mode).u16(s.set_number);
    }
    // The bias is signed; the cast keeps its two's complement bits.
    b.u32(uint32_t(m.ev_bias_q16));
    for (uint32_t i = 0; i < sets; ++i) entry(b, ae.entries[i]);
    b.u16(m.median_target_q15).u16(m.frozen_frame_multiplier).u16(m.reserved_50);
    b.u16(m.face_lower_target_q15).u16(m.face_upper_confident_q15);
    b.u16(m.face_lower_unconfident_q15).u16(m.face_upper_target_q15);
    b.u16(m.backlit_subject_level_q15).u32(m.face_exit_delay_us).u16(m.face_coverage_q15);
    b.u16(m.default_flicker_mode).u16(m.converged_threshold_mev);
    b.u16(m.converged_threshold_faces_mev);
    b.u16(m.region_dark_target_q15).u16(m.region_bright_target_q15).u16(m.max_raised_target_q15);
    b.u16(m.high_light_lux_upper).u16(m.high_light_lux_lower).u16(m.high_light_factor_q15);
    for (uint16_t v : m.reserved_76) b.u16(v);
    b.u32(m.cold_start_total_min).u32(m.cold_start_total_max);
    b.u16(m.median_raise_lux_lower).u16(m.median_raise_lux_upper);
    b.u16(0);  // no metering maps of its own: the built-in ones stay
    b.u16(m.reserved_8c[0]).u16(m.reserved_8c[1]);
    const zo::ae_limit_table_head &head = *ae.limits;
    for (float v : head.multi_exposure_factor) b.f32(v);
    for (float v : head.first_pair_ratio_bounds) b.f32(v);
    for (float v : head.middle_pair_ratio_bounds) b.f32(v);
    b.u32(rows);
    // All rows in one flat run: 3 rows of 4 sets would write 12 sets, the first 4 repeating those
    // of the older part.
    for (uint32_t i = 0; i < rows * sets; ++i) file_set(b, ae.limits->sets[i]);
    b.u16(uint16_t(sets));
    // The same entries as in the older part, so both places agree.
    for (uint32_t i = 0; i < sets; ++i) entry(b, ae.entries[i]);
    for (uint32_t i = 0; i < rows * sets; ++i) raw_set(b, ae.limits->sets[i]);
    // The record's range count is also its sets per row: one range per set,
    // empty where the built-in tuning has none.
    b.u16(uint16_t(sets));
    for (uint32_t i = 0; i < rows * sets; ++i) {
        // A missing range array, or an index past its capacity, yields an empty entry, so the
        // number of entries written is still rows times sets.
        const zo::ae_range_entry e =
            ae.ranges && i < set->ae_range_capacity ? ae.ranges[i] : zo::ae_range_entry{};
        b.u32(e.range_limit).u16(e.clipping_threshold).u16(e.reserved_6);
    }
    b.u16(ae.region_bounds->min_target_q15).u16(ae.region_bounds->max_target_q15);
    b.u16(ae.mode_ramp->lux_lower).u16(ae.mode_ramp->lux_upper);
    const zo::ae_flash_limits &f = *ae.flash_limits;
    b.u16(f.base_target_q15).u16(f.max_target_q15).u16(f.face_switch);
    b.u32(f.highlight_level_q16).u32(f.flash_total_min).u32(f.flash_total_max);
    // Alternating forces the first and third flags to 1 and the reserved byte to 0; otherwise the
    // built-in flags go out unchanged.
    const zo::ae_two_exposure_flags two =
        alternating ? zo::ae_two_exposure_flags{1, 0, 1} : *ae.two_exposure;
    b.u8(two.two_exposure).u8(two.reserved_1).u8(two.alternating);
    return r.finish();
}

}  // namespace sim
