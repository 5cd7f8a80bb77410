// The saturation sum cell by cell, the plain reference of its family.
#include "adaptation/gtm_saturation_kernel.h"

namespace zo {

uint64_t gtm_saturation_sum_plain(const rgbs_cell *cells, int32_t n) {
    // Whole numbers: four running sums give the same total without waiting
    // on each other.
    uint64_t sums[4] = {};
    int32_t i = 0;
    for (; i + 4 <= n; i += 4)
        for (int32_t k = 0; k < 4; ++k) sums[k] += cells[i + k].saturation;
    for (; i < n; ++i) sums[0] += cells[i].saturation;
    return (sums[0] + sums[1]) + (sums[2] + sums[3]);
}

}  // namespace zo
