#include "toolkit/ssim.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "toolkit/ssim_kernel.h"

namespace {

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

// The two windows a comparison takes, worked out once: they depend on the
// half width alone.
const std::array<float, kMaxHalf + 1> &window_of(int32_t half) {
    static const std::array<float, kMaxHalf + 1> full = half_window(kMaxHalf),
                                                 none = half_window(0);
    return half == kMaxHalf ? full : none;
}

bool context_complete(const ssim_context &c) {
    return c.mean_product && c.ssim_map && c.cross_scratch && c.mean_a && c.mean_b &&
           c.variance_a && c.variance_b && c.cross_covariance && c.gamma_lut && c.noise_variance;
}

// One comparison on ctx, for images up to max_width x max_height; the fast
// form runs only with a workspace's looked-up pixels.
float compare(const uint8_t *current, const uint8_t *reference, ssim_context *context,
              zo::ssim_workspace *workspace, int32_t max_width, int32_t max_height, int32_t width,
              int32_t height, int32_t grid_cols, float per_block, int32_t grid_rows,
              int32_t recompute_reference, float *block_out) {
    if (!current || !reference || !context || grid_cols <= 0 || grid_rows <= 0 || width < 0 ||
        height < 0)
        return -1.0f;
    const int32_t half = (width > 10 && height > 10) ? kMaxHalf : 0;
    const auto &k = window_of(half);
    ssim_context &ctx = *context;
    // The planes were sized for the context's largest image; anything larger
    // would run past them.
    if (!context_complete(ctx) || width > max_width || height > max_height) return -1.0f;

    const bool ref_in_a = ctx.parity == 0;
    const bool empty = width == 0 || height == 0;
    const bool own_blocks = block_out && per_block != 0.0f && !empty;
    const zo::ssim_call call{current,
                             reference,
                             &ctx,
                             workspace,
                             width,
                             height,
                             half,
                             k.data(),
                             ctx.parity == -1 || recompute_reference != 0,
                             ref_in_a ? ctx.mean_a : ctx.mean_b,
                             ref_in_a ? ctx.variance_a : ctx.variance_b,
                             ref_in_a ? ctx.mean_b : ctx.mean_a,
                             ref_in_a ? ctx.variance_b : ctx.variance_a,
                             grid_cols,
                             grid_rows,
                             own_blocks ? block_out : nullptr};
    const float result = !workspace ? zo::ssim_plain(call) : zo::ssim_measure(call);
    if (block_out && !own_blocks)
        std::fill_n(block_out, size_t(grid_rows) * size_t(grid_cols), result);
    // An empty image computes no statistics: the pairs keep what they held, so
    // the next call must not take this one's current pair as its reference.
    if (!empty) ctx.parity = ctx.parity == 0 ? 1 : 0;
    return result;
}

}  // namespace

extern "C" ZO_KVO_API float ssim(const uint8_t *current, const uint8_t *reference,
                                 ssim_context *context, int32_t width, int32_t height,
                                 int32_t grid_cols, float per_block, int32_t grid_rows,
                                 int32_t recompute_reference, float *block_out) {
    return compare(current, reference, context, nullptr, zo::ssim_caller_side_limit,
                   zo::ssim_caller_side_limit, width, height, grid_cols, per_block, grid_rows,
                   recompute_reference, block_out);
}

float zo::ssim_compare(ssim_workspace &workspace, const uint8_t *current, const uint8_t *reference,
                       int32_t width, int32_t height, int32_t grid_cols, float per_block,
                       int32_t grid_rows, int32_t recompute_reference, float *block_out) {
    return compare(current, reference, &workspace.context, &workspace, workspace.max_width,
                   workspace.max_height, width, height, grid_cols, per_block, grid_rows,
                   recompute_reference, block_out);
}
