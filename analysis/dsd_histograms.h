// The segmentation's histograms of its downscaled cells after white balance
// and colour correction, one for the grown region and one for the rest: the
// plain cell-by-cell form and a fast one with the same bins and counts.
#pragma once

#include <cstdint>

#include "analysis/atbx_analysis.h"
#include "analysis/frame_view.h"
#include "toolkit/kernel_dispatch.h"

struct dsd_histogram_pass {
    const rgbs_cell *cells;
    const uint8_t *weights;  // each cell's count
    const int32_t *labels;   // 2: the grown region
    uint32_t count;
    const float *gains;   // the colour gains, green, red and blue
    const float *ccm;     // nine, row-major
    kvo_histogram *rest;  // cleared, 256 bins
    kvo_histogram *grown;
};

// Adds every cell's weight to its bins and to the red count.
void dsd_fill_histograms_plain(const dsd_histogram_pass &p);
void dsd_fill_histograms_fast(const dsd_histogram_pass &p);

// The form the kernels run.
extern zo::kernel::family<decltype(&dsd_fill_histograms_plain)> dsd_fill_histograms;
// The same counts with each cell's bins read from levels already corrected
// under the pass's colour parameters, at the grid cell source[c] it came from.
void dsd_fill_histograms_levels(const dsd_histogram_pass &p,
                                const zo::frame_view_corrected_levels &levels,
                                const uint32_t *source);
