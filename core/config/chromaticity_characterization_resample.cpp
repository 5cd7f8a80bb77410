// Equal-arc resampling of one light-source table onto the base locus, the
// corner correction of the resampled pairs, and the re-tracing of the locus
// along the perpendiculars of its isotemperature lines.
#include <algorithm>
#include <cmath>

#include "core/config/chromaticity_characterization_internal.h"
#include "core/config/colour_science_internal.h"
#include "toolkit/byte_reader.h"
#include "toolkit/polygon_geometry.h"

namespace zo {

namespace {

constexpr float q10 = 1.0f / 1024.0f;
constexpr float corner_limit = 0.1f;

// Resampling writes the pairs in this order; the corner correction of each
// runs right after it.
constexpr int32_t resample_order[6] = {chromaticity_pair_p1, chromaticity_pair_p2,
                                       chromaticity_pair_p5, chromaticity_pair_p6,
                                       chromaticity_pair_p3, chromaticity_pair_p4};

struct pair_place {
    int32_t group;
    int32_t member;
    int32_t entry_pair;
};

constexpr pair_place pair_places[6] = {
    {locus_group_56, locus_member_first, 4}, {locus_group_56, locus_member_second, 5},
    {locus_group_12, locus_member_first, 0}, {locus_group_12, locus_member_second, 1},
    {locus_group_34, locus_member_first, 2}, {locus_group_34, locus_member_second, 3},
};

directed_edge edge_between(const float from[2], const float to[2]) {
    directed_edge e{};
    initialize_directed_edge(&e, vertex_of(from), vertex_of(to));
    return e;
}

// Only the ends of an edge: all that the cross product of two edges reads, so
// the turn tests skip the line's slope, length and bounds, which every point
// of every table would otherwise compute six times over.
directed_edge ends_between(const float from[2], const float to[2]) {
    directed_edge e{};
    e.x0 = from[0];
    e.y0 = from[1];
    e.x1 = to[0];
    e.y1 = to[1];
    return e;
}

void entry_pair(const light_source_entry &e, int32_t index, float out[2]) {
    out[0] = static_cast<float>(e.pair[index][0]) * q10;
    out[1] = static_cast<float>(e.pair[index][1]) * q10;
}

void entry_locus_point(const light_source_entry &e, float out[2]) {
    out[0] = (static_cast<float>(e.pair[4][0]) + e.pair[5][0]) * (q10 * 0.5f);
    out[1] = (static_cast<float>(e.pair[4][1]) + e.pair[5][1]) * (q10 * 0.5f);
}

// The corner correction of one resampled pair at a point, on the entries
// before, at and after its end entry and the entry the end's edge starts from.
void correct_corner(locus_table_point *tp, int32_t point, int32_t pair,
                    const light_source_entry &before, const light_source_entry &at,
                    const light_source_entry &after, const light_source_entry &at_start) {
    const int32_t index = entry_pair_index(pair);
    float q[4][2], e[3][2], e_start[2];
    for (int32_t j = 0; j < 4; ++j) {
        const float *v = table_pair(tp[point - 1 + j], pair);
        q[j][0] = v[0];
        q[j][1] = v[1];
    }
    entry_pair(before, index, e[0]);
    entry_pair(at, index, e[1]);
    entry_pair(after, index, e[2]);
    entry_pair(at_start, index, e_start);
    float sigma[3];
    for (int32_t j = 0; j < 3; ++j)
        sigma[j] =
            normalized_cross_product_2D(ends_between(q[j], e[j]), ends_between(q[j], q[j + 1]));
    // The outer pairs of a band turn the other way round the corner.
    const bool first_of_pair = pair == chromaticity_pair_p5 || pair == chromaticity_pair_p1 ||
                               pair == chromaticity_pair_p3;
    const float sign = first_of_pair ? 1.0f : -1.0f;
    const float before_s = sign * sigma[0], at_s = sign * sigma[1], after_s = sign * sigma[2];
    auto inside = [](float v) { return -corner_limit < v && v < corner_limit; };
    const float *corner = nullptr;
    if (at_s < -corner_limit ||
        (at_s > corner_limit && before_s < -corner_limit && after_s < -corner_limit))
        corner = e[1];
    else if ((at_s > corner_limit && before_s < -corner_limit && inside(after_s)) ||
             (inside(at_s) && before_s < -corner_limit))
        corner = e_start;
    if (!corner) return;
    float end_locus[2], start_locus[2];
    entry_locus_point(at, end_locus);
    entry_locus_point(at_start, start_locus);
    const float along_to[2] = {corner[0] + start_locus[0] - end_locus[0],
                               corner[1] + start_locus[1] - end_locus[1]};
    const directed_edge along = edge_between(corner, along_to);
    const directed_edge across = edge_between(table_pair(tp[point], chromaticity_pair_p5),
                                              table_pair(tp[point], chromaticity_pair_p6));
    intersect_2lines_edges(table_pair(tp[point], pair), along, across);
}

}  // namespace

bool read_light_source_entry(const awb_light_source_table &table, uint32_t i,
                             light_source_entry &out) {
    if (!table.entries || i >= table.entry_count) return false;
    byte_reader in(table.entries[i], awb_light_source_entry_size);
    light_source_entry e{};
    in.read(e.cct);
    for (auto &pair : e.pair) {
        in.read(pair[0]);
        in.read(pair[1]);
    }
    if (!in.ok()) return false;
    out = e;
    return true;
}

float *table_pair(locus_table_point &point, int32_t pair_type) {
    const pair_place &p = pair_places[pair_type];
    return point.groups[p.group][p.member];
}

int32_t entry_pair_index(int32_t pair_type) {
    return pair_places[pair_type].entry_pair;
}

float perpendicular_slope(const directed_edge &edge) {
    if (!(std::fabs(edge.slope) > 1e-12f)) return -1e6f;
    return -1.0f / edge.slope;
}

bool cut_along_slope(const float q[2], float slope, float x, const directed_edge &line,
                     float out[2]) {
    // The line is the same whatever x it is drawn to, but an x at (or a
    // rounding away from) q itself draws no line to cut.
    if (!(std::fabs(x - q[0]) >= 1e-4f)) x = q[0] + 1.0f;
    const float to[2] = {x, q[1] + slope * (x - q[0])};
    if (!std::isfinite(to[1])) return false;
    directed_edge along{};
    if (initialize_directed_edge(&along, vertex_of(q), vertex_of(to)) != result_ok) return false;
    float cut[2] = {NAN, NAN};
    intersect_2lines_edges(cut, along, line);
    if (!std::isfinite(cut[0]) || !std::isfinite(cut[1])) return false;
    out[0] = cut[0];
    out[1] = cut[1];
    return true;
}

void resample_table(const t3aplus_tuning *tuning, chromaticity_characterization *cc, int32_t slot,
                    const float *cumulative, uint32_t m_count, uint32_t c_min, uint32_t &anchor,
                    light_source_entry *entries) {
    const awb_light_source_table &table = tuning->awb_light_source_tables[slot];
    const int32_t n = static_cast<int32_t>(cc->point_count);
    const int32_t m = static_cast<int32_t>(m_count);
    locus_table_point *tp = cc->table_points[slot];
    locus_point *lp = cc->locus_points[slot];
    // Every point reads two entries and its corner corrections four each, all
    // below M: each is read once.
    for (uint32_t i = 0; i < m_count; ++i) read_light_source_entry(table, i, entries[i]);

    // End-entry indices of the last three points; before the first points
    // the first base edge's.
    int32_t end_history[3] = {m - 2, m - 2, m - 2};
    int32_t k = 0;
    for (int32_t p = 0; p < n; ++p) {
        const float target = static_cast<float>(p) * cc->step_length;
        while (k < m - 2 && target > cumulative[k + 1]) ++k;
        const float r = target - cumulative[k];
        const float e = std::max(0.0f, cumulative[k + 1] - cumulative[k] - r);
        // A base edge of no length has no inside: take its start entry
        // rather than weights that sum to nothing.
        float f = 0.0f, g = 1.0f;
        if (std::fabs(r + e) > 1e-4f) {
            f = r / (r + e);
            g = e / (r + e);
        }
        const int32_t s = m - 1 - k, u = m - 2 - k;
        const light_source_entry &start = entries[s], &end = entries[u];
        for (int32_t type : resample_order) {
            const int32_t index = entry_pair_index(type);
            float a[2], b[2];
            entry_pair(start, index, a);
            entry_pair(end, index, b);
            float *out = table_pair(tp[p], type);
            out[0] = g * a[0] + f * b[0];
            out[1] = g * a[1] + f * b[1];
            // The checks of the exported form hold here but for the point's.
            if (p - 2 >= 1 && p - 2 <= n - 3)
                correct_corner(tp, p - 2, type, entries[end_history[0]], entries[end_history[1]],
                               entries[end_history[2]], entries[end_history[1] + 1]);
        }
        for (auto &group : tp[p].groups) {
            group[locus_member_mean][0] =
                0.5f * (group[locus_member_first][0] + group[locus_member_second][0]);
            group[locus_member_mean][1] =
                0.5f * (group[locus_member_first][1] + group[locus_member_second][1]);
        }
        if (table.gains && static_cast<uint32_t>(s) < table.entry_count) {
            tp[p].gain[0] = (g * table.gains[s][0] + f * table.gains[u][0]) * q10;
            tp[p].gain[1] = (g * table.gains[s][1] + f * table.gains[u][1]) * q10;
        } else {
            tp[p].gain[0] = tp[p].gain[1] = 1.0f;
        }
        lp[p].cct = truncate_to_i32(g * static_cast<float>(cc->entry_cct[k]) +
                                    f * static_cast<float>(cc->entry_cct[k + 1]) + 0.5f);
        end_history[0] = end_history[1];
        end_history[1] = end_history[2];
        end_history[2] = u;
    }

    for (int32_t p = 0; p < n; ++p) {
        const float(*g12)[2] = tp[p].groups[locus_group_12];
        initialize_directed_edge(&lp[p].isotemperature, vertex_of(g12[locus_member_first]),
                                 vertex_of(g12[locus_member_second]));
        lp[p].tangent.slope = perpendicular_slope(lp[p].isotemperature);
        lp[p].x = tp[p].groups[locus_group_56][locus_member_mean][0];
        lp[p].y = tp[p].groups[locus_group_56][locus_member_mean][1];
        lp[p].value = 0.0f;
    }

    // The locus is traced outwards from an anchor near the coolest
    // characterized light, where the tuning's locus points are best known.
    while (anchor < static_cast<uint32_t>(n - 1) && static_cast<uint32_t>(lp[anchor].cct) < c_min)
        ++anchor;
    auto retrace = [&](int32_t p, int32_t from) {
        const float q[2] = {lp[from].x, lp[from].y};
        const float *mean = tp[p].groups[locus_group_56][locus_member_mean];
        // A line that never meets the isotemperature line leaves the
        // tuning's own locus point in its place.
        float c1[2] = {mean[0], mean[1]}, c2[2] = {mean[0], mean[1]};
        cut_along_slope(q, lp[from].tangent.slope, mean[0], lp[p].isotemperature, c1);
        cut_along_slope(q, lp[p].tangent.slope, mean[0], lp[p].isotemperature, c2);
        lp[p].x = 0.5f * (c1[0] + c2[0]);
        lp[p].y = 0.5f * (c1[1] + c2[1]);
    };
    for (int32_t p = static_cast<int32_t>(anchor) + 1; p < n; ++p) retrace(p, p - 1);
    for (int32_t p = static_cast<int32_t>(anchor) - 1; p >= 0; --p) retrace(p, p + 1);

    for (int32_t p = 0; p < n; ++p) {
        const float gr = tp[p].gain[0], gb = tp[p].gain[1];
        for (auto &group : tp[p].groups) {
            for (auto &pair : group) {
                pair[0] *= gr;
                pair[1] *= gb;
            }
        }
        lp[p].x *= gr;
        lp[p].y *= gb;
    }
}

}  // namespace zo

