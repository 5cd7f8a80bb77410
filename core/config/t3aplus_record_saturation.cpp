// Records 263 (compact saturation table) and 267 (generic saturation record,
// parsed in place by the tuning-record parser). Both leave one block in the
// saturation slot: the head with its points behind it.
#include "core/config/t3aplus_decode.h"
#include "platform/zo_kvob.h"

namespace zo {

namespace {

constexpr uint32_t compact_points_offset = 12;

}  // namespace

int t3aplus_decode_saturation(tuning_record &record, t3aplus_tuning *set) {
    if (set->saturation) return result_ok;
    byte_reader in = record.reader();
    const auto enable = in.peek<uint16_t>(8);
    const auto count = in.peek<uint16_t>(10);
    if (!enable || !count) return result_bad_data;
    byte_reader pairs = in.sub(compact_points_offset, size_t{*count} * 4u);
    if (!pairs.ok()) return result_bad_data;
    const uint64_t bytes =
        sizeof(saturation_tuning_record) + uint64_t{*count} * sizeof(saturation_point);
    auto *block =
        static_cast<saturation_tuning_record *>(static_cast<void *>(t3aplus_alloc<uint8_t>(bytes)));
    if (!block) return result_out_of_memory;
    block->version = record.version;
    block->enable = *enable;
    block->count = *count;
    block->points = reinterpret_cast<saturation_point *>(block + 1);
    for (uint16_t i = 0; i < *count; ++i) {
        const uint16_t lux = pairs.get<uint16_t>().value_or(0);
        const uint16_t factor = pairs.get<uint16_t>().value_or(0);
        block->points[i] = {static_cast<float>(lux), static_cast<float>(factor) / 100.0f};
    }
    set->saturation = block;
    return result_ok;
}

int t3aplus_decode_saturation_generic(tuning_record &record, t3aplus_tuning *set) {
    const result_code parsed = zo_kvob_parse_record(record.bytes, record.size);
    if (parsed != result_ok) return parsed;
    t3aplus_release(set->saturation);
    set->saturation = reinterpret_cast<saturation_tuning_record *>(record.bytes);
    record.bytes = nullptr;
    return result_ok;
}

}  // namespace zo
