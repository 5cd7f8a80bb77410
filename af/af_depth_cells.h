// The depth sub-grid's cells as the search reads them: each reader cell the
// confidence-weighted mean of the grid's cells under it. The plain form takes
// every reader cell's block; the fast form copies the rows of a grid the
// reader sees whole, whose blocks are single cells.
#pragma once

#include <algorithm>
#include <cstdint>

#include "af/af_depth_state.h"
#include "toolkit/kernel_dispatch.h"
#include "zo_kvo.h"

namespace zo {

inline constexpr uint32_t depth_max_confidence = 255;

// The grid as the sub-grid reads it.
struct depth_reader {
    const depth_grid *grid = nullptr;
    uint16_t width = 0;  // cells the search sees
    uint16_t height = 0;

    bool usable() const { return width != 0 && height != 0; }

    // The grid's columns [first, last) under column c of the reader.
    static void span(uint32_t c, uint32_t seen, uint32_t cells, uint32_t &first, uint32_t &last) {
        first = c * cells / seen;
        last = std::max(first + 1, (c + 1) * cells / seen);
    }

    // Value and confidence (0..255) of the reader's cell (c, r).
    void cell(uint32_t c, uint32_t r, int32_t &value, uint8_t &confidence) const {
        uint32_t x0, x1, y0, y1;
        span(c, width, grid->width, x0, x1);
        span(r, height, grid->height, y0, y1);
        // Doubles: a block of a very large grid sums past 64 bits.
        double weighted = 0.0, plain = 0.0;
        int64_t weight = 0, count = 0;
        for (uint32_t y = y0; y < y1; ++y) {
            for (uint32_t x = x0; x < x1; ++x) {
                const size_t i = size_t{y} * grid->width + x;
                const double v = grid->defocus[i];
                const uint32_t k = std::min(grid->confidence[i], depth_max_confidence);
                weighted += v * k;
                plain += v;
                weight += k;
                ++count;
            }
        }
        value = static_cast<int32_t>(weight ? weighted / double(weight) : plain / double(count));
        confidence = static_cast<uint8_t>(weight / count);
    }
};

inline depth_reader depth_reader_of(const depth_grid *grid) {
    depth_reader r;
    if (!grid || !grid->defocus || !grid->confidence || !grid->width || !grid->height) return r;
    r.grid = grid;
    r.width = std::min(grid->width, af_depth_max_columns);
    r.height = std::min(grid->height, af_depth_max_rows);
    return r;
}

// The sub-grid's cells, their confidences, rows and columns into s, row by
// row, each cell's index its place; the layout lies within what r sees.
void depth_read_cells_plain(const depth_reader &r, const af_depth_layout &d, depth_statistics &s);
void depth_read_cells_fast(const depth_reader &r, const af_depth_layout &d, depth_statistics &s);

extern kernel::family<decltype(&depth_read_cells_plain)> depth_read_cells;

}  // namespace zo
