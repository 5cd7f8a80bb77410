// Binding the GBCE record and the shared AE values into GBCE's configuration.
#include <algorithm>
#include <cmath>

#include "adaptation/gbce_config.h"
#include "adaptation/gbce_interpolation.h"
#include "core/config/t3aplus_default_tables.h"
#include "core/config/t3aplus_tuning.h"
#include "core/config/tuning_configuration.h"

namespace zo {

namespace {

// Q16 fractions of the 256-level range as levels.
uint32_t q16_levels(uint16_t v) {
    // The value is widened before the multiplication so the product has room beyond 16 bits, and
    // the shift then rounds down: 32768 gives half of gbce_point_scale.
    return (uint32_t{v} * gbce_point_scale) >> 16;
}

// The divisor is 65536, not 65535, so 32768 gives exactly 0.5 and even the largest input stays
// just below 1.
float q16_fraction(uint16_t v) {
    return static_cast<float>(v) / 65536.0f;
}

// Entries the record's base gamma table really holds: the built-in table for
// records that carry none, else the record's own of the head's length.
uint32_t base_gamma_capacity(const t3aplus_tuning &set) {
    // The test compares addresses, not contents: with the built-in table the head's length says
    // nothing about how many entries can be read.
    if (set.gbce_x_table == gbce_default_x_table.data()) return gbce_default_length;
    return set.gbce->base_gamma_length;
}

// The curve pointers are borrowed from the record set, which must outlive the configuration. A
// refusal inside the loop leaves the configuration partly written.
result_code bind_curves(const t3aplus_tuning &set, gbce_config *config) {
    const gbce_head &head = *set.gbce;
    // The curve data is read through the head's counts: each must match what
    // the record holds, and interpolation needs two entries.
    if (head.curve_length < 2) return result_bad_argument;
    // A count above gbce_max_curves is cut down, not refused, and only the cut count has to be
    // covered by the record's tables.
    const uint32_t count = std::min<uint32_t>(head.curve_count, gbce_max_curves);
    if (count > set.gbce_table_count) return result_bad_argument;
    config->curve_length = head.curve_length;
    config->curve_count = count;
    // Clearing first leaves null in each slot from count on, so no pointer from an earlier binding
    // remains.
    config->curves.fill(nullptr);
    for (uint32_t i = 0; i < count; ++i) {
        if (!set.gbce_tables[i]) return result_bad_argument;
        config->curves[i] = set.gbce_tables[i];
    }
    return result_ok;
}

// A length found in gbce_native_gamma_lengths is kept and config->base_gamma is not written; for
// other lengths the configuration reports gbce_table_size instead of the record's length.
result_code bind_base_gamma(const t3aplus_tuning &set, gbce_config *config) {
    const uint16_t length = set.gbce->base_gamma_length;
    if (length > base_gamma_capacity(set)) return result_bad_argument;
    config->gamma_lut_length = length;
    if (std::ranges::find(gbce_native_gamma_lengths, length) !=
        std::end(gbce_native_gamma_lengths)) {
        config->base_gamma_resampled = 0;
        return result_ok;
    }
    config->base_gamma_resampled = 1;
    if (length >= 2) gbce_resample_base_gamma(set.gbce_x_table, length, config->base_gamma);
    config->gamma_lut_length = gbce_table_size;
    return result_ok;
}

}  // namespace

// Entry k is read at Q10 position k * step, 1024 units to a table interval: with a step of 512,
// entry 3 sits at 1536, halfway between table entries 1 and 2. Dividing by 255 brings the levels
// to 0..1.
void gbce_resample_base_gamma(const uint16_t *table, uint32_t length,
                              std::array<float, gbce_table_size> &out) {
    const uint32_t step = gbce_q10_step(length, gbce_table_size - 1);
    for (uint32_t k = 0; k + 1 < gbce_table_size; ++k)
        out[k] = static_cast<float>(gbce_q10_sample(table, k * step)) / 255.0f;
    // The step is a whole number of Q10 units, so its rounding adds up over k; copying the last
    // entry directly makes the curve end exactly on the table's end.
    out[gbce_table_size - 1] = static_cast<float>(table[length - 1]) / 255.0f;
}

result_code gbce_bind_config(const tuning_configuration *tuning, gbce_config *config) {
    const ae_tuning_block *ae = tuningconfiguration_ae_tuning_block(tuning);
    if (!ae || !ae->main) return result_bad_argument;
    const t3aplus_tuning &set = *tuning->record_set;
    if (!set.gbce || !set.gbce_tables || !set.gbce_x_table) return result_bad_argument;
    const gbce_head &head = *set.gbce;
    // A NaN would pass every comparison that picks the target mean.
    if (!std::isfinite(head.tone_map_target_bias)) return result_bad_argument;

    const uint16_t t_q8 = ae->main->convergence_time_q8;
    config->ev_offset = static_cast<float>(ae->main->ev_bias_q16) / 65536.0f;
    config->time_constant = static_cast<float>(t_q8) / 256.0f;
    // The shift drops the fraction that time_constant keeps: 384 gives a time constant of 1.5 but
    // a window of 1000000, and values below 256 give a window of 0.
    config->filter_window_us = (uint32_t{t_q8} >> 8) * 1000000u;

    config->default_level = head.default_level;
    config->default_tone_map_level = head.default_tone_map_level;
    if (const result_code rc = bind_curves(set, config)) return rc;
    if (const result_code rc = bind_base_gamma(set, config)) return rc;

    config->white_margin_high = q16_levels(head.white_margin_high);
    config->white_margin_low = q16_levels(head.white_margin_low);
    config->min_white_point = q16_levels(head.min_white_point);
    config->black_allowance = q16_levels(head.black_allowance);
    config->max_black_point = q16_levels(head.max_black_point);
    config->contrast_range = {4 * head.contrast_low, 4 * head.contrast_high};
    config->michelson_contrast_range = {4 * head.michelson_contrast_low,
                                        4 * head.michelson_contrast_high};
    config->white_lux_range = {head.white_lux_low, head.white_lux_high};
    config->bright_lux_range = {head.bright_lux_low, head.bright_lux_high};
    config->dark_lux_range = {head.dark_lux_low, head.dark_lux_high};
    config->tone_map_target_bias = head.tone_map_target_bias;
    // These values are positional: gbce_registered_fractions reads them back through the gbce_p
    // indices, so moving one here means changing its index as well.
    config->fractions = {0.1f,
                         q16_fraction(head.black_fraction_q16),
                         0.5f,
                         0.9f,
                         0.999f,
                         q16_fraction(head.white_fraction_compact_q16),
                         q16_fraction(head.white_fraction_spread_q16)};
    return result_ok;
}

std::array<float, gbce_registered_fraction_count> gbce_registered_fractions(
    const gbce_config &config) {
    const auto &f = config.fractions;
    return {f[gbce_p_black], f[gbce_p_compact], f[gbce_p_spread],  f[gbce_p10],       f[gbce_p50],
            f[gbce_p90],     f[gbce_p999],      gbce_low_fraction, gbce_high_fraction};
}

}  // namespace zo
