// Record 260: the AWB head (held inline) and its tables and version parts.
#include <cstring>

#include "core/config/t3aplus_decode.h"

namespace zo {

namespace {

constexpr uint32_t awb_data_offset = 78;
constexpr uint32_t awb_file_row_size = 18;
constexpr uint16_t unity_gain_q10 = 1024;

void read_rows(byte_reader &in, awb_row *rows, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        in.read(rows[i].level_low);
        in.read(rows[i].level_high);
        in.read(rows[i].cct);
        in.read(rows[i].ratio_a_q10);
        in.read(rows[i].ratio_b_q10);
        in.read(rows[i].value_a);
        in.read(rows[i].value_b);
    }
}

// The light-source tables; false when a table runs past the record or memory
// fails (the rows made so far stay in the set for the caller to release).
bool read_light_source_tables(byte_reader &in, t3aplus_tuning *set, uint16_t count) {
    if (!count) return true;
    set->awb_light_source_tables = t3aplus_alloc<awb_light_source_table>(count);
    if (!set->awb_light_source_tables) return false;
    set->awb_light_source_table_count = count;
    for (uint16_t t = 0; t < count; ++t) {
        awb_light_source_table &row = set->awb_light_source_tables[t];
        const auto level = in.get<float>();
        const auto k = in.get<uint16_t>();
        if (!level || !k || !in.fits(size_t{*k} * awb_light_source_entry_size)) return false;
        row.level = *level;
        if (!*k) continue;
        auto *entries = t3aplus_alloc<uint8_t[awb_light_source_entry_size]>(*k);
        auto *gains = t3aplus_alloc<uint16_t[2]>(*k);
        row.entries = entries;
        row.gains = gains;
        if (!entries || !gains) return false;
        row.entry_count = *k;
        in.read_bytes(entries, size_t{*k} * awb_light_source_entry_size);
        for (uint16_t i = 0; i < *k; ++i) gains[i][0] = gains[i][1] = unity_gain_q10;
    }
    return true;
}

void read_version_parts(const byte_reader &record, uint64_t m, t3aplus_tuning *set,
                        uint8_t version) {
    const uint64_t size = record.size();
    if (version >= 101 && size >= round8(m + 46)) {
        if (auto *part = t3aplus_alloc<awb_part_101>(1)) {
            byte_reader in = record.sub(static_cast<size_t>(m), 46);
            uint16_t *words = &part->skin_mode;
            for (size_t i = 0; i < sizeof(awb_part_101) / 2; ++i) in.read(words[i]);
            set->awb_part_101 = part;
        }
    }
    if (version >= 102 && size >= round8(m + 48)) {
        if ((set->awb_part_102 = t3aplus_alloc<uint16_t>(1)))
            *set->awb_part_102 = record.peek<uint16_t>(static_cast<size_t>(m + 46)).value_or(0);
    }
    if (version >= 103 && size >= round8(m + 50)) {
        if ((set->awb_part_103 = t3aplus_alloc<int16_t>(1)))
            *set->awb_part_103 = record.peek<int16_t>(static_cast<size_t>(m + 48)).value_or(0);
    }
    if (version < 104 || size < round8(m + 54)) return;
    auto *part = t3aplus_alloc<awb_part_104>(1);
    if (!part) return;
    set->awb_part_104 = part;
    part->value_0 = record.peek<uint16_t>(static_cast<size_t>(m + 50)).value_or(0);
    const uint16_t r = record.peek<uint16_t>(static_cast<size_t>(m + 52)).value_or(0);
    const uint64_t rows_end = m + 54 + uint64_t{awb_file_row_size} * r;
    if (r && size >= round8(rows_end)) {
        if ((set->awb_preference_rows = t3aplus_alloc<awb_row>(r))) {
            byte_reader in = record.sub(static_cast<size_t>(m + 54), size_t{r} * awb_file_row_size);
            read_rows(in, set->awb_preference_rows, r);
        }
    }
    // The count travels with its rows only.
    part->preference_row_count = set->awb_preference_rows ? r : 0;
    if (version >= 105 && size >= round8(rows_end + 4)) {
        if ((set->awb_part_105 = t3aplus_alloc<int32_t>(1)))
            *set->awb_part_105 = record.peek<int32_t>(static_cast<size_t>(rows_end)).value_or(0);
    }
    if (version >= 106 && size >= round8(rows_end + 8)) {
        if ((set->awb_part_106 = t3aplus_alloc<int32_t>(1)))
            *set->awb_part_106 =
                record.peek<int32_t>(static_cast<size_t>(rows_end + 4)).value_or(0);
    }
}

}  // namespace

