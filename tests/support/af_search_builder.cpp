/*
 * Writes region 0's ring entries, found by scaling the slot of age frames back by the region
 * count.
 */
#include "tests/support/af_search_builder.h"

namespace zo_test {

void put_ring(af_state *af, int32_t age, int32_t fv, int32_t position) {
    const int32_t slot = zo::af_ring_slot(af->frame_count, age) * af->work.regions;
    af->region_statistics.fv1_ring[slot] = fv;
    af->region_statistics.position_ring[slot] = position;
}

}  // namespace zo_test
