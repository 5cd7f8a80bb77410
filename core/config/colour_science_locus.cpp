// Sensor chromaticity to a place on the CCT locus and back.
#include <cmath>

#include "core/config/colour_science.h"
#include "core/config/colour_science_internal.h"
#include "toolkit/polygon_geometry.h"

namespace {

// The stored temperature is signed; a plain cast would turn a negative one into a huge value.
uint32_t cct_of(const locus_point &p) {
    return p.cct > 0 ? static_cast<uint32_t>(p.cct) : 0u;
}

// Guarantees at least two points, hence one whole segment. A non-null result also proves cc
// non-null, so callers test it before they read any other field of cc.
const locus_point *base_locus(const chromaticity_characterization *cc) {
    if (!cc || cc->point_count < 2 || !cc->locus_points[0]) return nullptr;
    return cc->locus_points[0];
}

}  // namespace

// Each line that does not have the point on its right is passed, and the walk ends at the first
// that does. The arithmetic is left to awb_place_before_locus_point. Nothing is written when an
// argument is rejected.
extern "C" result_code awb_sensor_rgb_to_cct_segment(const locus_point *points,
                                                     const float point[2], int32_t count,
                                                     float *index, uint32_t *cct, float *weight) {
    if (!points || !point || !index || !cct || !weight) return result_bad_argument;
    // No locus to walk: there is no place to report.
    if (count <= 0) return result_bad_argument;
    const polygon_vertex p{point[0], point[1], 0.0f};
    int32_t j = 0;
    while (j < count && !is_on_the_right_side(&points[j].isotemperature, &p)) ++j;
    return zo::awb_place_before_locus_point(points, point, count, j, index, cct, weight);
}

result_code zo::awb_place_before_locus_point(const locus_point *points, const float point[2],
                                             int32_t count, int32_t j, float *index, uint32_t *cct,
                                             float *weight) {
    const polygon_vertex p{point[0], point[1], 0.0f};
    // Past the last line the place is clamped to the last point: the weight 0 is the share of the
    // point before it. This test has to come before points[j] is read, as j is then one past the
    // end.
    if (j == count) {
        *index = static_cast<float>(count - 1);
        *weight = 0.0f;
        *cct = cct_of(points[count - 1]);
        return result_ok;
    }
    // Before the first line there is no preceding point to interpolate from, so the first one
    // takes the full share.
    if (j == 0) {
        *index = 0.0f;
        *weight = 1.0f;
        *cct = cct_of(points[0]);
        return result_ok;
    }
    const locus_point &before = points[j - 1];
    const locus_point &after = points[j];
    const float s = before.tangent.slope;
    // The foot formula divides by s. On a practically flat tangent the middle of the segment and
    // the rounded mean of both temperatures stand in for it.
    if (std::fabs(s) < 1e-8f) {
        *cct = zo::truncate_to_u32(0.5f * static_cast<float>(after.cct) +
                                   0.5f * static_cast<float>(before.cct) + 0.5f);
        *index = static_cast<float>(j) - 0.5f;
        return result_ok;
    }
    // Foot of the point on the tangent of the point before.
    const float intercept = before.tangent.intercept;
    // Intersects the tangent with its perpendicular through p. With s = 1, intercept 0 and p = (1,
    // 3) this gives fx = (1 + 3) / 2 = 2, so the foot is (2, 2).
    const float fx = (p.x / s + p.y - intercept) / (1.0f / s + s);
    const float foot[2] = {fx, s * fx + intercept};
    const float at_before[2] = {before.x, before.y};
    const float at_after[2] = {after.x, after.y};
    const float d1 = euclidean_distance(foot, at_before);
    const float d2 = euclidean_distance(foot, at_after);
    // Written as a negated comparison so that a NaN distance is caught too. The index is still
    // set, because place_on_extension ignores the result code and goes on with it.
    if (!(std::fabs(d1 + d2) >= 1e-4f)) {
        *index = static_cast<float>(j) - 0.5f;
        return result_bad_argument;
    }
    // The nearer point gets the larger share. With d1 = 0.01 and d2 = 0.03, w is 0.75 and the
    // index j - 1 + 0.25; temperatures of 4000 before and 5000 after blend to 4250. Distances have
    // no sign, so the index stays within j - 1 .. j even if the foot falls outside the segment.
    const float w = d2 / (d1 + d2);
    *index = static_cast<float>(j - 1) + d1 / (d1 + d2);
    *weight = w;
    *cct = zo::truncate_to_u32((1.0f - w) * static_cast<float>(after.cct) +
                               w * static_cast<float>(before.cct) + 0.5f);
    return result_ok;
}

