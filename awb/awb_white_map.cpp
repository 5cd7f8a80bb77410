// The white map: three nested bands around the locus within a window of CCT,
// cut into slices by rungs across them, and the weighted mean of the grey
// candidates that fall inside it.
#include <algorithm>
#include <cmath>

#include "awb/awb_locus_view.h"
#include "awb/awb_state.h"
#include "awb/awb_white_map_sums.h"
#include "core/config/makernote_record_ids.h"
#include "toolkit/saturating_cast.h"

namespace zo {

namespace {

namespace lv = awb_locus;

// Bands 1 and 2 reach past the window's ends only when their factor is
// clearly above 1; the rungs count them by the same test.
constexpr float extension_threshold = 1.00001f;

// The smallest Q8 step above 1, 257/256 or about 1.0039, already counts as extended; exactly 1
// does not.
bool extended(float factor) {
    return factor > extension_threshold;
}

// Callers pass weights that add up to 1. A weight above 1 makes the other negative and puts the
// point beyond a, which is how a band reaches past the window.
polygon_vertex weighted(const polygon_vertex &a, float wa, const polygon_vertex &b, float wb) {
    return {wa * a.x + wb * b.x, wa * a.y + wb * b.y, 0.0f};
}

// The side test of the white map: on the right of (or on) the edge from
// (x1, y1) to (x2, y2).
bool on_right(const polygon_vertex &from, const polygon_vertex &to, const polygon_vertex &p) {
    // The sign of the cross product tells the side. For the edge from (0, 0) to (0, 1), the point
    // (1, 0.5) gives -1 and is on the right. The tolerance counts a point on the edge, or a hair
    // left of it, as right.
    return (to.x - from.x) * (p.y - from.y) - (to.y - from.y) * (p.x - from.x) <= 1e-6f;
}

bool on_right(const directed_edge &e, const polygon_vertex &p) {
    return on_right({e.x0, e.y0, 0.0f}, {e.x1, e.y1, 0.0f}, p);
}

// The boundary-point-2 and boundary-point-1 edges of a band between two
// vertex positions, both running up the locus.
struct band_sides {
    // Points into a band's work polygon, so the sides hold only until that polygon is built again.
    const polygon_vertex *v;
    int32_t second_from, second_to, first_from, first_to;
    // Both edges run the same way, so the inside is right of one and left of the other. A point on
    // the boundary-point-2 edge is in; one on the boundary-point-1 edge is out.
    bool inside(const polygon_vertex &p) const {
        return on_right(v[second_from], v[second_to], p) &&
               !on_right(v[first_from], v[first_to], p);
    }
    bool right_of_second(const polygon_vertex &p) const {
        return on_right(v[second_from], v[second_to], p);
    }
    bool right_of_first(const polygon_vertex &p) const {
        return on_right(v[first_from], v[first_to], p);
    }
};

// Sides of a band in the slice between band-0 rungs j and j + 1.
band_sides interior(const polygon &band, int32_t f, int32_t j) {
    // The polygon runs up boundary 2 as vertices 0 to f - 1 and back down boundary 1 as f to 2f -
    // 1, so vertex j faces 2f - 1 - j. With f = 6 and j = 1 the sides are 1 to 2 and 10 to 9, both
    // running up.
    return {band.vertices, j, j + 1, 2 * f - 1 - j, 2 * f - 2 - j};
}

band_sides low_end(const polygon &band, int32_t f) {
    return interior(band, f, 0);
}

// The last slice, the same as interior with j = f - 2, written out.
band_sides high_end(const polygon &band, int32_t f) {
    return {band.vertices, f - 2, f - 1, f + 1, f};
}

// Band 0, then outward on the side the candidate left it: -1 for none.
int32_t band_in_slice(const band_sides s[3], const polygon_vertex &p) {
    // Relies on the bands being nested: a candidate past band 0's boundary-2 side is tested
    // against that side of bands 1 and 2 only. If it is not past that side, it must have left over
    // boundary 1, which the last two tests take.
    if (s[0].inside(p)) return 0;
    if (!s[0].right_of_second(p)) {
        if (s[1].right_of_second(p)) return 1;
        return s[2].right_of_second(p) ? 2 : -1;
    }
    if (!s[1].right_of_first(p)) return 1;
    return !s[2].right_of_first(p) ? 2 : -1;
}

}  // namespace

// Finds the table points that enclose the window. For n = 10, low = 2.3 and high = 5.6, first is
// 2, last is 6 and there are 6 points, 2 to 7. The cap of n - 2 leaves room for last + 1, and last
// is never below first, so even a reversed window has two points.
awb_window_span awb_span_of(int32_t n, float low, float high) {
    const int32_t first = std::clamp(saturating_trunc<int32_t>(low), 0, std::max(0, n - 2));
    const int32_t last =
        std::clamp(saturating_trunc<int32_t>(std::ceil(high)), first, std::max(0, n - 2));
    return {first, last, last - first + 2};
}

// Blends the same locus point from two tables. The table indices are not checked here; the extern
// "C" functions at the end of the file do that.
polygon_vertex awb_band_point(const chromaticity_characterization &cc, const awb_table_blend &tb,
                              int32_t point, uint32_t band, uint32_t which) {
    const float *a = lv::boundary_point(cc.table_points[tb.lower_index][point], band, which);
    const float *b = lv::boundary_point(cc.table_points[tb.upper_index][point], band, which);
    return {tb.lower_weight * a[0] + tb.upper_weight * b[0],
            tb.lower_weight * a[1] + tb.upper_weight * b[1], 0.0f};
}

// Builds one band's closed outline for the window. On failure it returns false with the polygon
// marked invalid and empty, so an earlier outline cannot pass for this one. The closing vertex at
// 2f is in neither count nor capacity, so the storage must hold one vertex more than capacity.
bool awb_boundary_polygon(const chromaticity_characterization &cc, uint32_t band,
                          const awb_table_blend &tb, float extension_low, float extension_high,
                          float low, float high, polygon &out) {
    const int32_t n = lv::count(cc);
    const awb_window_span span = awb_span_of(n, low, high);
    const int32_t m = span.first, e = span.last, f = span.points;
    out.valid = 0;
    out.count = 0;
    if (n < 2 || !out.vertices || out.capacity < 2 * f) return false;
    // In table positions the outline runs from low + 1 - extension_low to high + extension_high.
    // With low = 2.3, high = 5.6 and factors of 1 that is 2.3 to 6.6: low_w is 0.7 between points
    // 2 and 3, high_w is 0.6 between 6 and 7. Factors of 1.2 stretch it to 2.1 and 6.8.
    const float c_off = low - static_cast<float>(m), d_off = static_cast<float>(e) - high;
    const float low_w = extension_low - c_off, high_w = extension_high - d_off;
    polygon_vertex *v = out.vertices;
    const auto at = [&](int32_t point, uint32_t which) {
        return awb_band_point(cc, tb, point, band, which);
    };
    using lv::boundary_1, lv::boundary_2;
    v[0] = weighted(at(m, boundary_2), low_w, at(m + 1, boundary_2), 1.0f - low_w);
    for (int32_t k = 1; k <= f - 2; ++k) v[k] = at(m + k, boundary_2);
    v[f - 1] = weighted(at(e, boundary_2), 1.0f - high_w, at(e + 1, boundary_2), high_w);
    v[f] = weighted(at(e, boundary_1), 1.0f - high_w, at(e + 1, boundary_1), high_w);
    for (int32_t k = 1; k <= f - 2; ++k) v[f + k] = at(e + 1 - k, boundary_1);
    v[2 * f - 1] = weighted(at(m, boundary_1), low_w, at(m + 1, boundary_1), 1.0f - low_w);
    v[2 * f] = v[0];
    out.count = 2 * f;
    out.has_edges = 0;
    out.valid = 1;
    return true;
}

// Returns weighted sums, not a mean: the caller divides by total, which stays 0 when nothing falls
// inside or the map cannot be built. It rewrites the work polygons and the rung buffer, so two
// calls must not share a state at the same time.
awb_white_map_layout awb_white_map(awb_state &awb, float low, float high, const awb_table_blend &tb,
                                   bool all_bright, float sum[2], float &total, int32_t counts[3]) {
    sum[0] = sum[1] = 0.0f;
    total = 0.0f;
    counts[0] = counts[1] = counts[2] = 0;
    awb_white_map_layout layout{};
    chromaticity_characterization *cc = awb.config.chromaticity;
    if (!cc) return layout;
    const awb_tuning_block &b = awb.config.block;
    polygon *bands = cc->work_polygons;
    const float factor[3] = {1.0f, b.band1_extension, b.band2_extension};
    for (uint32_t k : {2u, 1u, 0u})
        if (!awb_boundary_polygon(*cc, k, tb, factor[k], factor[k], low, high, bands[k]))
            return layout;
    const int32_t f = awb_span_of(lv::count(*cc), low, high).points;
    const bool ext1 = extended(factor[1]), ext2 = extended(factor[2]);
    const uint32_t ends = (ext1 ? 1u : 0u) + (ext2 ? 1u : 0u);
    // Each extended band adds one rung at either end. With f = 6 and both extended there are 10:
    // band 2, band 1, the six of band 0, band 1, band 2.
    const uint32_t rung_count = static_cast<uint32_t>(f) + 2 * ends;
    if (rung_count > awb.buffers.rung_capacity || !awb.buffers.rungs) return layout;

    directed_edge *rungs = awb.buffers.rungs;
    const auto rung = [&](directed_edge &out, const polygon &band, int32_t from, int32_t to) {
        initialize_directed_edge(&out, band.vertices[from], band.vertices[to]);
    };
    uint32_t next = 0;
    // Outermost first, because the slice search below needs the rungs in order along the locus.
    if (ext2) {
        rung(rungs[0], bands[2], 0, 2 * f - 1);
        rung(rungs[rung_count - 1], bands[2], f - 1, f);
        ++next;
    }
    if (ext1) {
        rung(rungs[next], bands[1], 0, 2 * f - 1);
        rung(rungs[rung_count - 1 - next], bands[1], f - 1, f);
        ++next;
    }
    // Every rung runs from boundary 2 across to boundary 1, so on_right means the same for all of
    // them.
    for (int32_t k = 0; k < f; ++k) rung(rungs[next + k], bands[0], k, 2 * f - 1 - k);
    layout = {true, rung_count, next, f};

    float x_min = bands[2].vertices[0].x, x_max = x_min;
    float y_min = bands[2].vertices[0].y, y_max = y_min;
    for (int32_t k = 1; k < 2 * f; ++k) {
        const polygon_vertex &v = bands[2].vertices[k];
        x_min = std::min(x_min, v.x);
        x_max = std::max(x_max, v.x);
        y_min = std::min(y_min, v.y);
        y_max = std::max(y_max, v.y);
    }
    // The dump has a length set by the table, not by the window, so it may run on into vertices
    // this window did not write. The -1 marks the end of the outline; the vertices built here have
    // a value of 0.
    bands[0].vertices[2 * f].value = -1.0f;
    const int32_t dumped = std::min(2 * lv::count(*cc), bands[0].capacity) + 1;
    add_record(awb.mkn, debug_records.awb_white_map_band, bands[0].vertices,
               3 * static_cast<uint32_t>(dumped));

    const int32_t r = static_cast<int32_t>(rung_count);
    const int32_t first_band0 = static_cast<int32_t>(next);
    const int32_t last_band0 = first_band0 + f - 1;
    // The band a candidate falls in: -1 for none.
    const auto band_of = [&](const polygon_vertex &p) {
        // The slice between two rungs, from the middle outward.
        int32_t h = r / 2 - 1;
        // Ends with the candidate between rung h, which it is not right of, and rung h + 1, which
        // it is. With 10 rungs, one that is right of rungs 3 and 4 but not of 2 goes from h = 4
        // down to 2.
        if (h >= 0 && on_right(rungs[h], p)) {
            while (h >= 0 && on_right(rungs[h], p)) --h;
        } else {
            int32_t g = r / 2;
            while (g < r && !on_right(rungs[g], p)) ++g;
            h = g - 1;
        }
        // Before the first rung or past the last there is no slice, so the candidate is outside
        // every band.
        if (h < 0 || h + 1 >= r) return -1;
        int32_t band = -1;
        if (h >= first_band0 && h + 1 <= last_band0) {
            const band_sides s[3] = {interior(bands[0], f, h - first_band0),
                                     interior(bands[1], f, h - first_band0),
                                     interior(bands[2], f, h - first_band0)};
            band = band_in_slice(s, p);
        } else {
            // Past band 0's end rungs only the extended bands reach, judged
            // by their end edges: band 1 then band 2 next to band 0, band 2
            // alone beyond band 1's rung.
            const bool at_low = h < first_band0;
            const polygon &b1 = bands[1], &b2 = bands[2];
            const band_sides s1 = at_low ? low_end(b1, f) : high_end(b1, f);
            const band_sides s2 = at_low ? low_end(b2, f) : high_end(b2, f);
            const bool next_to_band0 = at_low ? h == first_band0 - 1 : h == last_band0;
            if (ext1 && ext2 && next_to_band0 && s1.inside(p))
                band = 1;
            else if (s2.inside(p))
                band = 2;
        }
        return band;
    };
    // The weight of a candidate in a band.
    const auto weight_of = [&](const polygon_vertex &p, int32_t band) {
        // With all_bright set, each candidate counts by its band alone. The band must be 0 to 2,
        // since -1 would index before the weights.
        const float brightness =
            all_bright ? 1.0f : awb_brightness_weight(awb.config, awb_candidate_brightness(p));
        return b.band_weights[band] * brightness;
    };
    const auto in_box = [&](const polygon_vertex &p) {
        return p.x > x_min && p.x < x_max && p.y > y_min && p.y < y_max;
    };
    awb_white_map_sums sums;
    awb_white_map_add_candidates(awb_white_map_placing_of(in_box, band_of, weight_of), awb, sums);
    sum[0] = join_chains(sums.x);
    sum[1] = join_chains(sums.y);
    total = join_chains(sums.weight);
    std::copy_n(sums.counts, 3, counts);
    return layout;
}

}  // namespace zo

