// Typed views of the decoded colour tuning: AWB (record 260), shading adaptor
// (262), saturation (263 and 267), advanced colour matrices (264) and IR
// (266).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/zo_kvob_saturation.h"

namespace zo {

// The first 80 bytes of record 260, header included, held inline.
struct awb_head {
    uint32_t record_size;
    uint8_t record_version;
    uint8_t record_spare;
    uint16_t record_id;
    uint16_t algorithm_version;  // 0x08
    uint16_t roi_margins[4];
    uint16_t white_map_blend_q8;  // 0x12
    uint16_t default_cct;
    uint16_t saturated_count_limit;
    uint16_t dark_limit_base;
    uint16_t dark_limit_slope_q8;
    uint16_t convergence_time_2_q8;  // 0x1c
    uint16_t convergence_time_1_q8;
    uint16_t convergence_time_3_q8;
    int16_t white_point_filter_length;  // 0x22
    uint16_t field_24;
    uint16_t locus_margin_q8;
    uint16_t min_candidate_count;
    uint16_t locus_point_count;  // 0x2a
    uint16_t band1_extension_q8;
    uint16_t band2_extension_q8;
    int16_t value_30_q8;
    uint16_t value_32_q8;
    uint16_t value_34_q8;
    uint16_t value_36_q8;
    uint16_t max_cct_window;  // 0x38
    uint16_t min_cct_window;
    uint16_t band1_weight_q16;
    uint16_t band2_weight_q16;
    uint8_t brightness_lower;  // 0x40
    uint8_t brightness_upper;
    uint16_t polygon_distance_low_q8;
    uint16_t skin_radius_q8;
    uint16_t lux_row_count;             // 0x46, a
    uint16_t light_source_table_count;  // 0x48, L
    uint16_t skin_point_count;          // 0x4a, h
    uint16_t adaptation_row_count;      // 0x4c, q
    uint8_t data_start[2];
};
static_assert(sizeof(awb_head) == 80);
static_assert(offsetof(awb_head, algorithm_version) == 0x08);
static_assert(offsetof(awb_head, white_point_filter_length) == 0x22);
static_assert(offsetof(awb_head, locus_point_count) == 0x2a);
static_assert(offsetof(awb_head, max_cct_window) == 0x38);
static_assert(offsetof(awb_head, brightness_lower) == 0x40);
static_assert(offsetof(awb_head, lux_row_count) == 0x46);
static_assert(offsetof(awb_head, light_source_table_count) == 0x48);
static_assert(offsetof(awb_head, adaptation_row_count) == 0x4c);

inline constexpr unsigned awb_max_light_source_tables = 10;
inline constexpr unsigned awb_light_source_entry_size = 26;

struct awb_lux_row {
    uint32_t lux;
    uint16_t cct_low;
    uint16_t cct_high;
};
static_assert(sizeof(awb_lux_row) == 8);

// One light-source table. Its level is an f32 in the file and stays one.
struct awb_light_source_table {
    float level;
    uint16_t entry_count;
    uint16_t spare;
    const uint8_t (*entries)[awb_light_source_entry_size];
    uint16_t (*gains)[2];  // one Q10 pair per entry, 1024 each
};
static_assert(offsetof(awb_light_source_table, entries) == 8);
static_assert(sizeof(awb_light_source_table) == 24);

struct awb_skin_point {
    uint16_t x_q10;
    uint16_t y_q10;
};
static_assert(sizeof(awb_skin_point) == 4);

// An 18-byte row of the file (chromatic adaptation or preference) held in a
// 20-byte slot.
struct awb_row {
    uint32_t level_low;
    uint32_t level_high;
    uint16_t cct;
    uint16_t ratio_a_q10;
    uint16_t ratio_b_q10;
    uint16_t value_a;
    uint16_t value_b;
    uint16_t spare;
};
static_assert(sizeof(awb_row) == 20);
static_assert(offsetof(awb_row, cct) == 8);

struct awb_part_101 {
    uint16_t skin_mode;
    uint16_t flash_mixing_limit_a_q8;
    uint16_t flash_mixing_limit_b_q8;
    uint16_t spare;
    uint16_t min_filter_count;
    uint16_t convergence_distance_low_q8;
    uint16_t convergence_distance_high_q8;
    uint16_t presets[8][2];  // {min, max} per preset
};
static_assert(sizeof(awb_part_101) == 46);

// Head of the version-104 part; its u16 at 2 counts the preference rows.
struct awb_part_104 {
    uint16_t value_0;
    uint16_t preference_row_count;
    uint8_t rest[12];
};
static_assert(sizeof(awb_part_104) == 16);

// The 16-byte SA head: record bytes 0..15.
struct sa_tuning_record {
    uint32_t record_size;
    uint8_t record_version;
    uint8_t record_spare;
    uint16_t record_id;
    uint16_t mode;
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
    uint8_t record_spare;
    uint16_t record_id;
    uint16_t mode;
    uint16_t light_source_count;  // L
    uint16_t sector_count;        // S
    uint16_t adaptation_type;
};
static_assert(sizeof(acm_record_head) == 16);

// Head of one ACM light source inside the kept copy (20 bytes up to record
// version 101, where the CCT word is absent).
struct acm_light_head {
    uint32_t id;
    float chromaticity[2];
    uint32_t spare[2];
    uint32_t cct;
};
static_assert(offsetof(acm_light_head, cct) == 20);

struct acm_light_source {
    const acm_light_head *head;
    float matrix[9];
    uint32_t spare;
    const float (*sector_matrices)[9];  // sector_count matrices in the copy
};
static_assert(sizeof(acm_light_source) == 56);
static_assert(offsetof(acm_light_source, matrix) == 8);
static_assert(offsetof(acm_light_source, sector_matrices) == 48);

// One IR per-light entry: 24 bytes of the file and its channel items.
struct ir_light_entry {
    uint32_t id;
    float values[3];
    uint32_t spare[2];
    uint16_t (*items)[6];  // one {i0..i5} per channel slot
};
static_assert(sizeof(ir_light_entry) == 32);
static_assert(offsetof(ir_light_entry, items) == 24);

// The 88-byte IR head.
struct ir_tuning_record {
    uint32_t record_size;
    uint8_t record_version;
    uint8_t record_spare;
    uint16_t record_id;
    int8_t site_slots[16];   // 4x4 tile, row-major; negative: no slot
    uint16_t light_count;    // v
    uint16_t channel_count;  // n
    float ir_level_low;
    float ir_level_high;
    float ir_level_offset;
    float value_40;
    float table_values[8];
    float value_76;
    ir_light_entry *entries;
};
static_assert(sizeof(ir_tuning_record) == 88);
static_assert(offsetof(ir_tuning_record, light_count) == 24);
static_assert(offsetof(ir_tuning_record, ir_level_low) == 28);
static_assert(offsetof(ir_tuning_record, value_40) == 40);
static_assert(offsetof(ir_tuning_record, table_values) == 44);
static_assert(offsetof(ir_tuning_record, value_76) == 76);
static_assert(offsetof(ir_tuning_record, entries) == 80);

}  // namespace zo
