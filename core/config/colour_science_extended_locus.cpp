// Placement of a chromaticity beyond the ends of the locus, in mired, and the
// CCT edge line through a white point.
#include <algorithm>
#include <cmath>

#include "core/config/colour_science.h"
#include "core/config/colour_science_internal.h"
#include "toolkit/polygon_geometry.h"

namespace {

// The mired range the extended locus covers.
constexpr float mired_low = 50.0f;
constexpr float mired_high = 600.0f;

void place_on_extension(const locus_point *extension, int32_t count, const polygon_vertex &p,
                        float position[2], float *slope, float *mired) {
    const float point[2] = {p.x, p.y};
    float index = 0.0f, weight = 0.0f;
    uint32_t cct = 0;
    // A degenerate segment still leaves an index to place the point by.
    (void)awb_sensor_rgb_to_cct_segment(extension, point, count, &index, &cct, &weight);
    awb_cct_segment_to_locus(extension, count, position, index);
    int32_t j = zo::truncate_to_i32(index);
    j = std::clamp(j, 0, count - 1);
    const float f = index - static_cast<float>(j);
    // Beyond the last element there is no next one to blend with.
    const int32_t next = std::min(j + 1, count - 1);
    const float e = (1.0f - f) * static_cast<float>(extension[j].cct) +
                    f * static_cast<float>(extension[next].cct);
    if (!(std::fabs(e) >= 1e-4f)) return;
    *mired = 1e6f / e;
    *slope = (1.0f - f) * extension[j].tangent.slope + f * extension[next].tangent.slope;
}

}  // namespace

extern "C" void awb_sensor_rgb_to_extended_locus(const chromaticity_characterization *cc,
                                                 const locus_point *points, int32_t end_index,
                                                 const locus_point *extension,
                                                 int32_t extension_count,
                                                 const polygon_vertex *point, float position[2],
                                                 float *slope, float *mired) {
    if (!point || !position || !slope || !mired) return;
    if (extension) {
        if (extension_count > 0)
            place_on_extension(extension, extension_count, *point, position, slope, mired);
        return;
    }
    if (!cc || !points || end_index < 0 || end_index >= static_cast<int32_t>(cc->point_count))
        return;
    const locus_point &t = points[end_index];
    const float s = t.tangent.slope;
    if (!(std::fabs(s) > 1e-4f)) return;
    // Foot of the point on the end's tangent along the perpendicular.
    directed_edge normal{};
    initialize_directed_edge(&normal, *point,
                             polygon_vertex{point->x + 0.01f, point->y - 0.01f / s, 0.0f});
    float cut[2] = {t.x, t.y};
    intersect_2lines_edges(cut, normal, t.tangent);
    position[0] = cut[0];
    position[1] = cut[1];
    // Right of an isotemperature line lies the cooler side of the locus, so
    // the mired grows there; it falls on the other side.
    const bool cooler = is_on_the_right_side(&t.isotemperature, point);
    if (t.cct <= 0) {
        // An end without a temperature has an unbounded mired: the cooler
        // side gets no mired (nor slope), the hotter side the top of the range.
        if (cooler) return;
        *mired = mired_high;
        *slope = s;
        return;
    }
    const float at_end[2] = {t.x, t.y};
    const float offset =
        euclidean_distance(cut, at_end) * cc->cct_distance_scale * cc->cct_mired_step;
    const float m0 = 1e6f / static_cast<float>(t.cct);
    // Either way it stays within the range the locus extension covers.
    const float m = cooler ? m0 + offset : m0 - offset;
    *mired = std::clamp(std::isnan(m) ? m0 : m, mired_low, mired_high);
    *slope = s;
}

extern "C" directed_edge *awb_compute_wp_cct_edge(directed_edge *out, polygon_vertex white_point,
                                                  directed_edge reference) {
    if (!out) return out;
    const polygon_vertex end{white_point.x + (reference.x1 - reference.x0),
                             white_point.y + (reference.y1 - reference.y0), 0.0f};
    initialize_directed_edge(out, white_point, end);
    return out;
}
