// The work of one ssim call once its arguments passed the checks, in the plain
// reference form and in the fast form that gives the same bits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "toolkit/chain_sums.h"
#include "toolkit/kernel_dispatch.h"
#include "toolkit/ssim.h"

namespace zo {

constexpr float kSsimC1 = 6.5025f;   // (0.01 x 255)^2
constexpr float kSsimC2 = 58.5225f;  // (0.03 x 255)^2

struct ssim_call {
    const uint8_t *current;
    const uint8_t *reference;
    ssim_context *ctx;
    ssim_workspace *workspace;  // its looked-up pixels; NULL on a caller's own record
    int32_t width;
    int32_t height;
    int32_t half;         // 5 or 0
    const float *window;  // k[0..half], k[0] the centre weight
    bool recompute_reference;
    float *mean_ref, *var_ref, *mean_cur, *var_cur;  // the pairs as the parity assigns them
    int32_t grid_cols, grid_rows;
    float *blocks;  // grid_rows x grid_cols block means; NULL when none are wanted
};

// The sum of the SSIM map for its mean: pixel i joins chain i mod 8, and the
// eight chains are joined pairwise at the end. Any order gives the mean; this
// one runs as one vector addition per eight pixels, and both forms share it.
constexpr size_t kSsimMapChains = chain_count;

// Adds n pixels of the map to the chains; the first of them is a pixel whose
// index is a multiple of eight, so that it joins chain 0.
ZO_KVO_KERNEL_BODY void ssim_map_add(float (&chain)[kSsimMapChains], const float *map, size_t n) {
    size_t i = 0;
    for (; i + kSsimMapChains <= n; i += kSsimMapChains)
        for (size_t c = 0; c < kSsimMapChains; ++c) chain[c] += map[i + c];
    for (size_t c = 0; i < n; ++i, ++c) chain[c] += map[i];
}

ZO_KVO_KERNEL_BODY float ssim_map_sum(const float *map, size_t n) {
    float chain[kSsimMapChains] = {};
    ssim_map_add(chain, map, n);
    return join_chains(chain);
}

// Statistics, covariance, mean product and SSIM map into the context's planes,
// and the block means when blocks are wanted; the mean SSIM. An empty image
// gives -1 with nothing written.
// The fast form needs the call's workspace.
float ssim_plain(const ssim_call &call);
float ssim_fast(const ssim_call &call);

// The form the kernels run.
extern kernel::family<decltype(&ssim_plain)> ssim_measure;

}  // namespace zo
