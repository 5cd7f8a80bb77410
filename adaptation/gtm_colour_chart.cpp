// Finding a colour chart's row of saturated patches: the bluest cell in the
// window where the blue patch lies, the middle of the blue patch, the yellow
// patch three patches to its right, and the white-balance correction its grey
// row asks for.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "adaptation/gtm_chart.h"
#include "toolkit/kernel_dispatch.h"

namespace zo {

namespace {

// Gains divide the raw level, so a zero gain yields infinity or NaN instead of a trap. The users
// below cope in their own ways: is_blue caps at 255, and gtm_white_balance_fix rejects sums that
// are not finite.
float r_over(const rgbs_cell &c, gtm_chart_gains g) {
    return static_cast<float>(c.r) / g.r;
}

float b_over(const rgbs_cell &c, gtm_chart_gains g) {
    return static_cast<float>(c.b) / g.b;
}

// The cap at 255 makes red and blue equal when both overshoot after balancing, so r < b fails and
// a blown-out cell is not taken for blue. It also means that a green level of 204 or more can
// never pass, since 1.25 * 204 is already 255.
bool is_blue(const rgbs_cell &c, gtm_chart_gains g) {
    const float r = std::min(r_over(c, g), 255.0f), b = std::min(b_over(c, g), 255.0f);
    return r < b && b > 1.25f * static_cast<float>(c.gr);
}

// Red and green must both stand well above blue and lie close to each other. With r = 200 and gr =
// 180, blue 120 passes (180 > 174) while blue 125 fails (180 < 181.25). Unlike is_blue, the levels
// are not capped here.
bool is_yellow(const rgbs_cell &c, gtm_chart_gains g) {
    const float r = r_over(c, g), gr = static_cast<float>(c.gr);
    return std::min(r, gr) > 1.45f * b_over(c, g) && std::fabs(r - gr) < 30.0f;
}

float brightness(const rgbs_cell &c, gtm_chart_gains g) {
    return r_over(c, g) + static_cast<float>(c.gr) + b_over(c, g);
}

// Both ends are inclusive, so a single cell has first == last.
struct cell_run {
    int32_t first, last;
    // An even run has two middle cells and the lower index is taken: 4..7 gives 5.
    int32_t middle() const { return first + (last - first) / 2; }
};

// The run of cells through `at` along one axis for which `in_run` holds,
// within lo..hi and the axis' `size`; the given cell belongs to it.
template <typename CellAt, typename InRun>
cell_run run_through(int32_t at, int32_t lo, int32_t hi, int32_t size, CellAt cell_at,
                     InRun in_run) {
    // Clipping to the axis first keeps cell_at within the grid whatever window the caller passes.
    lo = std::max(lo, 0);
    hi = std::min(hi, size - 1);
    cell_run run{at, at};
    // The position is checked before in_run, so no cell outside the window is read. Both bounds
    // are tested because `at` itself may lie outside lo..hi; from further out than one cell the
    // run does not grow at all.
    while (run.first - 1 >= lo && run.first - 1 <= hi && in_run(cell_at(run.first - 1)))
        --run.first;
    while (run.last + 1 <= hi && run.last + 1 >= lo && in_run(cell_at(run.last + 1))) ++run.last;
    return run;
}

template <typename InRun>
cell_run row_run(const gtm_grid &grid, int32_t row, int32_t col, int32_t lo, int32_t hi,
                 InRun in_run) {
    return run_through(
        col, lo, hi, grid.width, [&](int32_t c) -> const rgbs_cell & { return grid.at(row, c); },
        in_run);
}

}  // namespace

// The cost is the mean of green and red less blue, relative to the cell's mean level, so it
// measures hue rather than brightness: gr = r = 50 with b = 200 gives (50 - 200) / 100 = -1.5.
// Lower is bluer, down to -3 for pure blue. The fast form repeats this exact grouping of
// operations, so a change here has to be made there too.
void gtm_blue_costs_plain(const rgbs_cell *cells, int32_t n, gtm_chart_gains gains, float *cost) {
    for (int32_t k = 0; k < n; ++k) {
        const float gr = static_cast<float>(cells[k].gr), r = r_over(cells[k], gains),
                    b = b_over(cells[k], gains);
        cost[k] = (0.5f * (gr + r) - b) / ((gr + r + b) / 3.0f);
    }
}

// The starting cell is not tested for blueness, so a start with no blue neighbours comes back as
// its own middle. A start outside the grid is returned unchanged.
int32_t gtm_mid_blue(const gtm_grid &grid, int32_t col, int32_t col_min, int32_t col_max,
                     int32_t row, gtm_chart_gains gains) {
    if (!grid.contains(row, col)) return col;
    return row_run(grid, row, col, col_min, col_max,
                   [&](const rgbs_cell &c) { return is_blue(c, gains); })
        .middle();
}

int32_t gtm_mid_blue_vertical(const gtm_grid &grid, int32_t row, int32_t row_min, int32_t row_max,
                              int32_t col, gtm_chart_gains gains) {
    if (!grid.contains(row, col)) return row;
    return run_through(
               row, row_min, row_max, grid.height,
               [&](int32_t r) -> const rgbs_cell & { return grid.at(r, col); },
               [&](const rgbs_cell &c) { return is_blue(c, gains); })
        .middle();
}

// Works like gtm_mid_blue except for runs of exactly two cells, where the brighter cell is
// returned, or the right one when both are equally bright. Longer even runs still use the lower
// middle.
int32_t gtm_mid_yellow(const gtm_grid &grid, int32_t col, int32_t col_min, int32_t col_max,
                       int32_t row, gtm_chart_gains gains) {
    if (!grid.contains(row, col)) return col;
    const cell_run run = row_run(grid, row, col, col_min, col_max,
                                 [&](const rgbs_cell &c) { return is_yellow(c, gains); });
    // A patch two cells wide has no middle cell: the brighter one serves.
    if (run.last - run.first == 1)
        return brightness(grid.at(row, run.first), gains) >
                       brightness(grid.at(row, run.last), gains)
                   ? run.first
                   : run.last;
    return run.middle();
}

// Each stage feeds the next: the bluest cell, its run's middle column, the middle row within that
// column, then the yellow search along that row. When a stage finds nothing the function returns
// early, leaving the later fields at their initial values.
gtm_chart_position gtm_blue_and_yellow(const gtm_grid &grid, gtm_chart_gains gains) {
    gtm_chart_position p;
    if (grid.empty()) return p;
    // The window's fractions are truncated and both ends are included. A grid 64 wide and 48 high
    // searches rows 28 to 37 and columns 26 to 42.
    const int32_t row_min = static_cast<int32_t>(0.6f * static_cast<float>(grid.height));
    const int32_t row_max =
        std::min(static_cast<int32_t>(0.775f * static_cast<float>(grid.height)), grid.height - 1);
    const int32_t col_min = static_cast<int32_t>(0.42f * static_cast<float>(grid.width));
    const int32_t col_max =
        std::min(static_cast<int32_t>(0.67f * static_cast<float>(grid.width)), grid.width - 1);
    float best = std::numeric_limits<float>::infinity();
    // A row's costs are taken a band of cells at a time, then scanned in
    // order: the first of equal costs wins.
    constexpr int32_t band = 64;
    std::array<float, band> costs;
    for (int32_t row = row_min; row <= row_max; ++row) {
        for (int32_t from = col_min; from <= col_max; from += band) {
            // The last band of a row is shorter, and n never exceeds the size of `costs`. Columns
            // 26 to 42 make one band of 17 cells; entries beyond n are not set and must not be
            // read.
            const int32_t n = std::min(band, col_max + 1 - from);
            gtm_blue_costs(&grid.at(row, from), n, gains, costs.data());
            for (int32_t k = 0; k < n; ++k) {
                // An all-black cell costs 0 / 0, which is NaN; the comparison is then false and
                // the cell is passed over.
                if (costs[k] < best) {
                    best = costs[k];
                    p.blue_row = row;
                    p.blue_col = from + k;
                }
            }
        }
    }
    // blue_col still has its initial value if no cost fell below infinity.
    if (p.blue_col < 0) return p;
    p.blue_col = gtm_mid_blue(grid, p.blue_col, col_min, col_max, p.blue_row, gains);
    // The vertical walk must follow the horizontal one, because it runs along the column just
    // centred.
    p.blue_row = gtm_mid_blue_vertical(grid, p.blue_row, row_min, row_max, p.blue_col, gains);

    // A row whose cells all score -2 or less, with blue above red or green throughout, leaves
    // yellow_col unset.
    float yellowest = -2.0f;
    for (int32_t col = col_min; col <= col_max; ++col) {
        const rgbs_cell &c = grid.at(p.blue_row, col);
        // Taking the smaller of red and green demands both: r = 200, gr = 180, b = 60 scores 120,
        // but a red cell with gr = 30 and b = 40 scores only -10.
        const float v = std::min(r_over(c, gains), static_cast<float>(c.gr)) - b_over(c, gains);
        if (v > yellowest) {
            yellowest = v;
            p.yellow_col = col;
        }
    }
    if (p.yellow_col < 0) return p;
    p.yellow_col = gtm_mid_yellow(grid, p.yellow_col, col_min, col_max, p.blue_row, gains);
    p.yellow_row = p.blue_row;
    return p;
}

// The patch counts as square in reference units: its width in cells is scaled up by ref_width /
// width, and the same length is scaled down to rows. For a 4000 by 3000 reference, a 64 by 48 grid
// and a width of 4, that is 62.5 * 4 * 48 / 3000 = 4 rows.
float gtm_patch_height(int32_t ref_width, int32_t ref_height, int32_t width, int32_t height,
                       float patch_width) {
    if (width == 0 || ref_height == 0) return 0.0f;
    return static_cast<float>(ref_width) / static_cast<float>(width) * patch_width *
           static_cast<float>(height) / static_cast<float>(ref_height);
}

// Both corrections are set to 1 first, so every early return leaves a neutral result. Otherwise
// each is the balanced red or blue sum over the green sum, the imbalance that remains after the
// given gains.
void gtm_white_balance_fix(const gtm_grid &grid, int32_t ref_width, int32_t ref_height,
                           const gtm_chart_position &p, gtm_chart_gains gains, float *fix_r,
                           float *fix_b) {
    *fix_r = *fix_b = 1.0f;
    const float pw = getPatchWidthInBlocks(p.blue_col, p.yellow_col);
    const float ph = gtm_patch_height(ref_width, ref_height, grid.width, grid.height, pw);
    const float row_at = static_cast<float>(p.blue_row) + 0.5f;
    const float col_at = static_cast<float>(p.blue_col) + 0.5f;
    // Samples one patch height below the blue centre, from two to five patch widths to its right.
    // Blue at row 32, column 28 and yellow at column 40 give a width of 4; with a height of 4 that
    // is row 36, columns 36 to 48.
    const int32_t row = gtm_chart_floor(row_at + ph);
    if (row < 0 || row >= grid.height) return;
    const int32_t first = std::max(gtm_chart_floor(col_at + 2.0f * pw), 0);
    const int32_t last = std::min(gtm_chart_floor(col_at + 5.0f * pw), grid.width - 1);
    float sum_r = 0.0f, sum_b = 0.0f, sum_g = 0.0f;
    for (int32_t col = first; col <= last; ++col) {
        const rgbs_cell &c = grid.at(row, col);
        sum_r += r_over(c, gains);
        sum_b += b_over(c, gains);
        sum_g += static_cast<float>(c.gr);
    }
    // The negated test also catches a NaN sum, and an empty column range ends here with sum_g at
    // 0.
    if (!(sum_g > 0.0f) || !std::isfinite(sum_r) || !std::isfinite(sum_b)) return;
    *fix_r = sum_r / sum_g;
    *fix_b = sum_b / sum_g;
}

}  // namespace zo

