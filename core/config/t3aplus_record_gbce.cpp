// Record 258: GBCE head, tone curves and base gamma x-table.
#include <cstring>

#include "core/config/t3aplus_decode.h"
#include "core/config/t3aplus_default_tables.h"

namespace zo {

namespace {

constexpr uint32_t gbce_min_size_exclusive = 36;
constexpr uint32_t gbce_tables_offset = 36;
constexpr size_t gbce_head_record_part = 28;  // record bytes 8..35

bool owns_x_table(const t3aplus_tuning *set) {
    return set->gbce_x_table && set->gbce_x_table != gbce_default_x_table.data();
}

void free_tables(uint16_t **tables, uint16_t count) {
    if (!tables) return;
    for (uint16_t i = 0; i < count; ++i) std::free(tables[i]);
    std::free(tables);
}

}  // namespace

void t3aplus_free_table_block(t3aplus_tuning *set) {
    t3aplus_release(set->gbce);
    free_tables(set->gbce_tables, set->gbce_table_count);
    set->gbce_tables = nullptr;
    set->gbce_table_count = 0;
    if (owns_x_table(set)) std::free(const_cast<uint16_t *>(set->gbce_x_table));
    set->gbce_x_table = nullptr;
}

int t3aplus_decode_gbce(tuning_record &record, t3aplus_tuning *set) {
    if (record.size <= gbce_min_size_exclusive) return result_bad_data;
    byte_reader in = record.reader();
    gbce_head head{};
    if (set->gbce)
        std::memcpy(reinterpret_cast<uint8_t *>(&head) + gbce_head_record_part,
                    reinterpret_cast<const uint8_t *>(set->gbce) + gbce_head_record_part,
                    sizeof head - gbce_head_record_part);
    in.seek(8);
    uint16_t *words = &head.default_level;
    for (size_t i = 0; i < gbce_head_record_part / 2; ++i) in.read(words[i]);
    const uint32_t n = head.curve_length, x = head.base_gamma_length, c = head.curve_count;
    const uint64_t e = gbce_tables_offset + 2ull * c * (uint64_t{n} + x + 1);
    if (round8(e) > record.size) return result_bad_data;
    const bool own_x = record.version > 104 && c > 0;
    // The built-in x-table is all there is for older records.
    if (!own_x && x > gbce_default_length) return result_bad_data;

    const uint64_t tail_needed = record.version > 102   ? e + 26
                                 : record.version > 101 ? e + 20
                                 : record.version > 100 ? e + 16
                                                        : e;
    if (tail_needed > record.size) return result_bad_data;
    in.seek(static_cast<size_t>(e));
    if (record.version > 100) {
        uint16_t *v101 = &head.contrast_low;
        for (int i = 0; i < 7; ++i) in.read(v101[i]);
    }
    if (record.version > 101) {
        in.seek(static_cast<size_t>(e + 16));
        in.read(head.michelson_contrast_low);
        in.read(head.michelson_contrast_high);
    }
    if (record.version > 102) {
        in.read(head.default_tone_map_level);
        in.read(head.tone_map_target_bias);
    }

    auto *new_head = t3aplus_alloc<gbce_head>(1);
    uint16_t **tables = c ? t3aplus_alloc<uint16_t *>(c) : nullptr;
    uint16_t *x_table = nullptr;
    bool ok = new_head && (tables || !c);
    in.seek(gbce_tables_offset);
    for (uint32_t t = 0; ok && t < c; ++t) {
        in.skip(2);
        if (n) {
            tables[t] = t3aplus_dup_words(in, n);
            ok = tables[t] != nullptr;
        }
        if (!ok) break;
        if (own_x) {
            std::free(x_table);
            x_table = nullptr;
            if (x) {
                x_table = t3aplus_dup_words(in, x);
                ok = x_table != nullptr;
            }
        } else {
            in.skip(size_t{x} * 2u);
        }
    }
    if (!ok) {
        std::free(new_head);
        free_tables(tables, static_cast<uint16_t>(c));
        std::free(x_table);
        return result_out_of_memory;
    }
    t3aplus_free_table_block(set);
    *new_head = head;
    set->gbce = new_head;
    set->gbce_tables = tables;
    set->gbce_table_count = static_cast<uint16_t>(c);
    set->gbce_x_table = own_x ? x_table : gbce_default_x_table.data();
    return result_ok;
}

}  // namespace zo
