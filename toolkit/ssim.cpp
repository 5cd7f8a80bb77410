#include "toolkit/ssim.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "toolkit/ssim_statistics.h"

namespace {

constexpr float kC1 = 6.5025f;   // (0.01 x 255)^2
constexpr float kC2 = 58.5225f;  // (0.03 x 255)^2
constexpr int32_t kMaxHalf = 5;

// Half of a normalised Gaussian window with sigma 1.5: k[0] the centre weight.
std::array<float, kMaxHalf + 1> half_window(int32_t half) {
    std::array<float, 2 * kMaxHalf + 1> taps{};
    float largest = 0.0f;
    for (int32_t i = -half; i <= half; ++i) {
        const float t = std::exp(-(float(i * i) / 2.25f) * 0.5f);
        taps[size_t(i + half)] = t;
        largest = std::max(largest, t);
    }
    float sum = 0.0f;
    for (int32_t i = 0; i <= 2 * half; ++i) {
        if (taps[size_t(i)] < largest * 2.2204e-16f) taps[size_t(i)] = 0.0f;
        sum += taps[size_t(i)];
    }
    std::array<float, kMaxHalf + 1> k{};
    for (int32_t d = 0; d <= half; ++d)
        k[size_t(d)] = sum != 0.0f ? taps[size_t(half + d)] / sum : taps[size_t(half + d)];
    return k;
}

bool context_complete(const ssim_context &c) {
    return c.mean_product && c.ssim_map && c.cross_scratch && c.mean_a && c.mean_b &&
           c.variance_a && c.variance_b && c.cross_covariance && c.gamma_lut && c.noise_variance;
}

// Mean of the SSIM map over block (r, c); a block that holds no pixel (the
// rounded-up block size can leave the last ones beyond the image) reports the
// global mean instead of dividing by a count of 0.
float block_mean(const float *map, int32_t width, int32_t height, int32_t bw, int32_t bh, int32_t r,
                 int32_t c, float global) {
    const int64_t x0 = int64_t(c) * bw, y0 = int64_t(r) * bh;
    const int64_t x1 = std::min<int64_t>(x0 + bw, width) - 1;
    const int64_t y1 = std::min<int64_t>(y0 + bh, height) - 1;
    if (x1 < x0 || y1 < y0) return global;
    float sum = 0.0f;
    for (int64_t y = y0; y <= y1; ++y)
        for (int64_t x = x0; x <= x1; ++x) sum += map[size_t(y) * size_t(width) + size_t(x)];
    return sum / float((x1 - x0 + 1) * (y1 - y0 + 1));
}

}  // namespace

extern "C" ZO_KVO_API float ssim(const uint8_t *current, const uint8_t *reference,
                                 ssim_context *context, int32_t width, int32_t height,
                                 int32_t grid_cols, float per_block, int32_t grid_rows,
                                 int32_t recompute_reference, float *block_out) {
    if (!current || !reference || !context || grid_cols <= 0 || grid_rows <= 0 || width < 0 ||
        height < 0)
        return -1.0f;
    const int32_t half = (width > 10 && height > 10) ? kMaxHalf : 0;
    const auto k = half_window(half);
    ssim_context &ctx = *context;
    // The planes were sized for the context's largest image; anything larger
    // would run past them.
    if (!context_complete(ctx) || width > ctx.max_width || height > ctx.max_height) return -1.0f;

    const bool ref_in_a = ctx.parity == 0;
    float *mean_ref = ref_in_a ? ctx.mean_a : ctx.mean_b;
    float *var_ref = ref_in_a ? ctx.variance_a : ctx.variance_b;
    float *mean_cur = ref_in_a ? ctx.mean_b : ctx.mean_a;
    float *var_cur = ref_in_a ? ctx.variance_b : ctx.variance_a;

    if (ctx.parity == -1 || recompute_reference != 0)
        zo::ssim_reference_statistics(reference, height, width, half, ctx.gamma_lut, k.data(),
                                      ctx.mean_product, ctx.ssim_map, mean_ref, var_ref);
    zo::ssim_current_statistics(current, reference, height, width, half, ctx.gamma_lut, k.data(),
                                ctx.mean_product, ctx.ssim_map, ctx.cross_scratch, mean_cur,
                                var_cur, ctx.cross_covariance);

    const size_t n = size_t(width) * size_t(height);
    const float *noise = ctx.noise_variance;
    float result = -1.0f;
    if (n > 0) {
        float sum = 0.0f;
        for (size_t i = 0; i < n; ++i) {
            const float mp = mean_cur[i] * mean_ref[i];
            const float cov = ctx.cross_covariance[i] - mp;
            ctx.mean_product[i] = mp;
            ctx.cross_covariance[i] = cov;
            const float vc = std::max(var_cur[i] - noise[current[i]], 0.0f);
            const float vr = std::max(var_ref[i] - noise[reference[i]], 0.0f);
            float s =
                (2.0f * mp + kC1) * (2.0f * cov + kC2) /
                ((mean_cur[i] * mean_cur[i] + mean_ref[i] * mean_ref[i] + kC1) * (vc + vr + kC2));
            if (!(s < 1.0f)) s = 1.0f;
            ctx.ssim_map[i] = s;
            sum += s;
        }
        result = sum / float(n);
    }

    if (block_out) {
        const bool own_blocks = per_block != 0.0f && n > 0;
        const int32_t bw = int32_t(std::ceil(float(width) / float(grid_cols)));
        const int32_t bh = int32_t(std::ceil(float(height) / float(grid_rows)));
        for (int32_t r = 0; r < grid_rows; ++r)
            for (int32_t c = 0; c < grid_cols; ++c)
                block_out[size_t(r) * size_t(grid_cols) + size_t(c)] =
                    own_blocks ? block_mean(ctx.ssim_map, width, height, bw, bh, r, c, result)
                               : result;
    }
    ctx.parity = ctx.parity == 0 ? 1 : 0;
    return result;
}
