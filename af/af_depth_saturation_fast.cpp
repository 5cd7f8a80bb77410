// Summed-area table over the RGBS cells the sub-grid reads. Sums of bytes are
// exact in 32 bits for any grid of fewer than 2^24 cells, and their
// differences give each block's sum whatever order it was added in.
#include <array>

#include "af/af_depth_saturation.h"
#include "toolkit/kernel_dispatch.h"

namespace zo {

namespace {

constexpr size_t table_entries = 4096;
constexpr uint32_t max_columns = 64;

struct span {
    uint32_t first;
    uint32_t last;
};

ZO_KVO_KERNEL_BODY bool mean_body(const rgbs_grid &rgbs, uint32_t row0, uint32_t rows,
                                  uint32_t column0, uint32_t columns, double sx, double sy,
                                  int32_t *out) {
    if (rows == 0 || columns == 0) return true;
    if (columns > max_columns) return false;
    span top{}, bottom{}, left{}, right{};
    depth_saturation_span(row0, sy, rgbs.height, top.first, top.last);
    depth_saturation_span(row0 + rows - 1, sy, rgbs.height, bottom.first, bottom.last);
    depth_saturation_span(column0, sx, rgbs.width, left.first, left.last);
    depth_saturation_span(column0 + columns - 1, sx, rgbs.width, right.first, right.last);
    // The spans grow with the cell: the table covers the first cell's first
    // RGBS cell to the last cell's last.
    const uint32_t y_min = top.first, y_end = std::max(bottom.last, y_min);
    const uint32_t x_min = left.first, x_end = std::max(right.last, x_min);
    const size_t stride = size_t{x_end - x_min} + 1;
    if (stride * (size_t{y_end - y_min} + 1) > table_entries) return false;
    std::array<uint32_t, table_entries> table;
    // table[(y - y_min) * stride + (x - x_min)]: the cells above and left of
    // (x, y), exclusive.
    std::fill_n(table.data(), stride, 0u);
    for (uint32_t y = y_min; y < y_end; ++y) {
        const rgbs_cell *line = rgbs.cells + size_t{y} * rgbs.width;
        const uint32_t *above = table.data() + (y - y_min) * stride;
        uint32_t *row = table.data() + (y + 1 - y_min) * stride;
        uint32_t running = 0;
        row[0] = 0;
        for (uint32_t x = x_min; x < x_end; ++x) {
            running += line[x].saturation;
            row[x + 1 - x_min] = above[x + 1 - x_min] + running;
        }
    }
    const auto at = [&](uint32_t y, uint32_t x) {
        return table[size_t{y - y_min} * stride + (x - x_min)];
    };
    // Every row of the sub-grid has the same column spans.
    std::array<span, max_columns> across;
    for (uint32_t c = 0; c < columns; ++c)
        depth_saturation_span(column0 + c, sx, rgbs.width, across[c].first, across[c].last);
    size_t k = 0;
    for (uint32_t rr = row0; rr < row0 + rows; ++rr) {
        span v{};
        depth_saturation_span(rr, sy, rgbs.height, v.first, v.last);
        for (uint32_t c = 0; c < columns; ++c, ++k) {
            const span h = across[c];
            if (v.first >= v.last || h.first >= h.last) {
                out[k] = 0;
                continue;
            }
            const uint32_t sum = at(v.last, h.last) - at(v.first, h.last) - at(v.last, h.first) +
                                 at(v.first, h.first);
            out[k] = static_cast<uint8_t>(uint64_t{sum} /
                                          (uint64_t{v.last - v.first} * (h.last - h.first)));
        }
    }
    return true;
}

ZO_KVO_KERNEL_VARIANTS(bool, mean,
                       (const rgbs_grid &rgbs, uint32_t row0, uint32_t rows, uint32_t column0,
                        uint32_t columns, double sx, double sy, int32_t *out),
                       (rgbs, row0, rows, column0, columns, sx, sy, out))

}  // namespace

bool depth_mean_saturation_fast(const rgbs_grid &rgbs, uint32_t row0, uint32_t rows,
                                uint32_t column0, uint32_t columns, double sx, double sy,
                                int32_t *out) {
    return ZO_KVO_KERNEL_PICK(mean)(rgbs, row0, rows, column0, columns, sx, sy, out);
}

}  // namespace zo
