// What metering takes from the tuning at creation and re-tuning: the bounds
// and targets of the optional blocks with their defaults, and the percentile
// fractions AE registers with the toolbox.
#include "ae/ae_metering.h"

namespace {

// Q15 values are u16 x 3.0518e-05, the tuning's own constant.
float q15(uint16_t v) {
    return float(v) * 3.0518e-05f;
}

float q16(uint32_t v) {
    return float(v) / 65536.0f;
}

}  // namespace

namespace zo {

ae_metering_config ae_metering_config_of(const ae_tuning_block &tuning) {
    ae_metering_config c{};
    const ae_main_block *main = tuning.main;
    if (main) {
        c.base_target = q15(main->base_target_q15);
        c.max_target = q15(main->max_target_q15);
        c.median_target = q15(main->median_target_q15);
        c.max_raised_target = q15(main->max_raised_target_q15);
        c.highlight_fraction = ae_highlight_fraction(*main);
        c.highlight_level = q16(main->highlight_level_q16);
        c.saturation_weight = q16(main->saturation_weight_q16);
        c.low_light_factor = q15(main->low_light_factor_q15);
        c.high_light_factor = q15(main->high_light_factor_q15);
        c.face_lower_target = q15(main->face_lower_target_q15);
        c.face_upper_confident = q15(main->face_upper_confident_q15);
        c.face_lower_unconfident = q15(main->face_lower_unconfident_q15);
        c.face_upper_target = q15(main->face_upper_target_q15);
        c.backlit_subject_level = q15(main->backlit_subject_level_q15);
        c.face_coverage = q15(main->face_coverage_q15);
        c.region_dark_target = q15(main->region_dark_target_q15);
        c.region_bright_target = q15(main->region_bright_target_q15);
        c.ev_bias = float(main->ev_bias_q16) / 65536.0f;
    }
    if (tuning.region_bounds) {
        c.region_min_target = q15(tuning.region_bounds->min_target_q15);
        c.region_max_target = q15(tuning.region_bounds->max_target_q15);
    } else if (main) {
        c.region_min_target = q15(main->base_target_q15);
        c.region_max_target = q15(main->max_target_q15);
    }
    if (tuning.mode_ramp) {
        c.mode_ramp_lux_lower = tuning.mode_ramp->lux_lower;
        c.mode_ramp_lux_upper = tuning.mode_ramp->lux_upper;
    } else {
        c.mode_ramp_lux_lower = 200;
        c.mode_ramp_lux_upper = 1000;
    }
    if (const ae_flash_limits *f = tuning.flash_limits) {
        c.flash_base_target = q15(f->base_target_q15);
        c.flash_max_target = q15(f->max_target_q15);
        c.flash_highlight_level = q16(f->highlight_level_q16);
        c.flash_face_switch = f->face_switch;
    } else {
        c.flash_base_target = 0.12f;
        c.flash_max_target = 0.25f;
        c.flash_highlight_level = main ? q16(main->highlight_level_q16) : 0.0f;
        c.flash_face_switch = 0;
    }
    return c;
}

void ae_metering_state_init(ae_metering_state &state) {
    state = ae_metering_state{};
    state.ev_base_target = -1.0f;
}

float ae_highlight_fraction(const ae_main_block &main) {
    return q16(main.highlight_fraction_q16);
}

result_code ae_register_percentiles(atbx_state *atbx, const ae_main_block &main) {
    if (!atbx) return result_bad_argument;
    percentile_registry *registry = frame_view_registry(atbx);
    const float highlight = ae_highlight_fraction(main);
    auto put = [&](uint32_t slot, float fraction) {
        return frame_view_register_percentile(registry, slot, fraction) == result_ok;
    };
    bool ok = put(0, highlight);
    for (float f : ae_frame_percentile_fractions) ok = ok && put(0, f);
    for (float f : ae_face_percentile_fractions) ok = ok && put(1, f);
    ok = ok && put(2, highlight);
    for (float f : ae_region_percentile_fractions) ok = ok && put(2, f);
    return ok ? result_ok : result_bad_state;
}

}  // namespace zo
