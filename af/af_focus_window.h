// The focus window's region grid over the AF filter grid, for the run.
#pragma once

#include <cstdint>

#include "af/af_state.h"

namespace zo {

inline constexpr uint32_t af_coordinate_space = 8192;

// The window's share of the grid in percent: 40 while a B/W chart is
// detected, else the tuned share.
uint16_t window_width_percent(const af_window &window);
uint16_t window_height_percent(const af_window &window);

// Region size and origin on an AF grid of grid_width x grid_height cells (both
// non-zero); true when the region height was enlarged for faces.
bool layout_regions(af_window &window, af_region_layout &layout, uint32_t grid_width,
                    uint32_t grid_height, bool faces_present);

}  // namespace zo
