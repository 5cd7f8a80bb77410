// The per-cell passes of the gamma estimate and local contrast, each as its
// plain reference and a fast form that gives the same bits: a single
// exposure's cells as normalised levels, and levels mapped through the curve.
#pragma once

#include <algorithm>
#include <cstdint>

#include "adaptation/gtm_config.h"
#include "adaptation/gtm_numeric.h"
#include "toolkit/kernel_dispatch.h"
#include "zo_kvo.h"

namespace zo {

// A cell's largest channel sum, 0..510: the green pair, or twice red or blue.
inline int32_t gtm_cell_top(const rgbs_cell &c) {
    return std::max({c.gr + c.gb, 2 * c.b, 2 * c.r});
}

// The normalised level of a cell whose largest channel sum is `top`.
inline float gtm_normalised_level(int32_t top, float black, float span) {
    const float x = (static_cast<float>(top) / 510.0f - black) / span;
    // gtm_clamp(x, 0, 1): NaN gives 0.
    return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
}

// clamp((level - black) / span, 0, 1), NaN giving 0.
inline float gtm_normalised(float level, float black, float span) {
    return gtm_clamp((level - black) / span, 0.0f, 1.0f);
}

// out[i] = clamp((max(Gr + Gb, 2 B, 2 R) / 510 - black) / span, 0, 1).
void gtm_normalised_cells_plain(const rgbs_cell *cells, int32_t count, float black, float span,
                                float *out);
void gtm_normalised_cells_fast(const rgbs_cell *cells, int32_t count, float black, float span,
                               float *out);

// The form the kernels run.
extern kernel::family<decltype(&gtm_normalised_cells_plain)> gtm_normalised_cells;

// Two exposures' cells as one level each: per channel the larger of the
// short exposure's byte x ratio and the long one's (std::max of the two, in
// that order), the green pair's mean, the largest of red, blue and green
// (std::max over them in that order) over 256 x ratio, normalised as
// clamp((x - black) / span, 0, 1) with NaN giving 0.
void gtm_two_exposure_cells_plain(const rgbs_cell *shorter, const rgbs_cell *longer, int32_t count,
                                  float ratio, float black, float span, float *out);
void gtm_two_exposure_cells_fast(const rgbs_cell *shorter, const rgbs_cell *longer, int32_t count,
                                 float ratio, float black, float span, float *out);

// The form the kernels run.
extern kernel::family<decltype(&gtm_two_exposure_cells_plain)> gtm_two_exposure_cells;

// levels[i] = std::max(cells[i], floor) for i < n, and their sum in double,
// added in order of i; true where every cell is at most 1 (NaN is not).
bool gtm_floored_levels_plain(const float *cells, int32_t n, float floor, float *levels,
                              double *sum);
bool gtm_floored_levels_fast(const float *cells, int32_t n, float floor, float *levels,
                             double *sum);

// The form the kernels run.
extern kernel::family<decltype(&gtm_floored_levels_plain)> gtm_floored_levels;

// Each level v in place as the curve renders it: v x the table at 2047 v,
// clamped to 0..1; the clamped top entry from 1 on, 0 at and below 0 (and
// for NaN).
void gtm_mapped_cells_plain(float *cells, int32_t count, const float *lut);
void gtm_mapped_cells_fast(float *cells, int32_t count, const float *lut);

// The form the kernels run.
extern kernel::family<decltype(&gtm_mapped_cells_plain)> gtm_mapped_cells;

// A single exposure's cells as the curve renders them: the normalised levels
// mapped through the curve. The plain form takes the two passes above; the
// fast one renders each of the 511 channel sums once and looks the cells up.
void gtm_rendered_cells_plain(const rgbs_cell *cells, int32_t count, float black, float span,
                              const float *lut, float *out);
void gtm_rendered_cells_fast(const rgbs_cell *cells, int32_t count, float black, float span,
                             const float *lut, float *out);

}  // namespace zo
