// The test-chart detectors on a bounded cell grid. Colour conventions: with
// the white-balance gains gR and gB, R' = min(R / gR, 255) and
// B' = min(B / gB, 255); G is the Gr byte unless a function says otherwise.
#pragma once

#include <array>
#include <cstdint>

#include "adaptation/gtm_steps.h"
#include "toolkit/kernel_dispatch.h"

namespace zo {

// The reference frame the colour chart's geometry is given in.
inline constexpr int32_t gtm_chart_reference_width = 1928;
inline constexpr int32_t gtm_chart_reference_height = 1088;
inline constexpr uint32_t gtm_chart_flag_count = 12;
inline constexpr uint32_t gtm_chart_black_neutrality_flag = 6;
// Consecutive hits that switch the chart state on, misses that switch it off.
inline constexpr uint32_t gtm_chart_hits_to_detect = 3;
inline constexpr uint32_t gtm_chart_misses_to_drop = 150;

// A grid position from a fractional one; a value no integer holds (NaN, out
// of range) gives a position outside every grid.
int32_t gtm_chart_floor(float v);

struct gtm_chart_gains {
    float r;  // gR, the white point's R/G
    float b;  // gB, its B/G
};

struct gtm_chart_position {
    int32_t blue_row = 0;
    int32_t blue_col = -1;
    int32_t yellow_row = 0;
    int32_t yellow_col = -1;
};

float gtm_bw_chart_weight(const gtm_grid &grid);

int32_t gtm_mid_blue(const gtm_grid &grid, int32_t col, int32_t col_min, int32_t col_max,
                     int32_t row, gtm_chart_gains gains);
int32_t gtm_mid_blue_vertical(const gtm_grid &grid, int32_t row, int32_t row_min, int32_t row_max,
                              int32_t col, gtm_chart_gains gains);
int32_t gtm_mid_yellow(const gtm_grid &grid, int32_t col, int32_t col_min, int32_t col_max,
                       int32_t row, gtm_chart_gains gains);
gtm_chart_position gtm_blue_and_yellow(const gtm_grid &grid, gtm_chart_gains gains);

// How much a cell's blue lacks against red and green, the bluest cell having
// the least: (0.5 (G + R / gR) - B / gB) / ((G + R / gR + B / gB) / 3), in
// that order, for n cells in a row; the plain reference and a fast form that
// gives the same bits.
void gtm_blue_costs_plain(const rgbs_cell *cells, int32_t n, gtm_chart_gains gains, float *cost);
void gtm_blue_costs_fast(const rgbs_cell *cells, int32_t n, gtm_chart_gains gains, float *cost);

// The form the kernels run.
extern kernel::family<decltype(&gtm_blue_costs_plain)> gtm_blue_costs;
float gtm_patch_height(int32_t ref_width, int32_t ref_height, int32_t width, int32_t height,
                       float patch_width);
// The correction of the gains the grey row below the patches asks for.
void gtm_white_balance_fix(const gtm_grid &grid, int32_t ref_width, int32_t ref_height,
                           const gtm_chart_position &p, gtm_chart_gains gains, float *fix_r,
                           float *fix_b);
bool gtm_vcx_test(const gtm_grid &grid, int32_t ref_width, int32_t ref_height,
                  gtm_chart_gains gains, const gtm_chart_position &p, const uint32_t *flags,
                  bool has_face);

}  // namespace zo
