// Records 263 (compact saturation table) and 267 (generic saturation record,
// parsed in place by the tuning-record parser). Both leave one block in the
// saturation slot: the head with its points behind it.
#include "core/config/t3aplus_decode.h"
#include "platform/zo_kvob.h"

namespace zo {

namespace {

constexpr uint32_t compact_points_offset = 12;

}  // namespace

record_outcome t3aplus_decode_saturation(tuning_record &record, t3aplus_tuning *set) {
    // The first saturation record of the file wins over later compact ones.
    if (set->saturation) return record_taken();
    byte_reader in = record.reader();
    const auto enable = in.peek<uint16_t>(8);
    const auto count = in.peek<uint16_t>(10);
    if (!enable || !count) return record_refused("shorter than its head");
    byte_reader pairs = in.sub(compact_points_offset, size_t{*count} * 4u);
    if (!pairs.ok()) return record_refused("points run past the record");
    // The head and its points in one block, the points right behind the head.
    owned_array<uint8_t> block = make_owned_array<uint8_t>(
        sizeof(saturation_tuning_record) + uint64_t{*count} * sizeof(saturation_point));
    if (!block) return record_out_of_memory();
    auto *head = static_cast<saturation_tuning_record *>(static_cast<void *>(block.get()));
    head->version = record.version;
    head->enable = *enable;
    head->count = *count;
    head->points = reinterpret_cast<saturation_point *>(head + 1);
    for (uint16_t i = 0; i < *count; ++i) {
        const uint16_t lux = pairs.get<uint16_t>().value_or(0);
        const uint16_t factor = pairs.get<uint16_t>().value_or(0);
        head->points[i] = {static_cast<float>(lux), static_cast<float>(factor) / 100.0f};
    }
    set->saturation = head;
    block.release();
    return record_taken();
}

record_outcome t3aplus_decode_saturation_generic(tuning_record &record, t3aplus_tuning *set) {
    const result_code parsed = zo_kvob_parse_record(record.bytes.get(), record.size);
    if (parsed != result_ok) return {parsed, "refused by the tuning-record parser"};
    release_block(set->saturation);
    set->saturation = reinterpret_cast<saturation_tuning_record *>(record.bytes.release());
    return record_taken();
}

}  // namespace zo
