// The region histograms' counting, as the plain reference (cell by cell, as
// calculate_histograms_roi reads) and a fast form with the same bins and
// counts.
#pragma once

#include <cstdint>

#include "analysis/atbx_analysis.h"
#include "analysis/atbx_module.h"
#include "toolkit/kernel_dispatch.h"

// Counts the cells of r (within the grid) that the mask lets through into
// out's sum, channels and luma, weighted; returns the weight total.
uint32_t atbx_count_region_plain(const rgbs_grid &grid, const zo_coordinate_rect &r,
                                 const atbx_byte_grid *mask, const atbx_byte_grid *weights,
                                 const atbx_colour &colour, kvo_histogram &out);
uint32_t atbx_count_region_fast(const rgbs_grid &grid, const zo_coordinate_rect &r,
                                const atbx_byte_grid *mask, const atbx_byte_grid *weights,
                                const atbx_colour &colour, kvo_histogram &out);

// The form the kernels run.
extern zo::kernel::family<decltype(&atbx_count_region_plain)> atbx_count_region;
