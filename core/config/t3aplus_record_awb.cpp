// Record 260: the AWB head (held inline) and its tables and version parts.
#include <algorithm>
#include <cmath>

#include "core/config/t3aplus_decode.h"

namespace zo {

namespace {

constexpr uint32_t awb_data_offset = 78;
constexpr uint32_t awb_file_row_size = 18;
constexpr uint16_t unity_gain_q10 = 1024;

// The 80 head bytes, field by field; false when the record is shorter.
bool read_head(byte_reader in, awb_head &h) {
    in.read(h.record_size);
    in.read(h.record_version);
    in.read(h.reserved_5);
    in.read(h.record_id);
    in.read(h.algorithm_version);
    for (uint16_t &margin : h.roi_margins) in.read(margin);
    for (uint16_t *field : {&h.white_map_blend_q8, &h.default_cct, &h.saturated_count_limit,
                            &h.dark_limit_base, &h.dark_limit_slope_q8, &h.convergence_time_2_q8,
                            &h.convergence_time_1_q8, &h.convergence_time_3_q8})
        in.read(*field);
    in.read(h.white_point_filter_length);
    for (uint16_t *field : {&h.reserved_24, &h.locus_margin_q8, &h.min_candidate_count,
                            &h.locus_point_count, &h.band1_extension_q8, &h.band2_extension_q8})
        in.read(*field);
    in.read(h.reserved_30_q8);
    for (uint16_t *field :
         {&h.reserved_32_q8, &h.reserved_34_q8, &h.reserved_36_q8, &h.max_cct_window_width,
          &h.min_cct_window_width, &h.band1_weight_q16, &h.band2_weight_q16})
        in.read(*field);
    in.read(h.brightness_lower);
    in.read(h.brightness_upper);
    for (uint16_t *field :
         {&h.polygon_distance_low_q8, &h.skin_radius_q8, &h.lux_row_count,
          &h.light_source_table_count, &h.skin_point_count, &h.adaptation_row_count})
        in.read(*field);
    in.read_bytes(h.reserved_4e, sizeof h.reserved_4e);
    return in.ok();
}

// The locus the characterization resamples the tables into: N points per
// table, for at most the first ten tables.
const char *locus_refusal(const awb_head &h) {
    const uint32_t n = h.locus_point_count;
    const uint32_t tables =
        std::min<uint32_t>(h.light_source_table_count, awb_max_light_source_tables);
    if (n > awb_max_locus_points) return "locus point count beyond 1024";
    if (n * tables > awb_max_locus_points_in_all)
        return "locus points of all light-source tables beyond 4096";
    return nullptr;
}

// File order of both row kinds: two u32, five u16.
template <typename Row>
void read_row(byte_reader &in, Row &row) {
    in.read(row.lux_low);
    in.read(row.lux_high);
    in.read(row.cct);
}

void read_rest(byte_reader &in, awb_adaptation_row &row) {
    in.read(row.white_x_ratio);
    in.read(row.white_z_ratio);
    in.read(row.reduction_low_lux);
    in.read(row.reduction_high_lux);
}

void read_rest(byte_reader &in, awb_preference_row &row) {
    in.read(row.target_r_q10);
    in.read(row.target_b_q10);
    in.read(row.strength_low);
    in.read(row.strength_high);
}

template <typename Row>
owned_array<Row> read_rows(byte_reader &in, uint32_t count) {
    owned_array<Row> rows = make_owned_array<Row>(count);
    for (uint32_t i = 0; rows && i < count; ++i) {
        read_row(in, rows[i]);
        read_rest(in, rows[i]);
    }
    return rows;
}

constexpr const char *tables_past_record =
    "light-source tables run past the record; the head alone is kept";
constexpr const char *no_memory_for_tables = "no memory for its tables; the head alone is kept";
constexpr const char *level_out_of_range =
    "a light-source table level that is negative or not finite; the head alone is kept";
constexpr const char *entry_out_of_range =
    "a light-source entry with a CCT of 0, or a chromaticity of 0 or above 16; the head alone is "
    "kept";

// The largest R/G or B/G of a white that an entry may give, Q10: no colour
// sensor answers a white light with one channel sixteen times its green.
constexpr uint16_t largest_chromaticity_q10 = 16 * 1024;

// A light no sensor sees: a temperature of 0 K, or a ratio R/G or B/G of 0 or
// above 16. The locus would run through it and the white balance's gains
// divide by it. Any other value is a colour some light can have.
bool entries_in_range(const uint8_t (*entries)[awb_light_source_entry_size], uint16_t count) {
    byte_reader in(entries[0], size_t{count} * awb_light_source_entry_size);
    for (uint16_t e = 0; e < count; ++e) {
        if (in.get<uint16_t>().value_or(0) == 0) return false;
        for (int i = 0; i < 12; ++i) {
            const uint16_t ratio = in.get<uint16_t>().value_or(0);
            if (ratio == 0 || ratio > largest_chromaticity_q10) return false;
        }
    }
    return true;
}

// The light-source tables; the reason when a table runs past the record or
// memory fails (the rows made so far stay in the set for the caller to
// release).
const char *read_light_source_tables(byte_reader &in, t3aplus_tuning *set, uint16_t count) {
    if (!count) return nullptr;
    set->awb_light_source_tables = allocate_array<awb_light_source_table>(count);
    if (!set->awb_light_source_tables) return no_memory_for_tables;
    set->awb_light_source_table_count = count;
    for (uint16_t t = 0; t < count; ++t) {
        awb_light_source_table &row = set->awb_light_source_tables[t];
        const auto level = in.get<float>();
        const auto k = in.get<uint16_t>();
        if (!level || !k || !in.fits(size_t{*k} * awb_light_source_entry_size))
            return tables_past_record;
        // A level is a light level: never below 0 lux.
        if (!std::isfinite(*level) || *level < 0.0f) return level_out_of_range;
        row.level = *level;
        if (!*k) continue;
        auto *entries = allocate_array<uint8_t[awb_light_source_entry_size]>(*k);
        auto *gains = allocate_array<uint16_t[2]>(*k);
        row.entries = entries;
        row.gains = gains;
        if (!entries || !gains) return no_memory_for_tables;
        row.entry_count = *k;
        // The entries stay the file's bytes: their readers take them through
        // the byte reader.
        in.read_bytes(entries, size_t{*k} * awb_light_source_entry_size);
        if (!entries_in_range(entries, *k)) return entry_out_of_range;
        for (uint16_t i = 0; i < *k; ++i) gains[i][0] = gains[i][1] = unity_gain_q10;
    }
    return nullptr;
}

template <typename T>
void keep_value(T *&slot, std::optional<T> value) {
    if (!value) return;
    if ((slot = allocate_array<T>(1))) *slot = *value;
}

void read_version_parts(const byte_reader &record, uint64_t m, t3aplus_tuning *set,
                        uint8_t version) {
    const uint64_t size = record.size();
    const auto at = [&](uint64_t offset) { return static_cast<size_t>(offset); };
    if (version >= 101 && size >= round8(m + sizeof(awb_mode_settings))) {
        if (auto *part = allocate_array<awb_mode_settings>(1)) {
            byte_reader in = record.sub(at(m), sizeof(awb_mode_settings));
            for (uint16_t *field :
                 {&part->skin_mode, &part->flash_mixing_limit_a_q8, &part->flash_mixing_limit_b_q8,
                  &part->reserved_6, &part->min_filter_count, &part->convergence_distance_low_q8,
                  &part->convergence_distance_high_q8})
                in.read(*field);
            for (awb_cct_range &preset : part->presets) {
                in.read(preset.min_cct);
                in.read(preset.max_cct);
            }
            set->awb_mode_settings = part;
        }
    }
    if (version >= 102 && size >= round8(m + 48))
        keep_value(set->awb_run_rate_hz, record.peek<uint16_t>(at(m + 46)));
    if (version >= 103 && size >= round8(m + 50))
        keep_value(set->awb_version_103_word, record.peek<int16_t>(at(m + 48)));
    if (version < 104 || size < round8(m + 54)) return;
    auto *part = allocate_array<awb_preference_head>(1);
    if (!part) return;
    set->awb_preference = part;
    part->reserved_0 = record.peek<uint16_t>(at(m + 50)).value_or(0);
    const uint16_t r = record.peek<uint16_t>(at(m + 52)).value_or(0);
    const uint64_t rows_end = m + 54 + uint64_t{awb_file_row_size} * r;
    if (r && size >= round8(rows_end)) {
        byte_reader in = record.sub(at(m + 54), size_t{r} * awb_file_row_size);
        read_rows<awb_preference_row>(in, r).give_to(set->awb_preference_rows);
    }
    // The count travels with its rows only.
    part->preference_row_count = set->awb_preference_rows ? r : 0;
    if (version >= 105 && size >= round8(rows_end + 4)) {
        byte_reader in = record.sub(at(rows_end), 4);
        awb_face_blend blend{};
        in.read(blend.face_blend_floor_q8);
        in.read(blend.face_locus_shift_limit_q8);
        keep_value(set->awb_face_blend, in.ok() ? std::optional(blend) : std::nullopt);
    }
    if (version >= 106 && size >= round8(rows_end + 8)) {
        byte_reader in = record.sub(at(rows_end + 4), 4);
        awb_face_lock lock{};
        in.read(lock.lock_value);
        in.read(lock.unlock_value);
        keep_value(set->awb_face_lock, in.ok() ? std::optional(lock) : std::nullopt);
    }
}

}  // namespace

void t3aplus_free_awb_part(t3aplus_tuning *set) {
    release_block(set->awb_lux_rows);
    for (uint16_t t = 0; set->awb_light_source_tables && t < set->awb_light_source_table_count;
         ++t) {
        release_block(set->awb_light_source_tables[t].entries);
        release_block(set->awb_light_source_tables[t].gains);
    }
    release_block(set->awb_light_source_tables);
    set->awb_light_source_table_count = 0;
    release_block(set->awb_skin_points);
    release_block(set->awb_adaptation_rows);
    release_block(set->awb_mode_settings);
    release_block(set->awb_run_rate_hz);
    release_block(set->awb_version_103_word);
    release_block(set->awb_preference);
    release_block(set->awb_preference_rows);
    release_block(set->awb_face_blend);
    release_block(set->awb_face_lock);
}

record_outcome t3aplus_decode_awb(tuning_record &record, t3aplus_tuning *set) {
    // Without a whole head there is nothing to hold inline.
    awb_head head{};
    if (!read_head(record.reader(), head)) return record_refused("shorter than its head");
    // A locus no characterization can hold drops the record before it
    // replaces anything.
    if (const char *refusal = locus_refusal(head)) return record_refused(refusal);
    set->awb = head;
    t3aplus_free_awb_part(set);
    // a: lux rows, L: light-source tables, h: skin points, q: adaptation
    // rows, the counts the record's layout is sized by.
    const uint32_t a = head.lux_row_count, L = head.light_source_table_count;
    const uint32_t h = head.skin_point_count, q = head.adaptation_row_count;
    const uint64_t fixed_end = awb_data_offset + 8ull * a + 6ull * L + 4ull * h + 18ull * q;
    if (L > awb_max_light_source_tables)
        return record_cut_short("more than ten light-source tables; the head alone is kept");
    if (fixed_end >= record.size)
        return record_cut_short("tables run past the record; the head alone is kept");

    byte_reader in = record.reader();
    in.seek(awb_data_offset);
    if (a) {
        if (!(set->awb_lux_rows = allocate_array<awb_lux_row>(a)))
            return record_cut_short(no_memory_for_tables);
        for (uint32_t i = 0; i < a; ++i) {
            in.read(set->awb_lux_rows[i].lux);
            in.read(set->awb_lux_rows[i].cct_low);
            in.read(set->awb_lux_rows[i].cct_high);
        }
    }
    // The size test above leaves out the 26-byte entries of the tables; each
    // table is bounded by the record as it is read.
    if (const char *failed = read_light_source_tables(in, set, static_cast<uint16_t>(L))) {
        t3aplus_free_awb_part(set);
        return record_cut_short(failed);
    }
    if (!in.fits(4ull * h + 18ull * q)) {
        t3aplus_free_awb_part(set);
        return record_cut_short("tables run past the record; the head alone is kept");
    }
    if (h) {
        if (!(set->awb_skin_points = allocate_array<awb_skin_point>(h))) {
            t3aplus_free_awb_part(set);
            return record_out_of_memory();
        }
        for (uint32_t i = 0; i < h; ++i) {
            in.read(set->awb_skin_points[i].x_q10);
            in.read(set->awb_skin_points[i].y_q10);
        }
    }
    if (q) {
        read_rows<awb_adaptation_row>(in, q).give_to(set->awb_adaptation_rows);
        if (!set->awb_adaptation_rows) {
            t3aplus_free_awb_part(set);
            return record_out_of_memory();
        }
    }
    const uint64_t m = in.position();
    if (round8(m) > record.size) {
        t3aplus_free_awb_part(set);
        return record_cut_short("tables run past the record; the head alone is kept");
    }
    read_version_parts(record.reader(), m, set, record.version);
    return record_taken();
}

}  // namespace zo
