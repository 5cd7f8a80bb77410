// Contrast-search fixtures: an AF state with its regions laid out, and one
// whose region 0 holds a found peak, with writers of the per-frame rings.
#pragma once

#include <cstdint>

#include "af/af_search.h"
#include "af/af_state.h"
#include "tests/support/af_builder.h"

namespace zo_test {

struct searching_state {
    af_fixture f;
    af_state *af;
    searching_state() : af(f.af()) {
        zo_test::lay_out_regions(af);
        af->search.coarse_step = 20;
    }
    // Writes one frame of the rings for region r: fv at lens position p, at
    // frame count `frame`.
    void sample(int32_t frame, int32_t r, int32_t fv, int32_t p) {
        const int32_t slot = zo::af_ring_slot(frame, 0) * af->work.regions;
        af->region_statistics.fv1_ring[slot + r] = fv;
        af->region_statistics.position_ring[slot + r] = p;
    }
};

// A started search whose region 0 holds a found peak, with its pass maximum
// and this frame's value; the search maximum is 1000.
struct search_with_found_peak {
    zo_test::af_fixture f;
    af_state *af = f.af();
    search_with_found_peak(int32_t pass_max, int32_t fv) {
        zo_test::lay_out_regions(af);
        af_start_search(af, 200);
        zo::af_mask_set(af->peak_state.peak1_found, 0);
        af->snapshots.search_max1[0] = 1000;
        af->snapshots.pass_max1[0] = pass_max;
        af->region_statistics.fv1[0] = fv;
        af->fv_descriptors.fall1[0] = pass_max - fv;
        af->fv_descriptors.rise1[0] = fv - pass_max;
    }
};

// Writes region 0's entry of the focus-value and position rings, age frames
// back.
void put_ring(af_state *af, int32_t age, int32_t fv, int32_t position);

}  // namespace zo_test
