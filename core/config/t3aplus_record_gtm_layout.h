// Where record 268 keeps each field of the GTM block: the decoder reads
// through these moves, and writers of the record (the simulated module's
// tuning) place the fields through the same ones.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/config/t3aplus_decode.h"

namespace zo {

// One field of the block and the record offset it comes from.
struct gtm_field_move {
    uint16_t from;
    block_field to;
};

#define GTM(member) ZO_BLOCK_FIELD(gtm_tuning_record, member)
#define GTM_AT(member, index)                                \
    block_field {                                            \
        offsetof(gtm_tuning_record, member) + 4 * (index), 4 \
    }
#define GTM_U16_AT(member, index)                            \
    block_field {                                            \
        offsetof(gtm_tuning_record, member) + 2 * (index), 2 \
    }

// Moves of the base layout; the 32-bit values are not in block order in the
// file.
inline constexpr gtm_field_move gtm_base_moves[] = {
    {8, GTM(flags)},
    {10, GTM(dark_fraction_q16)},
    {14, GTM(bright_fraction_q16)},
    {18, GTM(knee_gain_q16)},
    {38, GTM(knee_min_q16)},
    {42, GTM(knee_max_q16)},
    {22, GTM_AT(reserved_24, 0)},
    {26, GTM_AT(reserved_24, 1)},
    {30, GTM_AT(reserved_24, 2)},
    {34, GTM_AT(reserved_24, 3)},
    {46, GTM(lux_low_q16)},
    {50, GTM(lux_high_q16)},
    {54, GTM(cap_lux_q16)},
    {58, GTM(white_cap_q20)},
    {62, GTM(black_cap_q20)},
    {66, GTM(gamma_max_q16)},
    {70, GTM(gamma_min_q16)},
    {74, GTM(table_length)},
    {76, GTM(lux_table_length)},
    {78, GTM(local_contrast_strength_q16)},
    {82, GTM(boundary_gain_max_q16)},
    {86, GTM(boundary_gain_scale_q16)},
    {94, GTM(local_contrast_min_mean_q16)},
    {90, GTM(shadow_log_slope_q16)},
    {98, GTM(target_bias_q16)},
    {102, GTM(face_weight_q16)},
    {106, GTM(face_low_bright_q16)},
    {110, GTM(face_high_bright_q16)},
};
inline constexpr gtm_field_move gtm_v101_moves[] = {
    {114, GTM_U16_AT(table_lux, 0)},
    {120, GTM_U16_AT(table_lux, 1)},
    {116, GTM_U16_AT(table_lux, 2)},
    {118, GTM_U16_AT(table_lux, 3)},
};
inline constexpr gtm_field_move gtm_v102_moves[] = {
    {122, GTM(flat_span_q16)},
    {126, GTM(min_gamma_offset_q16)},
    {130, GTM(face_low_dark_q16)},
    {134, GTM(face_high_dark_q16)},
};
inline constexpr gtm_field_move gtm_v103_moves[] = {
    {142, GTM(face_ratio_low_q16)},    {146, GTM(face_ratio_high_q16)},
    {150, GTM(face_weight_scale_q16)}, {154, GTM(face_lux_high_q16)},
    {158, GTM(face_lux_low_q16)},
};
inline constexpr gtm_field_move gtm_v104_moves[] = {
    {162, GTM(cap_lux_a_q16)},    {166, GTM(cap_lux_b_q16)},    {170, GTM(cap_lux_c_q16)},
    {174, GTM(cap_weight_a_q16)}, {178, GTM(cap_weight_b_q16)},
};
// Tail moves, offsets from the first tail byte.
inline constexpr gtm_field_move gtm_v105_tail[] = {
    {0, GTM(wdr_mode1_off)},
    {1, GTM(wdr_noise_level_a)},
    {5, GTM(wdr_noise_level_b)},
    {9, GTM(wdr_step_down)},
    {13, GTM(reserved_188)},
    {17, GTM(wdr_restore_scale)},
    {21, GTM(wdr_sat_weight)},
    {29, GTM_AT(reserved_200, 0)},
    {33, GTM_AT(reserved_200, 1)},
    {37, GTM_AT(reserved_200, 2)},
    {41, GTM_AT(reserved_200, 3)},
    {25, GTM(wdr_gamma_floor)},
    {45, GTM(highlight_extension_off)},
    {46, GTM(extension_white_fraction)},
    {50, GTM(extension_shoulder)},
    {54, GTM(extension_target_weight)},
    {58, GTM(extension_lux_low)},
    {62, GTM(extension_lux_high)},
};
inline constexpr gtm_field_move gtm_v106_tail[] = {
    {66, GTM(wdr_mode2_off)},  {67, GTM(wdr_sat_low)},   {71, GTM(wdr_sat_high)},
    {75, GTM(wdr_gain_low)},   {79, GTM(wdr_gain_high)}, {83, GTM(wdr_dark_ratio)},
    {87, GTM(wdr_face_ratio)}, {91, GTM(wdr_floor)},
};
inline constexpr uint32_t gtm_v105_tail_size = 66;
inline constexpr uint32_t gtm_v106_tail_size = 95;

#undef GTM
#undef GTM_AT
#undef GTM_U16_AT

// Records of this size or smaller cannot hold the version's block.
inline constexpr uint32_t gtm_min_size_exclusive(uint8_t version) {
    return version <= 100 ? 102 : version == 101 ? 110 : 130;
}

// Where the gain tables start; the lux table and then any tail follow.
inline constexpr uint32_t gtm_tables_offset(uint8_t version) {
    return version <= 100   ? 114
           : version == 101 ? 122
           : version == 102 ? 142
           : version == 103 ? 162
                            : 182;
}

}  // namespace zo
