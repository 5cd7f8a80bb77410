#include "sim/ae_target.h"

#include <algorithm>
#include <cmath>

#include "core/config/tuning_view_ae.h"

namespace sim {

namespace {

// The documents' fixed-point scales: Q15 is the constant itself, not 2^-15.
constexpr float q15 = 3.0518e-5f;
constexpr float q16 = 1.0f / 65536.0f;
constexpr uint32_t top = weighted_histogram::bins - 1;

uint32_t bin_of(float v) {
    const float t = std::trunc(v);
    return t <= 0.0f ? 0u : (t >= float(top) ? top : uint32_t(t));
}

// The weight of cell (x, y) of a width x height grid: the AE grid's value
// under the cell's centre, 1 without a grid.
uint32_t cell_weight(const weight_grid *w, uint32_t x, uint32_t y, uint32_t width,
                     uint32_t height) {
    if (!w || !w->weights || w->width == 0 || w->height == 0) return 1;
    const uint32_t wx = std::min<uint32_t>(x * w->width / width, w->width - 1u);
    const uint32_t wy = std::min<uint32_t>(y * w->height / height, w->height - 1u);
    return w->weights[size_t(wy) * w->width + wx];
}

// The bin at which `fraction` of the total is reached, as a fractional
// position (i + the share of bin i's count still needed), truncated toward
// zero; 0 reads as 1, as does a fraction never reached.
int32_t percentile(const uint64_t (&h)[weighted_histogram::bins], uint64_t total, float fraction) {
    const float goal = std::trunc(fraction * float(total));
    uint64_t before = 0;
    for (uint32_t i = 0; i < weighted_histogram::bins; ++i) {
        if (h[i] != 0 && float(before + h[i]) >= goal) {
            const int32_t at = int32_t(float(i) + (goal - float(before)) / float(h[i]));
            return at == 0 ? 1 : at;
        }
        before += h[i];
    }
    return 1;
}

// A highlight percentile raised by what clipped: the share of channel values
// in the top bin times the saturation term, rounded; at least 1.
int32_t percentile_with_clipping(const weighted_histogram &h, const uint64_t (&a)[256],
                                 uint64_t total, float saturation_term, float fraction) {
    const float clipped = float(h.channels[top]) / float(3 * h.total);
    const int32_t p = percentile(a, total, fraction) + int32_t(0.5f + clipped * saturation_term);
    return p == 0 ? 1 : p;
}

// The average the frame would have with its exposure r times longer, r > 1
// clipping the bins from N / r up at the top.
float average_after(const weighted_histogram &h, float c, float r) {
    if (r <= 1.0f) return r * c;
    const uint32_t first = std::min(uint32_t(std::ceil(float(top) / r)), top);
    float share = 0.0f, level = 0.0f;
    for (uint32_t i = first; i <= top; ++i) {
        const float p = float(h.luma[i]) / float(h.total);
        share += p;
        level += float(i) / float(top) * p;
    }
    return r * (c - level) + share;
}

// y from y0 at x0 to y1 at x1.
float along(float x, float x0, float y0, float x1, float y1) {
    return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
}

float lux_factor(const metering_tuning &tu, float lux) {
    if (lux < tu.low_light_lux_upper)
        return lux <= tu.low_light_lux_lower
                   ? tu.low_light_factor
                   : along(lux, tu.low_light_lux_lower, tu.low_light_factor, tu.low_light_lux_upper,
                           1.0f);
    if (lux > tu.high_light_lux_lower)
        return lux >= tu.high_light_lux_upper
                   ? tu.high_light_factor
                   : along(lux, tu.high_light_lux_lower, 1.0f, tu.high_light_lux_upper,
                           tu.high_light_factor);
    return 1.0f;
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

bool count_weighted_histogram(const statistics_input &st, weighted_histogram &out) {
    out = {};
    if (st.num_rgbs_grids == 0 || !st.rgbs_grids || !st.rgbs_grids[0] || !st.pa_results)
        return false;
    const rgbs_grid &g = *st.rgbs_grids[0];
    if (!g.cells || g.width == 0 || g.height == 0) return false;
    const pa_results_v1 &pa = *st.pa_results;
    // The two greens take one gain.
    const float gain_g = (pa.color_gains[0] + pa.color_gains[3]) / 2.0f;
    const float gain_r = pa.color_gains[1], gain_b = pa.color_gains[2];
    const float *m = pa.ccm;
    const weight_grid *weights = st.ae_results ? st.ae_results->weight_grid : nullptr;
    for (uint32_t y = 0; y < g.height; ++y) {
        for (uint32_t x = 0; x < g.width; ++x) {
            const rgbs_cell &c = g.cells[size_t(y) * g.width + x];
            const uint32_t w = cell_weight(weights, x, y, g.width, g.height);
            const float G = std::min(255.0f, float((c.gr + c.gb) >> 1) * gain_g);
            const float R = std::min(255.0f, float(c.r) * gain_r);
            const float B = std::min(255.0f, float(c.b) * gain_b);
            const float r_out = m[0] * R + m[1] * G + m[2] * B + 0.5f;
            const float g_out = m[3] * R + m[4] * G + m[5] * B + 0.5f;
            const float b_out = m[6] * R + m[7] * G + m[8] * B + 0.5f;
            const uint32_t rb = bin_of(r_out), gb = bin_of(g_out), bb = bin_of(b_out);
            out.channels[rb] += w;
            out.channels[gb] += w;
            out.channels[bb] += w;
            out.sum[bin_of((r_out + g_out + b_out) * 0.3334f)] += w;
            out.luma[bin_of(float(rb + 2 * gb + bb) * 0.25f)] += w;
            out.total += w;
        }
    }
    return out.total != 0;
}

bool meter(const weighted_histogram &h, const metering_tuning &tu, const metering_inputs &in,
           metering_result &out) {
    if (h.total == 0) return false;
    const float N = float(top);
    uint64_t moment = 0;
    for (uint32_t i = 0; i <= top; ++i) moment += uint64_t(i) * h.luma[i];
    // c: the frame's average; half: half a bin.
    const float c = std::max(1.0f, float(moment) / float(h.total)) / N, half = 0.5f / N;
    const float lux = float(in.lux);

    // A, B: base and maximum target; q: the level the highlights may reach;
    // Tm, Tx: the median target and the cap of the median raise.
    float A = in.flash ? tu.flash_base_target : tu.base_target;
    const float B = in.flash ? tu.flash_max_target : tu.max_target;
    const float q = in.flash ? tu.flash_highlight_level : tu.highlight_level;
    float Tm = tu.median_target;
    const float Tx = tu.max_raised_target;
    const float saturation_term = tu.saturation_weight * tu.highlight_level * N;
    const float p10 = float(percentile(h.sum, h.total, 0.1f)) / N;
    const float F = lux_factor(tu, lux);
    const float priority = in.priority_mode == 1 ? 0.25f : in.priority_mode == 2 ? 1.3f : 1.0f;
    A *= priority;
    Tm *= priority;

    // h1, h2: the highlight percentile of the channel means and of the
    // channels, raised by what clipped.
    const float h1 =
        float(percentile_with_clipping(h, h.sum, h.total, saturation_term, tu.highlight_fraction)) /
        N;
    const float h2 = float(percentile_with_clipping(h, h.channels, 3 * h.total, saturation_term,
                                                    tu.highlight_fraction)) /
                     N;

    // The band around the base target b, up to f.
    float b = std::clamp(A, 4.0f / 255.0f, 254.0f / 255.0f);
    const float f = std::min(1.0f, std::max(b + 1.0f / 255.0f, B));
    float low = 0.15f * b + half, l1 = low + 1.0f / 255.0f;
    if (low < 2.0f / 255.0f) {
        low = 2.0f / 255.0f;
        l1 = 3.0f / 255.0f;
    }
    const float high = std::max(l1, 0.65f * b + half);

    // m: the average at which the 10 % percentile reaches 0.1; g: the one at
    // which the highlights reach q.
    const float m = 0.1f * c / p10;
    const float g = std::max(1.0f / 255.0f, q * c / std::max(h1, h2));
    if (c > low) {
        const float raised = c >= high ? g : ((high - c) * b + (c - low) * g) / (high - low) + half;
        b = std::max(b, raised);
    }
    float t = std::min(b, f);
    const float before_raise = t;

    // A dark median lifts the target where the light allows it.
    const float p50 = float(std::max(1, percentile(h.sum, h.total, 0.5f))) / N;
    if (Tm * c / p50 > t) {
        float t2 = std::max(t, std::clamp(average_after(h, c, Tm / p50), 1.0f / 255.0f, 1.0f));
        if (c < high) t2 = c <= low ? t : t + (t2 - t) * (c - low) / (high - low);
        if (lux < tu.median_lux_upper)
            t2 = lux <= tu.median_lux_lower ? t
                                            : t + (t2 - t) * (lux - tu.median_lux_lower) /
                                                      (tu.median_lux_upper - tu.median_lux_lower);
        t = std::min(t2, Tx);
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
    if (compress && t > before_raise && before_raise > c)
        t = before_raise + (t - before_raise) * (t - before_raise) / (t - c);

    t *= F;
    t = std::clamp(std::exp2(tu.ev_bias) * std::exp2(in.ev_shift) * t, 2.0f / 255.0f, 1.0f);
    out = {c, t};
    return std::isfinite(t) && std::isfinite(c);
}

}  // namespace sim
