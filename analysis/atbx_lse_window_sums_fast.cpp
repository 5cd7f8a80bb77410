// Four windows summed at once: each window's sums keep their own order of
// additions, and the four windows' chains of additions no longer wait on each
// other.
#include <algorithm>

#include "analysis/atbx_lse_window_sums.h"
#include "toolkit/kernel_dispatch.h"

namespace {

constexpr uint32_t k_lanes = 4;

ZO_KVO_KERNEL_BODY void sums_body(const lse_window_sums_pass &p) {
    for (uint32_t b0 = 0; b0 < p.windows; b0 += k_lanes) {
        const uint32_t lanes = std::min(k_lanes, p.windows - b0);
        // Missing lanes sum the first window again and are dropped.
        const lse_rgb *first[k_lanes];
        for (uint32_t l = 0; l < k_lanes; ++l) {
            const uint32_t b = b0 + (l < lanes ? l : 0);
            first[l] = p.grid + size_t{p.y0[b]} * p.width + p.x0[b];
        }
        double r[k_lanes] = {}, g[k_lanes] = {}, b[k_lanes] = {};
        for (uint32_t dy = 0; dy < p.zone_height; ++dy) {
            const size_t row = size_t{dy} * p.width;
            for (uint32_t dx = 0; dx < p.zone_width; ++dx) {
                for (uint32_t l = 0; l < k_lanes; ++l) {
                    const lse_rgb &s = first[l][row + dx];
                    r[l] += s.r;
                    g[l] += s.g;
                    b[l] += s.b;
                }
            }
        }
        for (uint32_t l = 0; l < lanes; ++l) p.out[b0 + l] = {r[l], g[l], b[l]};
    }
}

ZO_KVO_KERNEL_VARIANTS(void, sums, (const lse_window_sums_pass &p), (p))

}  // namespace

void lse_window_sums_fast(const lse_window_sums_pass &p) {
    ZO_KVO_KERNEL_PICK(sums)(p);
}
