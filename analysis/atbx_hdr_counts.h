// The counting pass of the HDR frame analysis: the plain histogram and the
// weighted one of a stitched grid, bins only (the caller clears them and
// completes the channel sums and counts). The fast form gives the plain
// loop's bits.
#pragma once

#include <cstdint>

#include "analysis/atbx_analysis.h"
#include "toolkit/kernel_dispatch.h"

// Each returns the weight total.
uint32_t atbx_count_hdr_plain(const hdr_rgbs_grid &grid, const atbx_hdr_levels &levels,
                              const atbx_colour &colour, const uint8_t *weights,
                              kvo_histogram &plain, kvo_histogram &weighted);
uint32_t atbx_count_hdr_fast(const hdr_rgbs_grid &grid, const atbx_hdr_levels &levels,
                             const atbx_colour &colour, const uint8_t *weights,
                             kvo_histogram &plain, kvo_histogram &weighted);

// The form the kernels run.
extern zo::kernel::family<decltype(&atbx_count_hdr_plain)> atbx_count_hdr;