using namespace zo;

// Bad arguments return early and leave the work polygon as it was; a window that does not fit its
// capacity marks it invalid.
extern "C" void awb_locus_boundary_points(chromaticity_characterization *cc, uint32_t band,
                                          const awb_table_blend *tables, float extension_low,
                                          float extension_high, float low_index, float high_index) {
    if (!cc || !tables || band > 2 || cc->point_count < 2) return;
    const uint32_t n = awb_locus::table_count(*cc);
    if (n == 0 || tables->lower_index >= n || tables->upper_index >= n) return;
    awb_boundary_polygon(*cc, band, *tables, extension_low, extension_high, low_index, high_index,
                         cc->work_polygons[band]);
}

// The counts are ordered band 0, band 2, band 1 in the parameters, so a call listing them in
// rising order would swap two.
extern "C" void awb_build_white_map(float sum[2], float *total, int32_t *band0_count,
                                    int32_t *band2_count, int32_t *band1_count, awb_state *awb,
                                    float low_index, float high_index,
                                    const awb_table_blend *tables, uint8_t all_bright) {
    if (!sum || !total || !band0_count || !band1_count || !band2_count || !awb || !tables) return;
    int32_t counts[3] = {0, 0, 0};
    const chromaticity_characterization *cc = awb->config.chromaticity;
    const uint32_t n = cc ? awb_locus::table_count(*cc) : 0;
    // An out-of-range table index gives zero sums and counts instead of a read past the tables. A
    // null argument returns earlier and writes nothing.
    if (n > 0 && tables->lower_index < n && tables->upper_index < n)
        awb_white_map(*awb, low_index, high_index, *tables, all_bright != 0, sum, *total, counts);
    else
        sum[0] = sum[1] = *total = 0.0f;
    *band0_count = counts[0];
    *band1_count = counts[1];
    *band2_count = counts[2];
}
