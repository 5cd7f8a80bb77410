// The candidate test in loops over the run's cells that the compiler turns
// into vector lanes: the levels first, then the verdicts without a branch,
// then the passing cells packed in order, then their chromaticities. 1/G in
// float is the reciprocal table's entry itself (both are the correctly
// rounded quotient), so R and B times it are the plain pass's values.
#include <algorithm>

#include "awb/awb_candidate_scan.h"
#include "toolkit/kernel_dispatch.h"

namespace zo {

namespace {

ZO_KVO_KERNEL_BODY void scan_body(const rgbs_cell *cells, uint32_t n, const awb_candidate_limits &k,
                                  uint8_t exposure, uint8_t *usage, awb_candidate_run &out) {
    constexpr uint32_t cap = awb_candidate_run::capacity;
    n = std::min(n, cap);
    alignas(32) uint32_t r[cap], g[cap], b[cap], s[cap], pass[cap];
    for (uint32_t i = 0; i < n; ++i) {
        r[i] = cells[i].r;
        g[i] = (uint32_t{cells[i].gr} + cells[i].gb) >> 1;
        b[i] = cells[i].b;
        s[i] = cells[i].saturation;
    }
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t r1024 = r[i] * 1024u, b1024 = b[i] * 1024u;
        const bool ok = (s[i] <= k.saturated) & (k.dark < g[i]) & (g[i] < k.upper) &
                        (r[i] < k.upper) & (b[i] < k.upper) & (g[i] * k.rg_min < r1024) &
                        (g[i] * k.bg_min < b1024) & (r1024 < g[i] * k.rg_max) &
                        (b1024 < g[i] * k.bg_max);
        pass[i] = ok;
        usage[i] = ok ? exposure : uint8_t{255};
    }
    uint32_t count = 0;
    for (uint32_t i = 0; i < n; ++i) {
        out.at[count] = i;
        out.r[count] = r[i];
        out.g[count] = g[i];
        out.b[count] = b[i];
        count += pass[i];
    }
    out.count = count;
    for (uint32_t i = 0; i < count; ++i) {
        const float rec = 1.0f / static_cast<float>(out.g[i]);
        out.rg[i] = static_cast<float>(out.r[i]) * rec;
        out.bg[i] = static_cast<float>(out.b[i]) * rec;
    }
}

ZO_KVO_KERNEL_VARIANTS(void, scan,
                       (const rgbs_cell *cells, uint32_t n, const awb_candidate_limits &limits,
                        uint8_t exposure, uint8_t *usage, awb_candidate_run &out),
                       (cells, n, limits, exposure, usage, out))

}  // namespace

void awb_scan_candidates(const rgbs_cell *cells, uint32_t n, const awb_candidate_limits &limits,
                         uint8_t exposure, uint8_t *usage, awb_candidate_run &out) {
    ZO_KVO_KERNEL_PICK(scan)(cells, n, limits, exposure, usage, out);
}

}  // namespace zo