// Projects the point from cc->origin onto the chord, turns the x of the crossing into a table
// position, interpolates index_of_position there and adds a correction. A return of 0 means either
// the start of the locus or input that cannot be placed.
extern "C" float awb_sensor_rgb_to_cct_segment_fast(const chromaticity_characterization *cc,
                                                    const float point[2]) {
    const locus_point *points = base_locus(cc);
    if (!points || !point || !cc->index_of_position || !cc->index_correction) return 0.0f;
    const int32_t n = static_cast<int32_t>(cc->point_count);
    const float px = point[0], py = point[1];
    const float b = cc->origin[0] - px;
    // A vertical line through the origin, or a point on the origin itself, has no usable slope.
    if (!(std::fabs(b) > 1e-4f)) return 0.0f;
    const float s = (cc->origin[1] - py) / b;
    const float chord_slope = cc->chord.slope;
    // A line parallel to the chord never crosses it.
    if (!(std::fabs(s - chord_slope) > 1e-4f)) return 0.0f;
    // Where the line from the origin through the point crosses the chord.
    const float xc = (cc->chord.intercept - (py - s * px)) / (s - chord_slope);
    const float c = (points[0].x - xc) * cc->position_scale;
    if (!(c > 0.0f)) return 0.0f;
    const float last = static_cast<float>(n - 1);
    // Leaving here keeps i + 1 at n - 1 or less in the interpolation below, so index_of_position
    // needs one entry per locus point.
    if (c >= last) return last;
    const int32_t i = zo::floor_to_i32(c);  // 0 .. n - 2
    const float *iop = cc->index_of_position;
    const float e = iop[i] + (iop[i + 1] - iop[i]) * (c - static_cast<float>(i));
    if (std::isnan(e)) return 0.0f;
    // The correction comes from the locus point nearest to e and is not interpolated: e = 2.1
    // takes entry 2. The clamp keeps the lookup inside the table whatever index the first table
    // yields.
    int32_t k = zo::floor_to_i32(e + 0.5f);
    k = k < 0 ? 0 : (k > n - 1 ? n - 1 : k);
    return e + cc->index_correction[k];
}

// Interpolates linearly in kelvin between the two ends of the segment. t is not clamped, so a
// temperature outside the segment extrapolates along its line: with ends at 4000 and 5000, 4250
// gives t = 0.25 and 5500 gives t = 1.5.
extern "C" result_code awb_cct_to_sensor_rgb(const chromaticity_characterization *cc, int32_t cct,
                                             int32_t segment, float out[2]) {
    const locus_point *points = base_locus(cc);
    if (!points || !out) return result_bad_argument;
    if (segment < 0 || segment > static_cast<int32_t>(cc->point_count) - 2)
        return result_bad_argument;
    const locus_point &p = points[segment];
    const locus_point &q = points[segment + 1];
    if (p.cct == q.cct) return result_bad_argument;
    // In double: the differences of two i32 may not fit an i32.
    const double t = (static_cast<double>(cct) - p.cct) / (static_cast<double>(q.cct) - p.cct);
    out[0] = static_cast<float>(p.x + t * (q.x - p.x));
    out[1] = static_cast<float>(p.y + t * (q.y - p.y));
    return result_ok;
}

// Expects temperatures that rise along the locus. Only interior points are compared, so values
// beyond either end fall into the first or last segment. With points at 2000, 3000, 4000 and 5000,
// 3500 gives segment 1, 3000 gives 0 and 6000 gives 2.
extern "C" void awb_cct_to_segment(const chromaticity_characterization *cc, uint32_t cct,
                                   int32_t *segment) {
    if (!segment) return;
    *segment = 0;
    const locus_point *points = base_locus(cc);
    if (!points || cc->point_count <= 2) return;
    const int32_t n = static_cast<int32_t>(cc->point_count);
    for (int32_t i = 1; i <= n - 2; ++i) {
        if (static_cast<uint32_t>(points[i].cct) >= cct) {
            *segment = i - 1;
            return;
        }
    }
    *segment = n - 2;
}

extern "C" float awb_cct_segment_to_locus(const locus_point *points, int32_t count, float out[2],
                                          float index) {
    if (!points || !out || count <= 0) return 0.0f;
    if (std::isnan(index)) index = 0.0f;
    const int32_t b = zo::truncate_to_i32(index);
    // Tested first so that a locus of a single point returns that point and points[b + 1] exists
    // in the last branch. Negative indices fall to the branch for the first point.
    if (b >= count - 1) {
        out[0] = points[count - 1].x;
        out[1] = points[count - 1].y;
    } else if (index < 1e-4f) {
        out[0] = points[0].x;
        out[1] = points[0].y;
    } else {
        const float f = index - static_cast<float>(b);
        out[0] = points[b].x + f * (points[b + 1].x - points[b].x);
        out[1] = points[b].y + f * (points[b + 1].y - points[b].y);
    }
    return out[1];
}
