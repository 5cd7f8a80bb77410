// Colour-matrix weighting, the colour science of blending per-light values:
// normalised weights of light sources by the distance of their
// chromaticities to a white point, the colour-correction matrix and the
// advanced colour matrices blended with those weights or interpolated by
// colour temperature, the flash shares of a frame's light, and the IR values
// of light sources by id.
//
// Every form takes what it reads explicitly: the light-source points bound at
// tuning, an IR grid and the characterization's records. None of them
// allocates, locks or keeps state, so the modules and the toolbox share them.
#pragma once

#include <stdint.h>

#include "core/config/chromaticity_characterization.h"
#include "platform/zo_cmc.h"
#include "zo_kvo.h"

namespace zo {

// Light sources the chromaticity weighting handles; its distance scratch
// holds this many.
inline constexpr uint32_t chromaticity_weights_max = 30;
// Light sources whose points the toolbox binds, and so the most the CCM and
// weighted ACM blends take.
inline constexpr uint32_t colour_weighting_points_max = 15;
// Sector matrices any ACM blend writes.
inline constexpr uint32_t acm_sectors_max = 36;
// Exponent of the exponential law without an IR tuning record.
inline constexpr float default_weighting_exponent = 2.5f;

// The advanced colour matrices of one light source: its chromaticity and CCT,
// a base matrix and one matrix per hue sector, all row-major.
struct colour_matrix_light {
    uint32_t id;
    float chromaticity[2];  // R/G, B/G
    uint32_t cct;           // kelvin
    const float *base;      // nine values
    const float (*sectors)[9];
};

// The light-source points the CCM and ACM blends weight by, as the toolbox
// binds them at tuning: those of the ACM tuning record, or else the
// characterization's, with their IR values.
struct colour_weighting_lights {
    float points[colour_weighting_points_max][2];
    float secondary_points[colour_weighting_points_max][2];  // never bound: zero
    float ir_remap_values[colour_weighting_points_max + 1];
    bool has_ir_remap;
    uint32_t secondary_selector;  // non-zero weights by secondary_points
};

// What a blend reads of the toolbox and the frame it runs for.
struct colour_weighting_context {
    const colour_weighting_lights *lights;
    const ir_grid *ir;  // the frame's IR grid, or NULL
    float exponent;     // of the IR tuning record, default_weighting_exponent without one
};

// Weights of the first min(n, 30) light sources at the white point (x, y),
// summing to 1 (or all zero); the others of the n get 0. With an IR grid its
// IR level goes to *ir_value. 32 when weights is NULL or the selected points
// are missing.
result_code chromaticity_based_weights(const float (*primary)[2], const float (*secondary)[2],
                                       const float *ir_remap, uint32_t n, const ir_grid *ir,
                                       float *weights, float x, float y, uint32_t selector,
                                       float *ir_value, float exponent);

// The characterization's colour-correction matrices blended over its first
// 15 light sources at (x, y): the second matrix of each with a non-zero
// selector, the first otherwise. Identity without a context (no frame or no
// toolbox) or without light sources; zero when the weighting fails. weights
// receives min(count, 15) values.
void weighted_ccm(const colour_weighting_context *context, const cmc_light_sources *lights,
                  float m[9], float *weights, uint8_t selector, float x, float y);

// The ACM set blended over the first min(n, 15) light sources at (x, y): m
// from the base matrices, the first min(s, 36) sector matrices from theirs.
// Identity without a context or entries; zero when the weighting fails or
// there is no light source. weights receives n values.
void weighted_acm(const colour_matrix_light *entries, const colour_weighting_context *context,
                  uint32_t n, uint32_t s, pa_acm_set *acm, float m[9], float x, float y,
                  float *weights);

// Percentage share of each characterized flash at the frame's white point
// (awb NULL: the frame has none). shares holds capacity values, and at most
// that many are written.
void flash_ratios(const cmc_flash *flash, const awb_results *awb, float *shares, uint32_t capacity);

// m and the first min(s, 36) sector matrices interpolated in colour
// temperature between the two light sources whose CCTs bracket that of (x, y)
// on the locus; weights receives the two shares among its n values. Identity
// without entries or light sources, zero when the locus placement fails.
void weighted_acm_cct_based(const colour_matrix_light *entries, uint32_t n, uint32_t s,
                            const locus_point *locus, int32_t count, pa_acm_set *acm, float x,
                            float y, float m[9], float *weights);

// Writes per light-source id its value in the characterization's IR remap:
// 0, 32 for a NULL pointer, 64 for an empty remap, an id it lacks or a
// negative value (out[] then holds -1.0 or that value where it stopped).
result_code remap_ir_light_sources(const cmc_ir_remap *remap, const int32_t *ids, uint32_t count,
                                   float *out);

}  // namespace zo
