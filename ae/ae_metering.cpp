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

namespace zo {

namespace {

constexpr float grey = 1.0f / 255.0f;
// The saturation term a percentile is raised by: far beyond any bin, and
// small enough for the toolbox to round it to an integer.
constexpr float max_saturation_factor = 16777216.0f;

bool is_flash_frame(const atbx_frame &frame) {
    return frame.flash && frame.flash_count > 0 &&
           (frame.flash[0].status == 2 || frame.flash[0].status == 3);
}

// The lux factor of the target: the low-light ramp below its upper lux, the
// high-light ramp above its lower lux.
float lux_factor(const ae_main_block &main, const ae_metering_config &config, float lux) {
    if (lux < float(main.low_light_lux_upper))
        return ae_ramp(lux, float(main.low_light_lux_lower), config.low_light_factor,
                       float(main.low_light_lux_upper), 1.0f);
    if (lux > float(main.high_light_lux_lower))
        return ae_ramp(lux, float(main.high_light_lux_lower), 1.0f,
                       float(main.high_light_lux_upper), config.high_light_factor);
    return 1.0f;
}

// The exposure that reaches t is raised to a whole flicker period where the
// frame can take it: r is the share of the period it fills.
float flicker_raise(const ae_metering_inputs &in, const kvo_histogram &weighted, float N, float c,
                    float t) {
    const float period = in.applied_flicker_mode == 1   ? 10000.0f
                         : in.applied_flicker_mode == 2 ? 8333.0f
                                                        : 0.0f;
    const float e =
        float(atbx_total_exposure_time(in.frame, in.alternate_index)) * t / std::max(c, 1e-4f);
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
        const float k = ae_ramp(atbx_lux_level_estimate(in.frame), 200.0f, 0.5f, 1000.0f, 0.125f);
        L1 *= k;
        L2 *= k;
    }
    face_analysis *faces = atbx_analyze_faces(in.frame, 0);
    if (const cross_module_flags *flags = atbx_cross_module_flags(in.frame);
        flags && flags->gtm_switch) {
        L1 = update_lolim_with_gtm_min_gamma(L1, flags->gtm_min_gamma);
        L2 = update_lolim_with_gtm_min_gamma(L2, flags->gtm_min_gamma);
    }
    return modify_target_average_for_faces(in.ae, in.frame, in.convergence_time_given,
                                           const_cast<kvo_histogram *>(&weighted), faces,
                                           uint32_t(N), t, c, L1, config.face_upper_confident, L2,
                                           config.face_upper_target, 0, 0, 0, 0, descriptor_mode);
}

// Lifts the target so that a backlit subject reaches the tuned subject
// level, by the backlight weight filtered over the last second.
float compensate_backlight(const ae_metering_inputs &in, const kvo_histogram &weighted, float N,
                           float c, float t, float Lb) {
    backlight_result b{};
    analyze_frame_backlightness(in.ae, in.frame, in.frame->orientation, &b);
    const float level = b.subject_level / N;
    temporal_filter *filter = in.ae->backlight_filters[1];
    float w = b.backlight_weight;
    filter_put_data_f(filter, &w, in.frame->timestamp, 1000000, 4);
    filter_get_data_f(filter, &w);
    if (!(w > 0.0f && level > 0.0f)) return t;
    const float M = std::max(grey, t * level / c);
    const float r = ((1.0f - w) * M + w * std::max(M, Lb)) / level;
    return std::min(1.0f, clipped_average_after_gain(weighted, weighted.bins - 1, c, r));
}

}  // namespace

