// The plain reference of ssim's per-call work: the statistics routines, then
// the map and the block means pixel by pixel.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "toolkit/ssim_kernel.h"
#include "toolkit/ssim_statistics.h"

namespace zo {

namespace {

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

float ssim_plain(const ssim_call &call) {
    ssim_context &ctx = *call.ctx;
    const int32_t width = call.width, height = call.height;
    if (call.recompute_reference)
        ssim_reference_statistics(call.reference, height, width, call.half, ctx.gamma_lut,
                                  call.window, ctx.mean_product, ctx.ssim_map, call.mean_ref,
                                  call.var_ref);
    ssim_current_statistics(call.current, call.reference, height, width, call.half, ctx.gamma_lut,
                            call.window, ctx.mean_product, ctx.ssim_map, ctx.cross_scratch,
                            call.mean_cur, call.var_cur, ctx.cross_covariance);

    const size_t n = size_t(width) * size_t(height);
    if (n == 0) return -1.0f;
    const float *mean_cur = call.mean_cur, *mean_ref = call.mean_ref;
    const float *var_cur = call.var_cur, *var_ref = call.var_ref;
    const float *noise = ctx.noise_variance;
    for (size_t i = 0; i < n; ++i) {
        const float mp = mean_cur[i] * mean_ref[i];
        const float cov = ctx.cross_covariance[i] - mp;
        ctx.mean_product[i] = mp;
        ctx.cross_covariance[i] = cov;
        const float vc = std::max(var_cur[i] - noise[call.current[i]], 0.0f);
        const float vr = std::max(var_ref[i] - noise[call.reference[i]], 0.0f);
        float s = (2.0f * mp + kSsimC1) * (2.0f * cov + kSsimC2) /
                  ((mean_cur[i] * mean_cur[i] + mean_ref[i] * mean_ref[i] + kSsimC1) *
                   (vc + vr + kSsimC2));
        if (!(s < 1.0f)) s = 1.0f;
        ctx.ssim_map[i] = s;
    }
    const float result = ssim_map_sum(ctx.ssim_map, n) / float(n);
    if (call.blocks) {
        const int32_t bw = int32_t(std::ceil(float(width) / float(call.grid_cols)));
        const int32_t bh = int32_t(std::ceil(float(height) / float(call.grid_rows)));
        for (int32_t r = 0; r < call.grid_rows; ++r)
            for (int32_t c = 0; c < call.grid_cols; ++c)
                call.blocks[size_t(r) * size_t(call.grid_cols) + size_t(c)] =
                    block_mean(ctx.ssim_map, width, height, bw, bh, r, c, result);
    }
    return result;
}

}  // namespace zo
