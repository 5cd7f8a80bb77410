/*
 * Transposes and multiplies float matrices with arbitrary byte strides. The multiply entry points
 * wrap their inputs in views and share one template, product, which takes the sequence of inner
 * indices as a function object: either every index or only the interior cells of a grid. Vectors
 * pass through it as one-column matrices. The interior versions first check that the grid fits the
 * inner dimension, since product itself does not.
 */
#include "toolkit/matrix_product.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

// Strides are in bytes, and cols comes before rows as in the public parameter lists; the brace
// initialisers below depend on that order.
struct view {
    const float *data;
    int32_t rs, cs, cols, rows;
    float at(int32_t i, int32_t j) const { return zo::matrix_get(data, rs, cs, i, j); }
};

// Lowest and one-past-highest byte that a rows x cols view touches.
struct byte_range {
    uintptr_t lo, hi;
};

// A negative stride reaches below the data pointer, so each axis extends whichever end it runs
// towards. A 2 x 3 view with strides 12 and -4 covers base - 8 up to base + 16. Needs at least one
// row and one column, which product ensures before calling.
byte_range range_of(const void *data, int32_t rs, int32_t cs, int32_t rows, int32_t cols) {
    const ptrdiff_t r = static_cast<ptrdiff_t>(rows - 1) * rs;
    const ptrdiff_t c = static_cast<ptrdiff_t>(cols - 1) * cs;
    const uintptr_t base = reinterpret_cast<uintptr_t>(data);
    const ptrdiff_t lo = std::min<ptrdiff_t>(0, r) + std::min<ptrdiff_t>(0, c);
    const ptrdiff_t hi = std::max<ptrdiff_t>(0, r) + std::max<ptrdiff_t>(0, c);
    return {base + lo, base + hi + sizeof(float)};
}

// The ranges are half-open, so matrices that merely touch do not count. Interleaved ones that
// share no element do count, which costs only a needless copy.
bool overlaps(byte_range x, byte_range y) {
    return x.lo < y.hi && y.lo < x.hi;
}

// The interior cells of a grid, in row-major order.
struct interior_cells {
    int64_t width, rows_start, cols_start, w, count;
    // On a grid 5 wide with borders of 1, w is 3, and k = 4 gives (1 + 1)·5 + 1 + 1 = 12, the
    // centre of a 5 x 5 grid.
    int64_t operator()(int64_t k) const {
        return (rows_start + k / w) * width + cols_start + k % w;
    }
};

interior_cells make_interior(uint16_t height, uint16_t width, uint16_t br, uint16_t bc) {
    const int64_t w = int64_t{width} - 2 * int64_t{bc};
    const int64_t rows = int64_t{height} - 2 * int64_t{br};
    // Borders that use up the grid make w or rows zero or negative; signed 64-bit arithmetic lets
    // that show, and the count becomes 0. w is then still stored as at least 1, so the division by
    // it stays defined.
    const int64_t count = (w > 0 && rows > 0) ? w * rows : 0;
    return {width, br, bc, w > 0 ? w : 1, count};
}

struct all_cells {
    int64_t count;
    int64_t operator()(int64_t k) const { return k; }
};

constexpr int32_t kStackProduct = 256;

// P = A·B summed over the inner indices cells(0..cells.count-1). An output
// that shares memory with an input is formed aside first, so a caller may
// pass the same matrix as factor and product.
template <typename Cells>
result_code product(view a, view b, float *p, int32_t prs, int32_t pcs, Cells cells) {
    if (a.cols != b.rows || a.rows < 0 || b.cols < 0 || a.cols < 0) return result_bad_argument;
    if (a.rows == 0 || b.cols == 0) return result_ok;
    // With no inner indices the inputs are never read, so they may be null, and the product is
    // written as zeros.
    if (!p || (cells.count > 0 && (!a.data || !b.data))) return result_bad_argument;
    const byte_range pr = range_of(p, prs, pcs, a.rows, b.cols);
    const bool aliased =
        (cells.count > 0 && overlaps(pr, range_of(a.data, a.rs, a.cs, a.rows, a.cols))) ||
        (cells.count > 0 && overlaps(pr, range_of(b.data, b.rs, b.cs, b.rows, b.cols)));
    float local[kStackProduct];
    float *aside = nullptr;
    const size_t elements = static_cast<size_t>(a.rows) * static_cast<size_t>(b.cols);
    if (aliased) {
        // A result of up to 256 elements, such as 16 x 16, is held on the stack, so the usual
        // small products cannot fail for lack of memory.
        aside = elements <= kStackProduct
                    ? local
                    : static_cast<float *>(std::malloc(elements * sizeof(float)));
        if (!aside) return result_out_of_memory;
    }
    for (int32_t i = 0; i < a.rows; ++i) {
        for (int32_t j = 0; j < b.cols; ++j) {
            float sum = 0.0f;
            for (int64_t k = 0; k < cells.count; ++k) {
                // The narrowing loses nothing: all_cells stops at a.cols, and interior_fits has
                // already held the grid indices below it.
                const auto c = static_cast<int32_t>(cells(k));
                sum += a.at(i, c) * b.at(c, j);
            }
            if (aside)
                aside[static_cast<size_t>(i) * b.cols + j] = sum;
            else
                zo::matrix_set(p, prs, pcs, i, j, sum);
        }
    }
    // Every sum is done by now, so overwriting the shared input can no longer affect the result.
    if (aside) {
        for (int32_t i = 0; i < a.rows; ++i)
            for (int32_t j = 0; j < b.cols; ++j)
                zo::matrix_set(p, prs, pcs, i, j, aside[static_cast<size_t>(i) * b.cols + j]);
        if (aside != local) std::free(aside);
    }
    return result_ok;
}

