// The black-and-white checker detector: in the middle third of the grid, how
// many 2 x 2 quads of cells alternate dark and light like a checker, and how
// free of colour they are.
#include <algorithm>
#include <array>
#include <cmath>

#include "adaptation/gtm_chart.h"
#include "adaptation/gtm_checker_kernel.h"
#include "adaptation/gtm_numeric.h"
#include "toolkit/kernel_dispatch.h"

namespace zo {

namespace {

constexpr int32_t balance_window = 16;

float green(const rgbs_cell &c) {
    return (static_cast<float>(c.gr) + static_cast<float>(c.gb)) / 2.0f;
}

// Grey-world gains of the central cells that clip in no channel.
void central_balance(const gtm_grid &grid, float *e, float *d) {
    *e = *d = 1.0f;
    if (grid.height < balance_window || grid.width < balance_window) return;
    float sum_r = 0.0f, sum_g = 0.0f, sum_b = 0.0f;
    const int32_t top = grid.height / 2 - balance_window / 2;
    const int32_t left = grid.width / 2 - balance_window / 2;
    for (int32_t row = top; row < top + balance_window; ++row) {
        for (int32_t col = left; col < left + balance_window; ++col) {
            const rgbs_cell &c = grid.at(row, col);
            const float r = c.r, g = green(c), b = c.b;
            if (r > 0.0f && r < 255.0f && g > 0.0f && g < 255.0f && b > 0.0f && b < 255.0f) {
                sum_r += r;
                sum_g += g;
                sum_b += b;
            }
        }
    }
    if (sum_r > 0.0f && sum_g > 0.0f && sum_b > 0.0f) {
        *e = sum_g / sum_r;
        *d = sum_g / sum_b;
    }
}

// A cell's green level by its green sum, and its balanced red and blue levels
// by their bytes: each taken once per frame instead of once per cell.
struct chart_levels {
    std::array<float, 256> red, blue;

    chart_levels(float e, float d) {
        for (uint32_t v = 0; v < 256; ++v) {
            red[v] = static_cast<float>(v) * e / 255.0f;
            blue[v] = static_cast<float>(v) * d / 255.0f;
        }
    }
};

float green_level(const rgbs_cell &c) {
    return gtm_chart_green_levels[c.gr + c.gb];
}

}  // namespace

// Green over 255 by the cell's green sum: (Gr + Gb) / 2 / 255.
const std::array<float, 511> gtm_chart_green_levels = [] {
    std::array<float, 511> g{};
    for (uint32_t sum = 0; sum < g.size(); ++sum)
        g[sum] = green(rgbs_cell{static_cast<uint8_t>(sum / 2), 0, 0,
                                 static_cast<uint8_t>(sum - sum / 2), 0}) /
                 255.0f;
    return g;
}();

float gtm_bw_chart_weight(const gtm_grid &grid) {
    if (grid.empty()) return 0.0f;
    const int32_t p = grid.height / 3, q = grid.width / 3;
    if (p == 0) return 0.0f;
    float e, d;
    central_balance(grid, &e, &d);
    // The quads whose four cells lie on the grid start in these rows and
    // columns.
    const int32_t last_row = std::min(2 * p - 1, grid.height - 2);
    const int32_t last_col = std::min(2 * q - 1, grid.width - 2);
    // The largest chroma of the cells those quads cover, each cell taken once:
    // a maximum of finite values does not depend on the order. From 0.1 on no
    // quad count can make the weight positive, so neither the rest of the
    // cells nor the quads are looked at.
    constexpr float colourful = 0.1f;
    float max_chroma = 0.0f;
    if (last_row >= p && last_col >= q) {
        const chart_levels levels(e, d);
        const int32_t columns = last_col + 2 - q;
        for (int32_t row = p; row <= last_row + 1 && max_chroma < colourful; ++row) {
            const rgbs_cell *cells = &grid.at(row, q);
            max_chroma =
                gtm_chroma_max(cells, columns, levels.red.data(), levels.blue.data(), max_chroma);
        }
    }
    const float neutral = gtm_clamp((colourful - max_chroma) / 0.05f, 0.0f, 1.0f);
    if (!(neutral > 0.0f)) return 0.0f;
    int32_t checkers = 0;
    // Each cell's green level is taken once per band of columns and kept for
    // the quads above and below it.
    constexpr int32_t band = 128;
    // The two rows of levels trade places by their pointers.
    std::array<float, band + 1> first_row, second_row;
    for (int32_t from = q; from <= last_col; from += band) {
        const int32_t quads = std::min(band, last_col + 1 - from);
        const auto levels = [&](int32_t row, float *out) {
            for (int32_t k = 0; k <= quads; ++k) out[k] = green_level(grid.at(row, from + k));
        };
        float *upper = first_row.data(), *lower = second_row.data();
        levels(p, upper);
        for (int32_t row = p; row <= last_row; ++row) {
            levels(row + 1, lower);
            checkers += gtm_checker_count(upper, lower, quads);
            std::swap(upper, lower);
        }
    }
    return gtm_clamp(static_cast<float>(checkers - 5) / 5.0f, 0.0f, 1.0f) * neutral;
}

}  // namespace zo

extern "C" float get_special_chart_weight(const rgbs_grid *grid) {
    if (!grid) return 0.0f;
    return zo::gtm_bw_chart_weight(zo::gtm_cell_grid(grid->cells, grid->width, grid->height));
}
