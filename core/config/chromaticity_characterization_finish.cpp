// Table 0's band polygons, pair edges and tangents, and the locus extended
// past both ends along the characterization's locus curve.
#include <algorithm>
#include <cmath>

#include "core/config/chromaticity_characterization_internal.h"
#include "core/config/colour_science_internal.h"
#include "toolkit/polygon_geometry.h"

namespace zo {

namespace {

constexpr float tangent_half_width = 0.01f;

polygon *band(const locus_table_point *tp, int32_t n, int32_t group, polygon_vertex *scratch) {
    for (int32_t p = 0; p < n; ++p) {
        scratch[p] = vertex_of(tp[p].groups[group][locus_member_first]);
        scratch[2 * n - 1 - p] = vertex_of(tp[p].groups[group][locus_member_second]);
    }
    return create_polygon(scratch, 2 * n, 1, nullptr, 0);
}

float curve_y(const cmc_locus_curve &curve, float x) {
    const float *c = curve.c;
    return c[0] + c[3] * std::pow(x + c[1], c[2]);
}

// The curve's tangent at x, running towards smaller x (rising CCT). Where
// the curve has no value (a negative base under a fractional power), the
// tangent through (x, y) with the fallback slope.
void curve_tangent(const cmc_locus_curve *curve, float x, float y, float fallback,
                   directed_edge *out) {
    const float h = tangent_half_width;
    polygon_vertex from{x + h, y + h * fallback, 0.0f}, to{x - h, y - h * fallback, 0.0f};
    if (curve) {
        const float y_from = curve_y(*curve, x + h), y_to = curve_y(*curve, x - h);
        if (std::isfinite(y_from) && std::isfinite(y_to)) {
            from.y = y_from;
            to.y = y_to;
        }
    }
    initialize_directed_edge(out, from, to);
}

// One element of an extension, made from its neighbour towards the end.
void extend(const cmc_locus_curve &curve, const locus_point &from, float x_new,
            const locus_point &origin, float distance_sign, locus_point &out) {
    const float s = from.tangent.slope;
    const float y_new = from.y + s * (x_new - from.x);
    out = locus_point{};
    curve_tangent(&curve, x_new, y_new, s, &out.tangent);
    // The isotemperature line of an extension element is the vertical line
    // through it, directed as the locus's own lines run.
    float y_end = from.y - s * from.x - x_new / s;
    if (!std::isfinite(y_end) || y_end == y_new) y_end = y_new + 1.0f;
    initialize_directed_edge(&out.isotemperature, polygon_vertex{x_new, y_new, 0.0f},
                             polygon_vertex{x_new, y_end, 0.0f});
    out.x = x_new;
    out.y = from.y + 0.5f * (s + out.tangent.slope) * (x_new - from.x);
    out.value = 0.0f;
    const float here[2] = {out.x, out.y};
    const float first[2] = {origin.x, origin.y};
    const float d = distance_sign * euclidean_distance(here, first);
    out.cct = round_to_i32(curve.c[4] + curve.c[5] * std::pow(curve.c[6], d));
}

}  // namespace

bool build_bands(chromaticity_characterization *cc, polygon_vertex *scratch) {
    const int32_t n = static_cast<int32_t>(cc->point_count);
    const locus_table_point *tp = cc->table_points[0];
    cc->band_12 = band(tp, n, locus_group_12, scratch);
    cc->band_56 = band(tp, n, locus_group_56, scratch);
    cc->band_34 = band(tp, n, locus_group_34, scratch);
    return cc->band_12 && cc->band_56 && cc->band_34;
}

void finish_base_table(chromaticity_characterization *cc, const cmc_locus_curve *curve) {
    const int32_t n = static_cast<int32_t>(cc->point_count);
    locus_table_point *tp = cc->table_points[0];
    locus_point *lp = cc->locus_points[0];
    for (int32_t p = 0; p < n; ++p) {
        const float(*g12)[2] = tp[p].groups[locus_group_12];
        initialize_directed_edge(&lp[p].isotemperature, vertex_of(g12[locus_member_first]),
                                 vertex_of(g12[locus_member_second]));
    }
    // P2, P1, P6, P5, P4, P3.
    constexpr int32_t edge_pairs[6][2] = {
        {locus_group_12, locus_member_second}, {locus_group_12, locus_member_first},
        {locus_group_56, locus_member_second}, {locus_group_56, locus_member_first},
        {locus_group_34, locus_member_second}, {locus_group_34, locus_member_first}};
    for (int32_t p = 0; p + 1 < n; ++p) {
        for (int32_t i = 0; i < 6; ++i) {
            const auto [group, member] = std::pair{edge_pairs[i][0], edge_pairs[i][1]};
            initialize_directed_edge(&tp[p].pair_edges[i], vertex_of(tp[p].groups[group][member]),
                                     vertex_of(tp[p + 1].groups[group][member]));
        }
    }
    std::copy(std::begin(tp[n - 2].pair_edges), std::end(tp[n - 2].pair_edges),
              std::begin(tp[n - 1].pair_edges));

    if (curve) {
        for (int32_t p = 0; p < n; ++p)
            curve_tangent(curve, lp[p].x, lp[p].y, lp[p].tangent.slope, &lp[p].tangent);
        return;
    }
    // Without the curve each tangent runs along the perpendicular of its
    // isotemperature line to the next point's line.
    for (int32_t p = 0; p < n; ++p) {
        const int32_t from = p + 1 < n ? p : p - 1;
        const int32_t to = p + 1 < n ? p + 1 : p;
        const float q[2] = {lp[from].x, lp[from].y};
        float end[2] = {q[0], q[1]};
        if (!cut_along_slope(q, lp[p].tangent.slope, q[0] + 1.0f, lp[to].isotemperature, end) ||
            (end[0] == q[0] && end[1] == q[1])) {
            end[0] = lp[to].x;
            end[1] = lp[to].y;
        }
        initialize_directed_edge(&lp[p].tangent, vertex_of(q), vertex_of(end));
    }
}

void build_extensions(chromaticity_characterization *cc, const cmc_locus_curve &curve) {
    const int32_t n = static_cast<int32_t>(cc->point_count);
    const locus_point *lp = cc->locus_points[0];
    locus_point *high = cc->extension_high;
    locus_point *low = cc->extension_low;
    high[0] = lp[n - 1];
    const float high_step = std::max(0.01f, lp[n - 1].x - 0.3f) / 6.0f;
    for (int32_t i = 0; i < 6; ++i)
        extend(curve, high[i], high[i].x - high_step, lp[0], 1.0f, high[i + 1]);
    low[6] = lp[0];
    const float low_step = std::max(0.01f, 2.0f - lp[0].x) / 6.0f;
    for (int32_t i = 5; i >= 0; --i)
        extend(curve, low[i + 1], low[i + 1].x + low_step, lp[0], -1.0f, low[i]);
}

}  // namespace zo
