// The one place where white balance meets the characterization's layout.
// White balance thinks of every locus table point as three bands (0 inner,
// 1 middle, 2 outer), each with boundary point 1 on the side where R/G and B/G
// are larger and boundary point 2 on the other, and of a pair of band edges
// per band; of a band value h; of locus positions as polygon vertices; and of
// CCTs and table levels as unsigned values. This header answers each of those
// questions from what the characterization holds.
#pragma once

#include <cstdint>

#include "core/config/chromaticity_characterization.h"
#include "core/config/colour_science.h"
#include "toolkit/numeric.h"
#include "toolkit/polygon.h"
#include "toolkit/saturating_cast.h"

namespace zo::awb_locus {

enum band : uint32_t { inner_band = 0, middle_band = 1, outer_band = 2 };
enum boundary : uint32_t { boundary_1 = 0, boundary_2 = 1 };

// Band k is the characterization's group k (P1/P2, P5/P6, P3/P4). Each group
// holds { mean, P2, P1 }: P2 lies on the larger-ratio side, P1 on the other.
inline const float *boundary_point(const locus_table_point &point, uint32_t band, uint32_t which) {
    return point.groups[band][which == boundary_1 ? locus_member_second : locus_member_first];
}

// The pair of band edges of band k at a table point, both running to the next
// point: first the edge of boundary point 1 (P2, P6, P4), then that of boundary
// point 2 (P1, P5, P3). The last point repeats the edges of the one before.
inline const directed_edge &band_edge(const locus_table_point &point, uint32_t band,
                                      uint32_t which) {
    return point.pair_edges[2 * band + (which == boundary_1 ? 0 : 1)];
}

// h: the arc length between neighbouring locus points.
inline float band_value(const chromaticity_characterization &cc) {
    return cc.step_length;
}

inline const locus_point *points(const chromaticity_characterization &cc) {
    return cc.locus_points[0];
}

inline int32_t count(const chromaticity_characterization &cc) {
    return static_cast<int32_t>(cc.point_count);
}

// The CCT edge of a locus point: its isotemperature line.
inline const directed_edge &cct_edge(const chromaticity_characterization &cc, int32_t k) {
    return cc.locus_points[0][k].isotemperature;
}

inline uint32_t point_cct(const chromaticity_characterization &cc, int32_t k) {
    const int32_t cct = cc.locus_points[0][k].cct;
    return cct < 0 ? 0u : static_cast<uint32_t>(cct);
}

// The locus position at a fractional index, clamped to the ends, as a vertex
// with value 0.
inline polygon_vertex locus_at(const chromaticity_characterization &cc, float index) {
    float xy[2] = {0.0f, 0.0f};
    awb_cct_segment_to_locus(points(cc), count(cc), xy, index);
    return {xy[0], xy[1], 0.0f};
}

// A CCT of any size: the conversion takes a signed one.
inline result_code cct_to_sensor_rgb(const chromaticity_characterization &cc, uint32_t cct,
                                     int32_t segment, float out[2]) {
    const int32_t signed_cct = cct > INT32_MAX ? INT32_MAX : static_cast<int32_t>(cct);
    return awb_cct_to_sensor_rgb(&cc, signed_cct, segment, out);
}

inline int32_t cct_to_segment(const chromaticity_characterization &cc, uint32_t cct) {
    int32_t segment = 0;
    awb_cct_to_segment(&cc, cct, &segment);
    return segment;
}

// Light-source tables the characterization holds for the white map: 1..10.
inline uint32_t table_count(const chromaticity_characterization &cc) {
    uint32_t n = cc.table_count < CHROMATICITY_MAX_TABLES ? cc.table_count
                                                          : uint32_t{CHROMATICITY_MAX_TABLES};
    while (n > 0 && !cc.table_points[n - 1]) --n;
    return n;
}

// The table levels as the light-level interpolation takes them: whole
// numbers, saturated.
inline int32_t table_level(const chromaticity_characterization &cc, uint32_t t) {
    return saturating_trunc<int32_t>(cc.table_level[t]);
}

// The middle of the locus segment that holds a CCT: the mean of its two end
// points. False without a segment.
inline bool segment_middle(const chromaticity_characterization &cc, uint32_t cct, float out[2]) {
    const int32_t n = count(cc);
    const int32_t segment = cct_to_segment(cc, cct);
    if (segment < 0 || segment + 1 >= n) return false;
    const locus_point *p = points(cc);
    out[0] = 0.5f * (p[segment].x + p[segment + 1].x);
    out[1] = 0.5f * (p[segment].y + p[segment + 1].y);
    return true;
}

}  // namespace zo::awb_locus
