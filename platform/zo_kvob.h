// Tuning-record parser for the generic records of the tuning file.
//
// The generic saturation record (id 267) is laid out, little-endian:
//   0  u32 record size in bytes, header included
//   4  u8  version (100)
//   5  u8  spare
//   6  u16 record id (267)
//   8  u32 enable (0: saturation left at 1.0)
//  12  u32 point count n
//  16  8 bytes, zero in the file
//  24  n points {f32 lux, f32 saturation factor}, ascending in lux
// The parser rewrites the record in place into the saturation block that the
// compact record yields (platform/zo_kvob_saturation.h): version byte, enable,
// count and a pointer to the points, which stay where they are.
#pragma once

#include "zo_kvo.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZO_KVOB_SATURATION_RECORD_ID 267u

// Parses the record at `record` (8-byte aligned, `capacity` bytes readable
// and writable) in place. 0 on success; 32 for NULL or a misaligned record;
// 64 for an id it does not parse; 8 when the record does not fit its
// capacity or its count does not fit the record. On failure the bytes are
// left as they were.
ZO_KVO_API result_code zo_kvob_parse_record(void *record, uint32_t capacity);

#ifdef __cplusplus
}
#endif