extern "C" void chromaticity_point_edge_intersection(const t3aplus_tuning *tuning,
                                                     chromaticity_characterization *cc,
                                                     int32_t point, int32_t table, int32_t pair,
                                                     int32_t entry_before, int32_t entry_at,
                                                     int32_t entry_after) {
    using namespace zo;
    if (!tuning || !cc || !tuning->awb_light_source_tables) return;
    const int32_t n = static_cast<int32_t>(cc->point_count);
    // The turn at point a is judged on the pairs of points a - 1 to a + 2:
    // point N - 2 has no a + 2 to read.
    if (point < 1 || point > n - 3 || pair < 0 || pair > 5) return;
    if (table < 0 || table >= static_cast<int32_t>(cc->table_count) ||
        table >= tuning->awb_light_source_table_count || !cc->table_points[table])
        return;
    const awb_light_source_table &source = tuning->awb_light_source_tables[table];
    light_source_entry before{}, at{}, after{}, at_start{};
    // Every entry index comes from the caller: each is looked up within the
    // table's own count.
    if (entry_before < 0 || entry_at < 0 || entry_after < 0 ||
        !read_light_source_entry(source, static_cast<uint32_t>(entry_before), before) ||
        !read_light_source_entry(source, static_cast<uint32_t>(entry_at), at) ||
        !read_light_source_entry(source, static_cast<uint32_t>(entry_after), after) ||
        !read_light_source_entry(source, static_cast<uint32_t>(entry_at) + 1, at_start))
        return;
    correct_corner(cc->table_points[table], point, pair, before, at, after, at_start);
}
