// Per-CCT-bin weights from how the candidate hull overlaps each segment's
// gamut, and the continuation of bin weights beyond the locus. Exported for
// callers; the run does not use them.
#include <algorithm>
#include <cmath>

#include "awb/awb_gamut_mapping.h"
#include "awb/awb_state.h"
#include "core/config/chromaticity_characterization.h"
#include "toolkit/polygon_measure.h"
#include "toolkit/polygon_union.h"

namespace {

constexpr float min_area = 0.0001f;

// A share that is no share: 0 once the ratio passes 1.
float complement(float part, float whole) {
    const float r = part / whole;
    return r > 1.0f ? 0.0f : 1.0f - r;
}

}  // namespace

extern "C" void awb_extend_weights_outside_white_map(float *w, int32_t n) {
    // Both sides continue from two inner neighbours: a locus of fewer than two
    // points has none.
    if (!w || n < 2) return;
    for (int32_t j = n - 1; j >= 0; --j)
        w[j] = std::max(0.0f, w[j + 1] - std::fabs(w[j + 1] - w[j + 2]));
    for (int32_t j = 2 * n - 1; j <= 3 * n - 1; ++j)
        w[j] = std::max(0.0f, w[j - 1] - std::fabs(w[j - 2] - w[j - 1]));
}

extern "C" result_code awb_reduce_cct_gamut_mapping(awb_state *awb, float *weights) {
    if (!awb || !weights) return result_bad_argument;
    awb_gamut_mapping *m = awb->config.gamut_mapping;
    const chromaticity_characterization *cc = awb->config.chromaticity;
    const polygon *hull = awb->hull;
    if (!is_polygon_valid(hull) || !hull->valid || !cc || !cc->locus_points[0] || !m ||
        !m->enabled || m->segment_count != static_cast<int32_t>(cc->point_count) ||
        hull->count > m->hull_capacity)
        return result_bad_data;
    const int32_t n = m->segment_count;
    const float h = static_cast<float>(awb->hull_area), mean = m->mean_area;
    float *bins = m->cct_bin_weights;
    float hi = 0.0f, lo = 1.0f;
    for (int32_t k = 0; k + 1 < n; ++k) {
        union_convex_polygons(&m->segments[k], hull, &m->union_scratch, 0, nullptr, nullptr,
                              nullptr, 0);
        const float u = m->union_scratch.valid ? area_convex_polygon(&m->union_scratch) : 0.0f;
        if (!(u > min_area) || !(mean > min_area)) continue;
        const float area = m->segment_areas[k];
        const float o = std::max(h, area) / u;
        const float b = (complement(area, mean) + complement(h, mean)) * (1.0f - o) + o;
        bins[n + k] = b;
        hi = std::max(hi, b);
        lo = std::min(lo, b);
    }
    awb_extend_weights_outside_white_map(bins, n);
    // The least-fitting measured bin maps to 0 and the best to 1, so the
    // weights narrow toward the segments whose gamut fits the candidates;
    // with no measured spread every bin keeps weight 1.
    const float d = hi - lo;
    for (int32_t j = 0; j < 3 * n; ++j) {
        float &b = bins[j];
        if (b >= hi)
            b = 1.0f;
        else if (b <= lo)
            b = 0.0f;
        else
            b = (b - lo) / d;
        weights[j] *= b;
    }
    return result_ok;
}
