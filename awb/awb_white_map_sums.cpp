// The white map's sums candidate by candidate: the plain reference.
#include "awb/awb_white_map_sums.h"

namespace zo {

// Passes each grey candidate through the box test, band lookup and weighting, adding the survivors
// to sums without clearing it first.
void awb_white_map_add_candidates_plain(const awb_white_map_placing &placing, const awb_state &awb,
                                        awb_white_map_sums &sums) {
    const polygon_vertex *const candidates = awb.candidates;
    for (uint32_t i = 0; i < awb.candidate_count; ++i) {
        const polygon_vertex &p = candidates[i];
        if (!placing.in_box(placing.box, p)) continue;
        const int32_t band = placing.band_of(placing.band, p);
        // A negative band would index before counts in add.
        if (band < 0) continue;
        // Skipped candidates still use up their number, so candidate 9 lands in chain 1 whatever
        // was dropped before it.
        sums.add(i, p, band, placing.weight_of(placing.weight, p, band));
    }
}

}  // namespace zo
