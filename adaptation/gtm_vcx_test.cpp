// The colour chart test: given the blue patch and the patch width that the
// yellow one gives, the patches to the right must show green, red, magenta
// and cyan, the row below a light grey and a black of neutral colour, and the
// regions to the left the chart's quieter patches. Every position is checked
// against the grid before its cell is read; one outside fails the test.
#include <algorithm>
#include <cmath>

#include "adaptation/gtm_chart.h"

namespace zo {

namespace {

// A cell with the chart's colour conventions applied.
struct chart_cell {
    float r;  // R'
    float g;  // the Gr byte
    float b;  // B'
    float b_unclipped;
    bool g_saturated;

    float sum() const { return r + g + b; }
    bool neutral_within(float tolerance) const {
        return std::fabs(r - g) <= tolerance && std::fabs(r - b) <= tolerance &&
               std::fabs(g - b) <= tolerance;
    }
};

chart_cell balanced(const rgbs_cell &c, gtm_chart_gains gains) {
    const float b = static_cast<float>(c.b) / gains.b;
    return {std::min(static_cast<float>(c.r) / gains.r, 255.0f), static_cast<float>(c.gr),
            std::min(b, 255.0f), b, c.gr == 255};
}

// Positions by patches right (a) and patch heights below (b) of the blue one.
struct chart_geometry {
    const gtm_grid &grid;
    float row_at, col_at;  // the blue cell's centre
    float pw, ph;

    int32_t row(float b) const { return gtm_chart_floor(row_at + b * ph); }
    int32_t col(float a) const { return gtm_chart_floor(col_at + a * pw); }
    const rgbs_cell *cell(float a, float b) const {
        const int32_t r = row(b), c = col(a);
        return grid.contains(r, c) ? &grid.at(r, c) : nullptr;
    }
};

// A rectangle of cells between two corners, all inside the grid.
struct chart_region {
    int32_t top, bottom, left, right;