// The interior indices address A's columns and B's rows; a grid larger than
// those would read past them.
bool interior_fits(const interior_cells &cells, int32_t inner) {
    // Indices rise with k, so testing the last one covers them all. A 5 x 5 grid with borders of 1
    // ends at cell 18, so an inner size of 19 is enough.
    return cells.count == 0 || cells(cells.count - 1) < inner;
}

}  // namespace

extern "C" result_code transpose_m(const float *a, int32_t a_row_stride, int32_t a_col_stride,
                                   int32_t a_cols, int32_t a_rows, float *out,
                                   int32_t out_row_stride, int32_t out_col_stride) {
    if (a_cols <= 0 || a_rows <= 0) return result_ok;
    if (!a || !out) return result_bad_argument;
    // Cells go straight across with no copy aside, so unlike in the products, out must not share
    // memory with a.
    for (int32_t i = 0; i < a_rows; ++i)
        for (int32_t j = 0; j < a_cols; ++j)
            zo::matrix_set(out, out_row_stride, out_col_stride, j, i,
                           zo::matrix_get(a, a_row_stride, a_col_stride, i, j));
    return result_ok;
}

extern "C" result_code mul_mm(const float *a, int32_t a_row_stride, int32_t a_col_stride,
                              int32_t a_cols, int32_t a_rows, const float *b, int32_t b_row_stride,
                              int32_t b_col_stride, int32_t b_cols, int32_t b_rows, float *p,
                              int32_t p_row_stride, int32_t p_col_stride) {
    return product(view{a, a_row_stride, a_col_stride, a_cols, a_rows},
                   view{b, b_row_stride, b_col_stride, b_cols, b_rows}, p, p_row_stride,
                   p_col_stride, all_cells{a_cols});
}

extern "C" result_code mul_mv(const float *a, int32_t a_row_stride, int32_t a_col_stride,
                              int32_t a_cols, int32_t a_rows, const float *v, int32_t v_stride,
                              int32_t v_length, float *out, int32_t out_stride) {
    // The column stride of 0 is never multiplied by anything but column 0, because v and out have
    // a single column.
    return product(view{a, a_row_stride, a_col_stride, a_cols, a_rows},
                   view{v, v_stride, 0, 1, v_length}, out, out_stride, 0, all_cells{a_cols});
}

extern "C" result_code mul_mm_lsc(const float *a, int32_t a_row_stride, int32_t a_col_stride,
                                  int32_t a_cols, int32_t a_rows, const float *b,
                                  int32_t b_row_stride, int32_t b_col_stride, int32_t b_cols,
                                  int32_t b_rows, float *p, int32_t p_row_stride,
                                  int32_t p_col_stride, uint16_t grid_height, uint16_t grid_width,
                                  uint16_t border_rows, uint16_t border_cols) {
    const interior_cells cells = make_interior(grid_height, grid_width, border_rows, border_cols);
    if (a_cols != b_rows) return result_bad_argument;
    if (!interior_fits(cells, a_cols)) return result_bad_argument;
    return product(view{a, a_row_stride, a_col_stride, a_cols, a_rows},
                   view{b, b_row_stride, b_col_stride, b_cols, b_rows}, p, p_row_stride,
                   p_col_stride, cells);
}

extern "C" result_code mul_mv_lsc(const float *a, int32_t a_row_stride, int32_t a_col_stride,
                                  int32_t a_cols, int32_t a_rows, const float *v, int32_t v_stride,
                                  int32_t v_length, float *out, int32_t out_stride,
                                  uint16_t grid_height, uint16_t grid_width, uint16_t border_rows,
                                  uint16_t border_cols) {
    // Each column of A and each element of v stands for one grid cell in row-major order; border
    // cells keep their place in v but are left out of the sum.
    const interior_cells cells = make_interior(grid_height, grid_width, border_rows, border_cols);
    if (a_cols != v_length) return result_bad_argument;
    if (!interior_fits(cells, a_cols)) return result_bad_argument;
    return product(view{a, a_row_stride, a_col_stride, a_cols, a_rows},
                   view{v, v_stride, 0, 1, v_length}, out, out_stride, 0, cells);
}