namespace {

// The caller's cells with rows up to `rows` - 1, as far as a width alone
// bounds them.
zo::gtm_grid rows_of(const rgbs_cell *cells, int32_t width, int32_t rows) {
    return zo::gtm_cell_grid(cells, width, rows);
}

}  // namespace

extern "C" {

int32_t getMidBlue(const rgbs_cell *cells, int32_t width, int32_t col, int32_t col_min,
                   int32_t col_max, int32_t row, float gR, float gB) {
    // The grid is given row + 1 rows, just enough to contain the row walked. INT32_MAX is refused
    // because adding 1 would overflow.
    if (row < 0 || row == INT32_MAX) return col;
    return zo::gtm_mid_blue(rows_of(cells, width, row + 1), col, col_min, col_max, row, {gR, gB});
}

int32_t getMidBlueVert(const rgbs_cell *cells, int32_t width, int32_t row, int32_t row_min,
                       int32_t row_max, int32_t col, float gR, float gB) {
    // Here row_max sets the grid's height, so a start below row_max lies outside the grid and is
    // returned unchanged.
    if (row_max < 0 || row_max == INT32_MAX) return row;
    return zo::gtm_mid_blue_vertical(rows_of(cells, width, row_max + 1), row, row_min, row_max, col,
                                     {gR, gB});
}

int32_t getMidYellow(const rgbs_cell *cells, int32_t width, int32_t col, int32_t col_min,
                     int32_t col_max, int32_t row, float gR, float gB) {
    if (row < 0 || row == INT32_MAX) return col;
    return zo::gtm_mid_yellow(rows_of(cells, width, row + 1), col, col_min, col_max, row, {gR, gB});
}

void get_blue_and_yellow(const rgbs_cell *cells, int32_t width, int32_t height, int32_t *blue_row,
                         int32_t *blue_col, int32_t *yellow_row, float gR, float gB,
                         int32_t *yellow_col) {
    // All four outputs are required; if one is null, none is written.
    if (!blue_row || !blue_col || !yellow_row || !yellow_col) return;
    const zo::gtm_chart_position p =
        zo::gtm_blue_and_yellow(zo::gtm_cell_grid(cells, width, height), {gR, gB});
    *blue_row = p.blue_row;
    *blue_col = p.blue_col;
    *yellow_row = p.yellow_row;
    *yellow_col = p.yellow_col;
}

float getPatchWidthInBlocks(int32_t blue_col, int32_t yellow_col) {
    // Blue and yellow centres lie three patches apart. The subtraction is done in 64 bits because
    // two arbitrary 32-bit columns could overflow; a yellow column left of the blue one gives a
    // negative width.
    return static_cast<float>(int64_t{yellow_col} - blue_col) / 3.0f;
}

float getPatchHeightInBlocks(int32_t ref_width, int32_t ref_height, int32_t width, int32_t height,
                             float patch_width) {
    return zo::gtm_patch_height(ref_width, ref_height, width, height, patch_width);
}

// `a` counts patches along the columns and `b` along the rows, starting from the centre of the
// blue cell. With blue at row 32, column 28 and patches of 4 by 4, a = 3 and b = 0 give row 32,
// column 40.
void getBlockByDistFromBlue(int32_t blue_row, int32_t blue_col, int32_t *row, int32_t *col,
                            float patch_width, float patch_height, float a, float b) {
    if (!row || !col) return;
    *row = zo::gtm_chart_floor(static_cast<float>(blue_row) + 0.5f + b * patch_height);
    *col = zo::gtm_chart_floor(static_cast<float>(blue_col) + 0.5f + a * patch_width);
}

void getWBFix(const rgbs_cell *cells, int32_t width, int32_t height, int32_t ref_width,
              int32_t ref_height, int32_t blue_row, float gR, float gB, int32_t blue_col,
              int32_t yellow_col, float *fix_r, float *fix_b) {
    if (!fix_r || !fix_b) return;
    // yellow_row is left alone, as the correction does not read it.
    zo::gtm_chart_position p;
    p.blue_row = blue_row;
    p.blue_col = blue_col;
    p.yellow_col = yellow_col;
    zo::gtm_white_balance_fix(zo::gtm_cell_grid(cells, width, height), ref_width, ref_height, p,
                              {gR, gB}, fix_r, fix_b);
}

}  // extern "C"
