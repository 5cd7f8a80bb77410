// Typed views of the AF tuning record (259): the flag word of the kept copy
// and the blocks of its later versions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zo {

// Bits of the AF flag word (u16 at record offset 8).
inline constexpr uint16_t af_flag_off = 0x1;
inline constexpr uint16_t af_flag_cmc_focus_allowed = 0x2;
inline constexpr uint16_t af_flag_record_used = 0x4;
inline constexpr uint16_t af_flag_nvm_focus_allowed = 0x8;
inline constexpr size_t af_flag_word_offset = 8;

// Version-101 block: the region grid and window share, seen in place in the
// kept copy (bytes only, so any address of it will do).
struct af_region_grid {
    uint8_t columns;
    uint8_t rows;
    uint8_t window_width_pct;
    uint8_t window_height_pct;
};
static_assert(sizeof(af_region_grid) == 4);

// Version-104 block: the two face-tracking sets, unpacked from the packed file
// fields (two percentage bytes, the rotation limit, the multiplier, the exit
// delay).
struct af_face_set {
    uint8_t size_change_pct;
    uint8_t size_change_pct_rotated;
    uint8_t rotation_limit;
    uint8_t reserved_3;
    uint16_t face_multiplier;
    uint16_t reserved_6;
    uint32_t face_exit_delay_us;
};
static_assert(sizeof(af_face_set) == 12);
static_assert(offsetof(af_face_set, rotation_limit) == 2);
static_assert(offsetof(af_face_set, face_multiplier) == 4);
static_assert(offsetof(af_face_set, face_exit_delay_us) == 8);

// In the order the AF state keeps them.
struct af_face_block {
    af_face_set video;
    af_face_set still;
};
static_assert(sizeof(af_face_block) == 24);

// Version-105 block: the default-position byte.
struct af_default_position {
    uint8_t index;
};

// Version-106 block: the depth-search settings.
struct af_depth_block {
    float depth_gain_idle;    // band scale while idle or in a depth search
    float depth_gain_search;  // band scale otherwise
    float depth_min_confidence;
    uint8_t depth_centre_first;
    uint8_t depth_with_faces;  // allows the depth search while a face window is in use
    uint8_t reserved_14[2];
};
static_assert(sizeof(af_depth_block) == 16);
static_assert(offsetof(af_depth_block, depth_centre_first) == 12);

}  // namespace zo
