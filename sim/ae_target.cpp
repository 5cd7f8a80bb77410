#include "sim/ae_target.h"

#include <algorithm>
#include <cmath>

#include "core/config/tuning_view_ae.h"

namespace sim {

namespace {

constexpr float q15 = 3.0518e-5f;
constexpr float q16 = 1.0f / 65536.0f;

// The bin at which `fraction` of the counts is reached, to a fraction of a
// bin, then truncated; at least 1.
int32_t percentile_bin(const uint32_t *h, uint32_t bins, uint32_t total, float fraction) {
    if (!h || bins == 0) return 1;
    const float goal = std::trunc(fraction * float(total));
    uint64_t below = 0;
    float at = 0.0f;
    for (uint32_t i = 0; i < bins; ++i) {
        if (h[i] && float(below + h[i]) >= goal) {
            at = float(i) + (goal - float(below)) / float(h[i]);
            break;
        }
        below += h[i];
    }
    const int32_t bin = int32_t(at);
    return bin == 0 ? 1 : bin;
}

// The share of every channel value in the last bin: what clipped.
float saturation_share(const kvo_histogram &h) {
    return h.channels && h.channels_count ? float(h.channels[h.bins - 1]) / float(h.channels_count)
                                          : 0.0f;
}

// The frame's average if the exposure were r times longer, with what then
// clips held at the top.
float clipped_average(const kvo_histogram &h, float c, float r) {
    if (r <= 1.0f) return r * c;
    const uint32_t n = h.bins - 1;
    const uint32_t k = std::min(uint32_t(std::ceil(float(n) / r)), n);
    float s = 0.0f, m = 0.0f;
    for (uint32_t i = k; i <= n; ++i) {
        const float p = float(h.luma[i]) / float(h.luma_count);
        s += p;
        m += float(i) / float(n) * p;
    }
    return r * (c - m) + s;
}

float ramp(float x, float x0, float y0, float x1, float y1) {
    return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
}

}  // namespace

metering_tuning metering_tuning_of(const zo::ae_main_block &m, const zo::ae_flash_limits *flash) {
    metering_tuning t;
    t.highlight_fraction = float(m.highlight_fraction_q16) * q16;
    t.highlight_level = float(m.highlight_level_q16) * q16;
    t.saturation_weight = float(m.saturation_weight_q16) * q16;
    t.low_light_lux_upper = m.low_light_lux_upper;
    t.low_light_lux_lower = m.low_light_lux_lower;
    t.low_light_factor = float(m.low_light_factor_q15) * q15;
    t.high_light_lux_upper = m.high_light_lux_upper;
    t.high_light_lux_lower = m.high_light_lux_lower;
    t.high_light_factor = float(m.high_light_factor_q15) * q15;
    t.base_target = float(m.base_target_q15) * q15;
    t.max_target = float(m.max_target_q15) * q15;
    t.median_target = float(m.median_target_q15) * q15;
    t.max_raised_target = float(m.max_raised_target_q15) * q15;
    t.median_lux_lower = m.median_raise_lux_lower;
    t.median_lux_upper = m.median_raise_lux_upper;
    t.ev_bias = float(m.ev_bias_q16) * q16;
    if (flash) {
        t.flash_base_target = float(flash->base_target_q15) * q15;
        t.flash_max_target = float(flash->max_target_q15) * q15;
        t.flash_highlight_level = float(flash->highlight_level_q16) * q16;
    }
    return t;
}

bool meter(const kvo_histogram &h, const metering_tuning &tu, const metering_inputs &in,
           metering_result &out) {
    if (h.bins < 2 || h.bins > 4096 || !h.luma || !h.sum || !h.luma_count) return false;
    const uint32_t bins = h.bins;
    const float n = float(bins - 1);
    uint64_t weighted = 0, count = 0;
    for (uint32_t i = 0; i < bins; ++i) {
        weighted += uint64_t(i) * h.luma[i];
        count += h.luma[i];
    }
    if (count == 0) return false;
    const float mean = float(weighted) / float(count);
    const float c = std::max(1.0f, mean) / n, half = 0.5f / n;
    const float lux = float(in.lux);

    float q = tu.highlight_level, A = tu.base_target, B = tu.max_target, Tm = tu.median_target;
    const float s = tu.saturation_weight * tu.highlight_level * n;
    if (in.flash) {
        A = tu.flash_base_target;
        B = tu.flash_max_target;
        q = tu.flash_highlight_level;
    }
    const float p10 = float(percentile_bin(h.sum, bins, h.sum_count, 0.1f)) / n;
    float F = 1.0f;
    if (lux < tu.low_light_lux_upper)
        F = lux <= tu.low_light_lux_lower ? tu.low_light_factor
                                          : ramp(lux, tu.low_light_lux_lower, tu.low_light_factor,
                                                 tu.low_light_lux_upper, 1.0f);
    else if (lux > tu.high_light_lux_lower)
        F = lux >= tu.high_light_lux_upper ? tu.high_light_factor
                                           : ramp(lux, tu.high_light_lux_lower, 1.0f,
                                                  tu.high_light_lux_upper, tu.high_light_factor);
    if (in.priority_mode == 1) {
        A *= 0.25f;
        Tm *= 0.25f;
    } else if (in.priority_mode == 2) {
        A *= 1.3f;
        Tm *= 1.3f;
    }

    // Highlights: where the highlight share of the values lies, lifted by
    // what clipped.
    const float lift = std::trunc(0.5f + saturation_share(h) * s);
    const float h1 =
        std::max(1.0f,
                 float(percentile_bin(h.sum, bins, h.sum_count, tu.highlight_fraction)) + lift) /
        n;
    const float h2 =
        std::max(1.0f,
                 float(percentile_bin(h.channels, bins, h.channels_count, tu.highlight_fraction)) +
                     lift) /
        n;

    float b = std::clamp(A, 4.0f / 255.0f, 254.0f / 255.0f);
    const float f = std::min(1.0f, std::max(b + 1.0f / 255.0f, B));
    float low = 0.15f * b + half, l1 = low + 1.0f / 255.0f;
    if (low < 2.0f / 255.0f) {
        low = 2.0f / 255.0f;
        l1 = 3.0f / 255.0f;
    }
    const float high = std::max(l1, 0.65f * b + half);
    const float m = 0.1f * c / p10;
    const float g = std::max(1.0f / 255.0f, q * c / std::max(h1, h2));
    if (c > low) {
        const float candidate =
            c >= high ? g : ((high - c) * b + (c - low) * g) / (high - low) + half;
        b = std::max(b, candidate);
    }
    float t = std::min(b, f);
    const float o = t;

    // A dark median lifts the target, where the light allows it.
    const float p50 = float(std::max(1, percentile_bin(h.sum, bins, h.sum_count, 0.5f))) / n;
    if (Tm * c / p50 > t) {
        const float v = std::clamp(clipped_average(h, c, Tm / p50), 1.0f / 255.0f, 1.0f);
        float t2 = std::max(t, v);
        if (c < high) t2 = c <= low ? t : t + (t2 - t) * (c - low) / (high - low);
        if (lux < tu.median_lux_upper)
            t2 = lux <= tu.median_lux_lower ? t
                                            : t + (t2 - t) * (lux - tu.median_lux_lower) /
                                                      (tu.median_lux_upper - tu.median_lux_lower);
        t = std::min(t2, tu.max_raised_target);
    }

    // Neither the shadows nor the highlights may go too far.
    const float a1 = std::min(m, g) * F, a2 = g * F;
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

    t *= F;
    t = std::clamp(std::exp2(tu.ev_bias) * std::exp2(in.ev_shift) * t, 2.0f / 255.0f, 1.0f);
    out = {c, t};
    return std::isfinite(t) && std::isfinite(c);
}

}  // namespace sim
