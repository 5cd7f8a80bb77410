// Record 261: the AE group. Counts in the main block (limit sets per row,
// selection entries) take effect only together with the tables they count,
// so that AE never indexes past a table.
#include <algorithm>

#include "core/config/t3aplus_decode.h"
#include "core/config/t3aplus_default_tables.h"
#include "toolkit/saturating_cast.h"

namespace zo {

namespace {

constexpr uint32_t ae_main_record_part = 72;
constexpr uint32_t file_set_size = 48;
constexpr uint32_t entry_file_size = 12;
constexpr uint32_t max_sets_per_row = 255;  // the count lives in one byte
constexpr float q16_one = 65536.0f;
// Metering modes index the weight maps; a table of more maps than a byte of
// modes can select is no tuning anybody meant.
constexpr uint32_t max_weight_grids = 256;

using field = block_field;
#define MAIN(member) ZO_BLOCK_FIELD(ae_main_block, member)

// Record bytes 0..69 in file order; the counts at 70 and 71 wait for their
// tables.
constexpr field head_fields[] = {
    MAIN(record_size),
    MAIN(record_version),
    MAIN(reserved_5),
    MAIN(record_id),
    MAIN(ae_enabled),
    MAIN(default_feature_mask),
    MAIN(cold_start_exposure_time_us),
    {offsetof(ae_main_block, cold_start_gain_q16), 4},
    {offsetof(ae_main_block, cold_start_gain_q16) + 4, 4},
    MAIN(highlight_fraction_q16),
    MAIN(highlight_level_q16),
    MAIN(reserved_24),
    MAIN(saturation_weight_q16),
    MAIN(low_light_lux_upper),
    MAIN(low_light_lux_lower),
    MAIN(low_light_factor_q15),
    MAIN(base_target_q15),
    MAIN(max_target_q15),
    MAIN(convergence_threshold_mev),
    {offsetof(ae_main_block, reserved_38), 2},
    {offsetof(ae_main_block, reserved_38) + 2, 2},
    {offsetof(ae_main_block, reserved_38) + 4, 2},
    {offsetof(ae_main_block, reserved_38) + 6, 2},
    MAIN(convergence_time_q8),
    MAIN(max_preflash_frames),
    MAIN(still_frame_count),
    MAIN(cadence),
};

struct appended_field {
    uint8_t version;
    field to;
};

// Fields that versions 102 to 113 append, in file order.
constexpr appended_field appended_fields[] = {
    {102, MAIN(median_target_q15)},
    {102, MAIN(frozen_frame_multiplier)},
    {103, MAIN(reserved_50)},
    {104, MAIN(face_lower_target_q15)},
    {104, MAIN(face_upper_confident_q15)},
    {104, MAIN(face_lower_unconfident_q15)},
    {104, MAIN(face_upper_target_q15)},
    {105, MAIN(backlit_subject_level_q15)},
    {106, MAIN(face_exit_delay_us)},
    {106, MAIN(face_coverage_q15)},
    {107, MAIN(default_flicker_mode)},
    {107, MAIN(converged_threshold_mev)},
    {107, MAIN(converged_threshold_faces_mev)},
    {108, MAIN(region_dark_target_q15)},
    {108, MAIN(region_bright_target_q15)},
    {109, MAIN(max_raised_target_q15)},
    {110, MAIN(high_light_lux_upper)},
    {110, MAIN(high_light_lux_lower)},
    {110, MAIN(high_light_factor_q15)},
    {111, {offsetof(ae_main_block, reserved_76), 2}},
    {111, {offsetof(ae_main_block, reserved_76) + 2, 2}},
    {111, {offsetof(ae_main_block, reserved_76) + 4, 2}},
    {111, {offsetof(ae_main_block, reserved_76) + 6, 2}},
    {111, {offsetof(ae_main_block, reserved_76) + 8, 2}},
    {112, MAIN(cold_start_total_min)},
    {112, MAIN(cold_start_total_max)},
    {113, MAIN(median_raise_lux_lower)},
    {113, MAIN(median_raise_lux_upper)},
};
constexpr field v115_fields[] = {
    {offsetof(ae_main_block, reserved_8c), 2},
    {offsetof(ae_main_block, reserved_8c) + 2, 2},
};

#undef MAIN

constexpr const char *past_record = "runs past the record; what came before it stays";

ae_main_block &main_block(t3aplus_tuning *set) {
    return *set->ae.main;
}

bool is_builtin_map(const uint8_t *weights) {
    return weights == ae_broad_weight_map.data() || weights == ae_centred_weight_map.data();
}

void release_map(ae_weight_grid &grid) {
    if (!is_builtin_map(grid.weights)) release_block(grid.weights);
    grid.weights = nullptr;
}

void free_weight_grids(ae_main_record *main) {
    if (!main || !main->weight_grids) return;
    for (uint16_t i = 0; i < main->weight_grid_count; ++i) release_map(main->weight_grids[i]);
    release_block(main->weight_grids);
    main->weight_grid_count = 0;
}

// A 48-byte file set: six times, then Q16 gains in the file's order.
void read_file_set(byte_reader &in, ae_limit_set &set) {
    uint32_t q[6] = {};
    in.read(set.min_exposure_time);
    in.read(set.program_time_1);
    in.read(set.program_time_2);
    in.read(set.max_exposure_time);
    in.read(set.frame_budget);
    in.read(set.frame_budget_max);
    for (uint32_t &v : q) in.read(v);
    set.program_gain_1 = float(q[2]) / q16_one;
    set.program_gain_2 = float(q[3]) / q16_one;
    set.stages[0] = {float(q[0]) / q16_one, float(q[1]) / q16_one};
    set.stages[1] = {float(q[4]) / q16_one, float(q[5]) / q16_one};
    set.stages[2] = set.stages[3] = {1.0f, 1.0f};
    for (uint32_t &word : set.reserved_64) word = 0;
}

// An 80-byte set stored as AE keeps it.
void read_raw_set(byte_reader &in, ae_limit_set &set) {
    in.read(set.min_exposure_time);
    in.read(set.program_time_1);
    in.read(set.program_time_2);
    in.read(set.max_exposure_time);
    in.read(set.frame_budget);
    in.read(set.frame_budget_max);
    in.read(set.program_gain_1);
    in.read(set.program_gain_2);
    for (ae_gain_range &stage : set.stages) {
        in.read(stage.gain_min);
        in.read(stage.gain_max);
    }
    for (uint32_t &word : set.reserved_64) in.read(word);
}

void read_entries(byte_reader &in, ae_limit_entry *entries, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
        in.read(entries[i].flash_threshold);
        in.read(entries[i].long_exposure_threshold);
        in.read(entries[i].hold_time_us);
    }
}

// The limit sets, entries and (when selections >= 0) selections a record
// brings, all allocated before any replaces the group's.
struct limit_tables {
    owned_array<ae_limit_set> sets;
    owned_array<ae_limit_entry> entries;
    owned_array<ae_limit_selection> selections;
};

template <typename Fill>
bool replace_tables(t3aplus_tuning *set, uint64_t sets, uint64_t entries, int64_t selections,
                    Fill fill) {
    limit_tables t{make_owned_array<ae_limit_set>(sets), make_owned_array<ae_limit_entry>(entries),
                   make_owned_array<ae_limit_selection>(selections > 0 ? uint64_t(selections) : 0)};
    if ((sets && !t.sets) || (entries && !t.entries) || (selections > 0 && !t.selections))
        return false;
    fill(t);
    t.sets.give_to(set->ae.limits->sets);
    // The per-set ranges describe the sets that go; a record that stops
    // before bringing its own must not leave fewer ranges than sets.
    release_block(set->ae.ranges);
    set->ae_range_capacity = 0;
    t.entries.give_to(set->ae.entries);
    if (selections >= 0) {
        t.selections.give_to(set->ae.selections);
        set->ae_selection_capacity = uint32_t(selections);
    }
    return true;
}

// One entry of the version-114 table: the index it fills, its element size
// and count, and where its data lie.
struct table_entry {
    uint16_t index;
    uint16_t element_size;
    uint16_t element_count;
    size_t data_at;
};

// Reads the head of the next entry and steps over its data; the reason when
// it cannot be framed or names no plausible map.
const char *next_entry(byte_reader &in, table_entry &entry) {
    const auto a = in.get<uint32_t>();
    const auto b = in.get<uint16_t>();
    if (!a || !b) return "metering map entry runs past the record; earlier entries stay";
    entry = {uint16_t(*a & 0xffffu), uint16_t(*a >> 16), *b, in.position()};
    if (entry.index >= max_weight_grids)
        return "metering map index beyond 255; earlier entries stay";
    if (!in.skip(size_t{entry.element_size} * entry.element_count))
        return "metering map entry runs past the record; earlier entries stay";
    return nullptr;
}

// Version 114: the metering weight maps of the main block's entry table. The
// entries are framed first, so that the table grows once to the largest
// index; an entry that cannot be framed ends the table there.
record_outcome read_entry_table(byte_reader &in, t3aplus_tuning *set) {
    const auto count = in.get<uint16_t>();
    if (!count) return record_refused(past_record);
    ae_main_record &main = *set->ae.main;
    byte_reader scan = in;
    table_entry entry{};
    const char *stop = nullptr;
    uint32_t framed = 0, grids = main.weight_grids ? main.weight_grid_count : 0;
    for (; framed < *count; ++framed) {
        if ((stop = next_entry(scan, entry))) break;
        grids = std::max<uint32_t>(grids, entry.index + 1u);
    }
    if (grids > 0 && (grids > main.weight_grid_count || !main.weight_grids)) {
        owned_array<ae_weight_grid> grown = make_owned_array<ae_weight_grid>(grids);
        if (!grown) return record_out_of_memory();
        if (main.weight_grids) std::copy_n(main.weight_grids, main.weight_grid_count, grown.get());
        grown.give_to(main.weight_grids);
        main.weight_grid_count = uint16_t(grids);
    }
    for (uint32_t e = 0; e < framed; ++e) {
        (void)next_entry(in, entry);
        const uint64_t bytes = uint64_t{entry.element_size} * entry.element_count;
        owned_array<uint8_t> data = make_owned_array<uint8_t>(bytes);
        if (bytes && !data) return record_out_of_memory();
        in.sub(entry.data_at, static_cast<size_t>(bytes)).read_bytes(data.get(), bytes);
        ae_weight_grid &grid = main.weight_grids[entry.index];
        release_map(grid);
        grid = {int16_t(entry.index), entry.element_size, entry.element_count, 0, data.release()};
    }
    if (stop) return record_refused(stop);
    return record_taken();
}

// trunc(time x gain) as a u32, saturating; a gain that is not a number gives 0.
// The product is taken in single precision, as AE compares it with times it
// computes the same way.
uint32_t long_exposure_threshold(uint32_t time, float gain) {
    return saturating_trunc<uint32_t>(float(time) * gain);
}

// Steps that act on the group whatever the record held.
void finish_group(t3aplus_tuning *set, uint8_t version) {
    ae_main_block &main = main_block(set);
    if (version < 115 && set->ae.entries && set->ae.limits && set->ae.limits->sets) {
        const uint32_t sets =
            std::min<uint32_t>(main.limit_sets_per_row, set->ae_limit_set_capacity);
        for (uint32_t i = 0; i < sets; ++i) {
            const ae_limit_set &s = set->ae.limits->sets[i];
            set->ae.entries[i].long_exposure_threshold =
                long_exposure_threshold(s.program_time_2, s.program_gain_2);
        }
    }
    if (main.max_raised_target_q15 < main.max_target_q15)
        main.max_raised_target_q15 = main.max_target_q15;
}

// A small optional block: kept, or made when the group has none yet.
template <typename T>
bool keep_block(T *&slot, const T &value) {
    if (!slot && !(slot = allocate_array<T>(1))) return false;
    *slot = value;
    return true;
}

record_outcome read_versions(tuning_record &record, t3aplus_tuning *set) {
    const uint8_t v = record.version;
    ae_main_block &main = main_block(set);
    byte_reader in = record.reader();
    if (record.size < ae_main_record_part) return record_refused("shorter than its main part");
    for (const field &f : head_fields) t3aplus_read_field(in, main, f);
    const uint8_t sets_per_row = in.get<uint8_t>().value_or(0);
    const uint8_t selections = in.get<uint8_t>().value_or(0);
    if (v < 101) return record_taken();

    // L: the limit sets per row of the limit tables; H: the selection entries.
    const uint32_t L = sets_per_row, H = selections;
    if (record.size < 76ull + 60ull * L + 4ull * H)
        return record_refused("limit sets run past the record; the main part stays");
    if (!set->ae.limits) return record_refused("the group has no limit table");
    if (!replace_tables(set, L, L, H, [&](limit_tables &t) {
            for (uint32_t i = 0; i < L; ++i) read_file_set(in, t.sets[i]);
            for (uint32_t i = 0; i < H; ++i) {
                in.read(t.selections[i].frame_use);
                in.read(t.selections[i].operation_mode);
                in.read(t.selections[i].set_number);
            }
            t3aplus_read_field(in, main, ZO_BLOCK_FIELD(ae_main_block, ev_bias_q16));
            read_entries(in, t.entries.get(), L);
        }))
        return record_out_of_memory();
    // One row of sets is what this layout describes.
    set->ae.limits->row_count = 1;
    set->ae_limit_set_capacity = L;
    main.limit_sets_per_row = sets_per_row;
    main.selection_entry_count = selections;

    for (const appended_field &f : appended_fields) {
        if (v < f.version) break;
        if (!t3aplus_read_field(in, main, f.to)) return record_refused(past_record);
    }
    if (v >= 114) {
        const record_outcome table = read_entry_table(in, set);
        if (table.reason) return table;
    }
    if (v >= 115) {
        for (const field &f : v115_fields)
            if (!t3aplus_read_field(in, main, f)) return record_refused(past_record);
    }
    if (v < 117) return record_taken();

    // Rows of limit sets, one row per exposure index.
    ae_limit_table_head head{};
    for (float *value : {&head.multi_exposure_factor[0], &head.multi_exposure_factor[1],
                         &head.first_pair_ratio_bounds[0], &head.first_pair_ratio_bounds[1],
                         &head.middle_pair_ratio_bounds[0], &head.middle_pair_ratio_bounds[1]})
        in.read(*value);
    if (!in.read(head.row_count)) return record_refused(past_record);
    const uint64_t rows = head.row_count;
    const uint64_t per_row = set->ae_limit_set_capacity;
    if (!in.fits(uint64_t{file_set_size} * rows * per_row))
        return record_refused("limit-set rows run past the record; what came before them stays");
    if (!replace_tables(set, rows * per_row, per_row, -1, [&](limit_tables &t) {
            for (uint64_t i = 0; i < rows * per_row; ++i) read_file_set(in, t.sets[i]);
            if (per_row) std::copy_n(set->ae.entries, per_row, t.entries.get());
        }))
        return record_out_of_memory();
    static_cast<ae_limit_table_head &>(*set->ae.limits) = head;
    if (v < 118) return record_taken();

    const auto l1 = in.get<uint16_t>();
    if (!l1) return record_refused(past_record);
    if (*l1 > max_sets_per_row)
        return record_refused("more than 255 limit sets per row; what came before stays");
    const uint64_t sets1 = rows * *l1;
    if (!in.fits(uint64_t{entry_file_size} * *l1 + sizeof(ae_limit_set) * sets1))
        return record_refused(past_record);
    if (!replace_tables(set, sets1, *l1, -1, [&](limit_tables &t) {
            read_entries(in, t.entries.get(), *l1);
            for (uint64_t i = 0; i < sets1; ++i) read_raw_set(in, t.sets[i]);
        }))
        return record_out_of_memory();
    set->ae_limit_set_capacity = *l1;
    main.limit_sets_per_row = uint8_t(*l1);
    if (v < 119) return record_taken();

    const auto l2 = in.get<uint16_t>();
    if (!l2) return record_refused(past_record);
    // More sets than the tables hold would send AE past them.
    if (*l2 > set->ae_limit_set_capacity)
        return record_refused("more ranged sets than limit sets; what came before stays");
    const uint64_t ranges = rows * *l2;
    if (!in.fits(sizeof(ae_range_entry) * ranges)) return record_refused(past_record);
    owned_array<ae_range_entry> new_ranges = make_owned_array<ae_range_entry>(ranges);
    if (ranges && !new_ranges) return record_out_of_memory();
    for (uint64_t i = 0; i < ranges; ++i) {
        in.read(new_ranges[i].range_limit);
        in.read(new_ranges[i].clipping_threshold);
        in.read(new_ranges[i].reserved_6);
    }
    new_ranges.give_to(set->ae.ranges);
    set->ae_range_capacity = uint32_t(ranges);
    main.limit_sets_per_row = uint8_t(*l2);

    if (v >= 120) {
        ae_region_bounds b{};
        if (!in.read(b.min_target_q15) || !in.read(b.max_target_q15))
            return record_refused(past_record);
        if (!keep_block(set->ae.region_bounds, b)) return record_out_of_memory();
    }
    if (v >= 121) {
        ae_mode_ramp r{};
        if (!in.read(r.lux_lower) || !in.read(r.lux_upper)) return record_refused(past_record);
        if (!keep_block(set->ae.mode_ramp, r)) return record_out_of_memory();
    }
    if (v >= 122) {
        ae_flash_limits f{};
        in.read(f.base_target_q15);
        in.read(f.max_target_q15);
        in.read(f.face_switch);
        in.read(f.highlight_level_q16);
        in.read(f.flash_total_min);
        if (!in.read(f.flash_total_max)) return record_refused(past_record);
        if (!keep_block(set->ae.flash_limits, f)) return record_out_of_memory();
    }
    if (v >= 123) {
        ae_two_exposure_flags flags{};
        if (!in.read(flags.two_exposure) || !in.read(flags.reserved_1))
            return record_refused(past_record);
        if (set->ae.two_exposure) flags.alternating = set->ae.two_exposure->alternating;
        if (!keep_block(set->ae.two_exposure, flags)) return record_out_of_memory();
    }
    if (v >= 124) {
        const auto alternating = in.get<uint8_t>();
        if (!alternating) return record_refused(past_record);
        set->ae.two_exposure->alternating = *alternating;
    }
    return record_taken();
}

// Optional blocks that a record of this version does not carry go.
void release_absent(t3aplus_tuning *set, uint8_t version) {
    if (version < 119) {
        release_block(set->ae.ranges);
        set->ae_range_capacity = 0;
    }
    if (version < 120) release_block(set->ae.region_bounds);
    if (version < 121) release_block(set->ae.mode_ramp);
    if (version < 122) release_block(set->ae.flash_limits);
    if (version < 123) release_block(set->ae.two_exposure);
}

}  // namespace

void t3aplus_free_ae_group(t3aplus_tuning *set) {
    free_weight_grids(set->ae.main);
    release_block(set->ae.main);
    if (set->ae.limits) release_block(set->ae.limits->sets);
    release_block(set->ae.limits);
    release_block(set->ae.entries);
    release_block(set->ae.selections);
    release_block(set->ae.ranges);
    release_block(set->ae.region_bounds);
    release_block(set->ae.mode_ramp);
    release_block(set->ae.flash_limits);
    release_block(set->ae.two_exposure);
    set->ae_limit_set_capacity = set->ae_selection_capacity = set->ae_range_capacity = 0;
}

record_outcome t3aplus_decode_ae(tuning_record &record, t3aplus_tuning *set) {
    if (!set->ae.main) return record_refused("the group has no main block");
    record_outcome outcome = record_taken();
    if (record.version >= 100) {
        outcome = read_versions(record, set);
        if (outcome.result != result_ok) return outcome;
    }
    finish_group(set, record.version);
    release_absent(set, record.version);
    return outcome;
}

}  // namespace zo
