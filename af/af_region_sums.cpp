// Region sums in one pass over the window's cells. The sums are gathered in
// 64 bits and saturated into the 32-bit region arrays, and no cell outside
// the AF grid (or the RGBS grid that shares its cell index) is read.
#include "af/af_region_sums.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "af/af_focus_window.h"
#include "af/af_numeric.h"
#include "af/af_region_sums_kernel.h"
#include "toolkit/kernel_dispatch.h"

namespace zo {

namespace {

// Turns the per-cell focus values, saturation and luminance of a window into per-region
// statistics. sum_region_statistics checks its input, clears the arrays and then takes one of two
// paths: a region for each AF cell, with a block of RGBS cells behind it, or regions two blocks
// wide that share half their width with each neighbour. Both paths add into the 64-bit sums of the
// work block and write the maxima directly into the statistics, then convert the sums at the end.
// rs.present is 1 only after a complete run.
constexpr uint8_t saturated_cell = 100;

struct cell_source {
    const int32_t *fv1;
    const int32_t *fv2;      // or NULL
    const rgbs_cell *cells;  // or NULL: no luminance or saturation
    const uint8_t *luma;     // or NULL: no luminance
};

template <typename T>
void clear(T *values, uint32_t n) {
    if (values) std::memset(values, 0, sizeof(T) * n);
}

// The second filter is cleared through its storage, since rs.fv2 is null when the grid lacks that
// filter. The maxima must start at zero too, because add_light only replaces them with larger
// values.
void clear_all(af_work_block &work, af_region_statistics &rs, uint32_t n) {
    for (int32_t *a : {rs.fv1, work.fv2_storage, rs.luma, rs.unsaturated_luma, rs.unsaturated_cells,
                       rs.saturation, rs.max_saturation, rs.luma_at_max_saturation, rs.max_luma,
                       rs.saturation_at_max_luma, rs.fv1_at_max_luma})
        clear(a, n);
    for (int64_t *a : {work.fv1_sum, work.fv2_sum, work.luma_sum, work.unsaturated_luma_sum,
                       work.unsaturated_cells_sum, work.saturation_sum})
        clear(a, n);
}

// One cell's luminance and saturation into region r.
void add_light(af_work_block &work, af_region_statistics &rs, const cell_source &src, size_t cell,
               uint32_t r, int32_t fv1) {
    // Without RGBS cells the light figures stay at their cleared zeros, and a zero max_saturation
    // makes af_region_reliability skip its saturation test.
    if (!src.cells) return;
    const int32_t sat = src.cells[cell].saturation;
    const int32_t luma = src.luma ? src.luma[cell] : 0;
    work.saturation_sum[r] += sat;
    if (src.luma) {
        work.luma_sum[r] += luma;
        // Saturated cells still count in luma_sum; they are left out only of the sum and count
        // behind the unsaturated mean.
        if (sat < saturated_cell) {
            work.unsaturated_luma_sum[r] += luma;
            ++work.unsaturated_cells_sum[r];
        }
    }
    // The comparison is strict, so the first of equal cells supplies the paired value: saturations
    // 40, 90, 90 with luminances 10, 20, 30 leave luma_at_max_saturation at 20.
    if (sat > rs.max_saturation[r]) {
        rs.max_saturation[r] = sat;
        rs.luma_at_max_saturation[r] = luma;
    }
    if (luma > rs.max_luma[r]) {
        rs.max_luma[r] = luma;
        rs.saturation_at_max_luma[r] = sat;
        rs.fv1_at_max_luma[r] = fv1;
    }
}

void add_cell(af_work_block &work, af_region_statistics &rs, const cell_source &src,
              size_t grid_cell, uint32_t r) {
    const int32_t fv1 = src.fv1[grid_cell];
    work.fv1_sum[r] += fv1;
    if (src.fv2) work.fv2_sum[r] += src.fv2[grid_cell];
    add_light(work, rs, src, grid_cell, r, fv1);
}

// Origin and block size of the RGBS cells behind one axis of a grid of
// `count` regions, each a single AF cell.
struct axis_blocks {
    uint32_t origin;
    uint32_t block;
};

axis_blocks rgbs_blocks(bool window_valid, uint32_t start, uint32_t length, uint32_t pct,
                        uint32_t size, uint32_t count) {
    // Without a valid window the blocks cover a centred share of the axis: pct = 50, size = 64 and
    // count = 8 give origin 16 and block 4, so cells 16 to 47.
    axis_blocks a{};
    if (!window_valid) {
        a.origin = static_cast<uint32_t>(std::floor((100.0 - pct) * 0.01 * size)) / 2;
        a.block = static_cast<uint32_t>(std::ceil(pct * 0.01 * size / count));
    } else {
        a.origin = static_cast<uint32_t>(double(start) / af_coordinate_space * size);
        a.block =
            static_cast<uint32_t>(std::ceil(double(length) / af_coordinate_space * size / count));
    }
    // Rounding the block up can run past the axis. With size = 60, count = 16 and origin 0, a
    // block of 4 would need 64 cells, so it becomes 3 and the last 12 cells go unread. An origin
    // at or past the end gives block 0, and the loops over the block then read nothing.
    if (uint64_t{a.origin} + uint64_t{a.block} * count > size)
        a.block = a.origin < size ? (size - a.origin) / count : 0;
    return a;
}

void sum_cells_as_regions(const af_window &w, const af_region_inputs &in, const cell_source &src,
                          af_work_block &work, af_region_statistics &rs) {
    const uint32_t columns = w.columns;
    const uint32_t rows = w.rows;
    uint32_t rgbs_width = 0;
    axis_blocks bx{}, by{};
    if (src.cells) {
        const bool valid = is_valid_roi(&w);
        rgbs_width = in.rgbs->width;
        bx = rgbs_blocks(valid, w.rect.x, w.rect.width, window_width_percent(w), rgbs_width,
                         columns);
        by = rgbs_blocks(valid, w.rect.y, w.rect.height, window_height_percent(w), in.rgbs->height,
                         rows);
    }
    for (uint32_t j = 0; j < rows; ++j) {
        for (uint32_t i = 0; i < columns; ++i) {
            const uint32_t r = i + j * columns;
            const size_t grid_cell = size_t{j} * in.grid->width + i;
            // A region has exactly one AF cell here, so its focus value is assigned rather than
            // added, and fv_scale is not applied on this path.
            work.fv1_sum[r] = src.fv1[grid_cell];
            if (src.fv2) work.fv2_sum[r] = src.fv2[grid_cell];
            // Both blocks stay zero when there are no RGBS cells, so these loops do not run and
            // rgbs_width is not used.
            for (uint32_t y = by.origin + j * by.block; y < by.origin + (j + 1) * by.block; ++y)
                for (uint32_t x = bx.origin + i * bx.block; x < bx.origin + (i + 1) * bx.block; ++x)
                    add_light(work, rs, src, size_t{y} * rgbs_width + x, r, src.fv1[grid_cell]);
        }
    }
    const int64_t cells = int64_t{in.grid->width} * in.grid->height * bx.block * by.block;
    for (uint32_t r = 0; r < w.region_count; ++r) {
        rs.fv1[r] = saturate_i32(work.fv1_sum[r]);
        if (rs.fv2) rs.fv2[r] = saturate_i32(work.fv2_sum[r]);
        rs.luma[r] = saturate_i32(work.luma_sum[r]);
        rs.saturation[r] =
            saturate_i32(cells > 0 ? work.saturation_sum[r] / cells : work.saturation_sum[r]);
    }
}

void sum_overlapped_regions(const af_window &w, const af_region_inputs &in, const cell_source &src,
                            float fv_scale, af_work_block &work, af_region_statistics &rs) {
    const uint32_t width = in.grid->width;
    const uint32_t height = in.grid->height;
    const uint32_t rw = w.region_width;
    const uint32_t rh = w.region_height;
    // Regions are two blocks wide and start one block apart, so a row of them spans columns + 1
    // blocks: 4 columns of 10-cell blocks reach over 50 cells.
    const uint32_t columns = w.columns;
    // The grid extent ends at the AF grid's edge when rounding made it larger.
    const af_overlap_pass pass{
        src.fv1,
        src.fv2,
        src.cells,
        src.luma,
        width,
        w.origin_x,
        w.origin_y,
        rw,
        rh,
        columns,
        std::max<uint32_t>(w.region_count, 1) - 1,
        static_cast<uint32_t>(std::min<uint64_t>(uint64_t{rh} * w.rows,
                                                 height - std::min(height, uint32_t{w.origin_y}))),
        static_cast<uint32_t>(std::min<uint64_t>(uint64_t{rw} * (columns + 1),
                                                 width - std::min(width, uint32_t{w.origin_x}))),
    };
    af_accumulate_overlapped(pass, work, rs);
    // Saturation becomes a mean over the region's cells, overlap included, while luma stays a sum.
    const int64_t per_region = int64_t{rw} * rh * w.overlap_factor;
    for (uint32_t r = 0; r < w.region_count; ++r) {
        rs.fv1[r] = saturate_i32(static_cast<double>(work.fv1_sum[r]) * fv_scale);
        if (rs.fv2) rs.fv2[r] = saturate_i32(static_cast<double>(work.fv2_sum[r]) * fv_scale);
        rs.luma[r] = saturate_i32(work.luma_sum[r]);
        rs.saturation[r] = saturate_i32(per_region > 0 ? work.saturation_sum[r] / per_region
                                                       : work.saturation_sum[r]);
        // A region whose cells are all saturated has no unsaturated mean and gets 0 instead of a
        // division by zero.
        const int64_t unsaturated = work.unsaturated_cells_sum[r];
        rs.unsaturated_cells[r] = saturate_i32(unsaturated);
        rs.unsaturated_luma[r] =
            saturate_i32(unsaturated ? work.unsaturated_luma_sum[r] / unsaturated : 0);
    }
    rs.cells_per_block = rw * rh;
}

}  // namespace

void af_accumulate_overlapped_plain(const af_overlap_pass &p, af_work_block &work,
                                    af_region_statistics &rs) {
    const cell_source src{p.fv1, p.fv2, p.cells, p.luma};
    // A zero block height or width makes the matching end zero in sum_overlapped_regions, so the
    // divisions by them are never reached.
    for (uint32_t r = 0; r < p.rows_end; ++r) {
        const uint32_t row_base = (r / p.region_height) * p.columns;
        const size_t line = size_t{p.origin_y + r} * p.grid_width + p.origin_x;
        for (uint32_t c = 0; c < p.cols_end; ++c) {
            // With 4 columns of 10 cells, c = 5 feeds region 0 alone, c = 15 feeds regions 1 and
            // 0, and c = 45 lies in block 4, which is clamped to region 3 and not added a second
            // time.
            const uint32_t block = c / p.region_width;
            const uint32_t region =
                std::min(std::min(block, p.columns - 1) + row_base, p.last_region);
            add_cell(work, rs, src, line + c, region);
            // The block is also the right half of the region to its left.
            if (block >= 1 && block < p.columns) add_cell(work, rs, src, line + c, region - 1);
        }
    }
}

bool sum_region_statistics(const af_window &w, const af_region_inputs &in, float fv_scale,
                           af_work_block &work, af_region_statistics &rs) {
    // Cleared before the checks, so a refused call leaves present at 0 while the arrays may still
    // hold the previous frame's values.
    rs.present = 0;
    const af_grid *grid = in.grid;
    if (!grid || !grid->width || !grid->height || !grid->filter_response_1 || !in.rgbs ||
        !in.rgbs->cells || w.region_count == 0 || w.region_count > work.regions)
        return false;
    rs.fv2 = grid->filter_response_2 ? work.fv2_storage : nullptr;
    // Clears the full capacity rather than w.region_count, so a smaller window leaves no old
    // values in the regions beyond it.
    clear_all(work, rs, work.regions);

    const bool one_cell_per_region = grid->width == w.columns && grid->height == w.rows;
    const uint64_t grid_cells = uint64_t{grid->width} * grid->height;
    const uint64_t rgbs_cells = uint64_t{in.rgbs->width} * in.rgbs->height;
    // Overlapping regions read the RGBS grid with the AF grid's cell index.
    const bool light = one_cell_per_region ? rgbs_cells > 0 : rgbs_cells >= grid_cells;
    // On the overlapped path an RGBS grid with fewer cells than the AF grid is left out
    // altogether: 64 x 48 is 3072 cells against 4800 for 80 x 60, so only focus values are summed.
    const cell_source src{grid->filter_response_1, grid->filter_response_2,
                          light ? in.rgbs->cells : nullptr, light ? in.luma : nullptr};
    if (one_cell_per_region)
        sum_cells_as_regions(w, in, src, work, rs);
    else
        sum_overlapped_regions(w, in, src, fv_scale, work, rs);
    rs.present = 1;
    return true;
}

}  // namespace zo
