// Typed views of the decoded tone tuning: the GBCE head (record 258) and the
// GTM block (record 268). Q16 fields are u32 with 65536 = 1.0, Q20 fields
// u32 with 1048576 = 1.0.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zo {

// The 56-byte GBCE head: bytes 0..27 mirror record bytes 8..35, the rest are
// the fields later record versions append after the curve data.
struct gbce_head {
    uint16_t default_level;
    uint16_t white_fraction_spread_q16;
    uint16_t white_fraction_compact_q16;
    uint16_t white_margin_high;
    uint16_t white_margin_low;
    uint16_t min_white_point;
    uint16_t black_fraction_q16;
    uint16_t black_allowance;
    uint16_t max_black_point;
    uint16_t white_lux_low;
    uint16_t white_lux_high;
    uint16_t curve_length;       // n
    uint16_t base_gamma_length;  // x
    uint16_t curve_count;        // c
    uint16_t contrast_low;       // version 101 fields
    uint16_t contrast_high;
    uint16_t bright_lux_low;
    uint16_t bright_lux_high;
    uint16_t dark_lux_low;
    uint16_t dark_lux_high;
    uint16_t reserved_40;  // the seventh version-101 field
    uint16_t reserved_42;
    uint16_t michelson_contrast_low;  // version 102
    uint16_t michelson_contrast_high;
    uint16_t default_tone_map_level;  // version 103
    uint16_t reserved_50;
    float tone_map_target_bias;
};
static_assert(sizeof(gbce_head) == 56);
static_assert(offsetof(gbce_head, curve_length) == 22);
static_assert(offsetof(gbce_head, base_gamma_length) == 24);
static_assert(offsetof(gbce_head, curve_count) == 26);
static_assert(offsetof(gbce_head, contrast_low) == 28);
static_assert(offsetof(gbce_head, michelson_contrast_low) == 44);
static_assert(offsetof(gbce_head, default_tone_map_level) == 48);
static_assert(offsetof(gbce_head, tone_map_target_bias) == 52);

// Bit of gtm_tuning_record::flags that selects GTM over GBCE at creation.
inline constexpr uint16_t gtm_selected_flag = 0x40;

// The 276-byte GTM block. Bits of flags: 0 GTM off, 1 local contrast on, 2
// lux tables on, 3 levels off, 4 histogram gamma on, 5 linear stretch only,
// 6 GTM selected (gtm_selected_flag), 7 initial feature switch.
struct gtm_tuning_record {
    uint16_t flags;
    uint16_t reserved_2;
    uint32_t dark_fraction_q16;
    uint32_t bright_fraction_q16;
    uint32_t knee_gain_q16;
    uint32_t knee_min_q16;
    uint32_t knee_max_q16;
    uint32_t reserved_24[4];
    uint32_t lux_low_q16;
    uint32_t lux_high_q16;
    uint32_t cap_lux_q16;
    uint32_t white_cap_q20;
    uint32_t black_cap_q20;
    uint32_t cap_lux_a_q16;
    uint32_t cap_lux_b_q16;
    uint32_t cap_lux_c_q16;
    uint32_t cap_weight_a_q16;
    uint32_t cap_weight_b_q16;
    uint32_t gamma_max_q16;
    uint32_t gamma_min_q16;
    uint16_t table_length;      // n, entries of each of the three gain tables
    uint16_t lux_table_length;  // m
    uint32_t local_contrast_strength_q16;
    uint32_t boundary_gain_max_q16;
    uint32_t boundary_gain_scale_q16;
    uint32_t local_contrast_min_mean_q16;
    uint32_t shadow_log_slope_q16;
    uint32_t target_bias_q16;
    uint32_t face_weight_q16;
    uint32_t face_low_bright_q16;
    uint32_t face_high_bright_q16;
    uint16_t table_lux[4];  // low start, high end, low end, high start
    uint32_t flat_span_q16;
    uint32_t min_gamma_offset_q16;
    uint32_t face_low_dark_q16;
    uint32_t face_high_dark_q16;
    uint32_t face_ratio_low_q16;
    uint32_t face_ratio_high_q16;
    uint32_t face_weight_scale_q16;
    uint32_t face_lux_high_q16;
    uint32_t face_lux_low_q16;
    uint8_t wdr_mode1_off;
    uint8_t reserved_173[3];
    float wdr_noise_level_a;
    float wdr_noise_level_b;
    float wdr_step_down;
    float reserved_188;
    float wdr_restore_scale;
    float wdr_sat_weight;
    float reserved_200[4];
    float wdr_gamma_floor;
    uint8_t highlight_extension_off;
    uint8_t reserved_221[3];
    float extension_white_fraction;
    float extension_shoulder;
    float extension_target_weight;
    float extension_lux_low;
    float extension_lux_high;
    uint8_t wdr_mode2_off;
    uint8_t reserved_245[3];
    float wdr_sat_low;
    float wdr_sat_high;
    float wdr_gain_low;
    float wdr_gain_high;
    float wdr_dark_ratio;
    float wdr_face_ratio;
    float wdr_floor;
};
static_assert(sizeof(gtm_tuning_record) == 276);
static_assert(offsetof(gtm_tuning_record, lux_low_q16) == 40);
static_assert(offsetof(gtm_tuning_record, cap_lux_a_q16) == 60);
static_assert(offsetof(gtm_tuning_record, cap_weight_b_q16) == 76);
static_assert(offsetof(gtm_tuning_record, gamma_max_q16) == 80);
static_assert(offsetof(gtm_tuning_record, table_length) == 88);
static_assert(offsetof(gtm_tuning_record, local_contrast_strength_q16) == 92);
static_assert(offsetof(gtm_tuning_record, face_high_bright_q16) == 124);
static_assert(offsetof(gtm_tuning_record, table_lux) == 128);
static_assert(offsetof(gtm_tuning_record, flat_span_q16) == 136);
static_assert(offsetof(gtm_tuning_record, face_lux_low_q16) == 168);
static_assert(offsetof(gtm_tuning_record, wdr_mode1_off) == 172);
static_assert(offsetof(gtm_tuning_record, wdr_noise_level_a) == 176);
static_assert(offsetof(gtm_tuning_record, wdr_gamma_floor) == 216);
static_assert(offsetof(gtm_tuning_record, highlight_extension_off) == 220);
static_assert(offsetof(gtm_tuning_record, extension_lux_high) == 240);
static_assert(offsetof(gtm_tuning_record, wdr_mode2_off) == 244);
static_assert(offsetof(gtm_tuning_record, wdr_sat_low) == 248);
static_assert(offsetof(gtm_tuning_record, wdr_dark_ratio) == 264);
static_assert(offsetof(gtm_tuning_record, wdr_floor) == 272);

}  // namespace zo
