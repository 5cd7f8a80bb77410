// Canonical gamuts gathered per segment of the CCT locus: the chromaticities
// surfaces take under the lights of each segment, and how well each segment
// is covered. An estimate is plausible when the CCT edge line through it
// cuts its segment's gamut into balanced parts.
#pragma once

#include <cstdint>

#include "awb/awb_module.h"
#include "toolkit/polygon.h"

typedef struct cmc_canonical_gamuts cmc_canonical_gamuts;

struct awb_gamut_mapping {
    polygon **light_gamuts;        // one per canonical gamut, clockwise from the left
    polygon_vertex *light_points;  // CIE x, y of each light; value its CCT in kelvin
    int32_t light_count;
    // Segment polygons, one per locus point, each with room for every vertex
    // of every canonical gamut and one gamut more, so no union overruns them.
    polygon *segments;
    polygon_vertex *segment_vertices;
    int32_t segment_count;     // N
    int32_t segment_capacity;  // vertices each
    float *segment_areas;      // N
    float *segment_weights;    // N
    float *cct_bin_weights;    // 3N: bin j covers locus indices j - N .. j - N + 1
    float mean_area;
    uint8_t enabled;
    // Working polygons: the copy a merge keeps of a segment, the part of a
    // segment a CCT edge line cuts off, and a segment united with a hull of
    // up to hull_capacity vertices.
    polygon merge_scratch;
    polygon clip_scratch;
    polygon union_scratch;
    polygon_vertex *scratch_vertices;
    int32_t hull_capacity;
};

namespace zo {

// Builds the gamut mapping of a characterization and its locus into `out`
// (NULL without canonical gamuts). hull_capacity: the most vertices of the
// candidate hull it is later united with. 0, 4 (memory) or 32 (gamuts of no
// area); on failure `out` is NULL.
result_code awb_build_gamut_mapping(const cmc_canonical_gamuts *gamuts,
                                    const chromaticity_characterization *cc, int32_t hull_capacity,
                                    awb_gamut_mapping *&out);
// Frees the record and everything it holds; NULL is allowed.
void awb_release_gamut_mapping(awb_gamut_mapping *mapping);

// The factor of an estimate against the reference, 1 without enabled
// gamut mapping.
float awb_gamut_factor(awb_gamut_mapping *mapping, float confidence, const awb_estimate &reference,
                       const awb_estimate &estimate);

// The factor in two steps, for several confidences of one estimate: the
// shares of the segments' areas the CCT edge lines cut (u: the reference's
// segment by its line, x: the estimate's by the reference's line, w: the
// estimate's by its own; those the factor does not reach are left 0), then
// the factor at a confidence.
struct awb_gamut_ratios {
    bool enabled;
    float u, x, w;
};
awb_gamut_ratios awb_gamut_ratios_of(awb_gamut_mapping *mapping, const awb_estimate &reference,
                                     const awb_estimate &estimate);
float awb_gamut_factor_of(const awb_gamut_ratios &ratios, float confidence);

}  // namespace zo
