// Metering of one exposure: the current average of the weighted histogram and
// the target average it should reach, corrected in a fixed order for
// highlights, dark scenes, backlight, shadow and highlight percentiles,
// flicker-limited exposure times, faces, a metering region, scene lux, the
// caller's EV shift and the descriptor mode. Every step leaves its value in
// the history's rings.
#include <algorithm>
#include <cmath>

#include "ae/ae_backlight.h"
#include "ae/ae_face_metering.h"
#include "ae/ae_metering_internal.h"
#include "ae/ae_ramp.h"
#include "ae/ae_state.h"
#include "analysis/frame_view.h"

namespace zo {

namespace {

constexpr float grey = 1.0f / 255.0f;
// The saturation term a percentile is raised by: far beyond any bin, and
// small enough for the toolbox to round it to an integer.
constexpr float max_saturation_factor = 16777216.0f;

bool is_flash_frame(const frame_view &frame) {
    const flash_result *flash = frame.flash();
    return flash && (flash->status == 2 || flash->status == 3);
}

// The lux factor of the target: the low-light ramp below its upper lux, the
// high-light ramp above its lower lux.
float lux_factor(const ae_metering_config &config, float lux) {
    if (lux < config.low_light_lux_upper)
        return ae_ramp(lux, config.low_light_lux_lower, config.low_light_factor,
                       config.low_light_lux_upper, 1.0f);
    if (lux > config.high_light_lux_lower)
        return ae_ramp(lux, config.high_light_lux_lower, 1.0f, config.high_light_lux_upper,
                       config.high_light_factor);
    return 1.0f;
}

// The exposure that reaches t is raised to a whole flicker period where the
// frame can take it: r is the share of the period it fills.
float flicker_raise(const ae_metering_inputs &in, const kvo_histogram &weighted, float N, float c,
                    float t) {
    const float period = in.applied_flicker_mode == 1   ? 10000.0f
                         : in.applied_flicker_mode == 2 ? 8333.0f
                                                        : 0.0f;
    const float e = float(in.frame.total_exposure(in.alternate_index)) * t / std::max(c, 1e-4f);
    // No exposure of that index gives no time to raise.
    if (period == 0.0f || !(e < period) || !(e > 0.0f)) return t;
    float r = e / period;
    const ae_shares pooled = ae_pooled_shares(weighted);
    const uint32_t top = pooled.top;
    const uint32_t k = std::min(saturating_trunc<uint32_t>(N * r), top);
    const float L = k + 1 > top ? 0.0f : pooled.between(k, top - 1);
    r = ae_ramp(L, 0.05f, r, 0.15f, 0.95f);
    const float z = pooled.at(top);
    r = ae_ramp(c - z, 0.25f, r, 0.35f, 1.0f);
    r = ae_ramp(z, 0.05f, r, 0.15f, 1.0f);
    return std::max(c, t) / r;
}

// The face lower targets (scaled by lux in the alternating mode, lifted
// before the tone curve when the tone module asks) and face metering of
// exposure 0.
float meter_faces(const ae_metering_inputs &in, const ae_metering_config &config,
                  const kvo_histogram &weighted, float N, float c, float t, bool descriptor_mode) {
    float L1 = config.face_lower_target;
    float L2 = config.face_lower_unconfident;
    if (in.alternating) {
        const float k = ae_ramp(in.frame.lux().value_or(0.0f), 200.0f, 0.5f, 1000.0f, 0.125f);
        L1 *= k;
        L2 *= k;
    }
    const face_analysis *faces = in.frame.analysed_faces(0);
    if (const std::optional<gtm_exchange> gtm = in.frame.from_gtm(); gtm && gtm->feature_switch) {
        L1 = update_lolim_with_gtm_min_gamma(L1, gtm->min_gamma);
        L2 = update_lolim_with_gtm_min_gamma(L2, gtm->min_gamma);
    }
    return ae_face_target(in.ae, in.frame, in.convergence_time_given, &weighted, faces, uint32_t(N),
                          t, c, L1, config.face_upper_confident, L2, config.face_upper_target, 0, 0,
                          0, 0, descriptor_mode);
}

// Lifts the target so that a backlit subject reaches the tuned subject
// level, by the backlight weight filtered over the last second.
float compensate_backlight(const ae_metering_inputs &in, const kvo_histogram &weighted, float N,
                           float c, float t, float Lb) {
    backlight_result b{};
    ae_backlightness(in.ae, in.frame, in.frame.orientation(), &b);
    const float level = b.subject_level / N;
    temporal_filter *filter = in.ae->backlight_filters[1];
    float w = b.backlight_weight;
    filter_put_data_f(filter, &w, in.frame.timestamp_us(), 1000000, 4);
    filter_get_data_f(filter, &w);
    if (!(w > 0.0f && level > 0.0f)) return t;
    const float M = std::max(grey, t * level / c);
    const float r = ((1.0f - w) * M + w * std::max(M, Lb)) / level;
    return std::min(1.0f, clipped_average_after_gain(weighted, weighted.bins - 1, c, r));
}

// What the steps of one metering call share. N is the weighted histogram's
// top bin, c the current average, lux the scene's lux level. A is the base
// target, B the maximum target, Tm the median target and Tx its cap, q the
// highlight level, s the saturation factor of the highlight percentiles, F
// the lux factor; h1 and h2 are the highlight percentiles of the channel-mean
// and pooled sets, p10 the 10 % percentile; b and f are the band's base and
// top, low and high its bounds; g is the highlight target, m the shadow
// target; t is the target as it goes, o the target after the highlight raise.
struct metering_pass {
    const ae_metering_inputs &in;
    ae_metering_state &state;
    const frame_view &frame;
    const frame_analysis &a;
    const kvo_histogram &weighted;
    const ae_metering_config &config;
    ae_debug_history &h;
    uint32_t slot = 0;

