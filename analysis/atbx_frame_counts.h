// The counting pass of the frame analysis: the frame histogram and the
// luminance grid of an RGBS grid and, with a colour step, the weighted
// histogram too. The frame histogram's r, g and b can be counted in a pass
// of their own: the runs of a frame read its luma and the weighted histogram,
// and only a caller of the whole analysis reads the channels. The plain
// reference and the fast form give the same bits; atbx_count_frame runs the
// one the kernel dispatch selects.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "analysis/atbx_analysis.h"
#include "toolkit/kernel_dispatch.h"

// What a call counts: the levels (the frame histogram's luma, the luminance
// grid and, with a colour step, the weighted histogram and the corrected
// levels), the channels (the frame histogram's r, g and b), or both.
enum atbx_count_parts : uint8_t {
    atbx_count_levels = 1,
    atbx_count_channels = 2,
    atbx_count_both = atbx_count_levels | atbx_count_channels,
};

struct atbx_frame_counts {
    const rgbs_cell *cells;
    size_t cell_count;
    kvo_histogram *frame;       // r, g, b and luma counted; cleared by the caller
    uint8_t *luminance;         // cell_count values
    const atbx_colour *colour;  // NULL: no weighted histogram
    const uint8_t *weights;     // cell_count values, read with colour
    kvo_histogram *weighted;    // r, g, b, sum, luma counted, then channels and counts
    uint8_t *const *corrected;  // NULL, or three planes of cell_count: the R, G, B bins
    // The channels alone read only cells, cell_count and frame.
    atbx_count_parts parts = atbx_count_both;
};

// The weighted histogram's channel array and counts once its bins are in.
// The sum reads a copy of the record: a store to the channels might change
// the record itself for all the compiler knows, which kept the sum to one
// bin at a time, reloading the record's count and arrays for each.
inline void atbx_finish_weighted(kvo_histogram &weighted, uint32_t total) {
    const kvo_histogram arrays = weighted;
    atbx_sum_channels(arrays, weighted.channels);
    weighted.r_count = weighted.g_count = weighted.b_count = total;
    weighted.sum_count = weighted.luma_count = total;
    weighted.channels_count = 3 * total;
}

void atbx_count_frame_plain(const atbx_frame_counts &call);
void atbx_count_frame_fast(const atbx_frame_counts &call);
extern zo::kernel::family<decltype(&atbx_count_frame_plain)> atbx_count_frame;
