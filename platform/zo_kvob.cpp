/*
 * Validates a tuning record's header and turns a saturation record into a saturation_tuning_record
 * within the same buffer. The entry point checks alignment, id and size, then parse_saturation
 * checks the count and rewrites the bytes. The finished block points into that buffer, so it is
 * valid only while the buffer stays at its address.
 */
#include "platform/zo_kvob.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "platform/zo_kvob_saturation.h"
#include "toolkit/byte_reader.h"

namespace {

constexpr uint32_t saturation_points_offset = 24;

result_code parse_saturation(uint8_t *bytes, uint32_t size, uint8_t version) {
    const zo::byte_reader in(bytes, size);
    const auto enable = in.peek<uint32_t>(8);
    const auto count = in.peek<uint32_t>(12);
    if (!enable || !count) return result_bad_data;
    // Dividing avoids the overflow that multiplying a huge count could cause, and the caller has
    // ensured size is at least 24. A size of 40 allows (40 - 24) / 8 = 2 points.
    if (*count > (size - saturation_points_offset) / sizeof(zo::saturation_point))
        return result_bad_data;
    // Every value is read before the first byte is written: the points are
    // rewritten where they lie, in the host's form.
    auto *points = reinterpret_cast<zo::saturation_point *>(bytes + saturation_points_offset);
    for (uint32_t i = 0; i < *count; ++i) {
        const size_t at = saturation_points_offset + size_t{i} * sizeof(zo::saturation_point);
        const float lux = in.peek<float>(at).value_or(0.0f);
        const float factor = in.peek<float>(at + 4).value_or(1.0f);
        std::memcpy(&points[i].lux, &lux, sizeof lux);
        std::memcpy(&points[i].factor, &factor, sizeof factor);
    }
    zo::saturation_tuning_record block{};
    block.version = version;
    block.enable = *enable;
    block.count = *count;
    block.points = points;
    // The block fills exactly the 24 bytes before the points. It moves enable from offset 8 to 4
    // and count from 12 to 8, overwriting the header fields read earlier.
    std::memcpy(bytes, &block, sizeof block);
    return result_ok;
}

}  // namespace

extern "C" result_code zo_kvob_parse_record(void *record, uint32_t capacity) {
    if (!record || reinterpret_cast<uintptr_t>(record) % alignof(zo::saturation_tuning_record))
        return result_bad_argument;
    auto *bytes = static_cast<uint8_t *>(record);
    const zo::byte_reader in(bytes, capacity);
    const auto size = in.peek<uint32_t>(0);
    const auto version = in.peek<uint8_t>(4);
    const auto id = in.peek<uint16_t>(6);
    if (!size || !version || !id) return result_bad_data;
    // Tested before the size, so an unknown id reports unsupported even when its size is bad.
    if (*id != ZO_KVOB_SATURATION_RECORD_ID) return result_unsupported;
    if (*size > capacity || *size < saturation_points_offset) return result_bad_data;
    return parse_saturation(bytes, *size, *version);
}
