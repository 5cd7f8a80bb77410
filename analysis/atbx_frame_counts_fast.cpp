// The counting pass in chunks of cells: the channels and bins of a chunk
// first, then counted.
#include <algorithm>
#include <cstring>

#include "analysis/atbx_colour_chunks.h"
#include "analysis/atbx_frame_counts.h"
#include "toolkit/kernel_dispatch.h"

namespace {

using namespace atbx_chunks;

// Weighted counting only: without it the pass is its increments alone, which
// the plain loop does as fast as anything.
template <bool Avx2>
ZO_KVO_KERNEL_BODY void count_frame_body(const atbx_frame_counts &call) {
    kvo_histogram &frame = *call.frame;
    uint32_t *const fr = frame.r, *const fg = frame.g, *const fb = frame.b, *const fl = frame.luma;
    chunk_channels ch;
    chunk_bins bins;
    uint32_t weighted_total = 0;
    for (size_t i0 = 0; i0 < call.cell_count; i0 += k_chunk) {
        const size_t m = std::min(k_chunk, call.cell_count - i0);
#if ZO_KVO_KERNEL_AVX2
        if constexpr (Avx2)
            split_cells_avx2(call.cells + i0, m, ch);
        else
#endif
            split_cells(call.cells + i0, m, ch);
        std::memcpy(call.luminance + i0, ch.luma, m);
        for (size_t i = 0; i < m; ++i) {
            ++fr[ch.r[i]];
            ++fg[ch.g[i]];
            ++fb[ch.b[i]];
            ++fl[ch.luma[i]];
        }
        colour_bins(*call.colour, ch, m, bins);
        kvo_histogram &w = *call.weighted;
        const uint8_t *weights = call.weights + i0;
        for (size_t i = 0; i < m; ++i) {
            const uint32_t weight = weights[i];
            w.r[bins.r[i]] += weight;
            w.g[bins.g[i]] += weight;
            w.b[bins.b[i]] += weight;
            w.sum[bins.sum[i]] += weight;
            w.luma[bins.luma[i]] += weight;
            weighted_total += weight;
        }
    }
    atbx_finish_weighted(*call.weighted, weighted_total);
}

// The AVX2 form also splits the cells with byte shuffles.
void count_frame_baseline(const atbx_frame_counts &call) {
    count_frame_body<false>(call);
}
#if ZO_KVO_KERNEL_AVX2
ZO_KVO_TARGET_AVX2 void count_frame_avx2(const atbx_frame_counts &call) {
    count_frame_body<true>(call);
}
#endif

}  // namespace

void atbx_count_frame_fast(const atbx_frame_counts &call) {
    if (!call.colour) return atbx_count_frame_plain(call);
    ZO_KVO_KERNEL_PICK(count_frame)(call);
}
