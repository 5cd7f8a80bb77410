// GTM's named reading of its tuning: the GTM block (record 268) with its four
// tables, the shared time constant of the main AE record and the sensor noise
// model of the characterization, bound at creation and at re-tuning.
#pragma once

#include <array>
#include <cstdint>

#include "zo_kvo.h"

typedef struct tuning_configuration tuning_configuration;

namespace zo {

// Entries of the tone-map gain table.
inline constexpr uint32_t gtm_table_size = 2048;
inline constexpr uint32_t gtm_table_top = gtm_table_size - 1;
// The per-cell work areas bound the statistics grid GTM processes.
inline constexpr uint32_t gtm_max_cells = 10000;
// Interpolated tables need two entries.
inline constexpr uint16_t gtm_min_table_length = 2;
inline constexpr uint32_t gtm_registered_fraction_count = 3;

// The sensor noise model of a characterization without a noise record.
inline constexpr std::array<float, 5> gtm_default_noise_model = {
    0.000978886499f, 0.335545719f, 0.120553479f, 1.59786761f, 22.3047581f};

// The four lux points of the gain tables.
struct gtm_table_lux {
    float low_start;
    float high_end;
    float low_end;
    float high_start;
};

struct gtm_config {
    // The decoded tables, borrowed: gain factors by output level, and the
    // target brightness by lux position.
    const float *mid_table;
    const float *low_table;
    const float *high_table;
    const float *lux_table;
    uint16_t table_length;      // entries of each gain table, at least 2
    uint16_t lux_table_length;  // at least 2

    uint8_t gtm_off;
    uint8_t local_contrast_on;
    uint8_t lux_tables_on;
    uint8_t levels_off;
    uint8_t histogram_gamma_on;
    uint8_t linear_stretch_only;
    uint8_t initial_feature_switch;
    uint8_t wdr_mode1_off;
    uint8_t highlight_extension_off;
    uint8_t wdr_mode2_off;

    float dark_fraction;    // black-level percentile
    float bright_fraction;  // white-level percentile
    float knee_gain;        // knee fraction per unit of mean
    float knee_min;
    float knee_max;
    float lux_low;   // lux of lux-table position 0
    float lux_high;  // lux of lux-table position 1
    float cap_lux;   // lux from which the level caps apply fully
    float white_cap;
    float black_cap;
    float cap_lux_a, cap_lux_b, cap_lux_c;
    float cap_weight_a, cap_weight_b;
    float gamma_max;
    float gamma_min;
    float local_contrast_strength;
    float boundary_gain_max;
    float boundary_gain_scale;
    float local_contrast_min_mean;
    float shadow_log_slope;
    float target_bias;
    float face_weight;
    float face_low_bright, face_high_bright;  // face level bounds at high lux
    gtm_table_lux table_lux;
    float flat_span;  // span below which the curve flattens
    float min_gamma_offset;
    float face_low_dark, face_high_dark;  // ... and at low lux
    float face_ratio_low, face_ratio_high;
    float face_weight_scale;
    float face_lux_high, face_lux_low;
    float wdr_noise_level_a, wdr_noise_level_b;
    float wdr_step_down;
    float wdr_restore_scale;
    float wdr_sat_weight;
    float wdr_gamma_floor;
    float extension_white_fraction;
    float extension_shoulder;
    float extension_target_weight;
    float extension_lux_low, extension_lux_high;
    float wdr_sat_low, wdr_sat_high;    // saturation percentages
    float wdr_gain_low, wdr_gain_high;  // AE gain product ramp
    float wdr_dark_ratio, wdr_face_ratio;
    float wdr_floor;

    std::array<float, 5> noise_model;  // only the first two are read
    float time_constant;               // seconds
    uint32_t filter_window_us;
};

// Binds the tuning into `config`. 32 when the configuration, its record set,
// the AE main record, the GTM block or a table is missing, a table is shorter
// than two entries, or a float of the block or its tables is not finite;
// `config` is then partly written and must be dropped.
result_code gtm_bind_config(const tuning_configuration *tuning, gtm_config *config);

// The fractions GTM registers with the toolbox, in registration order; the
// count is 2 while the highlight extension is off.
uint32_t gtm_registered_fractions(const gtm_config &config,
                                  std::array<float, gtm_registered_fraction_count> &out);

}  // namespace zo
