// Record 266: the IR head with its per-light entries and channel items.
#include <cstring>

#include "core/config/t3aplus_decode.h"

namespace zo {

namespace {

constexpr uint32_t ir_entry_file_size = 24;
constexpr uint32_t ir_item_size = 12;

uint32_t head_size(uint8_t version) {
    return version <= 100   ? 28
           : version == 101 ? 40
           : version == 102 ? 44
           : version == 103 ? 60
                            : 80;
}

// Values of the head fields that older versions do not carry.
void fill_missing(ir_tuning_record &head, uint8_t version) {
    if (version <= 100) {
        head.ir_level_low = 0.12f;
        head.ir_level_high = 0.3f;
        head.ir_level_offset = 0.5f;
    }
    if (version <= 101) head.value_40 = 2.5f;
    if (version <= 102)
        for (int i = 0; i < 4; ++i) head.table_values[i] = 256.0f;
    if (version <= 103) {
        head.table_values[4] = head.table_values[5] = head.table_values[6] = 256.0f;
        head.table_values[7] = 0.0f;
        head.value_76 = 256.0f;
    }
}

void free_entries(ir_light_entry *entries, uint32_t count) {
    if (!entries) return;
    for (uint32_t i = 0; i < count; ++i) std::free(entries[i].items);
    std::free(entries);
}

}  // namespace

void t3aplus_free_ir(t3aplus_tuning *set) {
    if (!set->ir) return;
    free_entries(set->ir->entries, set->ir->light_count);
    t3aplus_release(set->ir);
}

int t3aplus_decode_ir(tuning_record &record, t3aplus_tuning *set) {
    t3aplus_free_ir(set);
    const uint32_t y = head_size(record.version);
    if (record.size < y) return result_bad_data;
    auto *head = t3aplus_alloc<ir_tuning_record>(1);
    if (!head) return result_out_of_memory;
    byte_reader in = record.reader();
    in.read_bytes(head, y);
    fill_missing(*head, record.version);
    head->entries = nullptr;
    const uint32_t n = head->light_count, k = head->channel_count;
    const uint64_t per_entry = ir_entry_file_size + uint64_t{ir_item_size} * k;
    bool ok = round8(y + per_entry * n) <= record.size;
    ir_light_entry *entries = ok && n ? t3aplus_alloc<ir_light_entry>(n) : nullptr;
    ok = ok && (entries || !n);
    for (uint32_t i = 0; ok && i < n; ++i) {
        in.read(entries[i].id);
        for (float &value : entries[i].values) in.read(value);
        for (uint32_t &spare : entries[i].spare) in.read(spare);
        if (k) {
            entries[i].items = t3aplus_alloc<uint16_t[6]>(k);
            ok = entries[i].items != nullptr;
            for (uint32_t j = 0; ok && j < k; ++j)
                for (uint16_t &item : entries[i].items[j]) in.read(item);
        }
    }
    if (!ok || !in.ok()) {
        free_entries(entries, n);
        std::free(head);
        return result_bad_data;
    }
    head->entries = entries;
    set->ir = head;
    return result_ok;
}

}  // namespace zo
