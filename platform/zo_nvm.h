// Parser of the sensor module's non-volatile memory (NVM): lens positions for
// infinity and macro, and per light source the chromaticity codes and the four
// channel responses measured at module calibration.
//
// Byte format (little-endian, offsets in bytes):
//   header        0  u32  magic ZO_NVM_MAGIC ("ZNVM")
//                 4  u16  format version, 1 or later
//                 6  u16  sections present: bit 0 lens positions, bit 1 light
//                         sources; other bits are refused
//                 8  u32  total size, header included; the block may be longer
//                         (an NVM is read in whole pages), never shorter
//   lens positions (bit 0), 6 bytes:
//                 0  u8   AF-valid byte
//                 1  u8   reserved
//                 2  s16  macro lens position
//                 4  s16  infinity lens position
//   light sources (bit 1), 2 + 10 M bytes:
//                 0  u8   light-source count M, at most ZO_NVM_MAX_LIGHT_SOURCES
//                 1  u8   reserved
//                 2  M    x codes
//               2+M  M    y codes
//              2+2M  4 x M u16  channel responses, channel by channel, in the
//                         raster order of the NVM colour order
// The sections follow the header in bit order. Version 1 ends exactly at the
// total size; later versions may append bytes after the sections, which are
// skipped.
#pragma once

#include "zo_kvo.h"

#define ZO_NVM_MAGIC 0x4D564E5Au
#define ZO_NVM_MAX_LIGHT_SOURCES 16u

#ifdef __cplusplus
extern "C" {
#endif

// The parsed NVM. The lens-position pointers point into the record itself, so
// it is used where the parser put it and never copied by value.
typedef struct nvm_data {
    uint8_t af_valid;
    // NULL when the NVM holds no lens positions.
    const int16_t *lens_position_macro;
    const int16_t *lens_position_infinity;
    // M; the arrays below hold M valid entries.
    uint8_t light_source_count;
    uint8_t x_code[ZO_NVM_MAX_LIGHT_SOURCES];
    uint8_t y_code[ZO_NVM_MAX_LIGHT_SOURCES];
    // Raster order of the 2 x 2 pattern named by the NVM colour order.
    uint16_t channel[4][ZO_NVM_MAX_LIGHT_SOURCES];
    int16_t lens_positions[2];  // macro, infinity: the storage behind the pointers
} nvm_data;

// A new nvm_data parsed from the block, or NULL when the block is missing,
// empty, malformed or truncated, or the memory cannot be had.
ZO_KVO_API nvm_data *zo_nvm_parse(const binary_data *nvm);

// Releases a parsed NVM; NULL is ignored.
ZO_KVO_API void zo_nvm_deinit(nvm_data *nvm);

#ifdef __cplusplus
}
#endif
