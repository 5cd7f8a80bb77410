// The parameter adaptor's per-frame run: white-balance gains, colour matrices
// with chromatic adaptation, IR parameters and brightness, saturation and
// black level, each step only with the inputs it needs.
#include <algorithm>
#include <cmath>

#include "adaptation/pa_module.h"
#include "adaptation/pa_state.h"
#include "core/config/colour_science.h"
#include "core/config/tuning_configuration.h"

namespace zo {

namespace {

// Also false for NaN.
bool in_range(float v) {
    return v > 0.0f && v <= pa_input_limit;
}

// Gains that neutralise the white point, times the caller's multipliers and
// the IR grid's factor. An unusable white point leaves the gains of the last
// run as they were, so that the factors are not applied to them twice.
void white_balance_gains(pa_results_v1 &r, const frame_view &frame, const awb_results &awb,
                         const float *gain_multipliers) {
    float g[4];
    if (wp_to_wb_gains(&g[0], &g[1], &g[2], &g[3], awb.final_r_per_g, awb.final_b_per_g) !=
        result_ok)
        return;
    if (gain_multipliers)
        for (int i = 0; i < 4; ++i) g[i] *= gain_multipliers[i];
    // The statistics' factor is the caller's too: one that is no sound gain
    // is not applied.
    const ir_grid *ir = frame.ir();
    if (ir && in_range(ir->gain_factor))
        for (int i = 0; i < 4; ++i) g[i] *= ir->gain_factor;
    // Gains that are not positive and finite are none the ISP can apply.
    if (std::all_of(g, g + 4, [](float v) { return v > 0.0f && std::isfinite(v); }))
        std::copy_n(g, 4, r.color_gains);
}

// Mean bin over the top bin of exposure 0's weighted luma histogram; the
// middle without that analysis.
void brightness(pa_results_v1 &r, const frame_view &frame) {
    const frame_analysis *a = frame.analysis(0);
    const bool measured = a && a->weighted_histogram && a->weighted_max_bin;
    r.luma_level = measured ? a->weighted_luma_mean / float(a->weighted_max_bin) : 0.5f;
}

}  // namespace

void pa_run_frame(pa_state &pa, const frame_view &frame, const awb_results *awb,
                  const exposure_parameters *exposure, const float *gain_multipliers,
                  uint8_t saturation_feedback) {
    pa_results_v1 &r = *pa.results_v1;
    const pa_config &config = pa.config;
    std::fill_n(pa.ir_light_weights, pa_ir_sources_max, 0.0f);
    if (awb) {
        white_balance_gains(r, frame, *awb, gain_multipliers);
        pa_colour_matrices(pa, frame, *awb);
    }
    if (awb && config.has_tuning)
        pa_chromatic_adaptation(pa, frame, *awb);
    else
        pa_delete_bradford_records(pa.mkn);
    if (awb) pa_publish_matrices(pa);
    if (awb) {
        float ir_level = 0.0f;
        const std::optional<ir_grid> ir = frame.ir_with_level();
        ir_calculate_params_for(config.cmc->ir, config.ir, ir ? &*ir : nullptr, r.ir_params,
                                pa.ir_light_weights, r.ir_table ? r.ir_table->entries : nullptr,
                                awb->accurate_r_per_g, awb->accurate_b_per_g, 0, &ir_level);
        brightness(r, frame);
        pa_write_ir_records(pa, awb, ir_level);
    } else {
        pa_write_ir_records(pa, nullptr, 0.0f);
    }
    if (config.has_tuning) {
        r.saturation_factor = 1.0f;
        modify_saturation(config.has_saturation ? &config.saturation : nullptr,
                          &r.saturation_factor, frame.filtered_lux());
    }
    if (frame.present() && saturation_feedback)
        r.saturation_factor *= pa_tone_saturation_weight(frame.tone_saturation());
    if (exposure && config.cmc->black_level)
        compute_black_level_compensation(config.cmc->black_level, exposure->exposure_time,
                                         r.black_level, pa_total_gain(*exposure));
    pa_write_colour_records(pa, awb != nullptr);
    pa_write_saturation_record(pa, exposure != nullptr);
    pa_write_ir_light_records(pa);
}

}  // namespace zo

bool parameteradaptor_inputs_sound(const awb_results *awb, const exposure_parameters *exposure,
                                   const float *gain_multipliers) {
    using zo::in_range;
    if (awb && !(in_range(awb->final_r_per_g) && in_range(awb->final_b_per_g) &&
                 in_range(awb->accurate_r_per_g) && in_range(awb->accurate_b_per_g)))
        return false;
    if (gain_multipliers && !std::all_of(gain_multipliers, gain_multipliers + 4, zo::in_range))
        return false;
    if (exposure) {
        const float gain = zo::pa_total_gain(*exposure);
        if (!(gain > 0.0f) || !std::isfinite(gain)) return false;
    }
    return true;
}

extern "C" void parameteradaptor_run(pa_state *pa, tuning_configuration *tuning, atbx_frame *frame,
                                     const awb_results *awb, const exposure_parameters *exposure,
                                     const float *gain_multipliers, uint8_t saturation_feedback) {
    if (!pa || !tuning || !pa->results_v1 || !tuning->cmc) return;
    if (!parameteradaptor_inputs_sound(awb, exposure, gain_multipliers)) return;
    zo::pa_run_frame(*pa, zo::frame_view(frame), awb, exposure, gain_multipliers,
                     saturation_feedback);
}
