// The per-frame step: measure the scene's levels and brightness, estimate
// and constrain a gamma, build the tone curve, and hand the tone decisions to
// AE, AF and the parameter adaptor.
#include <algorithm>
#include <cmath>

#include "adaptation/gtm_numeric.h"
#include "adaptation/gtm_steps.h"

namespace {

using namespace zo;

// Floor for the lux that the target and level caps are looked up with; a frame that carries no lux
// reads as 0 and is raised to this.
constexpr float min_lux = 0.001f;
constexpr float flat_span_two_exposure = 0.07f;

// The results point into the state's own table, not a copy, so they stay valid only while the
// state lives, and they show each later rewrite of the table.
void publish(gtm_state *g) {
    g->results.tone_map_lut = g->tone_map_lut.data();
    g->results.tone_map_lut_size = gtm_table_size;
}

void unpublish(gtm_state *g) {
    g->results.tone_map_lut = nullptr;
    g->results.tone_map_lut_size = 0;
}

// How far the curve flattens towards no tone mapping for a scene of little
// contrast.
float flat_weight(gtm_state *g, const gtm_frame_view &view, float raw_span) {
    // The span is read before it is lowered below. The lowered value persists in the state, so
    // later frames fail this test and take the general ramp, which gives the same weights: with p
    // = 0.07, p - p / 2 is again 0.035.
    const float p = g->flat_span;
    if (gtm_two_exposure_mode(view) && view.facts.two_exposure_index != 1 &&
        p > flat_span_two_exposure) {
        g->flat_span = flat_span_two_exposure;
        return std::min(1.0f, std::max(0.0f, (flat_span_two_exposure - raw_span) / 0.035f));
    }
    // Returning here also keeps a zero span from reaching the division, since raw_span is never
    // negative. Below it the weight climbs to 1 at half the span: for p = 0.07, a raw span of
    // 0.0525 gives 0.5 and 0.035 or less gives 1.
    if (raw_span >= p) return 0.0f;
    return std::min(1.0f, (p - raw_span) / (p - p / 2.0f));
}

// Steps 5 and 6: the target and the levels of the frame.
void measure_levels(const gtm_state *g, const gtm_frame_view &view, float frame_lux,
                    gtm_frame_values *v) {
    const gtm_config &c = g->config;
    v->lux = frame_lux > min_lux ? frame_lux : min_lux;
    v->target = gtm_lux_target(c, v->lux);
    if (c.levels_off) {
        v->black = 0.0f;
        v->white = v->short_white = v->raw_span = 1.0f;
    } else {
        gtm_scene_levels(*view.frame, view.facts, &v->black, &v->white, &v->short_white,
                         c.bright_fraction, c.dark_fraction);
        // The span is taken before the caps below move black and white, so the flatness test
        // judges the contrast that was measured. A white below black counts as a span of 0.
        const float d0 = std::min(1.0f, v->white - v->black);
        v->raw_span = d0 > 0.0f ? d0 : 0.0f;
    }
    gtm_apply_level_caps(c, v->lux, &v->black, &v->white);
    auto &d = v->debug;
    d[gtm_debug_black] = v->black;
    d[gtm_debug_white] = v->white;
    d[gtm_debug_target] = v->target;
    d[gtm_debug_lux] = v->lux;
}

void tuning_debug_values(const gtm_state *g, gtm_frame_values *v) {
    const gtm_config &c = g->config;
    auto &d = v->debug;
    d[gtm_debug_shadow_log_slope] = c.shadow_log_slope;
    d[gtm_debug_bright_fraction] = c.bright_fraction;
    d[gtm_debug_dark_fraction] = c.dark_fraction;
    d[gtm_debug_table_lux_low_start] = c.table_lux.low_start;
    d[gtm_debug_table_lux_low_end] = c.table_lux.low_end;
    d[gtm_debug_table_lux_high_start] = c.table_lux.high_start;
    d[gtm_debug_table_lux_high_end] = c.table_lux.high_end;
    d[gtm_debug_local_contrast_strength] = c.local_contrast_strength;
    d[gtm_debug_local_contrast_on] = c.local_contrast_on;
    d[gtm_debug_histogram_gamma_on] = c.histogram_gamma_on;
    // This one comes from the state, not the tuning, and is copied before flat_weight may lower it
    // for the frame.
    d[gtm_debug_flat_span] = g->flat_span;
}

// The table goes out, and the face intermediates of a frame without
// face hold are kept for the hold path.
void finish(gtm_state *g, const gtm_frame_view &view, const gtm_frame_values &v) {
    publish(g);
    // During face hold the saved set is left alone, so it keeps the values of the last finished
    // frame without hold.
    if (!view.facts.face_hold) {
        const auto &d = v.debug;
        g->saved = {d[gtm_debug_face_mean],         d[gtm_debug_face_target_level],
                    d[gtm_debug_face_gamma],        d[gtm_debug_face_weight],
                    d[gtm_debug_face_target_power], d[gtm_debug_range_gamma]};
    }
    gtm_write_records(g, v);
}

}  // namespace

