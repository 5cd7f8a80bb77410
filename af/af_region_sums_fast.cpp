// Overlapping regions' sums with each block of a row summed once in registers
// and then merged into its two regions. Integer sums do not depend on their
// order; a block's first cell at its maximum, merged with the same strict
// comparison, is the cell a cell-by-cell pass ends on.
#include <algorithm>

#include "af/af_region_sums_kernel.h"
#include "toolkit/kernel_dispatch.h"

namespace zo {

namespace {

constexpr int32_t saturated_cell = 100;

struct block_sums {
    int64_t fv1;
    int64_t fv2;
    int64_t saturation;
    int64_t luma;
    int64_t unsaturated_luma;
    int64_t unsaturated_cells;
    int32_t max_saturation;
    int32_t luma_at_max_saturation;
    int32_t max_luma;
    int32_t saturation_at_max_luma;
    int32_t fv1_at_max_luma;
};

template <bool SecondFilter>
ZO_KVO_KERNEL_BODY block_sums sum_block(const af_overlap_pass &p, size_t first, uint32_t n) {
    block_sums b{};
    for (uint32_t i = 0; i < n; ++i) {
        const size_t cell = first + i;
        const int32_t fv1 = p.fv1[cell];
        const int32_t sat = p.cells[cell].saturation;
        const int32_t luma = p.luma[cell];
        b.fv1 += fv1;
        if constexpr (SecondFilter) b.fv2 += p.fv2[cell];
        b.saturation += sat;
        b.luma += luma;
        const bool unsaturated = sat < saturated_cell;
        b.unsaturated_luma += unsaturated ? luma : 0;
        b.unsaturated_cells += unsaturated;
        if (sat > b.max_saturation) {
            b.max_saturation = sat;
            b.luma_at_max_saturation = luma;
        }
        if (luma > b.max_luma) {
            b.max_luma = luma;
            b.saturation_at_max_luma = sat;
            b.fv1_at_max_luma = fv1;
        }
    }
    return b;
}

template <bool SecondFilter>
ZO_KVO_KERNEL_BODY void merge(const block_sums &b, uint32_t r, af_work_block &work,
                              af_region_statistics &rs) {
    work.fv1_sum[r] += b.fv1;
    if constexpr (SecondFilter) work.fv2_sum[r] += b.fv2;
    work.saturation_sum[r] += b.saturation;
    work.luma_sum[r] += b.luma;
    work.unsaturated_luma_sum[r] += b.unsaturated_luma;
    work.unsaturated_cells_sum[r] += b.unsaturated_cells;
    if (b.max_saturation > rs.max_saturation[r]) {
        rs.max_saturation[r] = b.max_saturation;
        rs.luma_at_max_saturation[r] = b.luma_at_max_saturation;
    }
    if (b.max_luma > rs.max_luma[r]) {
        rs.max_luma[r] = b.max_luma;
        rs.saturation_at_max_luma[r] = b.saturation_at_max_luma;
        rs.fv1_at_max_luma[r] = b.fv1_at_max_luma;
    }
}

template <bool SecondFilter>
ZO_KVO_KERNEL_BODY void accumulate(const af_overlap_pass &p, af_work_block &work,
                                   af_region_statistics &rs) {
    const uint32_t rw = p.region_width;
    const uint32_t blocks = (p.cols_end + rw - 1) / rw;
    for (uint32_t r = 0; r < p.rows_end; ++r) {
        const uint32_t row_base = (r / p.region_height) * p.columns;
        const size_t line = size_t{p.origin_y + r} * p.grid_width + p.origin_x;
        for (uint32_t block = 0; block < blocks; ++block) {
            const uint32_t start = block * rw;
            const block_sums b =
                sum_block<SecondFilter>(p, line + start, std::min(rw, p.cols_end - start));
            merge<SecondFilter>(b, std::min(block, p.columns - 1) + row_base, work, rs);
            if (block >= 1 && block < p.columns)
                merge<SecondFilter>(b, block - 1 + row_base, work, rs);
        }
    }
}

ZO_KVO_KERNEL_BODY void accumulate_body(const af_overlap_pass &p, af_work_block &work,
                                        af_region_statistics &rs) {
    if (p.fv2)
        accumulate<true>(p, work, rs);
    else
        accumulate<false>(p, work, rs);
}

ZO_KVO_KERNEL_VARIANTS(void, accumulate,
                       (const af_overlap_pass &p, af_work_block &work, af_region_statistics &rs),
                       (p, work, rs))

}  // namespace

bool af_overlap_fast_applies(const af_overlap_pass &p, uint32_t region_count) {
    if (!p.cells || !p.luma || p.region_width == 0 || p.region_height == 0 || p.columns == 0)
        return false;
    if (p.rows_end == 0 || p.cols_end == 0) return true;
    // The plain pass clamps a region index past the last region; the fast one
    // never needs to.
    const uint64_t last_row_block = (p.rows_end - 1) / p.region_height;
    return (last_row_block + 1) * p.columns <= std::max<uint64_t>(region_count, 1);
}

void af_accumulate_overlapped_fast(const af_overlap_pass &p, af_work_block &work,
                                   af_region_statistics &rs) {
    ZO_KVO_KERNEL_PICK(accumulate)(p, work, rs);
}

}  // namespace zo
