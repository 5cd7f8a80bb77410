// GBCE's named reading of its tuning: the GBCE record (258) and the shared
// time constant and EV offset of the main AE record, bound at creation and at
// re-tuning. Points and margins are 8-bit luma levels (256 = no stretch).
#pragma once

#include <array>
#include <cstdint>

#include "zo_kvo.h"

typedef struct tuning_configuration tuning_configuration;

namespace zo {

// Entries of the gamma, tone-map and resampled base-gamma tables.
inline constexpr uint32_t gbce_table_size = 2048;
inline constexpr uint32_t gbce_max_curves = 10;
// Points are in 1/256 of the luma range; index = point x 2048 >> 8.
inline constexpr int32_t gbce_point_scale = 256;
inline constexpr int32_t gbce_point_shift = 8;
// Base gamma lengths that the ISP takes as they stand.
inline constexpr uint16_t gbce_native_gamma_lengths[] = {1345, 1537};

// The contrast-analysis percentiles, in the order of gbce_config::fractions.
enum gbce_fraction : uint32_t {
    gbce_p10,
    gbce_p_black,
    gbce_p50,
    gbce_p90,
    gbce_p999,
    gbce_p_compact,
    gbce_p_spread,
    gbce_fraction_count
};
// The dynamic tone map's dynamic-range percentiles.
inline constexpr float gbce_low_fraction = 0.01f;
inline constexpr float gbce_high_fraction = 0.99f;
inline constexpr uint32_t gbce_registered_fraction_count = 9;

struct gbce_config {
    uint32_t curve_length;  // entries per tone curve, at least 2
    uint32_t curve_count;   // curves bound: 0 base, 1 bright high contrast, 2 dark, 3 face
    std::array<const uint16_t *, gbce_max_curves> curves;  // borrowed from the record
    uint16_t gamma_lut_length;                             // reported as gamma_lut_size
    uint8_t base_gamma_resampled;                          // base_gamma was built from the tuning
    std::array<float, gbce_table_size> base_gamma;

    uint32_t default_level;           // for a level of -1
    uint32_t default_tone_map_level;  // for a tone-map level of -1

    uint32_t black_allowance;  // levels subtracted from the black percentile
    uint32_t max_black_point;
    uint32_t white_margin_low;   // levels added to the white percentile at low contrast
    uint32_t white_margin_high;  // ... and at high contrast
    uint32_t min_white_point;
    std::array<uint32_t, 2> white_lux_range;          // below it the white point falls back to 256
    std::array<int32_t, 2> contrast_range;            // contrast index range of the curve-1 weight
    std::array<int32_t, 2> michelson_contrast_range;  // both non-zero: Michelson measures
    std::array<uint32_t, 2> bright_lux_range;         // lux range of the curve-1 weight
    std::array<uint32_t, 2> dark_lux_range;           // lux range of the curve-2 weight
    std::array<float, gbce_fraction_count> fractions;
    float tone_map_target_bias;  // selects the tone-map target mean, -5..5

    float time_constant;        // seconds
    uint32_t filter_window_us;  // whole seconds of the time constant; 0: no smoothing
    float ev_offset;            // stops
};

// Binds the tuning over `config`, which holds the previous binding (a base
// gamma too short to resample keeps the previous table). 32 when a part of
// the tuning is missing or does not match the arrays it describes; `config`
// is then partly written and must be dropped.
result_code gbce_bind_config(const tuning_configuration *tuning, gbce_config *config);

// The fractions GBCE registers with the toolbox, in registration order.
std::array<float, gbce_registered_fraction_count> gbce_registered_fractions(
    const gbce_config &config);

// Resamples a base gamma table of `length` >= 2 entries to 2048 values 0..1.
void gbce_resample_base_gamma(const uint16_t *table, uint32_t length,
                              std::array<float, gbce_table_size> &out);

inline bool gbce_michelson_mode(const gbce_config &config) {
    return config.michelson_contrast_range[0] != 0 && config.michelson_contrast_range[1] != 0;
}

}  // namespace zo
