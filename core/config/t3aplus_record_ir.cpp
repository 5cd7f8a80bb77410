// Record 266: the IR head with its per-light entries and channel items.
#include "core/config/t3aplus_decode.h"

namespace zo {

namespace {

// Empties the IR slot first and then builds a new head with its entries, so a refusal or failed
// allocation leaves no IR data at all. The head is read through a window cut to the version's
// size, and fields beyond that window get fixed values afterwards. The counts in the head then
// size the entries, each with its own block of channel items. Ownership moves to the set at the
// very end.
constexpr uint32_t ir_entry_file_size = 24;
constexpr uint32_t ir_item_size = 12;

// The steps match fill_missing: 28 + 12 for the three level floats, + 4 for the exponent, + 16 for
// four table floats, + 20 for the other four and table_value, which makes 80.
uint32_t head_size(uint8_t version) {
    return version <= 100   ? 28
           : version == 101 ? 40
           : version == 102 ? 44
           : version == 103 ? 60
                            : 80;
}

// The floats of the head after the counts, in file order.
constexpr float ir_tuning_head::*head_floats[] = {
    &ir_tuning_head::ir_level_low,
    &ir_tuning_head::ir_level_high,
    &ir_tuning_head::ir_level_offset,
    &ir_tuning_head::weighting_exponent,
};

// The first `size` bytes of the head, field by field.
void read_head(byte_reader in, ir_tuning_head &head) {
    in.read(head.record_size);
    in.read(head.record_version);
    in.read(head.reserved_5);
    in.read(head.record_id);
    for (int8_t &slot : head.site_slots) in.read(slot);
    in.read(head.light_count);
    in.read(head.channel_count);
    for (auto value : head_floats) in.read(head.*value);
    for (float &value : head.table_block) in.read(value);
    in.read(head.table_value);
}

// Values of the head fields that older versions do not carry.
void fill_missing(ir_tuning_head &head, uint8_t version) {
    // The tests are cumulative, so a version-100 head passes through all four and a version-103
    // head only through the last.
    if (version <= 100) {
        head.ir_level_low = 0.12f;
        head.ir_level_high = 0.3f;
        head.ir_level_offset = 0.5f;
    }
    if (version <= 101) head.weighting_exponent = 2.5f;
    if (version <= 102)
        for (int i = 0; i < 4; ++i) head.table_block[i] = 256.0f;
    if (version <= 103) {
        head.table_block[4] = head.table_block[5] = head.table_block[6] = 256.0f;
        head.table_block[7] = 0.0f;
        head.table_value = 256.0f;
    }
}

// Entries with their item blocks, freed together unless handed on.
struct owned_entries {
    owned_array<ir_light_entry> entries;
    uint32_t count = 0;
    ~owned_entries() {
        for (uint32_t i = 0; entries && i < count; ++i) release_block(entries[i].items);
    }
};

}  // namespace

void t3aplus_free_ir(t3aplus_tuning *set) {
    if (!set->ir) return;
    // The item blocks hang off the entries and the entries off the head, so release runs from the
    // inside out. light_count must still be the number of entries allocated.
    for (uint32_t i = 0; set->ir->entries && i < set->ir->light_count; ++i)
        release_block(set->ir->entries[i].items);
    release_block(set->ir->entries);
    release_block(set->ir);
}

record_outcome t3aplus_decode_ir(tuning_record &record, t3aplus_tuning *set) {
    t3aplus_free_ir(set);
    const uint32_t y = head_size(record.version);
    if (record.size < y) return record_refused("shorter than its head; the IR slot is emptied");
    owned_array<ir_tuning_record> head = make_owned_array<ir_tuning_record>(1);
    if (!head) return record_out_of_memory();
    byte_reader in = record.reader();
    // The window keeps an old, short head from taking entry bytes as its missing floats.
    // fill_missing has to come second, or the reads could overwrite its values.
    read_head(in.sub(0, y), *head);
    fill_missing(*head, record.version);
    in.seek(y);
    const uint32_t n = head->light_count, k = head->channel_count;
    // With k = 4 an entry takes 24 + 12 * 4 = 72 bytes; three of them behind an 80-byte head end
    // at 296.
    const uint64_t per_entry = ir_entry_file_size + uint64_t{ir_item_size} * k;
    if (round8(y + per_entry * n) > record.size)
        return record_refused("entries run past the record; the IR slot is emptied");
    // The count is n from the start, so an early return also visits entries not yet filled; their
    // items pointers must begin as null.
    owned_entries entries{make_owned_array<ir_light_entry>(n), n};
    if (n && !entries.entries) return record_out_of_memory();
    for (uint32_t i = 0; i < n; ++i) {
        ir_light_entry &entry = entries.entries[i];
        in.read(entry.id);
        for (float &value : entry.values) in.read(value);
        for (uint32_t &word : entry.reserved_16) in.read(word);
        if (!k) continue;
        entry.items = allocate_array<uint16_t[6]>(k);
        if (!entry.items) return record_out_of_memory();
        for (uint32_t j = 0; j < k; ++j)
            for (uint16_t &item : entry.items[j]) in.read(item);
    }
    if (!in.ok()) return record_refused("entries run past the record; the IR slot is emptied");
    entries.entries.give_to(head->entries);
    // The entries now belong to the head, so the local owner must not release their items.
    entries.count = 0;
    head.give_to(set->ir);
    return record_taken();
}

}  // namespace zo
