// The blue costs in lanes of neighbouring cells: each lane takes the plain
// form's divisions, sums and products in its order, so every cost keeps its
// bits.
#include <cstring>

#include "adaptation/gtm_chart.h"
#include "toolkit/kernel_dispatch.h"

namespace zo {

namespace {

template <int32_t N>
struct cost_lanes {
    // The attribute takes bytes, hence 4 * N for N floats.
    typedef float floats __attribute__((vector_size(4 * N)));
};

// Only whole groups of N cells go through the lanes. With n = 17 and N = 8, two rounds handle 16
// cells and the plain form does the last one.
template <int32_t N>
ZO_KVO_KERNEL_BODY void blue_costs_body(const rgbs_cell *cells, int32_t n, gtm_chart_gains gains,
                                        float *cost) {
    using floats = typename cost_lanes<N>::floats;
    int32_t k = 0;
    for (; k + N <= n; k += N) {
        floats gr, red, blue;
        // The channels are interleaved in each cell, so they are gathered lane by lane before the
        // arithmetic.
        for (int32_t l = 0; l < N; ++l) {
            gr[l] = static_cast<float>(cells[k + l].gr);
            red[l] = static_cast<float>(cells[k + l].r);
            blue[l] = static_cast<float>(cells[k + l].b);
        }
        const floats r = red / gains.r, b = blue / gains.b;
        const floats c = (0.5f * (gr + r) - b) / ((gr + r + b) / 3.0f);
        // Copying the bytes lets `cost` have any float alignment, which a store through a vector
        // pointer would not.
        std::memcpy(cost + k, &c, sizeof c);
    }
    // The offset pointers and n - k cover the rest; with no cells left over the call does nothing.
    gtm_blue_costs_plain(cells + k, n - k, gains, cost + k);
}

void blue_costs_baseline(const rgbs_cell *cells, int32_t n, gtm_chart_gains gains, float *cost) {
    blue_costs_body<4>(cells, n, gains, cost);
}

#if ZO_KVO_KERNEL_AVX2
ZO_KVO_TARGET_AVX2 void blue_costs_avx2(const rgbs_cell *cells, int32_t n, gtm_chart_gains gains,
                                        float *cost) {
    blue_costs_body<8>(cells, n, gains, cost);
}
#endif

ZO_KVO_KERNEL_FAST_ENTRY(blue_costs);

}  // namespace

void gtm_blue_costs_fast(const rgbs_cell *cells, int32_t n, gtm_chart_gains gains, float *cost) {
    ZO_KVO_KERNEL_CHOSEN(blue_costs)(cells, n, gains, cost);
}

ZO_KVO_KERNEL_TABLE_ENTRY(gtm_blue_costs, gtm_blue_costs_plain, gtm_blue_costs_fast,
                          gtm_blue_costs_fast);

}  // namespace zo
