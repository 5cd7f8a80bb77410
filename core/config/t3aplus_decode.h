// Internal interface of the tuning decoder: the record dispatcher, one
// decoder per record id, what a decoder reports, and the helpers they share.
// Every decoder reads its record through the byte reader, field by field or
// through the reader's checked view of a stored array.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/config/t3aplus_tuning.h"
#include "toolkit/byte_reader.h"
#include "toolkit/owned_array.h"

namespace zo {

inline constexpr uint16_t tuning_record_header_size = 8;

// Decoder results besides the result_code values 0, 4 and 8.
inline constexpr int t3aplus_unknown_record = -1;

// What a decoder did with a record: its result (t3aplus_unknown_record, or a
// result_code: 0 decoded or ignored, 8 refused, 4 out of memory) and, when
// the record was refused wholly or in part, why. The walk logs every record
// with a reason once.
struct [[nodiscard]] record_outcome {
    int result;
    const char *reason;
};

constexpr record_outcome record_taken() {
    return {result_ok, nullptr};
}
// Refused: the record does not fit what it says of itself.
constexpr record_outcome record_refused(const char *reason) {
    return {result_bad_data, reason};
}
// Taken only up to a part that does not fit; what came before stays.
constexpr record_outcome record_cut_short(const char *reason) {
    return {result_ok, reason};
}
constexpr record_outcome record_out_of_memory() {
    return {result_out_of_memory, "out of memory"};
}
constexpr record_outcome record_not_known() {
    return {t3aplus_unknown_record, nullptr};
}

// A record copy handed to a decoder. A decoder that keeps the copy in the
// set takes it (give_to); whatever is left is released by the walk.
struct tuning_record {
    owned_array<uint8_t> bytes;
    uint32_t size;
    uint8_t version;
    uint16_t id;
    byte_reader reader() const { return byte_reader(bytes.get(), size); }
};

// Up to a multiple of 8, in 64 bits so that no record size can wrap it.
constexpr uint64_t round8(uint64_t v) {
    return (v + 7u) & ~uint64_t{7};
}

// n little-endian values from the reader into a new block; empty when n is
// 0, when they do not fit (callers test the size first) or memory fails.
template <typename T>
owned_array<T> t3aplus_read_array(byte_reader &in, uint64_t n) {
    if (n > SIZE_MAX / sizeof(T) || !in.fits(static_cast<size_t>(n) * sizeof(T))) return {};
    owned_array<T> out = make_owned_array<T>(n);
    if (!out) return out;
    for (uint64_t i = 0; i < n; ++i) in.read(out[static_cast<size_t>(i)]);
    return out;
}

// One field of a stored block, named by its offset in the block and its
// width (1, 2 or 4 bytes).
struct block_field {
    uint16_t offset;
    uint8_t bytes;
};
#define ZO_BLOCK_FIELD(block, member)                  \
    ::zo::block_field {                                \
        offsetof(block, member), sizeof(block::member) \
    }

// Reads one little-endian field at the reader's position into the block;
// false when it does not fit (the block is left as it was).
template <typename Block>
bool t3aplus_read_field(byte_reader &in, Block &block, block_field field) {
    static_assert(std::is_standard_layout_v<Block> && std::is_trivially_copyable_v<Block>);
    uint32_t value = 0;
    bool ok = false;
    if (field.bytes == 1) {
        uint8_t v = 0;
        ok = in.read(v);
        value = v;
    } else if (field.bytes == 2) {
        uint16_t v = 0;
        ok = in.read(v);
        value = v;
    } else if (field.bytes == 4) {
        ok = in.read(value);
    }
    if (!ok || field.offset + field.bytes > sizeof(Block)) return false;
    // The low bytes of the value are the field's bytes on this host.
    std::memcpy(reinterpret_cast<unsigned char *>(&block) + field.offset, &value, field.bytes);
    return true;
}

record_outcome t3aplus_decode_record(tuning_record &record, t3aplus_tuning *set);

record_outcome t3aplus_decode_opaque(tuning_record &record, t3aplus_tuning *set);      // 257
record_outcome t3aplus_decode_gbce(tuning_record &record, t3aplus_tuning *set);        // 258
record_outcome t3aplus_decode_af(tuning_record &record, t3aplus_tuning *set);          // 259
record_outcome t3aplus_decode_awb(tuning_record &record, t3aplus_tuning *set);         // 260
record_outcome t3aplus_decode_ae(tuning_record &record, t3aplus_tuning *set);          // 261
record_outcome t3aplus_decode_sa(tuning_record &record, t3aplus_tuning *set);          // 262
record_outcome t3aplus_decode_saturation(tuning_record &record, t3aplus_tuning *set);  // 263
record_outcome t3aplus_decode_acm(tuning_record &record, t3aplus_tuning *set);         // 264
record_outcome t3aplus_decode_ir(tuning_record &record, t3aplus_tuning *set);          // 266
record_outcome t3aplus_decode_saturation_generic(tuning_record &record,
                                                 t3aplus_tuning *set);                    // 267
record_outcome t3aplus_decode_gtm(tuning_record &record, t3aplus_tuning *set);            // 268
record_outcome t3aplus_decode_scd(tuning_record &record, t3aplus_tuning *set);            // 270
record_outcome t3aplus_decode_feature_flags(tuning_record &record, t3aplus_tuning *set);  // 272
record_outcome t3aplus_decode_base_iso(tuning_record &record, t3aplus_tuning *set);       // 273

// GBCE head, tables and an owned x-table.
void t3aplus_free_table_block(t3aplus_tuning *set);
// Every AWB block except the inline head.
void t3aplus_free_awb_part(t3aplus_tuning *set);
void t3aplus_free_af_part(t3aplus_tuning *set);
void t3aplus_free_acm_part(t3aplus_tuning *set);
void t3aplus_free_ir(t3aplus_tuning *set);
void t3aplus_free_gtm(t3aplus_tuning *set);
void t3aplus_free_ae_group(t3aplus_tuning *set);
void t3aplus_free_sa(t3aplus_tuning *set);

}  // namespace zo
