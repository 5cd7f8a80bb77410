// Makernote container: a set of typed records identified by (data type, id),
// serialised into a byte block that starts with a 24-byte header (magic at
// offset 0, total size at offset 4). The same format carries the caller's debug
// makernote, the library's persistent state (kvod_data) and the tuning file.
#pragma once

#include "zo_kvo.h"

#ifdef __cplusplus
extern "C" {
#endif

// Header of a record as zo_mkn_get_record reads and writes it.
typedef struct zo_mkn_record_header {
    uint32_t size;      // bytes of the record's data
    uint16_t data_type; // mkn_data_type
    uint16_t record_id;
} zo_mkn_record_header;

// Size of the serialised container header.
#define ZO_MKN_HEADER_SIZE 24u
// Magic of a debug makernote and of kvod_data ("KVOD" little-endian).
#define ZO_MKN_MAGIC_KVOD 0x444F564Bu

// A new empty container with room for `capacity` bytes of records; mode and
// reserved are 0. NULL when the memory cannot be had.
ZO_KVO_API makernote *zo_mkn_init(uint32_t mode, uint32_t capacity, uint32_t reserved);

// Adds a copy of `count` elements of `data_type` under (data_type, record_id).
// A record with the same pair is replaced. A NULL container is a no-op that
// reports success. `key` (or NULL) is stored with the record.
ZO_KVO_API result_code zo_mkn_add_record(makernote *mkn, uint16_t data_type, uint16_t record_id,
                                         const void *data, uint32_t count, const char *key);

// Removes the record (data_type, record_id); an absent record is not an error.
ZO_KVO_API result_code zo_mkn_delete_record(makernote *mkn, uint16_t data_type,
                                            uint16_t record_id);

// Reads a record back from a serialised container. header->data_type and
// header->record_id name the record. With dest NULL the record's size is
// stored in header->size; otherwise up to header->size bytes are copied to
// dest and header->size is set to the bytes copied. 8 for a block that is not
// a valid container or lacks the record, 32 for NULL arguments.
ZO_KVO_API result_code zo_mkn_get_record(const binary_data *blob, uint32_t mode,
                                         zo_mkn_record_header *header, void *dest);

// Serialises the container. The bytes belong to the container and stay valid
// until the next prepare or zo_mkn_uninit. {NULL, 0} for a NULL container.
ZO_KVO_API binary_data zo_mkn_prepare(makernote *mkn, uint32_t mode);

// True (1) when the block starts with the given magic and its total size is at
// least the header size and within the block. Header bytes 8..23 are not read.
ZO_KVO_API int zo_mkn_is_valid(const binary_data *blob, uint32_t magic);

// Releases a container; NULL is ignored.
ZO_KVO_API void zo_mkn_uninit(makernote *mkn);

#ifdef __cplusplus
}
#endif
