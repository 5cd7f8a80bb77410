// The quick grey world's sums cell by cell: the plain reference.
#include "awb/awb_grey_world_sums.h"

namespace zo {

bool awb_grey_world_sums_plain(const awb_grey_world_pass &p, awb_state &awb) {
    const candidate_grids &grids = *p.grids;
    return scan_region(*p.grid, awb.config.block, [&](uint32_t index, uint32_t) {
        int32_t exposure = 255;
        const rgbs_cell *cell = grey_candidate(grids, awb, index, p.dark, p.upper, exposure);
        if (!cell) return;
        ++awb.candidate_count;
        awb.grey_sums[0] += cell->r;
        awb.grey_sums[1] += green_of(*cell);
        awb.grey_sums[2] += cell->b;
    });
}

}  // namespace zo
