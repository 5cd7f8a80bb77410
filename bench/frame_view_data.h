// The parts of a benchmark's frame view data that the tone modules' benches
// share: percentiles that rise with the fraction, and two exposures of one
// grid and one analysis, the second exposed eight times longer.
#pragma once

#include <span>

#include "analysis/frame_view.h"

namespace zo_bench {

// 255 x fraction at the index of every fraction of the registry's frame slot.
inline void rising_percentiles(const percentile_registry *registry, float *values) {
    const std::span<const float> fractions =
        percentile_registry_fractions(registry, percentile_slot_frame);
    for (size_t k = 0; k < fractions.size(); ++k) values[k] = 255.0f * fractions[k];
}

inline void two_exposures(zo::frame_view_exposure (&exposures)[2], const rgbs_grid *grid,
                          const frame_analysis *analysis) {
    for (uint32_t e = 0; e < 2; ++e)
        exposures[e] = {grid, nullptr, nullptr, 10000u << (3 * e), analysis, 0.0f};
}

}  // namespace zo_bench