ae_metering_output ae_calculate_target_average(const ae_metering_inputs &in,
                                               ae_metering_state &state) {
    ae_metering_output out{{1.0f, 1.0f, 1.0f, 1.0f}, 0, 0};
    // A histogram of fewer than two bins has no levels to meter.
    if (!in.frame || !in.analysis || !in.analysis->weighted_histogram || !in.main ||
        in.analysis->weighted_histogram->bins < 2)
        return out;
    atbx_frame &frame = *in.frame;
    const frame_analysis &a = *in.analysis;
    const kvo_histogram &weighted = *a.weighted_histogram;
    const ae_main_block &main = *in.main;
    const ae_metering_config &config = state.config;
    ae_debug_history &h = state.history;
    const uint32_t slot = h.index % ae_history_slots;
    h.index = slot;

    // Base quantities.
    const float N = float(weighted.bins - 1);
    const float c = std::fmax(1.0f, a.weighted_luma_mean) / N;
    const float half = 0.5f / N;
    h.luma_mean[slot] = std::max(1u, round_u32(a.weighted_luma_mean));
    const int32_t lux_level = saturating_trunc<int32_t>(atbx_lux_level_estimate(&frame));
    const float lux = float(lux_level);
    h.lux[slot] = uint32_t(std::max(0, lux_level));
    float q = config.highlight_level;
    const float s = std::clamp(config.saturation_weight * q * N, 0.0f, max_saturation_factor);
    float A = config.base_target;
    float B = config.max_target;
    float Tm = config.median_target;
    const float Tx = config.max_raised_target;
    const bool flash = is_flash_frame(frame);
    if (flash) {
        A = config.flash_base_target;
        B = config.flash_max_target;
        q = config.flash_highlight_level;
    }
    const float p10 = float(atbx_get_percentile(&frame, 0, a.weighted_sum_percentiles, 0.1f)) / N;
    const float F = lux_factor(main, config, lux);
    h.base_target[slot] = A;
    h.maximum_target[slot] = B;

    // Priority mode.
    if (in.priority_mode == 1) {
        A *= 0.25f;
        Tm *= 0.25f;
    } else if (in.priority_mode == 2) {
        A *= 1.3f;
        Tm *= 1.3f;
    }

    // The alternating exposure of a flicker-limited frame aims lower while
    // it is short.
    if (in.alternating && (in.applied_flicker_mode == 1 || in.applied_flicker_mode == 2)) {
        const float e = float(atbx_total_exposure_time(&frame, in.alternate_index));
        A = ae_ramp(e, 10000.0f, 0.25f, 30000.0f, A);
    }
    h.adjusted_base_target[slot] = N * A;

    // Highlight percentiles.
    const float highlight = config.highlight_fraction;
    const float h1 = float(atbx_estimate_percentile_with_saturation(
                         &frame, &weighted, 0, a.weighted_sum_percentiles, s, highlight)) /
                     N;
    const float h2 = float(atbx_estimate_percentile_with_saturation(
                         &frame, &weighted, 0, a.weighted_channel_percentiles, s, highlight)) /
                     N;
    h.highlight_level[slot] = trunc_u32(N * q);
    h.highlight_percentile[slot] = trunc_u32(N * h1);
    h.pooled_highlight_percentile[slot] = trunc_u32(N * h2);

    // Target band.
    float b = std::clamp(A, 4.0f * grey, 254.0f * grey);
    const float f = std::min(1.0f, std::max(b + grey, B));
    const float lower_offset = 0.15f * b;
    const float upper_offset = 0.65f * b;
    h.band_base[slot] = N * b;
    h.band_top[slot] = N * f;
    h.median_target[slot] = N * Tm;
    h.median_target_cap[slot] = N * Tx;

    // Scene-change damping of the highlight target.
    float damping = 1.0f;
    const bool descriptor_mode = in.descriptor && in.descriptor->mode != 0;
    if (!descriptor_mode && (in.lux_changed || frame.lux_scene_changed) && h2 > q)
        damping = q / std::max(1e-4f, h2);

    // Highlight raise.
    float low = lower_offset + half;
    float l1 = low + grey;
    if (low < 2.0f * grey) {
        low = 2.0f * grey;
        l1 = 3.0f * grey;
    }
    const float high = std::max(l1, upper_offset + half);
    const float m = 0.1f * c / p10;
    const float g = std::max(grey, q * c * damping / std::max(h1, h2));
    if (c > low) {
        const float candidate =
            c >= high ? g : ((high - c) * b + (c - low) * g) / (high - low) + half;
        b = std::max(b, candidate);
        h.highlight_candidate[slot] = ae_ring_level(N, candidate);
    } else {
        h.highlight_candidate[slot] = ae_ring_level(N, b);
    }
    float t = std::min(b, f);
    h.after_highlight_raise[slot] = ae_ring_level(N, t);
    const float o = t;

    // Median raise, not during a best-exposure search.
    if (in.search_countdown <= 0) {
        const int32_t p50 = atbx_get_percentile(&frame, 0, a.weighted_sum_percentiles, 0.5f);
        h.median_bin[slot] = uint32_t(std::max(1, p50));
        const float p50n = float(std::max(1, p50)) / N;
        if (Tm * c / p50n > t) {
            const float v = std::clamp(
                clipped_average_after_gain(weighted, weighted.bins - 1, c, Tm / p50n), grey, 1.0f);
            float t2 = std::max(t, v);
            t2 = ae_ramp(c, low, t, high, t2);
            t2 = ae_ramp(lux, float(main.median_raise_lux_lower), t,
                         float(main.median_raise_lux_upper), t2);
            h.after_median_raise[slot] = ae_ring_level(N, t2);
            t2 = std::min(t2, Tx);
            h.after_median_cap[slot] = ae_ring_level(N, t2);
            t = t2;
        } else {
            h.after_median_raise[slot] = h.after_median_cap[slot] = ae_ring_level(N, t);
        }
    }

    const float Lb = config.backlit_subject_level;
    if ((in.feature_mask & 2u) && in.ev_shift == 0.0f && Lb > 0.0f && in.ae)
        t = compensate_backlight(in, weighted, N, c, t, Lb);
    h.after_backlight[slot] = ae_ring_level(N, t);

    // Shadow and highlight guard.
    const float a1 = std::min(m, g) * F;
    const float a2 = g * F;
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
    h.after_guard[slot] = ae_ring_level(N, t);

    if (in.alternating) t = flicker_raise(in, weighted, N, c, t);

    if (in.feature_mask & 4u) {
        if (flash && config.flash_face_switch == 0)
            out.face_hold_ended = 1;
        else if (!in.alternating || in.alternate_index != 0)
            t = meter_faces(in, config, weighted, N, c, t, descriptor_mode);
    }
    const face_analysis *faces = atbx_analyze_faces(&frame, 0);
    h.face_count[slot] = faces ? faces->face_count : 0;
    state.region_metered = 0;

    const ae_region_inputs region{&in, &config, &weighted, N, c, s};
    if (ae_meter_region(region, t)) {
        if (in.mkn) {
            h.region_target[slot] = ae_ring_level(N, t);
            add_record(in.mkn, debug_records.ae_target_after_region_metering, h.region_target,
                       ae_history_slots);
        }
        state.region_metered = 1;
        out.face_hold_ended = 1;
    }

    // Lux factor and EV shift.
    t *= F;
    h.after_lux_factor[slot] = ae_ring_level(N, t);
    t = apply_ev_shift(in.region_changed, &t, &state.ev_base_target, config.ev_bias, in.ev_shift);
    h.after_ev_shift[slot] = ae_ring_level(N, t);
    if (std::fabs(in.ev_shift) > 1e-4f && state.ev_base_target > 1e-4f) out.face_hold_ended = 1;

    // Descriptor-mode cap toward the highlight target, by lux.
    if (descriptor_mode && (in.feature_mask & 4u) && t > g) {
        if (in.descriptor->mode == 1 || in.descriptor->mode == 4)
            t = g + (t - g) * ae_ramp_weight(lux, float(config.mode_ramp_lux_lower),
                                             float(config.mode_ramp_lux_upper));
        else if (in.descriptor->mode == 2)
            t = g;
    }

    h.final_target[slot] = t;
    state.debug_value = t;
    if (in.mkn) ae_write_metering_records(in.mkn, h);
    h.index = (slot + 1) % ae_history_slots;
    out.record = {low, high, c, t};
    out.metered = 1;
    return out;
}

}  // namespace zo
