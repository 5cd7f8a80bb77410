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

constexpr uint32_t k_cap = awb_candidate_run::capacity;

// The levels of cells[0 .. n - 1] and their verdicts, written to the usage
// map too.
struct run_levels {
    alignas(32) uint32_t r[k_cap], g[k_cap], b[k_cap], pass[k_cap];
};

ZO_KVO_KERNEL_BODY void test_run(const rgbs_cell *cells, uint32_t n, const awb_candidate_limits &k,
                                 uint8_t exposure, uint8_t *usage, run_levels &v) {
    alignas(32) uint32_t s[k_cap];
    for (uint32_t i = 0; i < n; ++i) {
        v.r[i] = cells[i].r;
        v.g[i] = (uint32_t{cells[i].gr} + cells[i].gb) >> 1;
        v.b[i] = cells[i].b;
        s[i] = cells[i].saturation;
    }
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t r = v.r[i], g = v.g[i], b = v.b[i];
        const uint32_t r1024 = r * 1024u, b1024 = b * 1024u;
        const bool ok = (s[i] <= k.saturated) & (k.dark < g) & (g < k.upper) & (r < k.upper) &
                        (b < k.upper) & (g * k.rg_min < r1024) & (g * k.bg_min < b1024) &
                        (r1024 < g * k.rg_max) & (b1024 < g * k.bg_max);
        v.pass[i] = ok;
        usage[i] = ok ? exposure : uint8_t{255};
    }
}

ZO_KVO_KERNEL_BODY void scan_body(const rgbs_cell *cells, uint32_t n, const awb_candidate_limits &k,
                                  uint8_t exposure, uint8_t *usage, awb_candidate_run &out) {
    n = std::min(n, k_cap);
    run_levels v;
    test_run(cells, n, k, exposure, usage, v);
    uint32_t count = 0;
    for (uint32_t i = 0; i < n; ++i) {
        out.at[count] = i;
        out.r[count] = v.r[i];
        out.g[count] = v.g[i];
        out.b[count] = v.b[i];
        count += v.pass[i];
    }
    out.count = count;
    for (uint32_t i = 0; i < count; ++i) {
        const float rec = 1.0f / static_cast<float>(out.g[i]);
        out.rg[i] = static_cast<float>(out.r[i]) * rec;
        out.bg[i] = static_cast<float>(out.b[i]) * rec;
    }
}

ZO_KVO_KERNEL_BODY void sum_body(const rgbs_cell *cells, uint32_t n, const awb_candidate_limits &k,
                                 uint8_t exposure, uint8_t *usage, awb_candidate_sums &sums) {
    n = std::min(n, k_cap);
    run_levels v;
    test_run(cells, n, k, exposure, usage, v);
    uint32_t count = 0, r = 0, g = 0, b = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t keep = 0u - v.pass[i];
        count += v.pass[i];
        r += v.r[i] & keep;
        g += v.g[i] & keep;
        b += v.b[i] & keep;
    }
    sums.count += count;
    sums.r += r;
    sums.g += g;
    sums.b += b;
}

ZO_KVO_KERNEL_VARIANTS(void, scan,
                       (const rgbs_cell *cells, uint32_t n, const awb_candidate_limits &limits,
                        uint8_t exposure, uint8_t *usage, awb_candidate_run &out),
                       (cells, n, limits, exposure, usage, out))

ZO_KVO_KERNEL_VARIANTS(void, sum,
                       (const rgbs_cell *cells, uint32_t n, const awb_candidate_limits &limits,
                        uint8_t exposure, uint8_t *usage, awb_candidate_sums &sums),
                       (cells, n, limits, exposure, usage, sums))

}  // namespace

void awb_sum_candidates(const rgbs_cell *cells, uint32_t n, const awb_candidate_limits &limits,
                        uint8_t exposure, uint8_t *usage, awb_candidate_sums &sums) {
    ZO_KVO_KERNEL_PICK(sum)(cells, n, limits, exposure, usage, sums);
}

void awb_scan_candidates(const rgbs_cell *cells, uint32_t n, const awb_candidate_limits &limits,
                         uint8_t exposure, uint8_t *usage, awb_candidate_run &out) {
    ZO_KVO_KERNEL_PICK(scan)(cells, n, limits, exposure, usage, out);
}

}  // namespace zo
