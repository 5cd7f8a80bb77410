// The cleared arrays one pass of the overlapping regions' sums fills: the
// work block's 64-bit sums and the region maxima with the values at them.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "af/af_state.h"

namespace zo_test {

struct af_region_arrays {
    static constexpr size_t sum_arrays = 6;
    static constexpr size_t extreme_arrays = 5;
    std::array<std::vector<int64_t>, sum_arrays> sum;
    std::array<std::vector<int32_t>, extreme_arrays> at;
    af_work_block work{};
    af_region_statistics rs{};

    explicit af_region_arrays(uint32_t regions) {
        for (auto &a : sum) a.assign(regions, 0);
        for (auto &a : at) a.assign(regions, 0);
        work.fv1_sum = sum[0].data();
        work.fv2_sum = sum[1].data();
        work.luma_sum = sum[2].data();
        work.unsaturated_luma_sum = sum[3].data();
        work.unsaturated_cells_sum = sum[4].data();
        work.saturation_sum = sum[5].data();
        rs.max_saturation = at[0].data();
        rs.luma_at_max_saturation = at[1].data();
        rs.max_luma = at[2].data();
        rs.saturation_at_max_luma = at[3].data();
        rs.fv1_at_max_luma = at[4].data();
    }

    void clear() {
        for (auto &a : sum) std::fill(a.begin(), a.end(), 0);
        for (auto &a : at) std::fill(a.begin(), a.end(), 0);
    }
};

}  // namespace zo_test
