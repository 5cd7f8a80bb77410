// The statistics pass's collection cell by cell, each candidate weighed
// afresh: the plain reference.
#include "awb/awb_candidate_collection.h"

#include "awb/awb_candidate_walk.h"

namespace zo {

void awb_candidate_collection_plain(const awb_candidate_pass &pass, awb_state &awb,
                                    awb_collected_sums &sums) {
    collect_by_cells(
        pass, awb, sums,
        [&](uint32_t r, uint32_t g, uint32_t b, const polygon_vertex &candidate, uint32_t)
            __attribute__((always_inline)) {
                return reference_weight(awb, r, g, b, pass.norm) * locus_weight(awb, candidate);
            });
}

}  // namespace zo
