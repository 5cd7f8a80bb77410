// The counting pass in chunks of cells: the channels and bins of a chunk
// first, then counted.
#include <algorithm>
#include <cstring>

#include "analysis/atbx_colour_chunks.h"
#include "analysis/atbx_frame_counts.h"
#include "toolkit/kernel_dispatch.h"

namespace {

using namespace atbx_chunks;

// Eight bytes of an array in one load; the counting loops take their bins
// out of it by shifts, which leaves the load ports to the increments.
ZO_KVO_KERNEL_BODY uint64_t eight(const uint8_t *p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

ZO_KVO_KERNEL_BODY uint32_t next_byte(uint64_t &v) {
    const uint32_t b = uint32_t(v & 0xffu);
    v >>= 8;
    return b;
}

// Weighted counting only: without it the pass is its increments alone, which
// the plain loop does as fast as anything. The counts are sums of integers,
// so their order is free.
template <bool Avx2>
ZO_KVO_KERNEL_BODY void count_frame_body(const atbx_frame_counts &call) {
    kvo_histogram &frame = *call.frame;
    kvo_histogram &w = *call.weighted;
    uint32_t *const fr = frame.r, *const fg = frame.g, *const fb = frame.b, *const fl = frame.luma;
    uint32_t *const wr = w.r, *const wg = w.g, *const wb = w.b, *const ws = w.sum,
                    *const wl = w.luma;
    chunk_channels ch;
    chunk_bins bins;
    uint32_t weighted_total = 0;
    for (size_t i0 = 0; i0 < call.cell_count; i0 += k_chunk) {
        const size_t m = std::min(k_chunk, call.cell_count - i0);
        const uint8_t *weights = call.weights + i0;
#if ZO_KVO_KERNEL_AVX2
        if constexpr (Avx2) {
            split_cells_avx2(call.cells + i0, m, ch);
            colour_bins_avx2(*call.colour, ch, m, bins);
        } else
#endif
        {
            split_cells(call.cells + i0, m, ch);
            colour_bins(*call.colour, ch, m, bins);
        }
        std::memcpy(call.luminance + i0, ch.luma, m);
        size_t i = 0;
        for (; i + 8 <= m; i += 8) {
            uint64_t r = eight(ch.r + i), g = eight(ch.g + i), b = eight(ch.b + i),
                     l = eight(ch.luma + i);
            uint64_t br = eight(bins.r + i), bg = eight(bins.g + i), bb = eight(bins.b + i),
                     bs = eight(bins.sum + i), bl = eight(bins.luma + i), ww = eight(weights + i);
            for (int j = 0; j < 8; ++j) {
                ++fr[next_byte(r)];
                ++fg[next_byte(g)];
                ++fb[next_byte(b)];
                ++fl[next_byte(l)];
                const uint32_t weight = next_byte(ww);
                wr[next_byte(br)] += weight;
                wg[next_byte(bg)] += weight;
                wb[next_byte(bb)] += weight;
                ws[next_byte(bs)] += weight;
                wl[next_byte(bl)] += weight;
                weighted_total += weight;
            }
        }
        for (; i < m; ++i) {
            ++fr[ch.r[i]];
            ++fg[ch.g[i]];
            ++fb[ch.b[i]];
            ++fl[ch.luma[i]];
            const uint32_t weight = weights[i];
            wr[bins.r[i]] += weight;
            wg[bins.g[i]] += weight;
            wb[bins.b[i]] += weight;
            ws[bins.sum[i]] += weight;
            wl[bins.luma[i]] += weight;
            weighted_total += weight;
        }
    }
    atbx_finish_weighted(w, weighted_total);
}

// The AVX2 form also splits the cells with byte shuffles and bins them in
// vectors of its own.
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
