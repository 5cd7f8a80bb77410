// Record 261: the AE group. Counts in the main block (limit sets per row,
// selection entries) take effect only together with the tables they count,
// so that AE never indexes past a table.
#include <cmath>
#include <cstring>

#include "core/config/t3aplus_decode.h"
#include "core/config/t3aplus_default_tables.h"
#include "toolkit/saturating_cast.h"

namespace zo {

namespace {

constexpr uint32_t ae_main_record_part = 72;
constexpr uint32_t file_set_size = 48;
constexpr uint32_t entry_file_size = 12;
constexpr uint32_t max_sets_per_row = 255;  // the count lives in one byte
constexpr uint32_t q16_one = 65536;

struct appended_field {
    uint8_t version;
    uint8_t offset;  // main block
    uint8_t bytes;
};

// Fields that versions 102 to 113 append, in file order.
constexpr appended_field appended_fields[] = {
    {102, 76, 2},  {102, 78, 2},  {103, 80, 2},  {104, 82, 2},  {104, 84, 2},  {104, 86, 2},
    {104, 88, 2},  {105, 90, 2},  {106, 92, 4},  {106, 96, 2},  {107, 100, 2}, {107, 102, 2},
    {107, 104, 2}, {108, 106, 2}, {108, 108, 2}, {109, 110, 2}, {110, 112, 2}, {110, 114, 2},
    {110, 116, 2}, {111, 118, 2}, {111, 120, 2}, {111, 122, 2}, {111, 124, 2}, {111, 126, 2},
    {112, 128, 4}, {112, 132, 4}, {113, 136, 2}, {113, 138, 2},
};
constexpr appended_field v115_fields[] = {{115, 140, 2}, {115, 142, 2}};

uint8_t *main_bytes(t3aplus_tuning *set) {
    return reinterpret_cast<uint8_t *>(set->ae.main);
}

bool is_builtin_map(const uint8_t *weights) {
    return weights == ae_broad_weight_map.data() || weights == ae_centred_weight_map.data();
}

void free_weight_grids(ae_main_block *main) {
    if (!main || !main->weight_grids) return;
    for (uint16_t i = 0; i < main->weight_grid_count; ++i)
        if (!is_builtin_map(main->weight_grids[i].weights))
            std::free(const_cast<uint8_t *>(main->weight_grids[i].weights));
    t3aplus_release(main->weight_grids);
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
    set.gain_min_max[0][0] = float(q[0]) / q16_one;
    set.gain_min_max[0][1] = float(q[1]) / q16_one;
    set.gain_min_max[1][0] = float(q[4]) / q16_one;
    set.gain_min_max[1][1] = float(q[5]) / q16_one;
    for (int s = 2; s < 4; ++s) set.gain_min_max[s][0] = set.gain_min_max[s][1] = 1.0f;
    std::memset(set.spare, 0, sizeof set.spare);
}

void read_raw_set(byte_reader &in, ae_limit_set &set) {
    uint32_t words[sizeof(ae_limit_set) / 4];
    for (uint32_t &w : words) in.read(w);
    std::memcpy(&set, words, sizeof set);
}

void read_entries(byte_reader &in, ae_limit_entry *entries, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
        in.read(entries[i].flash_threshold);
        in.read(entries[i].long_exposure_threshold);
        in.read(entries[i].hold_time_us);
    }
}

// Replaces the limit sets, entries and selections only when every new table
// could be had.
template <typename Fill>
int replace_tables(t3aplus_tuning *set, uint64_t sets, uint64_t entries, int64_t selections,
                   Fill fill) {
    ae_limit_set *new_sets = sets ? t3aplus_alloc<ae_limit_set>(sets) : nullptr;
    ae_limit_entry *new_entries = entries ? t3aplus_alloc<ae_limit_entry>(entries) : nullptr;
    ae_limit_selection *new_selections =
        selections > 0 ? t3aplus_alloc<ae_limit_selection>(uint64_t(selections)) : nullptr;
    if ((sets && !new_sets) || (entries && !new_entries) || (selections > 0 && !new_selections)) {
        std::free(new_sets);
        std::free(new_entries);
        std::free(new_selections);
        return result_out_of_memory;
    }
    fill(new_sets, new_entries, new_selections);
    std::free(set->ae.limits->sets);
    set->ae.limits->sets = new_sets;
    // The per-set ranges describe the sets that go; a record that stops
    // before bringing its own must not leave fewer ranges than sets.
    t3aplus_release(set->ae.ranges);
    set->ae_range_capacity = 0;
    t3aplus_release(set->ae.entries);
    set->ae.entries = new_entries;
    if (selections >= 0) {
        t3aplus_release(set->ae.selections);
        set->ae.selections = new_selections;
        set->ae_selection_capacity = uint32_t(selections);
    }
    return result_ok;
}

// Version 114: the metering weight maps and other entries of the main block.
int read_entry_table(byte_reader &in, t3aplus_tuning *set) {
    const auto count = in.get<uint16_t>();
    if (!count) return result_bad_data;
    ae_main_block *main = set->ae.main;
    for (uint16_t e = 0; e < *count; ++e) {
        const auto a = in.get<uint32_t>();
        const auto b = in.get<uint16_t>();
        if (!a || !b) return result_bad_data;
        const uint16_t index = uint16_t(*a & 0xffffu), element = uint16_t(*a >> 16);
        const uint64_t bytes = uint64_t{element} * *b;
        // The table length is a u16 beside it: index 65535 would wrap it.
        if (index == UINT16_MAX || !in.fits(bytes)) return result_bad_data;
        uint8_t *data = bytes ? t3aplus_alloc<uint8_t>(bytes) : nullptr;
        if (bytes && !data) return result_out_of_memory;
        in.read_bytes(data, static_cast<size_t>(bytes));
        if (index >= main->weight_grid_count || !main->weight_grids) {
            auto *grown = t3aplus_alloc<ae_weight_grid>(uint64_t{index} + 1);
            if (!grown) {
                std::free(data);
                return result_out_of_memory;
            }
            if (main->weight_grids)
                std::memcpy(grown, main->weight_grids,
                            sizeof(ae_weight_grid) * main->weight_grid_count);
            std::free(main->weight_grids);
            main->weight_grids = grown;
            main->weight_grid_count = uint16_t(index + 1u);
        }
        ae_weight_grid &grid = main->weight_grids[index];
        if (!is_builtin_map(grid.weights)) std::free(const_cast<uint8_t *>(grid.weights));
        grid = {int16_t(index), element, *b, 0, data};
    }
    return result_ok;
}

// trunc(time x gain) as a u32, saturating; a gain that is not a number gives 0.
// The product is taken in single precision, as AE compares it with times it
// computes the same way.
uint32_t long_exposure_threshold(uint32_t time, float gain) {
    return saturating_trunc<uint32_t>(float(time) * gain);
}

// Steps that act on the group whatever the record held.
void finish_group(t3aplus_tuning *set, uint8_t version) {
    ae_main_block *main = set->ae.main;
    if (version < 115 && set->ae.entries && set->ae.limits && set->ae.limits->sets) {
        const uint32_t sets = main->limit_sets_per_row < set->ae_limit_set_capacity
                                  ? main->limit_sets_per_row
                                  : set->ae_limit_set_capacity;
        for (uint32_t i = 0; i < sets; ++i) {
            const ae_limit_set &s = set->ae.limits->sets[i];
            set->ae.entries[i].long_exposure_threshold =
                long_exposure_threshold(s.program_time_2, s.program_gain_2);
        }
    }
    if (main->max_raised_target_q15 < main->max_target_q15)
        main->max_raised_target_q15 = main->max_target_q15;
}

int read_versions(tuning_record &record, t3aplus_tuning *set) {
    const uint8_t v = record.version;
    ae_main_block *main = set->ae.main;
    byte_reader in = record.reader();
    if (record.size < ae_main_record_part) return result_bad_data;
    // Bytes 70 and 71 are the table counts: they wait for their tables.
    in.read_bytes(main, 70);
    const uint8_t sets_per_row = in.get<uint8_t>().value_or(0);
    const uint8_t selections = in.get<uint8_t>().value_or(0);
    if (v < 101) return result_ok;

    const uint32_t L = sets_per_row, H = selections;
    uint64_t t = 76ull + 60ull * L + 4ull * H;
    if (record.size < t) return result_bad_data;
    if (!set->ae.limits) return result_bad_data;
    int result = replace_tables(set, L, L, H,
                                [&](ae_limit_set *s, ae_limit_entry *e, ae_limit_selection *sel) {
                                    for (uint32_t i = 0; i < L; ++i) read_file_set(in, s[i]);
                                    for (uint32_t i = 0; i < H; ++i) {
                                        in.read(sel[i].frame_use);
                                        in.read(sel[i].operation_mode);
                                        in.read(sel[i].set_number);
                                    }
                                    uint32_t value_72 = 0;
                                    in.read(value_72);
                                    std::memcpy(main_bytes(set) + 72, &value_72, 4);
                                    read_entries(in, e, L);
                                });
    if (result != result_ok) return result;
    // One row of sets is what this layout describes.
    set->ae.limits->row_count = 1;
    set->ae_limit_set_capacity = L;
    main->limit_sets_per_row = sets_per_row;
    main->selection_entry_count = selections;

    for (const appended_field &f : appended_fields) {
        if (v < f.version) break;
        if (!in.read_bytes(main_bytes(set) + f.offset, f.bytes)) return result_bad_data;
    }
    if (v >= 114 && (result = read_entry_table(in, set)) != result_ok) return result;
    if (v >= 115) {
        for (const appended_field &f : v115_fields)
            if (!in.read_bytes(main_bytes(set) + f.offset, f.bytes)) return result_bad_data;
    }
    t = in.position();
    (void)t;
    if (v < 117) return result_ok;

    // Rows of limit sets, one row per exposure index.
    ae_limit_table head_part{};
    if (!in.read_bytes(&head_part, 28)) return result_bad_data;
    const uint64_t rows = head_part.row_count;
    const uint64_t per_row = set->ae_limit_set_capacity;
    if (!in.fits(uint64_t{file_set_size} * rows * per_row)) return result_bad_data;
    result =
        replace_tables(set, rows * per_row, per_row, -1,
                       [&](ae_limit_set *s, ae_limit_entry *e, ae_limit_selection *) {
                           for (uint64_t i = 0; i < rows * per_row; ++i) read_file_set(in, s[i]);
                           if (per_row)
                               std::memcpy(e, set->ae.entries, sizeof(ae_limit_entry) * per_row);
                       });
    if (result != result_ok) return result;
    std::memcpy(set->ae.limits, &head_part, 28);
    if (v < 118) return result_ok;

    const auto l1 = in.get<uint16_t>();
    if (!l1) return result_bad_data;
    if (*l1 > max_sets_per_row) return result_bad_data;
    const uint64_t sets1 = rows * *l1;
    if (!in.fits(uint64_t{entry_file_size} * *l1 + sizeof(ae_limit_set) * sets1))
        return result_bad_data;
    result = replace_tables(set, sets1, *l1, -1,
                            [&](ae_limit_set *s, ae_limit_entry *e, ae_limit_selection *) {
                                read_entries(in, e, *l1);
                                for (uint64_t i = 0; i < sets1; ++i) read_raw_set(in, s[i]);
                            });
    if (result != result_ok) return result;
    set->ae_limit_set_capacity = *l1;
    main->limit_sets_per_row = uint8_t(*l1);
    if (v < 119) return result_ok;

    const auto l2 = in.get<uint16_t>();
    if (!l2) return result_bad_data;
    // More sets than the tables hold would send AE past them.
    if (*l2 > set->ae_limit_set_capacity) return result_bad_data;
    const uint64_t ranges = rows * *l2;
    if (!in.fits(sizeof(ae_range_entry) * ranges)) return result_bad_data;
    ae_range_entry *new_ranges = ranges ? t3aplus_alloc<ae_range_entry>(ranges) : nullptr;
    if (ranges && !new_ranges) return result_out_of_memory;
    for (uint64_t i = 0; i < ranges; ++i) {
        in.read(new_ranges[i].range_limit);
        in.read(new_ranges[i].clipping_threshold);
        in.read(new_ranges[i].spare);
    }
    t3aplus_release(set->ae.ranges);
    set->ae.ranges = new_ranges;
    set->ae_range_capacity = uint32_t(ranges);
    main->limit_sets_per_row = uint8_t(*l2);

    if (v >= 120) {
        ae_region_bounds b{};
        if (!in.read(b.min_target_q15) || !in.read(b.max_target_q15)) return result_bad_data;
        if (!set->ae.region_bounds && !(set->ae.region_bounds = t3aplus_alloc<ae_region_bounds>(1)))
            return result_out_of_memory;
        *set->ae.region_bounds = b;
    }
    if (v >= 121) {
        ae_mode_ramp r{};
        if (!in.read(r.lux_lower) || !in.read(r.lux_upper)) return result_bad_data;
        if (!set->ae.mode_ramp && !(set->ae.mode_ramp = t3aplus_alloc<ae_mode_ramp>(1)))
            return result_out_of_memory;
        *set->ae.mode_ramp = r;
    }
    if (v >= 122) {
        ae_flash_limits f{};
        in.read(f.base_target_q15);
        in.read(f.max_target_q15);
        in.read(f.face_switch);
        in.read(f.highlight_level_q16);
        in.read(f.value_12);
        if (!in.read(f.value_16)) return result_bad_data;
        if (!set->ae.flash_limits && !(set->ae.flash_limits = t3aplus_alloc<ae_flash_limits>(1)))
            return result_out_of_memory;
        *set->ae.flash_limits = f;
    }
    if (v >= 123) {
        uint8_t flags[2];
        if (!in.read_bytes(flags, 2)) return result_bad_data;
        if (!set->ae.two_exposure &&
            !(set->ae.two_exposure = t3aplus_alloc<ae_two_exposure_flags>(1)))
            return result_out_of_memory;
        set->ae.two_exposure->flag_0 = flags[0];
        set->ae.two_exposure->flag_1 = flags[1];
    }
    if (v >= 124) {
        const auto alternating = in.get<uint8_t>();
        if (!alternating) return result_bad_data;
        set->ae.two_exposure->alternating = *alternating;
    }
    return result_ok;
}

// Optional blocks that a record of this version does not carry go.
void release_absent(t3aplus_tuning *set, uint8_t version) {
    if (version < 119) {
        t3aplus_release(set->ae.ranges);
        set->ae_range_capacity = 0;
    }
    if (version < 120) t3aplus_release(set->ae.region_bounds);
    if (version < 121) t3aplus_release(set->ae.mode_ramp);
    if (version < 122) t3aplus_release(set->ae.flash_limits);
    if (version < 123) t3aplus_release(set->ae.two_exposure);
}

}  // namespace

void t3aplus_free_ae_group(t3aplus_tuning *set) {
    free_weight_grids(set->ae.main);
    t3aplus_release(set->ae.main);
    if (set->ae.limits) std::free(set->ae.limits->sets);
    t3aplus_release(set->ae.limits);
    t3aplus_release(set->ae.entries);
    t3aplus_release(set->ae.selections);
    t3aplus_release(set->ae.ranges);
    t3aplus_release(set->ae.region_bounds);
    t3aplus_release(set->ae.mode_ramp);
    t3aplus_release(set->ae.flash_limits);
    t3aplus_release(set->ae.two_exposure);
    set->ae_limit_set_capacity = set->ae_selection_capacity = set->ae_range_capacity = 0;
}

int t3aplus_decode_ae(tuning_record &record, t3aplus_tuning *set) {
    if (!set->ae.main) return result_bad_data;
    int result = result_ok;
    if (record.version >= 100) {
        result = read_versions(record, set);
        if (result != result_ok) return result;
    }
    finish_group(set, record.version);
    release_absent(set, record.version);
    return result;
}

}  // namespace zo
