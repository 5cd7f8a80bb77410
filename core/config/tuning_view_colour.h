// Typed views of the decoded colour tuning: AWB (record 260), shading adaptor
// (262), saturation (263 and 267), advanced colour matrices (264) and IR
// (266). Q8 values are u16 / 256, Q10 values u16 / 1024, Q16 values / 65536.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/zo_kvob_saturation.h"

namespace zo {

// The first 80 bytes of record 260, header included, held inline.
struct awb_head {
    uint32_t record_size;
    uint8_t record_version;
    uint8_t reserved_5;
    uint16_t record_id;
    uint16_t algorithm_version;   // 0x08; the record applies only above 1, 4 selects the
                                  // dynamic-optimisation run
    uint16_t roi_margins[4];      // cells: left, top, right, bottom
    uint16_t white_map_blend_q8;  // 0x12
    uint16_t default_cct;
    uint16_t saturated_count_limit;
    uint16_t dark_limit_base;
    uint16_t dark_limit_slope_q8;
    uint16_t convergence_time_2_q8;  // 0x1c, seconds
    uint16_t convergence_time_1_q8;
    uint16_t convergence_time_3_q8;
    int16_t white_point_filter_length;  // 0x22
    uint16_t reserved_24;
    uint16_t locus_margin_q8;
    uint16_t min_candidate_count;
    uint16_t locus_point_count;  // 0x2a, N: points of the chromaticity locus per table
    uint16_t band1_extension_q8;
    uint16_t band2_extension_q8;
    // Four Q8 values the white balance keeps in reserved fields of its own.
    int16_t reserved_30_q8;
    uint16_t reserved_32_q8;  // 333 keeps the white balance's default
    uint16_t reserved_34_q8;
    uint16_t reserved_36_q8;        // 102 keeps the white balance's default
    uint16_t max_cct_window_width;  // 0x38, segments
    uint16_t min_cct_window_width;
    uint16_t band1_weight_q16;
    uint16_t band2_weight_q16;
    uint8_t brightness_lower;  // 0x40
    uint8_t brightness_upper;
    uint16_t polygon_distance_low_q8;
    uint16_t skin_radius_q8;            // also the polygon-distance high limit
    uint16_t lux_row_count;             // 0x46, a
    uint16_t light_source_table_count;  // 0x48, L
    uint16_t skin_point_count;          // 0x4a, h
    uint16_t adaptation_row_count;      // 0x4c, q
    uint8_t reserved_4e[2];             // first bytes of the tables
};
static_assert(sizeof(awb_head) == 80);
static_assert(offsetof(awb_head, algorithm_version) == 0x08);
static_assert(offsetof(awb_head, white_point_filter_length) == 0x22);
static_assert(offsetof(awb_head, locus_point_count) == 0x2a);
static_assert(offsetof(awb_head, reserved_30_q8) == 0x30);
static_assert(offsetof(awb_head, max_cct_window_width) == 0x38);
static_assert(offsetof(awb_head, brightness_lower) == 0x40);
static_assert(offsetof(awb_head, lux_row_count) == 0x46);
static_assert(offsetof(awb_head, light_source_table_count) == 0x48);
static_assert(offsetof(awb_head, adaptation_row_count) == 0x4c);

inline constexpr unsigned awb_max_light_source_tables = 10;
inline constexpr unsigned awb_light_source_entry_size = 26;

// The most locus points a table, and all tables together, are resampled
// into. The resampled points are interpolated between the table's entries, so
// more of them add nothing; the white balance keeps per-point polygons of 2N
// vertices, so N also sets its memory.
inline constexpr unsigned awb_max_locus_points = 1024;
inline constexpr unsigned awb_max_locus_points_in_all = 4096;

struct awb_lux_row {
    uint32_t lux;
    uint16_t cct_low;
    uint16_t cct_high;
};
static_assert(sizeof(awb_lux_row) == 8);

// One light-source table. Its level is an f32 in the file and stays one.
// The entries are the file's 26 bytes each (u16 CCT, then six Q10 pairs),
// read through the byte reader.
struct awb_light_source_table {
    float level;
    uint16_t entry_count;
    uint16_t reserved_6;
    const uint8_t (*entries)[awb_light_source_entry_size];
    uint16_t (*gains)[2];  // one Q10 pair per entry, 1024 each until calibrated
};
static_assert(offsetof(awb_light_source_table, entries) == 8);
static_assert(sizeof(awb_light_source_table) == 24);

struct awb_skin_point {
    uint16_t x_q10;
    uint16_t y_q10;
};
static_assert(sizeof(awb_skin_point) == 4);

// A chromatic-adaptation row: the 18 bytes of the file in a 20-byte slot, as
// the Bradford adaptation reads them.
struct awb_adaptation_row {
    uint32_t lux_low;
    uint32_t lux_high;
    uint16_t cct;
    uint16_t white_x_ratio;       // Q10
    uint16_t white_z_ratio;       // Q10
    uint16_t reduction_low_lux;   // percent
    uint16_t reduction_high_lux;  // percent
    uint16_t reserved_18;
};
static_assert(sizeof(awb_adaptation_row) == 20);
static_assert(offsetof(awb_adaptation_row, cct) == 8);

// A preference row: the 18 bytes of the file in a 20-byte slot.
struct awb_preference_row {
    uint32_t lux_low;
    uint32_t lux_high;
    uint16_t cct;
    uint16_t target_r_q10;   // R/G of white after colour correction
    uint16_t target_b_q10;   // B/G of white after colour correction
    uint16_t strength_low;   // percent of the unshifted white point kept at low light
    uint16_t strength_high;  // the same at high light
    uint16_t reserved_18;
};
static_assert(sizeof(awb_preference_row) == 20);
static_assert(offsetof(awb_preference_row, cct) == 8);

struct awb_cct_range {
    uint16_t min_cct;
    uint16_t max_cct;
};

// The version-101 fields: skin mode, flash mixing, filter and convergence
// settings and the CCT ranges of the presets 0 to 7.
struct awb_mode_settings {
    uint16_t skin_mode;
    uint16_t flash_mixing_limit_a_q8;
    uint16_t flash_mixing_limit_b_q8;
    uint16_t reserved_6;
    uint16_t min_filter_count;
    uint16_t convergence_distance_low_q8;
    uint16_t convergence_distance_high_q8;
    awb_cct_range presets[8];
};
static_assert(sizeof(awb_mode_settings) == 46);
static_assert(offsetof(awb_mode_settings, presets) == 14);

// Head of the version-104 part: the preference rows follow it.
struct awb_preference_head {
    uint16_t reserved_0;
    uint16_t preference_row_count;
    uint8_t reserved_4[12];
};
static_assert(sizeof(awb_preference_head) == 16);

// The version-105 part.
struct awb_face_blend {
    uint16_t face_blend_floor_q8;
    uint16_t face_locus_shift_limit_q8;  // locus points
};
static_assert(sizeof(awb_face_blend) == 4);

// The version-106 part, in units of 0.0001.
struct awb_face_lock {
    uint16_t lock_value;
    uint16_t unlock_value;
};
static_assert(sizeof(awb_face_lock) == 4);

// The 16-byte SA head: record bytes 0..15.
struct sa_tuning_record {
    uint32_t record_size;
    uint8_t record_version;
    uint8_t reserved_5;
    uint16_t record_id;
    uint16_t mode;  // 0 off, 1 chromaticity weights only, 2 and above light-source estimation
    uint16_t mired_threshold;
    uint16_t update_interval_ms;
    uint16_t convergence_time_ms;
};
static_assert(sizeof(sa_tuning_record) == 16);
static_assert(offsetof(sa_tuning_record, mode) == 8);

// One u32 of the SA list: the luma shading strength at a lux level.
struct sa_luma_entry {
    uint16_t lux;
    uint16_t strength_pct;
};
static_assert(sizeof(sa_luma_entry) == 4);

// Start of the kept ACM record copy.
struct acm_record_head {
    uint32_t record_size;
    uint8_t record_version;
    uint8_t reserved_5;
    uint16_t record_id;
    uint16_t mode;                // 3 blends by CCT, other non-zero modes by chromaticity
    uint16_t light_source_count;  // L
    uint16_t sector_count;        // S
    uint16_t adaptation_type;
};
static_assert(sizeof(acm_record_head) == 16);

// Head of one ACM light source, decoded. Records up to version 101 carry no
// CCT word: their cct is 0.
struct acm_light_head {
    uint32_t id;
    float chromaticity[2];
    uint32_t reserved_12[2];
    uint32_t cct;
};
static_assert(sizeof(acm_light_head) == 24);
static_assert(offsetof(acm_light_head, cct) == 20);

struct acm_light_source {
    const acm_light_head *head;  // in the set's decoded heads
    float matrix[9];
    uint32_t reserved_44;
    const float (*sector_matrices)[9];  // sector_count matrices in the kept copy
};
static_assert(sizeof(acm_light_source) == 56);
static_assert(offsetof(acm_light_source, matrix) == 8);
static_assert(offsetof(acm_light_source, sector_matrices) == 48);

// One IR per-light entry: the 24 bytes of the file and its channel items.
struct ir_light_entry {
    uint32_t id;
    float values[3];
    uint32_t reserved_16[2];
    uint16_t (*items)[6];  // one {i0..i5} per channel slot
};
static_assert(sizeof(ir_light_entry) == 32);
static_assert(offsetof(ir_light_entry, items) == 24);

// The 80 bytes of the IR head that the record carries; older records carry
// fewer, and the decoder fills the rest.
struct ir_tuning_head {
    uint32_t record_size;
    uint8_t record_version;
    uint8_t reserved_5;
    uint16_t record_id;
    int8_t site_slots[16];   // 4x4 tile, row-major; negative: no slot
    uint16_t light_count;    // v
    uint16_t channel_count;  // n
    float ir_level_low;
    float ir_level_high;
    float ir_level_offset;
    float weighting_exponent;  // k of the chromaticity weights' exponential law
    float table_block[8];      // copied into the parameter adaptor's IR table
    float table_value;         // copied beside it
};
static_assert(sizeof(ir_tuning_head) == 80);
static_assert(offsetof(ir_tuning_head, light_count) == 24);
static_assert(offsetof(ir_tuning_head, ir_level_low) == 28);
static_assert(offsetof(ir_tuning_head, weighting_exponent) == 40);
static_assert(offsetof(ir_tuning_head, table_block) == 44);
static_assert(offsetof(ir_tuning_head, table_value) == 76);

// The IR slot: the head with its per-light entries.
struct ir_tuning_record : ir_tuning_head {
    ir_light_entry *entries;  // light_count entries
};

}  // namespace zo