void t3aplus_free_awb_part(t3aplus_tuning *set) {
    t3aplus_release(set->awb_lux_rows);
    for (uint16_t t = 0; set->awb_light_source_tables && t < set->awb_light_source_table_count;
         ++t) {
        std::free(const_cast<uint8_t(*)[awb_light_source_entry_size]>(
            set->awb_light_source_tables[t].entries));
        std::free(set->awb_light_source_tables[t].gains);
    }
    t3aplus_release(set->awb_light_source_tables);
    set->awb_light_source_table_count = 0;
    t3aplus_release(set->awb_skin_points);
    t3aplus_release(set->awb_adaptation_rows);
    t3aplus_release(set->awb_part_101);
    t3aplus_release(set->awb_part_102);
    t3aplus_release(set->awb_part_103);
    t3aplus_release(set->awb_part_104);
    t3aplus_release(set->awb_preference_rows);
    t3aplus_release(set->awb_part_105);
    t3aplus_release(set->awb_part_106);
}

int t3aplus_decode_awb(tuning_record &record, t3aplus_tuning *set) {
    byte_reader in = record.reader();
    // Without a whole head there is nothing to hold inline.
    if (record.size < sizeof(awb_head)) return result_bad_data;
    in.read_bytes(&set->awb, sizeof(awb_head));
    t3aplus_free_awb_part(set);
    const awb_head &head = set->awb;
    const uint32_t a = head.lux_row_count, L = head.light_source_table_count;
    const uint32_t h = head.skin_point_count, q = head.adaptation_row_count;
    const uint64_t fixed_end = awb_data_offset + 8ull * a + 6ull * L + 4ull * h + 18ull * q;
    if (L > awb_max_light_source_tables || fixed_end >= record.size) return result_ok;

    in.seek(awb_data_offset);
    if (a) {
        if (!(set->awb_lux_rows = t3aplus_alloc<awb_lux_row>(a))) return result_ok;
        for (uint32_t i = 0; i < a; ++i) {
            in.read(set->awb_lux_rows[i].lux);
            in.read(set->awb_lux_rows[i].cct_low);
            in.read(set->awb_lux_rows[i].cct_high);
        }
    }
    // The size test above leaves out the 26-byte entries of the tables; each
    // table is bounded by the record as it is read.
    if (!read_light_source_tables(in, set, static_cast<uint16_t>(L))) {
        t3aplus_free_awb_part(set);
        return result_ok;
    }
    if (!in.fits(4ull * h + 18ull * q)) {
        t3aplus_free_awb_part(set);
        return result_ok;
    }
    if (h) {
        if (!(set->awb_skin_points = t3aplus_alloc<awb_skin_point>(h))) {
            t3aplus_free_awb_part(set);
            return result_out_of_memory;
        }
        for (uint32_t i = 0; i < h; ++i) {
            in.read(set->awb_skin_points[i].x_q10);
            in.read(set->awb_skin_points[i].y_q10);
        }
    }
    if (q) {
        if (!(set->awb_adaptation_rows = t3aplus_alloc<awb_row>(q))) {
            t3aplus_free_awb_part(set);
            return result_out_of_memory;
        }
        read_rows(in, set->awb_adaptation_rows, q);
    }
    const uint64_t m = in.position();
    if (round8(m) > record.size) {
        t3aplus_free_awb_part(set);
        return result_ok;
    }
    read_version_parts(record.reader(), m, set, record.version);
    return result_ok;
}

}  // namespace zo
