// The chord tables of the fast chromaticity-to-locus lookup and the scale
// that turns a distance along the locus into mired near 4000 K.
#include <algorithm>
#include <cmath>

#include "core/config/chromaticity_characterization_internal.h"
#include "core/config/colour_science.h"
#include "toolkit/polygon_geometry.h"

namespace zo {

void build_fast_lookup(chromaticity_characterization *cc) {
    const int32_t n = static_cast<int32_t>(cc->point_count);
    const locus_point *lp = cc->locus_points[0];
    float *position = cc->chord_position;
    float *index = cc->index_of_position;
    float *correction = cc->index_correction;
    intersect_2lines_edges(cc->origin, lp[0].isotemperature, lp[n - 1].isotemperature);
    initialize_directed_edge(&cc->chord, polygon_vertex{lp[0].x, lp[0].y, lp[0].value},
                             polygon_vertex{lp[n - 1].x, lp[n - 1].y, lp[n - 1].value});
    const float span = lp[0].x - lp[n - 1].x;
    cc->position_scale = span > 0.0f ? static_cast<float>(n - 1) / span : 1.0f;

    const float last = static_cast<float>(n - 1);
    // A cut is taken at most one unit of R/G along the chord, or the whole
    // chord where the locus spans more than that: a fixed unit alone would
    // pile every later point of a long locus onto one position.
    const float reach = std::max(1.0f, span);
    for (int32_t k = 1; k < n; ++k) {
        float cut[2] = {lp[k].x, lp[k].y};
        intersect_2lines_edges(cut, lp[k].isotemperature, cc->chord);
        const float delta = lp[0].x - cut[0];
        const float at = cc->position_scale * std::clamp(delta, 0.0f, reach);
        // A NaN from a degenerate line counts as the start.
        position[k] = std::isnan(at) ? 0.0f : at;
    }
    int32_t next = 1;  // first position not yet given an index
    for (int32_t k = 1; k < n && next < n; ++k) {
        // next lies above every earlier position, so a position that takes
        // it lies strictly above the one before: the width is never 0.
        for (; next < n && static_cast<float>(next) <= position[k]; ++next)
            index[next] =
                (static_cast<float>(next) - position[k - 1]) / (position[k] - position[k - 1]) +
                static_cast<float>(k - 1);
    }
    // Positions past the last point's cut (rounding can leave the last one)
    // belong to the end of the locus.
    for (; next < n; ++next) index[next] = last;
    for (int32_t k = 1; k + 1 < n; ++k) {
        const float at[2] = {lp[k].x, lp[k].y};
        correction[k] = static_cast<float>(k) - awb_sensor_rgb_to_cct_segment_fast(cc, at);
    }
}

void build_cct_scale(chromaticity_characterization *cc) {
    cc->cct_distance_scale = 1.0f;
    // 1e6/4000 - 1e6/4250 as single precision gives it.
    cc->cct_mired_step = 14.7058868f;
    int32_t s4000 = 0, s4250 = 0;
    awb_cct_to_segment(cc, 4000, &s4000);
    awb_cct_to_segment(cc, 4250, &s4250);
    float p4000[2], p4250[2];
    if (awb_cct_to_sensor_rgb(cc, 4000, s4000, p4000) != result_ok ||
        awb_cct_to_sensor_rgb(cc, 4250, s4250, p4250) != result_ok)
        return;
    const float d = euclidean_distance(p4000, p4250);
    if (d > 1e-4f) cc->cct_distance_scale = 1.0f / d;
}

}  // namespace zo
