// The mean saturation of the RGBS cells under each depth cell, one cell
// beyond its block on every side: the plain per-cell sums and a fast form
// that adds the rows under each row of the sub-grid once, with the same means.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "toolkit/kernel_dispatch.h"
#include "zo_kvo.h"

namespace zo {

// The RGBS cells [first, last) along one axis under reader cell `at`.
inline void depth_saturation_span(uint32_t at, double scale, uint32_t size, uint32_t &first,
                                  uint32_t &last) {
    first = static_cast<uint32_t>(std::max(0.0, std::trunc(at * scale - 1.0)));
    last = static_cast<uint32_t>(std::min<double>(size, std::ceil((at + 1) * scale + 1.0)));
}

// The mean saturation under reader cell (cc, rr) on a grid scaled by sx, sy.
uint8_t depth_cell_mean_saturation(const rgbs_grid &rgbs, uint32_t rr, uint32_t cc, double sx,
                                   double sy);

// The sub-grid of `rows` x `columns` reader cells from (column0, row0) into
// out, row by row: the plain form takes each cell's sums in turn.
void depth_mean_saturation_plain(const rgbs_grid &rgbs, uint32_t row0, uint32_t rows,
                                 uint32_t column0, uint32_t columns, double sx, double sy,
                                 int32_t *out);

// The same means from column sums under each row; false, with out untouched,
// when the sub-grid is larger than 64 x 64 cells, its cells read more than
// 512 RGBS columns or a cell more than 257 RGBS rows.
bool depth_mean_saturation_by_rows(const rgbs_grid &rgbs, uint32_t row0, uint32_t rows,
                                   uint32_t column0, uint32_t columns, double sx, double sy,
                                   int32_t *out);

// The fast form: the sums by rows, or the plain form where they decline.
void depth_mean_saturation_fast(const rgbs_grid &rgbs, uint32_t row0, uint32_t rows,
                                uint32_t column0, uint32_t columns, double sx, double sy,
                                int32_t *out);

extern kernel::family<decltype(&depth_mean_saturation_plain)> depth_mean_saturation;

}  // namespace zo
