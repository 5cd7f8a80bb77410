// Internal interface of the tuning decoder: the record dispatcher, one
// decoder per record id and the block helpers they share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/config/t3aplus_tuning.h"
#include "toolkit/byte_reader.h"

namespace zo {

inline constexpr uint16_t tuning_record_header_size = 8;

// Decoder results besides the result_code values 0, 4 and 8.
inline constexpr int t3aplus_unknown_record = -1;

// A record copy handed to a decoder. A decoder that keeps the copy in the
// set takes it (bytes becomes NULL); whatever is left is released by the walk.
struct tuning_record {
    uint8_t *bytes;
    uint32_t size;
    uint8_t version;
    uint16_t id;
    byte_reader reader() const { return byte_reader(bytes, size); }
};

// Up to a multiple of 8, in 64 bits so that no record size can wrap it.
constexpr uint64_t round8(uint64_t v) {
    return (v + 7u) & ~uint64_t{7};
}

// Zero-filled array of n elements; NULL when n is 0, too large or memory fails.
template <typename T>
T *t3aplus_alloc(uint64_t n) {
    if (n == 0 || n > SIZE_MAX / sizeof(T)) return nullptr;
    return static_cast<T *>(std::calloc(static_cast<size_t>(n), sizeof(T)));
}

template <typename T>
void t3aplus_release(T *&block) {
    std::free(const_cast<void *>(static_cast<const void *>(block)));
    block = nullptr;
}

// n little-endian u16 from the reader into a new block; NULL when they do not
// fit or memory fails.
uint16_t *t3aplus_dup_words(byte_reader &in, uint32_t n);

int t3aplus_decode_record(tuning_record &record, t3aplus_tuning *set);

int t3aplus_decode_opaque(tuning_record &record, t3aplus_tuning *set);              // 257
int t3aplus_decode_gbce(tuning_record &record, t3aplus_tuning *set);                // 258
int t3aplus_decode_af(tuning_record &record, t3aplus_tuning *set);                  // 259
int t3aplus_decode_awb(tuning_record &record, t3aplus_tuning *set);                 // 260
int t3aplus_decode_ae(tuning_record &record, t3aplus_tuning *set);                  // 261
int t3aplus_decode_sa(tuning_record &record, t3aplus_tuning *set);                  // 262
int t3aplus_decode_saturation(tuning_record &record, t3aplus_tuning *set);          // 263
int t3aplus_decode_acm(tuning_record &record, t3aplus_tuning *set);                 // 264
int t3aplus_decode_ir(tuning_record &record, t3aplus_tuning *set);                  // 266
int t3aplus_decode_saturation_generic(tuning_record &record, t3aplus_tuning *set);  // 267
int t3aplus_decode_gtm(tuning_record &record, t3aplus_tuning *set);                 // 268
int t3aplus_decode_scd(tuning_record &record, t3aplus_tuning *set);                 // 270
int t3aplus_decode_feature_flags(tuning_record &record, t3aplus_tuning *set);       // 272
int t3aplus_decode_base_iso(tuning_record &record, t3aplus_tuning *set);            // 273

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