result_code gtm_run_frame(gtm_state *gtm, const zo::frame_view &frame,
                          const gtm_cross_module_links *links) {
    if (!gtm) return result_bad_argument;
    if (!frame.present()) {
        // Table entries are gains on the level, so all ones means no tone mapping. This exit does
        // not advance the warm-up counter.
        gtm->tone_map_lut.fill(1.0f);
        publish(gtm);
        return result_ok;
    }
    const gtm_config &c = gtm->config;
    gtm_frame_view view{};
    view.facts = gtm_read_frame_facts(frame);
    const bool two_exposure = gtm_two_exposure_mode(view);
    // An EV shift or the two-exposure mode makes AE's exposure change no
    // measure of the scene: the run reads the levels as they stand.
    if (std::fabs(gtm->ev_shift) > 1e-4f || two_exposure) view.facts.exposure_change_ratio = 1.0f;
    // The request is served ahead of the warm-up exit and cleared even when the filter is not
    // filled, so it lasts for one present frame only.
    if (gtm->refill_pending) {
        if (frame.exposure_count() == 2 && two_exposure) gtm_fill_filter(gtm->gamma_filter, 1.0f);
        gtm->refill_pending = 0;
    }
    if (gtm->frame_counter < gtm_warm_up_frames || c.gtm_off) {
        unpublish(gtm);
        // The counter stops at its maximum, because wrapping to 0 would start the warm-up again.
        // It also advances while GTM is off, so those frames count towards the warm-up.
        if (gtm->frame_counter < UINT32_MAX) ++gtm->frame_counter;
        gtm_delete_records(gtm);
        return result_ok;
    }
    if (!gtm_view_frame(frame, &view)) {
        gtm_delete_records(gtm);
        return result_bad_data;
    }

    gtm_frame_values v;
    tuning_debug_values(gtm, &v);
    const float frame_lux = frame.lux().value_or(0.0f);
    measure_levels(gtm, view, frame_lux, &v);
    gtm_filter_levels(gtm, view, frame_lux, &v);

    // Without links the outputs land in these locals and are dropped on return, which lets the
    // writes below go without null tests. The object has to outlive flags, so it is declared at
    // function scope.
    gtm_cross_module_values unlinked;
    const gtm_cross_module_links flags = links ? *links : unlinked.links();
    *flags.gtm_ae_hint = !c.wdr_mode1_off;
    v.flat_weight = flat_weight(gtm, view, v.raw_span);
    v.debug[gtm_debug_raw_span] = v.raw_span;

    // This exit skips the gamma steps and the WDR hand-over; of the linked values only the AE hint
    // has been written by then. The stretch fills the working table, which must be copied because
    // the results point at tone_map_lut.
    if (c.linear_stretch_only) {
        gtm_linear_stretch(v.black, v.span, gtm->working_lut);
        gtm->tone_map_lut = gtm->working_lut;
        finish(gtm, view, v);
        return result_ok;
    }

    *flags.gtm_switch = gtm->feature_switch;
    const float ratio = view.facts.exposure_change_ratio;
    // A ratio at or near zero, or a negative one, is no usable measure and is taken as no change.
    v.change_factor = ratio > 1e-4f ? ratio : 1.0f;
    *flags.gtm_min_gamma = c.gamma_min + c.min_gamma_offset;
    // Until the estimate has a history the iteration starts from no change;
    // an empty decaying mean would read 0.
    v.gamma = 1.0f;
    if (filter_get_count(gtm->gamma_estimate_filter) > 0)
        filter_get_data_f(gtm->gamma_estimate_filter, &v.gamma);
    v.gamma = gtm_clamp(v.gamma, 0.3f, 2.0f);

    // The order matters: v.gamma enters the estimate as its starting point, is then constrained,
    // and only then shapes the curve and goes out as the saturation factor.
    gtm_detect_charts(gtm, view, flags, &v);
    gtm_estimate_gamma(gtm, view, &v);
    v.debug[gtm_debug_linear_mean] = v.linear_mean;
    v.debug[gtm_debug_power_mean] = v.power_mean;
    // The exponent is about 2.22, so a target of 0.5 is recorded as about 0.214.
    v.debug[gtm_debug_target_power] = std::pow(v.target, 1.0f / 0.45f);
    gtm_constrain_gamma(gtm, view, flags, &v);
    gtm_build_curve(gtm, view, &v);
    *flags.saturation_factor = v.gamma;
    gtm_hand_over_wdr(gtm, view, flags, &v);
    finish(gtm, view, v);
    return result_ok;
}

extern "C" result_code gtm_run(atbx_frame *frame, gtm_state *gtm) {
    const frame_view view(frame);
    gtm_toolbox_exchange exchange;
    gtm_cross_module_links links{};
    const bool linked = gtm_take_exchange(frame, &exchange, &links);
    const result_code rc = gtm_run_frame(gtm, view, linked ? &links : nullptr);
    // The exchange is published whatever the result code, so values written before an early exit
    // still go out.
    if (linked) gtm_publish_exchange(frame, exchange);
    return rc;
}
