// The exported peak queries of the run's peak summary.
#include "af/af_peak_queries.h"

// The bounds test must come before the vouching test, which reads masks and peaks at r. A return
// of 0 leaves position untouched.
extern "C" uint8_t is_valid_peak(const af_state *af, int32_t r, int32_t *position) {
    if (!af || r < 0 || r >= zo::af_search_regions(*af)) return 0;
    int32_t peak = 0;
    if (!zo::af_vouched_peak(*af, r, peak)) return 0;
    if (position) *position = peak;
    return 1;
}

extern "C" int32_t find_nearest_neighbor_peak(const af_state *af, int32_t r,
                                              int32_t default_position, int32_t *misses) {
    // Without a state no miss is counted.
    if (!af) return zo::saturate_i32(int64_t{default_position} + 1);
    return zo::af_nearest_neighbour_peak(*af, r, default_position, misses);
}
