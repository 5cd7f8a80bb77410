// The counting pass cell by cell: the reference the fast form matches.
#include "analysis/atbx_frame_counts.h"
#include "toolkit/kernel_dispatch.h"

namespace {

// Walks the cells once, adding one per cell to the frame histogram and storing its luma. With a
// colour step, each cell's outputs are binned and add its weight to the weighted histogram. Counts
// add to what the arrays already hold, so both histograms must start cleared.
constexpr uint32_t k_top = atbx_histogram_bins - 1;

// The frame histogram's r, g and b of a cell.
void count_channels(kvo_histogram &h, const rgbs_cell &c) {
    ++h.r[c.r];
    ++h.g[(c.gr + c.gb) >> 1];
    ++h.b[c.b];
}

// The frame histogram's luma of a cell; its luma bin.
uint32_t count_luma(kvo_histogram &h, const rgbs_cell &c) {
    // Green weighs double; four samples of 255 sum to 1020, giving bin 255, so the luma fits a
    // byte.
    const uint32_t luma = (uint32_t{c.r} + c.gr + c.gb + c.b) >> 2;
    ++h.luma[luma];
    return luma;
}

}  // namespace

void atbx_count_frame_plain(const atbx_frame_counts &call) {
    kvo_histogram &frame = *call.frame;
    const bool channels = call.parts & atbx_count_channels;
    const bool levels = call.parts & atbx_count_levels;
    // Null without levels, so a channels-only call never reads the weights or the weighted
    // histogram.
    const atbx_colour *colour = levels ? call.colour : nullptr;
    kvo_histogram *weighted = call.weighted;
    uint32_t weighted_total = 0;
    for (size_t i = 0; i < call.cell_count; ++i) {
        const rgbs_cell &c = call.cells[i];
        if (channels) count_channels(frame, c);
        if (!levels) continue;
        call.luminance[i] = uint8_t(count_luma(frame, c));
        if (!colour) continue;
        const uint32_t w = call.weights[i];
        const atbx_rgb o = atbx_colour_outputs(*colour, c.r, (c.gr + c.gb) >> 1, c.b, float(k_top));
        const uint32_t r = atbx_bin(o.r, k_top), g = atbx_bin(o.g, k_top), b = atbx_bin(o.b, k_top);
        if (call.corrected) {
            call.corrected[0][i] = uint8_t(r);
            call.corrected[1][i] = uint8_t(g);
            call.corrected[2][i] = uint8_t(b);
        }
        weighted->r[r] += w;
        weighted->g[g] += w;
        weighted->b[b] += w;
        weighted->sum[atbx_bin((o.r + o.g + o.b) * 0.3334f, k_top)] += w;
        // Luma comes from the integer bins, unlike the sum above, which bins the raw outputs: 10,
        // 21, 11 give 15.75.
        weighted->luma[atbx_bin(float(r + 2 * g + b) * 0.25f, k_top)] += w;
        weighted_total += w;
    }
    if (colour) atbx_finish_weighted(*weighted, weighted_total);
}