    float N = 0.0f, c = 0.0f, half = 0.0f, lux = 0.0f;
    float q = 0.0f, s = 0.0f, A = 0.0f, B = 0.0f, Tm = 0.0f, Tx = 0.0f;
    bool flash = false;
    float p10 = 0.0f, F = 0.0f, h1 = 0.0f, h2 = 0.0f;
    float b = 0.0f, f = 0.0f, lower_offset = 0.0f, upper_offset = 0.0f;
    float damping = 1.0f;
    bool descriptor_mode = false;
    float low = 0.0f, high = 0.0f, m = 0.0f, g = 0.0f;
    float t = 0.0f, o = 0.0f;
};

void take_base_quantities(metering_pass &p) {
    ae_debug_history &h = p.h;
    const uint32_t slot = p.slot;
    p.N = float(p.weighted.bins - 1);
    p.c = std::fmax(1.0f, p.a.weighted_luma_mean) / p.N;
    p.half = 0.5f / p.N;
    h.luma_mean[slot] = std::max(1u, round_u32(p.a.weighted_luma_mean));
    const int32_t lux_level = saturating_trunc<int32_t>(p.frame.lux().value_or(0.0f));
    p.lux = float(lux_level);
    h.lux[slot] = uint32_t(std::max(0, lux_level));
    p.q = p.config.highlight_level;
    p.s = std::clamp(p.config.saturation_weight * p.q * p.N, 0.0f, max_saturation_factor);
    p.A = p.config.base_target;
    p.B = p.config.max_target;
    p.Tm = p.config.median_target;
    p.Tx = p.config.max_raised_target;
    p.flash = is_flash_frame(p.frame);
    if (p.flash) {
        p.A = p.config.flash_base_target;
        p.B = p.config.flash_max_target;
        p.q = p.config.flash_highlight_level;
    }
    p.p10 = float(p.frame.percentile(0, p.a.weighted_sum_percentiles, 0.1f)) / p.N;
    p.F = lux_factor(p.config, p.lux);
    h.base_target[slot] = p.A;
    h.maximum_target[slot] = p.B;
}

void apply_priority_mode(metering_pass &p) {
    if (p.in.priority_mode == 1) {
        p.A *= 0.25f;
        p.Tm *= 0.25f;
    } else if (p.in.priority_mode == 2) {
        p.A *= 1.3f;
        p.Tm *= 1.3f;
    }
}

// The alternating exposure of a flicker-limited frame aims lower while it is
// short.
void lower_short_alternating_base(metering_pass &p) {
    const ae_metering_inputs &in = p.in;
    if (in.alternating && (in.applied_flicker_mode == 1 || in.applied_flicker_mode == 2)) {
        const float e = float(p.frame.total_exposure(in.alternate_index));
        p.A = ae_ramp(e, 10000.0f, 0.25f, 30000.0f, p.A);
    }
    p.h.adjusted_base_target[p.slot] = p.N * p.A;
}

void read_highlight_percentiles(metering_pass &p) {
    const float highlight = p.config.highlight_fraction;
    p.h1 = float(p.frame.percentile_with_saturation(&p.weighted, 0, p.a.weighted_sum_percentiles,
                                                    p.s, highlight)) /
           p.N;
    p.h2 = float(p.frame.percentile_with_saturation(
               &p.weighted, 0, p.a.weighted_channel_percentiles, p.s, highlight)) /
           p.N;
    p.h.highlight_level[p.slot] = trunc_u32(p.N * p.q);
    p.h.highlight_percentile[p.slot] = trunc_u32(p.N * p.h1);
    p.h.pooled_highlight_percentile[p.slot] = trunc_u32(p.N * p.h2);
}

void set_target_band(metering_pass &p) {
    p.b = std::clamp(p.A, 4.0f * grey, 254.0f * grey);
    p.f = std::min(1.0f, std::max(p.b + grey, p.B));
    p.lower_offset = 0.15f * p.b;
    p.upper_offset = 0.65f * p.b;
    p.h.band_base[p.slot] = p.N * p.b;
    p.h.band_top[p.slot] = p.N * p.f;
    p.h.median_target[p.slot] = p.N * p.Tm;
    p.h.median_target_cap[p.slot] = p.N * p.Tx;
}

// Scene-change damping of the highlight target.
void damp_highlight_on_scene_change(metering_pass &p) {
    p.descriptor_mode = p.in.descriptor && p.in.descriptor->mode != 0;
    if (!p.descriptor_mode && (p.in.lux_changed || p.frame.from_ae().lux_scene_changed) &&
        p.h2 > p.q)
        p.damping = p.q / std::max(1e-4f, p.h2);
}

void raise_for_highlights(metering_pass &p) {
    ae_debug_history &h = p.h;
    const float c = p.c;
    p.low = p.lower_offset + p.half;
    float l1 = p.low + grey;
    if (p.low < 2.0f * grey) {
        p.low = 2.0f * grey;
        l1 = 3.0f * grey;
    }
    p.high = std::max(l1, p.upper_offset + p.half);
    p.m = 0.1f * c / p.p10;
    p.g = std::max(grey, p.q * c * p.damping / std::max(p.h1, p.h2));
    if (c > p.low) {
        const float candidate =
            c >= p.high ? p.g
                        : ((p.high - c) * p.b + (c - p.low) * p.g) / (p.high - p.low) + p.half;
        p.b = std::max(p.b, candidate);
        h.highlight_candidate[p.slot] = ae_ring_level(p.N, candidate);
    } else {
        h.highlight_candidate[p.slot] = ae_ring_level(p.N, p.b);
    }
    p.t = std::min(p.b, p.f);
    h.after_highlight_raise[p.slot] = ae_ring_level(p.N, p.t);
    p.o = p.t;
}

// Not during a best-exposure search.
void raise_median(metering_pass &p) {
    if (p.in.search_countdown > 0) return;
    ae_debug_history &h = p.h;
    const float N = p.N, c = p.c, t = p.t;
    const int32_t p50 = p.frame.percentile(0, p.a.weighted_sum_percentiles, 0.5f);
    h.median_bin[p.slot] = uint32_t(std::max(1, p50));
    const float p50n = float(std::max(1, p50)) / N;
    if (p.Tm * c / p50n > t) {
        const float v =
            std::clamp(clipped_average_after_gain(p.weighted, p.weighted.bins - 1, c, p.Tm / p50n),
                       grey, 1.0f);
        float t2 = std::max(t, v);
        t2 = ae_ramp(c, p.low, t, p.high, t2);
        t2 =
            ae_ramp(p.lux, p.config.median_raise_lux_lower, t, p.config.median_raise_lux_upper, t2);
        h.after_median_raise[p.slot] = ae_ring_level(N, t2);
        t2 = std::min(t2, p.Tx);
        h.after_median_cap[p.slot] = ae_ring_level(N, t2);
        p.t = t2;
    } else {
        h.after_median_raise[p.slot] = h.after_median_cap[p.slot] = ae_ring_level(N, t);
    }
}

void raise_for_backlight(metering_pass &p) {
    const float Lb = p.config.backlit_subject_level;
    if ((p.in.feature_mask & 2u) && p.in.ev_shift == 0.0f && Lb > 0.0f && p.in.ae)
        p.t = compensate_backlight(p.in, p.weighted, p.N, p.c, p.t, Lb);
    p.h.after_backlight[p.slot] = ae_ring_level(p.N, p.t);
}

// The shadow and highlight guard; a1 and a2 are the averages below and above
// which it pulls the target toward the shadow target.
void guard_shadows_and_highlights(metering_pass &p) {
    const float c = p.c, m = p.m, o = p.o;
    float t = p.t;
    const float a1 = std::min(m, p.g) * p.F;
    const float a2 = p.g * p.F;
    bool compress = true;
    if (c < a1) {
        t = std::min(t, m + (t - m) * c / a1);
    } else if (c > a2 && c >= 1.0f) {
        t = std::min(t, m);
        compress = false;
    } else if (c > a2) {
        t = std::min(t, t + (m - t) * (c - a2) / (1.0f - a2));
    }
    if (compress && t > o && o > c) t = o + (t - o) * (t - o) / (t - c);
    p.t = t;
    p.h.after_guard[p.slot] = ae_ring_level(p.N, t);
}

void raise_to_flicker_period(metering_pass &p) {
    if (p.in.alternating) p.t = flicker_raise(p.in, p.weighted, p.N, p.c, p.t);
}

void take_faces(metering_pass &p, ae_metering_output &out) {
    const ae_metering_inputs &in = p.in;
    if (in.feature_mask & 4u) {
        if (p.flash && p.config.flash_face_switch == 0)
            out.face_hold_ended = 1;
        else if (!in.alternating || in.alternate_index != 0)
            p.t = meter_faces(in, p.config, p.weighted, p.N, p.c, p.t, p.descriptor_mode);
    }
    const face_analysis *faces = p.frame.analysed_faces(0);
    p.h.face_count[p.slot] = faces ? faces->face_count : 0;
}

void take_region(metering_pass &p, ae_metering_output &out) {
    p.state.region_metered = 0;
    const ae_region_inputs region{&p.in, &p.config, &p.weighted, p.N, p.c, p.s};
    if (!ae_meter_region(region, p.t)) return;
    if (p.in.mkn) {
        p.h.region_target[p.slot] = ae_ring_level(p.N, p.t);
        add_record(p.in.mkn, debug_records.ae_target_after_region_metering, p.h.region_target,
                   ae_history_slots);
    }
    p.state.region_metered = 1;
    out.face_hold_ended = 1;
}

void apply_lux_factor_and_ev_shift(metering_pass &p, ae_metering_output &out) {
    const ae_metering_inputs &in = p.in;
    p.t *= p.F;
    p.h.after_lux_factor[p.slot] = ae_ring_level(p.N, p.t);
    p.t = apply_ev_shift(in.region_changed, &p.t, &p.state.ev_base_target, p.config.ev_bias,
                         in.ev_shift);
    p.h.after_ev_shift[p.slot] = ae_ring_level(p.N, p.t);
    if (std::fabs(in.ev_shift) > 1e-4f && p.state.ev_base_target > 1e-4f) out.face_hold_ended = 1;
}

// The descriptor-mode cap toward the highlight target, by lux.
void cap_for_descriptor_mode(metering_pass &p) {
    const sensor_descriptor *d = p.in.descriptor;
    if (!(p.descriptor_mode && (p.in.feature_mask & 4u) && p.t > p.g)) return;
    if (d->mode == 1 || d->mode == 4)
        p.t = p.g + (p.t - p.g) * ae_ramp_weight(p.lux, float(p.config.mode_ramp_lux_lower),
                                                 float(p.config.mode_ramp_lux_upper));
    else if (d->mode == 2)
        p.t = p.g;
}

void finish_history(metering_pass &p, ae_metering_output &out) {
    ae_debug_history &h = p.h;
    h.final_target[p.slot] = p.t;
    p.state.debug_value = p.t;
    if (p.in.mkn) ae_write_metering_records(p.in.mkn, h);
    h.index = (p.slot + 1) % ae_history_slots;
    out.record = {p.low, p.high, p.c, p.t};
    out.metered = 1;
}

}  // namespace

ae_metering_output ae_calculate_target_average(const ae_metering_inputs &in,
                                               ae_metering_state &state) {
    ae_metering_output out{{1.0f, 1.0f, 1.0f, 1.0f}, 0, 0};
    // A histogram of fewer than two bins has no levels to meter.
    if (!in.frame || !in.analysis || !in.analysis->weighted_histogram ||
        in.analysis->weighted_histogram->bins < 2)
        return out;
    metering_pass p{
        in,           state,        in.frame, *in.analysis, *in.analysis->weighted_histogram,
        state.config, state.history};
    p.slot = p.h.index % ae_history_slots;
    p.h.index = p.slot;

    take_base_quantities(p);
    apply_priority_mode(p);
    lower_short_alternating_base(p);
    read_highlight_percentiles(p);
    set_target_band(p);
    damp_highlight_on_scene_change(p);
    raise_for_highlights(p);
    raise_median(p);
    raise_for_backlight(p);
    guard_shadows_and_highlights(p);
    raise_to_flicker_period(p);
    take_faces(p, out);
    take_region(p, out);
    apply_lux_factor_and_ev_shift(p, out);
    cap_for_descriptor_mode(p);
    finish_history(p, out);
    return out;
}

}  // namespace zo
