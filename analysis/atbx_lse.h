// Light-source estimation from the lens-shading tables: the analysis
// toolbox's check of the shading adaptor's light-source weights against the
// image. Each candidate light source's tables replace the ISP's on the
// frame's statistics; the light sources under whose tables the colours of
// overlapping windows turn most uniform, and spread along the locus rather
// than across it, gain weight.
#pragma once

#include <stdint.h>

#include "analysis/atbx_frame.h"
#include "core/config/chromaticity_characterization.h"
#include "platform/zo_cmc.h"
#include "zo_kvo.h"

typedef struct lse_state lse_state;
typedef struct lse_block lse_block;
struct t3aplus_tuning;

// One light source's estimate, in the layout of the light-source weight
// entries of sa_results: the new weight / 256, and a second word that is
// never written.
typedef sa_light_weight lse_results;

#ifdef __cplusplus
extern "C" {
#endif

// A new state for the characterization's shading record, the toolbox's grid
// and exposure limits and the lux limits of the tuning's white-balance record
// (none without a tuning); NULL when the record is unusable (no light
// sources or tables, fraction bits above 15, tables too large) or memory
// fails.
ZO_KVO_API lse_state *atbx_lse_init(const cmc_lsc *lsc, uint16_t grid_width, uint16_t grid_height,
                                    uint16_t exposures, const struct t3aplus_tuning *tuning);
ZO_KVO_API void atbx_lse_deinit(lse_state *state);

// The estimation of one frame. weights (n values summing to 256) are read and
// replaced by the estimate; held_weights, bias and light_source_ccts hold n
// values each; crop is {x, y, width, height} in table cells. The state's
// results, or NULL when the frame, its estimation state, cmc, its sensor
// record, exposure 0's shading-removed grid or crop is missing, or when the
// run stopped before an estimate and no earlier run made one.
ZO_KVO_API lse_results *atbx_lse_run(atbx_frame *frame, uint16_t *weights,
                                     const uint16_t *held_weights, const uint16_t *bias,
                                     const cmc_data *cmc,
                                     const chromaticity_characterization *chroma,
                                     const uint16_t *crop, uint32_t cct,
                                     const uint32_t *light_source_ccts);

// The last estimate; NULL when the frame has no toolbox or no estimation, or
// before a run has made one.
ZO_KVO_API lse_results *atbx_get_lse_results(atbx_frame *frame);

// weights[i] = round(weights[i] x target / sum); a sum of 0 leaves them.
ZO_KVO_API void atbx_normalize_lsc_weights(uint16_t *weights, uint16_t n, uint16_t target,
                                           uint32_t sum);

// The CCT of light source `index` of the record: its sensor chromaticity on
// the locus when chroma has one, else McCamy's CCT of its xy; 0 without a
// record or for an index beyond it.
ZO_KVO_API uint32_t get_cmc_grid_cct(const cmc_lsc *lsc, uint32_t index,
                                     const chromaticity_characterization *chroma);

#ifdef __cplusplus
}

// The family's steps, reached by the run and its tests.

// The candidate votes of the run: a non-zero vote marks a light source to
// analyse. The candidate count, 0 when fewer than two.
uint16_t analyze_cct_estimate(lse_state *state, const cmc_lsc *lsc, const uint16_t *weights,
                              const uint16_t *held_weights, const uint16_t *bias, uint16_t *votes,
                              uint32_t cct, const uint32_t *light_source_ccts);

// The four channel tables of one light source brought to the grid through the
// crop; 0, 32 for a crop outside the tables or a missing table, or the OR of
// the resize results.
result_code lsc_rescale(const uint16_t *const source[4], uint16_t *const target[4],
                        uint16_t table_width, uint16_t table_height, uint16_t grid_width,
                        uint16_t grid_height, const uint16_t *crop, uint16_t *scratch);

// The colour-variation analysis of the candidates and the weight vote.
result_code lse_analyze_color_variation(lse_state *state, atbx_frame *frame, uint16_t *weights,
                                        const chromaticity_characterization *chroma, uint16_t k,
                                        uint32_t colour_order);
#endif
