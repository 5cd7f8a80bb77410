// How the tuning values come about, for the lifecycle and the run.
#pragma once

#include <array>
#include <cstdint>

#include "af/af_config.h"
#include "af/af_state.h"

namespace zo {

// The region grid and window share the tuning gives the focus window.
struct af_region_grid_tuning {
    uint16_t columns;
    uint16_t rows;
    uint16_t width_pct;
    uint16_t height_pct;
};

// The tuning values and region grid of a source; 8, with the outputs
// untouched, when a value would leave AF unable to work (a region grid
// without regions or with more than 32, a window share above 100 %, a step
// divisor or a search-start threshold that comes out 0 or does not fit).
result_code af_tuning_from_source(const af_tuning_source &source, af_tuning_values &values,
                                  af_region_grid_tuning &grid);

// base/8 + base/4, base, 2, 3, 4, 6, 8, 12, 16, 24 and 32 times base,
// saturated to 32 bits; 0 counts as the reference magnitude.
void set_fv_thresholds(std::array<int32_t, 11> &thresholds, uint32_t base);

// The most regions a grid may have: the centre-cross mask has 32 bits.
inline constexpr uint32_t af_max_regions = 32;

}  // namespace zo
