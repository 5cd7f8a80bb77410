// Binding the GTM block, its tables, the shared AE time constant and the
// sensor noise model into GTM's configuration.
#include <algorithm>
#include <cmath>
#include <span>

#include "adaptation/gtm_config.h"
#include "core/config/t3aplus_tuning.h"
#include "core/config/tuning_configuration.h"
#include "platform/zo_cmc.h"

namespace zo {

namespace {

// Unsigned 16.16 fixed point: 32768 gives 0.5 and 65536 gives 1. Every input gives a finite
// result, at most 65536, so these fields need no finiteness check.
float q16(uint32_t v) {
    return static_cast<float>(v) / 65536.0f;
}

// The finer scale, with 20 fraction bits: 524288 gives 0.5, and the largest input gives 4096.
float q20(uint32_t v) {
    return static_cast<float>(v) / 1048576.0f;
}

// An empty span passes, so this says nothing about length; bind_tables checks the lengths
// separately.
bool all_finite(std::span<const float> values) {
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

// Tables are read through the block's lengths; the decoder sized them so.
result_code bind_tables(const t3aplus_tuning &set, gtm_config *c) {
    const gtm_tuning_record &b = *set.gtm;
    // All checks come before the first store, so a refused set leaves the table pointers and
    // lengths in c as they were.
    if (!set.gtm_mid_table || !set.gtm_low_table || !set.gtm_high_table || !set.gtm_lux_table)
        return result_bad_argument;
    // The lengths are tested before the scans below, which read exactly that many entries. The
    // mid, low and high tables share one length; the lux table has its own.
    if (b.table_length < gtm_min_table_length || b.lux_table_length < gtm_min_table_length)
        return result_bad_argument;
    for (const float *t : {set.gtm_mid_table, set.gtm_low_table, set.gtm_high_table})
        if (!all_finite({t, b.table_length})) return result_bad_argument;
    if (!all_finite({set.gtm_lux_table, b.lux_table_length})) return result_bad_argument;
    // Only the pointers are kept, so the tuning set must outlive every use of this configuration,
    // and a new set needs a new binding.
    c->mid_table = set.gtm_mid_table;
    c->low_table = set.gtm_low_table;
    c->high_table = set.gtm_high_table;
    c->lux_table = set.gtm_lux_table;
    c->table_length = b.table_length;
    c->lux_table_length = b.lux_table_length;
    return result_ok;
}

void bind_flags(const gtm_tuning_record &b, gtm_config *c) {
    // Gives exactly 0 or 1. Flags of 0x12 have bits 1 and 4 set, which turns on local contrast and
    // the histogram gamma and leaves the other switches at 0. Bit 6 is not read here.
    const auto bit = [&](int n) { return static_cast<uint8_t>((b.flags >> n) & 1u); };
    c->gtm_off = bit(0);
    c->local_contrast_on = bit(1);
    c->lux_tables_on = bit(2);
    c->levels_off = bit(3);
    c->histogram_gamma_on = bit(4);
    c->linear_stretch_only = bit(5);
    c->initial_feature_switch = bit(7);
}

// Cannot fail, unlike the table and float bindings. The scale is part of each field's meaning:
// reading a q20 field with q16 would make it 16 times too large.
void bind_fixed_point(const gtm_tuning_record &b, gtm_config *c) {
    c->dark_fraction = q16(b.dark_fraction_q16);
    c->bright_fraction = q16(b.bright_fraction_q16);
    c->knee_gain = q16(b.knee_gain_q16);
    c->knee_min = q16(b.knee_min_q16);
    c->knee_max = q16(b.knee_max_q16);
    c->lux_low = q16(b.lux_low_q16);
    c->lux_high = q16(b.lux_high_q16);
    c->cap_lux = q16(b.cap_lux_q16);
    // The two caps use 20 fraction bits, a step of about 0.000001 against 0.000015 for the q16
    // fields around them.
    c->white_cap = q20(b.white_cap_q20);
    c->black_cap = q20(b.black_cap_q20);
    c->cap_lux_a = q16(b.cap_lux_a_q16);
    c->cap_lux_b = q16(b.cap_lux_b_q16);
    c->cap_lux_c = q16(b.cap_lux_c_q16);
    c->cap_weight_a = q16(b.cap_weight_a_q16);
    c->cap_weight_b = q16(b.cap_weight_b_q16);
    c->gamma_max = q16(b.gamma_max_q16);
    c->gamma_min = q16(b.gamma_min_q16);
    c->local_contrast_strength = q16(b.local_contrast_strength_q16);
    c->boundary_gain_max = q16(b.boundary_gain_max_q16);
    c->boundary_gain_scale = q16(b.boundary_gain_scale_q16);
    c->local_contrast_min_mean = q16(b.local_contrast_min_mean_q16);
    c->shadow_log_slope = q16(b.shadow_log_slope_q16);
    // Stored offset by 0.3 so that the field's zero is no bias.
    c->target_bias = q16(b.target_bias_q16) - 0.3f;
    c->face_weight = q16(b.face_weight_q16);
    c->face_low_bright = q16(b.face_low_bright_q16);
    c->face_high_bright = q16(b.face_high_bright_q16);
    // The four lux points are taken as whole numbers with no scaling: a stored 400 becomes 400.0.
    // Their order is kept, and nothing here checks that they ascend.
    c->table_lux = {static_cast<float>(b.table_lux[0]), static_cast<float>(b.table_lux[1]),
                    static_cast<float>(b.table_lux[2]), static_cast<float>(b.table_lux[3])};
    c->flat_span = q16(b.flat_span_q16);
    c->min_gamma_offset = q16(b.min_gamma_offset_q16);
    c->face_low_dark = q16(b.face_low_dark_q16);
    c->face_high_dark = q16(b.face_high_dark_q16);
    c->face_ratio_low = q16(b.face_ratio_low_q16);
    c->face_ratio_high = q16(b.face_ratio_high_q16);
    c->face_weight_scale = q16(b.face_weight_scale_q16);
    c->face_lux_high = q16(b.face_lux_high_q16);
    c->face_lux_low = q16(b.face_lux_low_q16);
}

// The float fields enter comparisons and table positions: a NaN or an
// infinity there is refused rather than carried into every frame.
result_code bind_floats(const gtm_tuning_record &b, gtm_config *c) {
    // This list and the assignments below must name the same fields. One added only below would
    // reach the configuration unchecked. The whole list is tested before anything is stored, so a
    // single bad value keeps all of them out.
    const float values[] = {b.wdr_noise_level_a,
                            b.wdr_noise_level_b,
                            b.wdr_step_down,
                            b.wdr_restore_scale,
                            b.wdr_sat_weight,
                            b.wdr_gamma_floor,
                            b.extension_white_fraction,
                            b.extension_shoulder,
                            b.extension_target_weight,
                            b.extension_lux_low,
                            b.extension_lux_high,
                            b.wdr_sat_low,
                            b.wdr_sat_high,
                            b.wdr_gain_low,
                            b.wdr_gain_high,
                            b.wdr_dark_ratio,
                            b.wdr_face_ratio,
                            b.wdr_floor};
    if (!all_finite(values)) return result_bad_argument;
    c->wdr_noise_level_a = b.wdr_noise_level_a;
    c->wdr_noise_level_b = b.wdr_noise_level_b;
    c->wdr_step_down = b.wdr_step_down;
    c->wdr_restore_scale = b.wdr_restore_scale;
    c->wdr_sat_weight = b.wdr_sat_weight;
    c->wdr_gamma_floor = b.wdr_gamma_floor;
    c->extension_white_fraction = b.extension_white_fraction;
    c->extension_shoulder = b.extension_shoulder;
    c->extension_target_weight = b.extension_target_weight;
    c->extension_lux_low = b.extension_lux_low;
    c->extension_lux_high = b.extension_lux_high;
    c->wdr_sat_low = b.wdr_sat_low;
    c->wdr_sat_high = b.wdr_sat_high;
    c->wdr_gain_low = b.wdr_gain_low;
    c->wdr_gain_high = b.wdr_gain_high;
    c->wdr_dark_ratio = b.wdr_dark_ratio;
    c->wdr_face_ratio = b.wdr_face_ratio;
    c->wdr_floor = b.wdr_floor;
    // The three switches are compared with zero, so any nonzero value in the record counts as set.
    c->wdr_mode1_off = b.wdr_mode1_off != 0;
    c->highlight_extension_off = b.highlight_extension_off != 0;
    c->wdr_mode2_off = b.wdr_mode2_off != 0;
    return result_ok;
}

}  // namespace

// Needs the AE block with its main record, for the convergence time, and a GTM block. The steps
// write straight into config, so a late failure leaves it partly updated: when the floats are
// refused, the filter window, tables, flags and fixed-point values are already the new ones. Use
// config only after result_ok.
result_code gtm_bind_config(const tuning_configuration *tuning, gtm_config *config) {
    const ae_tuning_block *ae = tuningconfiguration_ae_tuning_block(tuning);
    if (!ae || !ae->main) return result_bad_argument;
    const t3aplus_tuning &set = *tuning->record_set;
    if (!set.gtm) return result_bad_argument;
    const gtm_tuning_record &block = *set.gtm;

    const uint16_t t_q8 = ae->main->convergence_time_q8;
    // The 8.8 time becomes microseconds: 384 is 1.5 s, or 1500000. The largest 16-bit input gives
    // about 256 million, which fits 32 bits, and double keeps the product exact before the
    // fraction is dropped.
    config->filter_window_us = static_cast<uint32_t>(static_cast<double>(t_q8) / 256.0 * 1000000.0);
    // Any nonzero code ends the binding and is passed on unchanged.
    if (const result_code rc = bind_tables(set, config)) return rc;
    bind_flags(block, config);
    bind_fixed_point(block, config);
    if (const result_code rc = bind_floats(block, config)) return rc;
    // The same convergence time as the filter window, here in the unscaled unit: 384 gives 1.5.
    config->time_constant = static_cast<float>(t_q8) / 256.0f;
    // The default goes in first, so a tuning without a noise record falls back to it instead of
    // keeping the model of an earlier binding.
    config->noise_model = gtm_default_noise_model;
    if (tuning->cmc && tuning->cmc->noise)
        std::copy_n(tuning->cmc->noise->noise_model, 5, config->noise_model.begin());
    return result_ok;
}

// Writes all three entries whatever the switch says; only the returned count tells how many to
// use. The optional extension fraction comes last, so dropping it leaves the dark fraction at
// index 0 and the bright one at index 1.
uint32_t gtm_registered_fractions(const gtm_config &config,
                                  std::array<float, gtm_registered_fraction_count> &out) {
    out = {config.dark_fraction, config.bright_fraction, config.extension_white_fraction};
    return config.highlight_extension_off ? 2 : 3;
}

}  // namespace zo
