// Auto focus's reading of its tuning record (259), copied by value out of the
// decoded record set at creation and re-tuning: the rest of the module sees
// only these names. The record's general fields follow its flag word:
//
//   8  u16 flag word (bit 0 AF off, bit 2 the record's values are used)
//  10  u16 search-start multiplier, still (256 = 1.0)
//  12  u16 search-start multiplier, video
//  14  u16 scene-change multiplier
//  16  u32 reference minimum contrast magnitude
//  20  u16 step scaling factor, continuous still
//  22  u16 step scaling factor, video
//  24  u16 step scaling factor, single focus
//  26  u16 lux below which the video search is suspended
//  28  u8  frame limit of a still request
//  29  u16 assist-light lux with flash auto
//  31  u16 assist-light lux with flash on
//  33  u8  reserved
//
// and the version blocks (region grid, single exit delay, face sets, default
// position, depth settings) follow from offset 34.
#pragma once

#include <cstdint>

#include "zo_kvo.h"

typedef struct tuning_configuration tuning_configuration;

namespace zo {

struct af_tuning_face_set {
    uint8_t size_change_pct;
    uint8_t size_change_pct_rotated;
    uint8_t rotation_limit;
    uint16_t face_multiplier;
    uint32_t face_exit_delay_us;
};

struct af_tuning_source {
    bool record_present;
    uint16_t flag_word;
    // The general fields; meaningful when the flag word's record-used bit is set.
    uint16_t search_start_still_multiplier;
    uint16_t search_start_video_multiplier;
    uint16_t scene_change_multiplier;
    uint32_t reference_min_contrast_magnitude;
    uint16_t step_scaling_still;
    uint16_t step_scaling_video;
    uint16_t step_scaling_auto;
    uint16_t min_lux_caf_suspend_video;
    uint8_t max_af_iter_still_request;
    uint16_t assist_lux_flash_auto;
    uint16_t assist_lux_flash_on;

    bool has_region_grid;
    uint8_t columns;
    uint8_t rows;
    uint8_t window_width_pct;
    uint8_t window_height_pct;

    bool has_exit_delay;
    uint32_t exit_delay_us;

    bool has_face_sets;
    af_tuning_face_set face_video;
    af_tuning_face_set face_still;

    bool has_default_position;
    uint8_t default_position_index;

    bool has_depth;
    float depth_values[3];
    uint8_t depth_flags[2];
};

// What record 259 of the configuration holds; a default source (nothing
// present) without a configuration, a record set or the record.
af_tuning_source af_read_tuning(const tuning_configuration *tuning);

inline constexpr uint16_t af_level_off = 0x1;
inline constexpr uint16_t af_level_record_used = 0x4;

}  // namespace zo
