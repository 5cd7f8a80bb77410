// The per-cell passes of the gamma estimate and local contrast, each as its
// plain reference and a fast form that gives the same bits: a single
// exposure's cells as normalised levels, and levels mapped through the curve.
#pragma once

#include <cstdint>

#include "adaptation/gtm_config.h"
#include "zo_kvo.h"

namespace zo {

// out[i] = clamp((max(Gr + Gb, 2 B, 2 R) / 510 - black) / span, 0, 1).
void gtm_normalised_cells_plain(const rgbs_cell *cells, int32_t count, float black, float span,
                                float *out);
void gtm_normalised_cells_fast(const rgbs_cell *cells, int32_t count, float black, float span,
                               float *out);

// Each level v in place as the curve renders it: v x the table at 2047 v,
// clamped to 0..1; the clamped top entry from 1 on, 0 at and below 0 (and
// for NaN).
void gtm_mapped_cells_plain(float *cells, int32_t count, const float *lut);
void gtm_mapped_cells_fast(float *cells, int32_t count, const float *lut);

}  // namespace zo
