// The segmentation's histograms a chunk of cells at a time: the cells'
// channels and colour-corrected bins in loops the compiler vectorises, with
// the plain step's operations in their order, then the counts. Sums of
// counts modulo 2^32 do not depend on their order.
#include <algorithm>

#include "analysis/atbx_colour_chunks.h"
#include "analysis/dsd_histograms.h"

namespace {

using namespace atbx_chunks;

ZO_KVO_KERNEL_BODY void fill_body(const dsd_histogram_pass &p) {
    const atbx_colour colour{p.gains[0], p.gains[1], p.gains[2], p.ccm};
    chunk_channels ch;
    chunk_bins bins;
    kvo_histogram &rest = *p.rest, &grown = *p.grown;
    for (uint32_t c0 = 0; c0 < p.count; c0 += uint32_t(k_chunk)) {
        const size_t m = std::min(k_chunk, size_t(p.count - c0));
        split_cells(p.cells + c0, m, ch);
        colour_bins(colour, ch, m, bins);
        for (size_t i = 0; i < m; ++i) {
            const uint32_t t = p.weights[c0 + i];
            const uint32_t r = bins.r[i], g = bins.g[i], b = bins.b[i];
            kvo_histogram &h = p.labels[c0 + i] == 2 ? grown : rest;
            h.r[r] += t;
            h.g[g] += t;
            h.b[b] += t;
            h.sum[((r + g + b) * 21760u) >> 16] += t;
            h.r_count += t;
        }
    }
}

ZO_KVO_KERNEL_VARIANTS(void, fill, (const dsd_histogram_pass &p), (p))

ZO_KVO_KERNEL_FAST_ENTRY(fill);

}  // namespace

void dsd_fill_histograms_fast(const dsd_histogram_pass &p) {
    ZO_KVO_KERNEL_CHOSEN(fill)(p);
}

ZO_KVO_KERNEL_TABLE_ENTRY(dsd_fill_histograms, dsd_fill_histograms_plain, dsd_fill_histograms_fast,
                          dsd_fill_histograms_fast);