    bool inside(const gtm_grid &grid) const {
        return top <= bottom && left <= right && grid.contains(top, left) &&
               grid.contains(bottom, right);
    }
};

struct channel_means {
    float r = 0.0f, g = 0.0f, b = 0.0f;
};

// The light grey of the grey row is the brighter of its cell and the right
// neighbour; at the grid's edge the cell alone.
chart_cell light_grey(const chart_geometry &at, gtm_chart_gains gains, const rgbs_cell &cell) {
    const chart_cell grey = balanced(cell, gains);
    const int32_t row = at.row(1.0f), col = at.col(2.0f) + 1;
    if (!at.grid.contains(row, col)) return grey;
    const chart_cell right = balanced(at.grid.at(row, col), gains);
    return right.sum() > grey.sum() ? right : grey;
}

channel_means region_means(const gtm_grid &grid, const chart_region &region,
                           gtm_chart_gains gains) {
    channel_means m;
    int32_t n = 0;
    for (int32_t row = region.top; row <= region.bottom; ++row) {
        for (int32_t col = region.left; col <= region.right; ++col, ++n) {
            const chart_cell c = balanced(grid.at(row, col), gains);
            m.r += c.r;
            m.g += c.g;
            m.b += c.b;
        }
    }
    m.r /= static_cast<float>(n);
    m.g /= static_cast<float>(n);
    m.b /= static_cast<float>(n);
    return m;
}

// The patches above and to the left: uniform in colour (the largest cell's
// departure from the region's ratios) and their mean level.
struct above_left_measure {
    float deviation;
    float mean;
};

above_left_measure measure_above_left(const gtm_grid &grid, const chart_region &region,
                                      gtm_chart_gains gains) {
    float sum_r = 0.0f, sum_g = 0.0f, sum_b = 0.0f;
    const auto green = [](const rgbs_cell &c) {
        return (static_cast<float>(c.gr) + static_cast<float>(c.gb)) / 2.0f + 0.001f;
    };
    int32_t n = 0;
    for (int32_t row = region.top; row <= region.bottom; ++row) {
        for (int32_t col = region.left; col <= region.right; ++col, ++n) {
            const rgbs_cell &c = grid.at(row, col);
            const chart_cell b = balanced(c, gains);
            sum_r += b.r;
            sum_g += green(c);
            sum_b += b.b;
        }
    }
    const float ratio_r = sum_r / sum_g, ratio_b = sum_b / sum_g;
    float deviation = 0.0f;
    for (int32_t row = region.top; row <= region.bottom; ++row) {
        for (int32_t col = region.left; col <= region.right; ++col) {
            const rgbs_cell &c = grid.at(row, col);
            const chart_cell b = balanced(c, gains);
            const float g = green(c);
            deviation =
                std::max(deviation, std::fabs(b.r / g - ratio_r) + std::fabs(b.b / g - ratio_b));
        }
    }
    return {deviation, (sum_r + sum_g + sum_b) / (3.0f * static_cast<float>(n))};
}

bool within(const channel_means &m, float tolerance) {
    return std::fabs(m.r - m.g) <= tolerance && std::fabs(m.r - m.b) <= tolerance &&
           std::fabs(m.g - m.b) <= tolerance;
}

// The saturated patches right of blue: green, red, magenta and cyan.
bool colour_row_matches(const chart_geometry &at, gtm_chart_gains gains, const uint32_t *flags) {
    struct patch_check {
        float patches_right;
        bool (*matches)(const chart_cell &);
    };
    static constexpr patch_check checks[] = {
        {1.0f, [](const chart_cell &c) { return c.g_saturated || (c.r <= c.g && c.b <= c.g); }},
        {2.0f,
         [](const chart_cell &c) {
             return !c.g_saturated && c.b_unclipped < 255.0f && c.r > c.g && c.r > c.b;
         }},
        {4.0f, [](const chart_cell &c) { return !c.g_saturated && c.r > c.g; }},
        {5.0f, [](const chart_cell &c) { return c.r < c.g && c.r < c.b; }},
    };
    for (uint32_t k = 0; k < 4; ++k) {
        if (!flags[1 + k]) continue;
        const rgbs_cell *cell = at.cell(checks[k].patches_right, 0.0f);
        if (!cell || !checks[k].matches(balanced(*cell, gains))) return false;
    }
    return true;
}

}  // namespace

bool gtm_vcx_test(const gtm_grid &grid, int32_t ref_width, int32_t ref_height,
                  gtm_chart_gains gains, const gtm_chart_position &p, const uint32_t *flags,
                  bool has_face) {
    if (grid.empty()) return false;
    const float pw = getPatchWidthInBlocks(p.blue_col, p.yellow_col);
    const float ph = gtm_patch_height(ref_width, ref_height, grid.width, grid.height, pw);
    if (!(pw >= 0.5f && ph >= 0.5f) || !has_face) return false;
    if (flags[0] && p.yellow_col < p.blue_col) return false;
    const chart_geometry at{grid, static_cast<float>(p.blue_row) + 0.5f,
                            static_cast<float>(p.blue_col) + 0.5f, pw, ph};
    if (!colour_row_matches(at, gains, flags)) return false;

    const rgbs_cell *grey_cell = at.cell(2.0f, 1.0f);
    const rgbs_cell *black_cell = at.cell(5.0f, 1.0f);
    if (!grey_cell || !black_cell) return false;
    const chart_cell grey = light_grey(at, gains, *grey_cell);
    if (flags[5] && !grey.neutral_within(14.0f)) return false;
    const chart_cell black = balanced(*black_cell, gains);
    if (flags[gtm_chart_black_neutrality_flag] && !black.neutral_within(7.0f)) return false;
    if (flags[7] && !(black.sum() < grey.sum())) return false;
    const int32_t grey_row = at.row(1.0f);
    if (flags[8] &&
        !within(region_means(grid, {grey_row, grey_row, at.col(2.0f), at.col(5.0f)}, gains), 7.5f))
        return false;

    const chart_region above_left{at.row(-4.2f), at.row(-2.9f), at.col(-3.0f), at.col(-1.6f)};
    const chart_region left{at.row(-1.0f), at.row(1.0f), at.col(-3.2f), at.col(-1.0f)};
    if (!above_left.inside(grid) || !left.inside(grid)) return false;
    const above_left_measure upper = measure_above_left(grid, above_left, gains);
    if (flags[9] && !(upper.deviation <= 0.55f)) return false;
    const channel_means side = region_means(grid, left, gains);
    if (flags[10] && !within(side, 15.0f)) return false;
    if (!flags[11]) return true;
    const float a = (side.r + side.g + side.b) / 3.0f;
    if (a > upper.mean || !(a > 0.0f) || upper.mean / a > 2.5f) return false;
    return a <= grey.sum() / 3.0f;
}

}  // namespace zo

extern "C" uint8_t vcxTest(atbx_frame *frame, const rgbs_cell *cells, int32_t width, int32_t height,
                           int32_t ref_width, int32_t ref_height, float gR, float gB,
                           int32_t blue_row, int32_t blue_col, int32_t yellow_col,
                           const uint32_t *flags) {
    if (!flags) return 0;
    gtm_face face{};
    const bool has_face = gtm_frame_faces(zo::frame_view(frame), &face, 1) > 0;
    zo::gtm_chart_position p;
    p.blue_row = blue_row;
    p.blue_col = blue_col;
    p.yellow_col = yellow_col;
    return zo::gtm_vcx_test(zo::gtm_cell_grid(cells, width, height), ref_width, ref_height,
                            {gR, gB}, p, flags, has_face);
}
