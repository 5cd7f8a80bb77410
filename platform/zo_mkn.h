// Makernote container: a set of typed records identified by (data type, id),
// serialised into a byte block that starts with a 24-byte header (magic at
// offset 0, total size at offset 4). The same format carries the caller's debug
// makernote, the library's persistent state (kvod_data) and the tuning file.
//
// Serialised form written by zo_mkn_prepare (little-endian, offsets in bytes):
//   header    0  u32  magic (ZO_MKN_MAGIC_KVOD)
//             4  u32  total size, header included
//             8  u32  number of records
//            12  12   reserved, zero
//   records, back to back from offset 24, in insertion order (a replaced
//   record keeps its place):
//             0  u32  size of the data in bytes (count x element size)
//             4  u16  data type (mkn_data_type)
//             6  u16  record id
//             8  u16  key length k, 0 for no key
//            10  u16  reserved, zero
//            12  k    key characters, no terminator
//          12+k  size data
// Only the magic and the total size are shared with containers written by other
// tools (the tuning file); the record layout is this library's own.
//
// A container takes a lock of its own around every add, delete and prepare
// (once for a whole list of changes, zo::mkn_apply), so these may come from
// several threads at once, as the modules of one instance
// (or instances sharing the container) write their records. The bytes of a
// prepare stay valid only until the next one, so whoever reads them orders the
// prepares; zo_mkn_uninit must follow every other call that can reach the
// container. zo_mkn_get_record reads a serialised block, not a container.
// Separate containers share nothing.
//
// zo_mkn_init, zo_mkn_prepare and zo_mkn_uninit are declared in the installed
// zo_kvo_platform.h: the integrator makes the container that zo_kvo_init takes.
#pragma once

#include "zo_kvo.h"
#include "zo_kvo_platform.h"

#ifdef __cplusplus
extern "C" {
#endif

// Header of a record as zo_mkn_get_record reads and writes it.
typedef struct zo_mkn_record_header {
    uint32_t size;       // bytes of the record's data
    uint16_t data_type;  // mkn_data_type
    uint16_t record_id;
} zo_mkn_record_header;

// Size of the serialised container header.
#define ZO_MKN_HEADER_SIZE 24u
// Magic of a debug makernote and of kvod_data ("KVOD" little-endian).
#define ZO_MKN_MAGIC_KVOD 0x444F564Bu

// Adds a copy of `count` elements of `data_type` under (data_type, record_id).
// A record with the same pair is replaced in its place, and in its own memory
// when the new key and data are no larger than the largest it has held: the
// debug records re-added every frame allocate only in the first. A NULL
// container is a no-op that reports success. `key` (or NULL) is stored with
// the record. 32 for a type other than those of mkn_data_type, NULL data with
// a non-zero count or a key longer than 64 characters; 4 when the records
// would outgrow the container's capacity (counted in serialised bytes) or
// memory runs out. On a failure the container is unchanged.
ZO_KVO_API result_code zo_mkn_add_record(makernote *mkn, uint16_t data_type, uint16_t record_id,
                                         const void *data, uint32_t count, const char *key);

// Removes the record (data_type, record_id); an absent record and a NULL
// container are not errors.
ZO_KVO_API result_code zo_mkn_delete_record(makernote *mkn, uint16_t data_type, uint16_t record_id);

// Reads a record back from a serialised container. header->data_type and
// header->record_id name the record. With dest NULL the record's size is
// stored in header->size; otherwise up to header->size bytes are copied to
// dest and header->size is set to the bytes copied. The whole block is checked
// before anything is read: 8 for a missing block (NULL blob or data), one that
// is not a well-formed KVOD container or one that lacks the record; 32 for a
// NULL header. `mode` is 0.
ZO_KVO_API result_code zo_mkn_get_record(const binary_data *blob, uint32_t mode,
                                         zo_mkn_record_header *header, void *dest);

// True (1) when the block starts with the given magic and its total size is at
// least the header size and within the block. Header bytes 8..23 are not read.
ZO_KVO_API int zo_mkn_is_valid(const binary_data *blob, uint32_t magic);

#ifdef __cplusplus
}

#include <cstdint>
#include <cstring>
#include <span>

namespace zo {

// Longest key stored with a record.
inline constexpr uint32_t mkn_max_key_length = 64;

// One record of a serialised container, viewed in place.
struct mkn_record_view {
    uint16_t data_type;
    uint16_t record_id;
    std::span<const uint8_t> key;
    std::span<const uint8_t> data;
};

// Bytes of one element of a record type; 0 for a type the container refuses.
constexpr uint32_t mkn_element_size(uint16_t data_type) {
    switch (data_type) {
        case mkn_data_u8:
        case mkn_data_char:
            return 1;
        case mkn_data_s16:
        case mkn_data_u16:
            return 2;
        case mkn_data_s32:
        case mkn_data_u32:
        case mkn_data_float:
            return 4;
        default:
            return 0;
    }
}

// Visits the records of a serialised KVOD container in stored order, after
// checking the whole block; a malformed block visits nothing and gives false.
// The visitor returns false to stop early.
using mkn_record_visitor = bool (*)(const mkn_record_view &record, void *context);
bool mkn_walk_records(const binary_data *blob, mkn_record_visitor visit, void *context);

// One add or, with `remove`, one delete, its arguments checked.
struct mkn_change {
    uint16_t data_type;
    uint16_t record_id;
    uint16_t key_length;  // characters of `key`, at most mkn_max_key_length
    bool remove;
    uint64_t data_bytes;  // count x element size
    const void *data;
    const char *key;
};

// The add of zo_mkn_add_record's arguments as a change, or 32 for what it
// refuses on them alone: a type other than those of mkn_data_type, NULL data
// with a non-zero count, a key longer than mkn_max_key_length.
inline result_code mkn_add_change(uint16_t data_type, uint16_t record_id, const void *data,
                                  uint32_t count, const char *key, mkn_change &out) {
    const uint32_t element = mkn_element_size(data_type);
    if (element == 0 || (count > 0 && !data)) return result_bad_argument;
    const size_t key_length = key ? strnlen(key, mkn_max_key_length + 1) : 0;
    if (key_length > mkn_max_key_length) return result_bad_argument;
    out = {
        data_type, record_id, static_cast<uint16_t>(key_length), false, uint64_t{count} * element,
        data,      key};
    return result_ok;
}

// Makes the changes in their order under one take of the container's lock,
// each as zo_mkn_add_record or zo_mkn_delete_record alone would: a change
// that fails leaves the container as it was and the next one still goes in.
// Gives the last change's result (result_ok for none or a NULL container).
result_code mkn_apply(makernote *mkn, const mkn_change *changes, uint32_t count);

}  // namespace zo
#endif
