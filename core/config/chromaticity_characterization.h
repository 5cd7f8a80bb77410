// The sensor's CCT locus in the R/G, B/G plane: resampled at equal arc length
// once per light-source table of the AWB tuning, with isotemperature lines,
// tangents, band polygons, the locus extended past both ends and a fast
// chromaticity-to-locus lookup. Built at tuning time, read only per frame.
#pragma once

#include <stdint.h>

#include "toolkit/polygon.h"
#include "zo_kvo.h"

struct t3aplus_tuning;

#ifdef __cplusplus
extern "C" {
#endif

#define CHROMATICITY_MAX_TABLES 10
#define CHROMATICITY_EXTENSION_COUNT 7

typedef struct locus_point {
    float x;
    float y;
    float value;
    directed_edge tangent;
    directed_edge isotemperature;  // from the table point's P1 to its P2
    int32_t cct;
} locus_point;

// Indices into locus_table_point.groups and .pairs.
enum locus_group { locus_group_12 = 0, locus_group_56 = 1, locus_group_34 = 2 };
enum locus_member { locus_member_mean = 0, locus_member_second = 1, locus_member_first = 2 };

typedef struct locus_table_point {
    // { mean of P1 and P2, P2, P1 }, { mean of P5 and P6, P6, P5 },
    // { mean of P3 and P4, P4, P3 }; each an (R/G, B/G) pair.
    float groups[3][3][2];
    // From this point's P2, P1, P6, P5, P4, P3 to the same pair of the next
    // point (table 0 only).
    directed_edge pair_edges[6];
    float gain[2];  // 1.0 = unity
    float spare;
} locus_table_point;

typedef struct chromaticity_characterization {
    uint32_t point_count;
    uint32_t extension_count;
    uint32_t *entry_cct;  // table 0's entry CCTs, last entry first
    uint32_t table_count;
    // The tuning holds the level as an f32 and the tables are ordered by it,
    // so it is kept as one.
    float table_level[CHROMATICITY_MAX_TABLES];
    locus_table_point *table_points[CHROMATICITY_MAX_TABLES];
    locus_point *locus_points[CHROMATICITY_MAX_TABLES];
    locus_point *extension_high;  // element 0 repeats point N - 1
    locus_point *extension_low;   // element 6 repeats point 0
    polygon *band_12;
    polygon *band_56;
    polygon *band_34;
    float step_length;
    float cct_distance_scale;
    float cct_mired_step;
    float origin[2];
    directed_edge chord;
    float *chord_position;
    float *index_of_position;
    float *index_correction;
    float position_scale;
    // Vertex storage of 2N + 1 vertices each; the white balance fills them.
    polygon work_polygons[3];
} chromaticity_characterization;

// Pair types of the corner correction.
enum chromaticity_pair {
    chromaticity_pair_p5 = 0,
    chromaticity_pair_p6 = 1,
    chromaticity_pair_p1 = 2,
    chromaticity_pair_p2 = 3,
    chromaticity_pair_p3 = 4,
    chromaticity_pair_p4 = 5
};

// NULL when the tuning has no usable AWB record (the previous block, when
// given, is released then). The previous block is reused when given.
ZO_KVO_API chromaticity_characterization *chromaticity_characterization_init(
    const cmc_data *cmc, const struct t3aplus_tuning *tuning,
    chromaticity_characterization *previous, makernote *mkn);
ZO_KVO_API void chromaticity_characterization_deinit(chromaticity_characterization *cc);

// Moves the resampled pair of point a onto the corner of the light-source
// table when the resampling cut it off; entry indices are those at the end of
// the base edges of points a - 1, a and a + 1.
ZO_KVO_API void chromaticity_point_edge_intersection(const struct t3aplus_tuning *tuning,
                                                     chromaticity_characterization *cc,
                                                     int32_t point, int32_t table, int32_t pair,
                                                     int32_t entry_before, int32_t entry_at,
                                                     int32_t entry_after);

#ifdef __cplusplus
}
#endif
