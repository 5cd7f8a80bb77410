// A depth region's walk, plain: each cell in turn against the marks.
#include "af/af_depth_region_walk.h"

namespace zo {

depth_region_walk depth_region_walk_start(uint32_t m) {
    depth_region_walk w{};
    // The marks are truncated to whole confidence units: for m = 10, t15 is 382 (from 382.5) and
    // t57 is 1453 (from 1453.5).
    w.t15 = static_cast<int64_t>(m * 0.15 * 255);
    w.t42 = static_cast<int64_t>(m * 0.42 * 255);
    w.t57 = static_cast<int64_t>(m * 0.57 * 255);
    w.position_15 = w.position_band_end = float(m);
    return w;
}

depth_region_walk depth_walk_region_plain(const depth_region_cells &c) {
    const uint32_t m = c.m;
    depth_region_walk w = depth_region_walk_start(m);
    const int64_t t15 = w.t15, t42 = w.t42;
    int64_t before = 0;  // S of the previous cell
    for (uint32_t j = 0; j < m; ++j) {
        const int64_t cj = c.confidence[j];
        const int64_t sj = before + cj;
        const double vj = c.value[j];
        // Strictly below: a cell that brings the sum exactly to a mark is not counted, which makes
        // nb the index of the crossing cell.
        if (sj < t15) ++w.nb;
        if (sj < t42) ++w.count_42;
        if (cj > int64_t{depth_high_confidence_cell}) {
            w.high_sum += vj * double(cj);
            w.high_weight += double(cj);
        }
        if (cj >= int64_t{depth_sure_cell}) w.sure += cj;
        // Tests the sum before this cell, so the cell that crosses t42 still enters the top sums
        // whole.
        if (before < t42) {
            w.top_sum += vj * double(cj);
            w.top_weight = sj;
            depth_band_share(before, cj, vj, t15, t42, w.band_sum, w.band_weight);
            // With t15 = 382, nb = 2, before = 300 and cj = 200, sj is 500 and the position 2 + 1
            // - 118/200 = 2.41 cells.
            if (before < t15 && sj >= t15 && cj > 0)
                w.position_15 = float(w.nb) + 1.0f - float(double(sj - t15) / double(cj));
            if (sj >= t42 && cj > 0)
                w.position_band_end =
                    float(w.count_42) + 1.0f - float(double(t42 - before) / double(cj));
        }
        before = sj;
    }
    w.total = before;
    return w;
}

}  // namespace zo
