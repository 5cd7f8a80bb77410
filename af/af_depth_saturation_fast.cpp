// Column sums under each row of the sub-grid: the rows of RGBS cells under a
// depth row are added column by column (in AVX2 the saturation bytes of eight
// columns at a time, elsewhere all five bytes of a cell in 16-bit lanes the
// compiler vectorises), and each depth cell then adds the saturation sums of
// its columns. Sums of integers are exact in any order; 16 bits hold the sum
// of up to 257 rows of bytes.
#include <algorithm>
#include <array>
#include <type_traits>

#include "af/af_depth_saturation.h"
#include "af/af_saturation_bytes.h"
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

// The saturation sums of one sub-grid row's RGBS columns [x_min, x_min + n)
// over its rows v, as 16-bit sums of every byte of a cell (saturation byte 4
// of each five), in loops the compiler vectorises.
ZO_KVO_KERNEL_BODY void add_rows_bytes(const uint8_t *base, uint32_t width, uint32_t x_min,
                                       uint32_t n, span v, uint16_t *sums) {
    const size_t bytes = size_t{n} * sizeof(rgbs_cell);
    std::fill_n(sums, bytes, uint16_t{0});
    for (uint32_t y = v.first; y < v.last; ++y) {
        const uint8_t *line = base + (size_t{y} * width + x_min) * sizeof(rgbs_cell);
        for (size_t i = 0; i < bytes; ++i) sums[i] = uint16_t(sums[i] + line[i]);
    }
}

#if ZO_KVO_KERNEL_AVX2
// The same sums of the saturation bytes alone, eight columns at a time kept
// in registers through the rows (the byte-wide form adds all five bytes of
// every cell and loads and stores its sums for every row). Columns past the
// last whole eight are taken by an eight ending at the last column, which
// adds again some columns already summed (the same sums) instead of reading
// past the row's last cell; fewer than eight columns are added one by one.
ZO_KVO_TARGET_AVX2 inline void add_rows_saturation(const rgbs_cell *cells, uint32_t width,
                                                   uint32_t x_min, uint32_t n, span v,
                                                   uint32_t *sums) {
    if (n < 8) {
        for (uint32_t x = 0; x < n; ++x) {
            uint32_t sum = 0;
            for (uint32_t y = v.first; y < v.last; ++y)
                sum += cells[size_t{y} * width + x_min + x].saturation;
            sums[x] = sum;
        }
        return;
    }
    const saturation_shuffles k = make_saturation_shuffles();
    for (uint32_t x = 0; x < n; x += 8) {
        const uint32_t at = std::min(x, n - 8);
        __m256i sum = _mm256_setzero_si256();
        const rgbs_cell *line = cells + size_t{v.first} * width + x_min + at;
        for (uint32_t y = v.first; y < v.last; ++y, line += width) {
            __m256i s;
            load_saturation(line, k, s);
            sum = _mm256_add_epi32(sum, s);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(sums + at), sum);
    }
}
#endif

// Saturation: whether the column sums hold the saturation bytes alone (one
// sum per column) or every byte of a cell (five per column).
template <bool Saturation>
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
    const uint32_t n = x_end > x_min ? x_end - x_min : 0;
    if (size_t{n} * sizeof(rgbs_cell) > max_bytes) return false;
    using sum_type = std::conditional_t<Saturation, uint32_t, uint16_t>;
    constexpr size_t stride = Saturation ? 1 : sizeof(rgbs_cell);
    constexpr size_t offset = Saturation ? 0 : saturation_byte;
    alignas(32) std::array<sum_type, max_bytes / stride> sums;
    std::array<uint32_t, max_bytes / sizeof(rgbs_cell) + 1> prefix;
    for (uint32_t r = 0; r < rows; ++r, out += columns) {
        const span v = down[r];
        if (v.empty() || n == 0) {
            std::fill_n(out, columns, 0);
            continue;
        }
        if constexpr (Saturation) {
#if ZO_KVO_KERNEL_AVX2
            add_rows_saturation(rgbs.cells, rgbs.width, x_min, n, v, sums.data());
#endif
        } else {
            add_rows_bytes(reinterpret_cast<const uint8_t *>(rgbs.cells), rgbs.width, x_min, n, v,
                           sums.data());
        }
        // A cell's sum is the difference of two running sums over the
        // columns: whole numbers below 2^32 (at most 512 columns of 257
        // rows of 255).
        prefix[0] = 0;
        for (uint32_t x = 0; x < n; ++x) prefix[x + 1] = prefix[x] + sums[x * stride + offset];
        for (uint32_t c = 0; c < columns; ++c) {
            const span h = across[c];
            if (h.empty()) {
                out[c] = 0;
                continue;
            }
            const uint32_t sum = prefix[h.last - x_min] - prefix[h.first - x_min];
            out[c] = static_cast<uint8_t>(sum / ((v.last - v.first) * (h.last - h.first)));
        }
    }
    return true;
}

// The kernel dispatch's two forms by hand: the AVX2 one sums the saturation
// bytes alone.
bool mean_baseline(const rgbs_grid &rgbs, uint32_t row0, uint32_t rows, uint32_t column0,
                   uint32_t columns, double sx, double sy, int32_t *out) {
    return mean_body<false>(rgbs, row0, rows, column0, columns, sx, sy, out);
}

#if ZO_KVO_KERNEL_AVX2
ZO_KVO_TARGET_AVX2 bool mean_avx2(const rgbs_grid &rgbs, uint32_t row0, uint32_t rows,
                                  uint32_t column0, uint32_t columns, double sx, double sy,
                                  int32_t *out) {
    return mean_body<true>(rgbs, row0, rows, column0, columns, sx, sy, out);
}
#endif

ZO_KVO_KERNEL_FAST_ENTRY(mean);

}  // namespace

bool depth_mean_saturation_by_rows(const rgbs_grid &rgbs, uint32_t row0, uint32_t rows,
                                   uint32_t column0, uint32_t columns, double sx, double sy,
                                   int32_t *out) {
    return ZO_KVO_KERNEL_CHOSEN(mean)(rgbs, row0, rows, column0, columns, sx, sy, out);
}

void depth_mean_saturation_fast(const rgbs_grid &rgbs, uint32_t row0, uint32_t rows,
                                uint32_t column0, uint32_t columns, double sx, double sy,
                                int32_t *out) {
    if (!depth_mean_saturation_by_rows(rgbs, row0, rows, column0, columns, sx, sy, out))
        depth_mean_saturation_plain(rgbs, row0, rows, column0, columns, sx, sy, out);
}

ZO_KVO_KERNEL_TABLE_ENTRY(depth_mean_saturation, depth_mean_saturation_plain,
                          depth_mean_saturation_fast, depth_mean_saturation_fast);

}  // namespace zo
