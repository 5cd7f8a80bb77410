// Column sums under each row of the sub-grid: the rows of RGBS cells under a
// depth row are added byte for byte (all five bytes of a cell, in 16-bit
// lanes the compiler vectorises), and each depth cell then adds the
// saturation bytes of its columns. Sums of integers are exact in any order;
// 16 bits hold the sum of up to 257 rows of bytes.
#include <algorithm>
#include <array>

#include "af/af_depth_saturation.h"
#include "toolkit/kernel_dispatch.h"

namespace zo {

namespace {

constexpr uint32_t max_columns = 64;
constexpr uint32_t max_rows = 64;
constexpr uint32_t max_span_rows = 257;
constexpr size_t max_bytes = 2560;  // 512 RGBS cells across
constexpr size_t saturation_byte = 4;

struct span {
    uint32_t first;
    uint32_t last;
    bool empty() const { return first >= last; }
};

ZO_KVO_KERNEL_BODY bool mean_body(const rgbs_grid &rgbs, uint32_t row0, uint32_t rows,
                                  uint32_t column0, uint32_t columns, double sx, double sy,
                                  int32_t *out) {
    static_assert(sizeof(rgbs_cell) == 5);
    if (rows == 0 || columns == 0) return true;
    if (columns > max_columns || rows > max_rows) return false;
    std::array<span, max_columns> across;
    uint32_t x_min = UINT32_MAX, x_end = 0;
    for (uint32_t c = 0; c < columns; ++c) {
        depth_saturation_span(column0 + c, sx, rgbs.width, across[c].first, across[c].last);
        if (across[c].empty()) continue;
        x_min = std::min(x_min, across[c].first);
        x_end = std::max(x_end, across[c].last);
    }
    std::array<span, max_rows> down;
    for (uint32_t r = 0; r < rows; ++r) {
        depth_saturation_span(row0 + r, sy, rgbs.height, down[r].first, down[r].last);
        if (!down[r].empty() && down[r].last - down[r].first > max_span_rows) return false;
    }
    // The columns read run from the first any cell reads to the last.
    const size_t bytes = x_end > x_min ? size_t{x_end - x_min} * sizeof(rgbs_cell) : 0;
    if (bytes > max_bytes) return false;
    alignas(32) std::array<uint16_t, max_bytes> sums;
    const uint8_t *base = reinterpret_cast<const uint8_t *>(rgbs.cells);
    for (uint32_t r = 0; r < rows; ++r, out += columns) {
        const span v = down[r];
        if (v.empty() || bytes == 0) {
            std::fill_n(out, columns, 0);
            continue;
        }
        std::fill_n(sums.data(), bytes, uint16_t{0});
        for (uint32_t y = v.first; y < v.last; ++y) {
            const uint8_t *line = base + (size_t{y} * rgbs.width + x_min) * sizeof(rgbs_cell);
            for (size_t i = 0; i < bytes; ++i) sums[i] = uint16_t(sums[i] + line[i]);
        }
        for (uint32_t c = 0; c < columns; ++c) {
            const span h = across[c];
            if (h.empty()) {
                out[c] = 0;
                continue;
            }
            uint32_t sum = 0;
            for (uint32_t x = h.first; x < h.last; ++x)
                sum += sums[size_t{x - x_min} * sizeof(rgbs_cell) + saturation_byte];
            out[c] = static_cast<uint8_t>(uint64_t{sum} /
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
