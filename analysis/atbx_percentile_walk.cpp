// The percentile walk bin by bin: the reference the fast form matches.
#include "analysis/atbx_percentile_walk.h"

void atbx_percentile_walk_plain(const percentile_registry_slot *slot, uint32_t fractions,
                                const uint32_t *bins, uint32_t total, uint32_t bin_count,
                                float *percentiles, float *mean) {
    uint32_t k = 0;
    uint64_t target = fractions ? atbx_percentile_target(slot->fractions[0], total) : 0;
    uint64_t below = 0;  // count of the bins before i
    uint64_t weighted = 0;
    for (uint32_t i = 0; i < bin_count; ++i) {
        const uint32_t h = bins[i];
        while (k < fractions && below + h >= target) {
            percentiles[k] = atbx_percentile_position(i, h, target, below);
            if (++k < fractions) target = atbx_percentile_target(slot->fractions[k], total);
        }
        below += h;
        weighted += uint64_t(i) * h;
    }
    if (mean && below != 0) *mean = float(weighted) / float(below);
}
