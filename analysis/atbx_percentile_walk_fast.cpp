// The percentile walk with runs of bins skipped: a run of eight whose counts
// added to those before it stay short of the target holds no position, since
// the running count only grows; one that does not is walked bin by bin. The
// mean's sums are exact integers, so summing them in a loop of their own
// changes nothing.
#include "analysis/atbx_percentile_walk.h"
#include "toolkit/kernel_dispatch.h"

namespace {

constexpr uint32_t k_run = 8;

ZO_KVO_KERNEL_BODY uint64_t run_sum(const uint32_t *bins) {
    uint64_t s = 0;
    for (uint32_t j = 0; j < k_run; ++j) s += bins[j];
    return s;
}

ZO_KVO_KERNEL_BODY void place_body(const percentile_registry_slot *slot, uint32_t fractions,
                                   const uint32_t *bins, uint32_t total, uint32_t bin_count,
                                   float *percentiles) {
    uint32_t i = 0;
    uint64_t below = 0;  // count of the bins before i
    for (uint32_t k = 0; k < fractions; ++k) {
        const uint64_t target = atbx_percentile_target(slot->fractions[k], total);
        while (i < bin_count) {
            if (bin_count - i >= k_run) {
                const uint64_t s = run_sum(bins + i);
                if (below + s < target) {
                    below += s;
                    i += k_run;
                    continue;
                }
                // The run holds the target: it is reached before its end.
                while (below + bins[i] < target) below += bins[i++];
                break;
            }
            if (below + bins[i] >= target) break;
            below += bins[i++];
        }
        if (i == bin_count) return;
        percentiles[k] = atbx_percentile_position(i, bins[i], target, below);
    }
}

ZO_KVO_KERNEL_BODY void mean_body(const uint32_t *bins, uint32_t bin_count, float *mean) {
    uint64_t count = 0, weighted = 0;
    for (uint32_t i = 0; i < bin_count; ++i) {
        count += bins[i];
        weighted += uint64_t(i) * bins[i];
    }
    if (count != 0) *mean = float(weighted) / float(count);
}

ZO_KVO_KERNEL_VARIANTS(void, place,
                       (const percentile_registry_slot *slot, uint32_t fractions,
                        const uint32_t *bins, uint32_t total, uint32_t bin_count,
                        float *percentiles),
                       (slot, fractions, bins, total, bin_count, percentiles))
ZO_KVO_KERNEL_VARIANTS(void, mean, (const uint32_t *bins, uint32_t bin_count, float *mean),
                       (bins, bin_count, mean))

ZO_KVO_KERNEL_FAST_ENTRY(place);
ZO_KVO_KERNEL_FAST_ENTRY(mean);

}  // namespace

void atbx_percentile_walk_fast(const percentile_registry_slot *slot, uint32_t fractions,
                               const uint32_t *bins, uint32_t total, uint32_t bin_count,
                               float *percentiles, float *mean) {
    if (fractions)
        ZO_KVO_KERNEL_CHOSEN(place)(slot, fractions, bins, total, bin_count, percentiles);
    if (mean) ZO_KVO_KERNEL_CHOSEN(mean)(bins, bin_count, mean);
}

ZO_KVO_KERNEL_TABLE_ENTRY(atbx_percentile_walk, atbx_percentile_walk_plain,
                          atbx_percentile_walk_fast, atbx_percentile_walk_fast);
