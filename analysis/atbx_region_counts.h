// The region histograms' counting: the fast form of the loop in
// calculate_histograms_roi, with the same bins and counts.
#pragma once

#include <cstdint>

#include "analysis/atbx_analysis.h"
#include "analysis/atbx_module.h"

// Counts the cells of r (within the grid) that the mask lets through into
// out's sum, channels and luma, weighted; returns the weight total.
uint32_t atbx_count_region_fast(const rgbs_grid &grid, const zo_coordinate_rect &r,
                                const atbx_byte_grid *mask, const atbx_byte_grid *weights,
                                const atbx_colour &colour, kvo_histogram &out);
