// The white point of a full estimate: the combined estimate held within the
// inner band, the white map's mean of the grey candidates, and how much of
// each to trust given how many candidates the map found.
#include <algorithm>
#include <cmath>

#include "awb/awb_candidate_cells.h"
#include "awb/awb_locus_view.h"
#include "awb/awb_neutral_cluster.h"
#include "awb/awb_state.h"
#include "core/config/makernote_record_ids.h"
#include "toolkit/polygon_geometry.h"
#include "toolkit/saturating_cast.h"

namespace zo {

namespace {

namespace lv = awb_locus;

struct inner_boundaries {
    polygon_vertex first;   // boundary point 1
    polygon_vertex second;  // boundary point 2
};

// Band 0's boundary points at a locus position, u being the share of point k.
inner_boundaries inner_at(const chromaticity_characterization &cc, const awb_table_blend &tb,
                          int32_t k, float u) {
    const int32_t next = std::min(k + 1, lv::count(cc) - 1);
    const auto mix = [&](uint32_t which) {
        const polygon_vertex a = awb_band_point(cc, tb, k, lv::inner_band, which);
        const polygon_vertex b = awb_band_point(cc, tb, next, lv::inner_band, which);
        return polygon_vertex{u * a.x + (1.0f - u) * b.x, u * a.y + (1.0f - u) * b.y, 0.0f};
    };
    return {mix(lv::boundary_1), mix(lv::boundary_2)};
}

// A point held between band 0's boundaries by its B/G; between them it
// stays unless `middle` asks for their midpoint.
polygon_vertex held_in_band(const polygon_vertex &p, const inner_boundaries &band, bool middle) {
    if (p.y > band.first.y) return band.first;
    if (p.y < band.second.y) return band.second;
    if (middle)
        return {0.5f * (band.first.x + band.second.x), 0.5f * (band.first.y + band.second.y), 0.0f};
    return p;
}

// The locus index of a CCT: its chromaticity on the locus, placed.
float index_of_cct(const chromaticity_characterization &cc, uint32_t cct) {
    const int32_t segment = lv::cct_to_segment(cc, cct);
    float rgb[2];
    if (lv::cct_to_sensor_rgb(cc, cct, segment, rgb) != result_ok)
        return static_cast<float>(segment);
    return awb_place(cc, {rgb[0], rgb[1], 0.0f}).index;
}

awb_table_blend light_tables(const chromaticity_characterization &cc, int32_t lux) {
    const uint32_t n = lv::table_count(cc);
    int32_t levels[CHROMATICITY_MAX_TABLES] = {};
    for (uint32_t t = 0; t < n; ++t) levels[t] = lv::table_level(cc, t);
    awb_table_blend tb{0, 0, 1.0f, 0.0f};
    if (n > 0) linear_interpolate_i(levels, levels, n, lux, &tb);
    tb.lower_index = std::min(tb.lower_index, n > 0 ? n - 1 : 0);
    tb.upper_index = std::min(tb.upper_index, n > 0 ? n - 1 : 0);
    return tb;
}

// The mean brightness weight of a white map whose cells are dim.
constexpr float dim_map_weight = 0.35f;

// How far from the white map's mean a cluster may lie and still be the
// surface the map rests on: a band width where the mean lies.
float map_support_reach(const awb_state &awb, const chromaticity_characterization &cc,
                        float index) {
    const int32_t n = std::min<int32_t>(lv::count(cc), awb_max_locus_points);
    if (!awb.config.band_widths_valid || !awb.config.band_widths || n < 2 || !(index >= 0.0f))
        return 0.0f;
    const int32_t k = std::clamp(awb_locus_point_of(cc, index), 0, n - 2);
    return awb.config.band_widths[k];
}

// How far a point lies from the locus, in band widths where it lies; 0
// without band widths.
float locus_offset(const awb_state &awb, const chromaticity_characterization &cc,
                   const polygon_vertex &p, float index) {
    const float width = map_support_reach(awb, cc, index);
    if (!(width > 0.0f)) return 0.0f;
    const polygon_vertex on = lv::locus_at(cc, index);
    const float a[2] = {on.x, on.y}, b[2] = {p.x, p.y};
    return euclidean_distance(a, b) / width;
}

// A white the tuning's CCT limits at the frame's light allow: the limits
// say which lights the module meets there, and a card beyond them is taken
// for a colour as the window takes a surface there.
bool within_lux_limits(const awb_frame_inputs &in, const awb_state &awb,
                       const chromaticity_characterization &cc, const polygon_vertex &p) {
    float low, high;
    awb_lux_limits(in, awb, low, high);
    const float index = awb_place(cc, p).index;
    return index >= low && index <= high + 1.0f;
}

// The frame's brightest cell lies within a band width of the locus: it may
// be a white, or a card of the lighter greys.
bool brightest_near_locus(const awb_state &awb, const chromaticity_characterization &cc) {
    const awb_estimate &e = awb.estimates[awb_brightest_cell];
    // A frame without a brightest cell leaves its index below the locus.
    if (!(e.locus_index >= 0.0f) || !(e.point.x > 0.0f) || !(e.point.y > 0.0f)) return false;
    // The combination placed it on the locus already.
    const float index = std::min(e.locus_index, static_cast<float>(lv::count(cc) - 2));
    return locus_offset(awb, cc, e.point, index) <= 1.0f;
}

// The frame's brightest cell lies more than `near` from the white map's
// mean and within the locus' CCT span: the map may rest on a surface beside
// a brighter card. Beyond either end of the span (a window onto the sky)
// the cell is no card the clusters could place.
bool brightest_apart(const awb_state &awb, const chromaticity_characterization &cc,
                     const polygon_vertex &mean, float near) {
    const awb_estimate &e = awb.estimates[awb_brightest_cell];
    if (!(e.point.x > 0.0f) || !(e.point.y > 0.0f) || !(near > 0.0f) || !(e.locus_index > 0.0f) ||
        !(e.locus_index < static_cast<float>(lv::count(cc) - 1)))
        return false;
    const float a[2] = {e.point.x, e.point.y}, b[2] = {mean.x, mean.y};
    return euclidean_distance(a, b) > near;
}

// Cells of the region at or above the candidates' upper level (or
// saturated) cover a neutral's share: a card of the lighter greys may be
// among them, and the brightest cluster the candidates show is then not the
// brightest surface in view (a frame auto exposure has not brought down yet).
bool bright_left_out(const awb_frame_inputs &in, const awb_state &awb) {
    const rgbs_grid *grid = awb_default_grid(in);
    const awb_tuning_block &b = awb.config.block;
    const float region = static_cast<float>(awb_region_cells(in, b));
    // Without a grid the candidates can show, nothing says what is bright.
    if (!grid || !grid->cells || cell_count(*grid) > awb.cell_capacity || !(region > 0.0f))
        return true;
    const uint8_t upper = b.upper_level_limit;
    uint32_t bright = 0;
    scan_region(*grid, b, [&](uint32_t index, uint32_t) {
        const rgbs_cell &c = grid->cells[index];
        bright += c.saturation > b.saturated_count_limit || green_of(c) >= upper || c.r >= upper ||
                  c.b >= upper;
    });
    return static_cast<float>(bright) >= awb_neutral_share * region;
}

void record_pair(makernote *mkn, makernote_record record, const polygon_vertex &p) {
    const float v[2] = {p.x, p.y};
    add_record(mkn, record, v, 2);
}

}  // namespace

void awb_white_map_point(const awb_frame_inputs &in, awb_state &awb, const ::awb_cct_range &range,
                         const awb_combined_estimate &combined, float candidate[2],
                         float &confidence, float white_point[2]) {
    const chromaticity_characterization *cc = awb.config.chromaticity;
    const polygon_vertex estimate{combined.r_per_g, combined.b_per_g, 0.0f};
    if (!cc) {
        candidate[0] = candidate[1] = 0.0f;
        white_point[0] = estimate.x;
        white_point[1] = estimate.y;
        return;
    }
    const awb_tuning_block &b = awb.config.block;
    const int32_t n = lv::count(*cc);
    const awb_placement placed = awb_place(*cc, estimate);
    const float tc = placed.index;

    float low = 0.0f, high = 0.0f;
    if (range.min_cct || range.max_cct) {
        float found_low, found_high;
        awb_search_range(in, awb, found_low, found_high);
        awb_fit_window(low, high, index_of_cct(*cc, range.min_cct),
                       index_of_cct(*cc, range.max_cct), found_low, found_high,
                       static_cast<float>(b.min_window_width),
                       static_cast<float>(b.max_window_width),
                       static_cast<float>(awb.config.window_centre_segment));
        low = std::min(low, static_cast<float>(n - 2));
        high = std::max(low, std::min(high, static_cast<float>(n - 2)));
    } else {
        awb_search_range(in, awb, low, high);
        high = std::max(high, low);
    }
    const uint32_t window_range[2] = {range.min_cct, range.max_cct};
    add_record(awb.mkn, debug_records.awb_cct_search_range, window_range, 2);
    const int32_t lux = saturating_trunc<int32_t>(in.lux);
    add_record(awb.mkn, debug_records.awb_lux, &lux, 1);
    const awb_table_blend tables = light_tables(*cc, lux);
    const int32_t table_indices[2] = {static_cast<int32_t>(tables.lower_index),
                                      static_cast<int32_t>(tables.upper_index)};
    const float table_weights[2] = {tables.lower_weight, tables.upper_weight};
    add_record(awb.mkn, debug_records.awb_light_table_indices, table_indices, 2);
    add_record(awb.mkn, debug_records.awb_light_table_weights, table_weights, 2);

    const float dx = awb.results.accurate_r_per_g - awb.background_point[0];
    const float dy = awb.results.accurate_b_per_g - awb.background_point[1];
    const bool all_bright = awb.within_face_hold && dx * dx + dy * dy < 0.01f;
    float sum[2], total;
    int32_t counts[3];
    const awb_white_map_layout layout =
        awb_white_map(awb, low, high, tables, all_bright, sum, total, counts);

    polygon_vertex out = estimate;
    const int32_t k = awb_locus_point_of(*cc, tc);
    if (low <= tc && tc < high) {
        const bool at_point = placed.weight == 0.0f || placed.weight == 1.0f;
        out = held_in_band(estimate, inner_at(*cc, tables, k, placed.weight), at_point);
    } else if (layout.built) {
        const uint32_t rung =
            tc >= high ? layout.band0_first_rung + layout.points - 1 : layout.band0_first_rung;
        point_project_edge_inside(&awb.buffers.rungs[rung], &estimate, &out);
        out.value = 0.0f;
    }

    polygon_vertex mapped = out, clamped = out;
    float w_map = 0.0f, w_clamped = 0.0f, w_candidate = 1.0f;
    confidence = 0.01f;
    if (total > 0.0f) {
        mapped = {sum[0] / total, sum[1] / total, 0.0f};
        awb_placement at = awb_place(*cc, mapped);
        at.index = std::min(at.index, static_cast<float>(n - 2));
        clamped = held_in_band(
            mapped, inner_at(*cc, tables, awb_locus_point_of(*cc, at.index), at.weight), false);
        const float kc = static_cast<float>(awb.candidate_count);
        const float a1 = b.white_map_thresholds[0] * kc, a2 = b.white_map_thresholds[1] * kc,
                    a3 = b.white_map_thresholds[2] * kc;
        if (total >= a1) {
            w_map = 1.0f, w_clamped = 0.0f, w_candidate = 0.0f;
        } else if (total > a2) {
            w_map = (total - a2) / (a1 - a2), w_clamped = 1.0f - w_map, w_candidate = 0.0f;
        } else if (total == a2) {
            w_map = 0.0f, w_clamped = 1.0f, w_candidate = 0.0f;
        } else if (total > a3) {
            w_map = 0.0f, w_clamped = 1.0f, w_candidate = 1.0f - (total - a3) / (a2 - a3);
        } else {
            w_map = 0.0f, w_clamped = 1.0f, w_candidate = 1.0f;
        }
        const float found = static_cast<float>(counts[0]) * b.band_weights[0] +
                            static_cast<float>(counts[1]) * b.band_weights[1] +
                            static_cast<float>(counts[2]) * b.band_weights[2];
        // Without candidates there is nothing to count the map's share of.
        confidence = kc > 0.0f ? found * b.confidence_scale / kc : 0.0f;
        const float daylight =
            std::clamp((static_cast<float>(lux) - 3000.0f) / 4000.0f, 0.0f, 1.0f);
        confidence += 0.5f * b.confidence_floor * daylight;
        // The bands took a surface whose cells scatter while a uniform card
        // stands beside it outside them, off the locus: a lamp whose white
        // the locus does not describe (a tri-band fluorescent, a white LED)
        // puts the card there and leaves the bands to the colour. The
        // candidates are clustered only where the map's cells are dim (their
        // mean brightness weight low), as those that scatter by their noise
        // are, and where those the map left out could make a card.
        const float left_out = kc - static_cast<float>(int64_t{counts[0]} + counts[1] + counts[2]);
        const float card_share =
            awb_neutral_share * static_cast<float>(awb_region_cells(in, awb.config.block));
        // Or the bands took a uniform surface off the locus (a sky or sand
        // wall under a lamp reads as a white of another CCT) while a smaller
        // card lies on it outside them.
        const bool room = card_share > 0.0f && left_out >= card_share;
        const bool dim = found > 0.0f && total <= dim_map_weight * found;
        // The clustering runs only where the map's mean lies off the locus
        // and the frame's brightest cell near it, as the card or the surface
        // is under such a lamp (a frame whose brightest cell is a saturated
        // colour or a window onto the sky is left as it was). The mean mixes
        // the map's surface with what else its bands hold, and the
        // clustering reads the surface's own place: half the surface's
        // offset keeps the gate open on frames where the mix reads a little
        // nearer the locus. It runs too where the frame's brightest cell lies
        // away from the map's mean within the locus' span, as a card brighter
        // than the surface the map rests on does.
        const float near = map_support_reach(awb, *cc, at.index);
        const bool mean_off =
            room && locus_offset(awb, *cc, mapped, at.index) >= 0.5f * awb_off_locus_surface;
        const bool off = mean_off && brightest_near_locus(awb, *cc);
        const bool apart = room && brightest_apart(awb, *cc, mapped, near);
        if (room && (dim || off || apart)) {
            awb_placed_cluster placed[awb_max_neutral_clusters] = {};
            const int32_t clusters = awb_placed_clusters(in, awb, placed);
            // Or the brightest of the clusters, a card nearer the locus than
            // every other surface that does not scatter (under the dim-map
            // gate alone, than every other surface, and within the tuning's
            // CCT limits): under a white LED or a tri-band lamp the card
            // reads as a white of another CCT as a sand, skin or sea wall
            // does, as uniform, and only its brightness and place tell it.
            // Or, where the frame's brightest cell lies away from the map's
            // mean, the brightest cluster a fifth brighter than the rest
            // beside the surface that dominates the frame, which may read
            // nearer the locus than the card.
            polygon_vertex card;
            if ((dim && awb_uniform_cluster(placed, clusters, &mapped, near, card)) ||
                (off && awb_card_on_locus(placed, clusters, mapped, near, card) &&
                 within_lux_limits(in, awb, *cc, card)) ||
                ((off ? awb_brightest_card(placed, clusters, &mapped, near, card)
                      : dim && mean_off &&
                            awb_brightest_card_on_dim(placed, clusters, mapped, near, card) &&
                            within_lux_limits(in, awb, *cc, card)) &&
                 !bright_left_out(in, awb)) ||
                (apart && awb_brightest_card_beside_surface(placed, clusters, mapped, near, card) &&
                 !bright_left_out(in, awb))) {
                out = {card.x, card.y, 0.0f};
                mapped = clamped = out;
            }
        }
    } else {
        // Nothing in the bands, while one neutral stands in view off the
        // locus (alone, the one uniform cluster beside surfaces whose cells
        // scatter, or the brightest cluster, a card nearer the locus than
        // every other uniform surface, or a fifth brighter than every other
        // beside the surface that dominates the frame): the combined
        // estimate held to band 0 would give that colour. The confidence
        // stays that of an empty map, so the estimate is weak and the
        // filter's hold applies.
        awb_placed_cluster placed[awb_max_neutral_clusters] = {};
        const int32_t clusters = awb_placed_clusters(in, awb, placed);
        polygon_vertex neutral;
        if (awb_neutral_cluster(placed, clusters, neutral) ||
            awb_uniform_cluster(placed, clusters, nullptr, 0.0f, neutral) ||
            ((awb_brightest_card(placed, clusters, nullptr, 0.0f, neutral) ||
              awb_brightest_card_beside_largest(placed, clusters, neutral)) &&
             !bright_left_out(in, awb))) {
            out = {neutral.x, neutral.y, 0.0f};
            mapped = clamped = out;
        }
    }
    record_pair(awb.mkn, debug_records.awb_white_map_point, mapped);
    record_pair(awb.mkn, debug_records.awb_clamped_white_map_point, clamped);
    record_pair(awb.mkn, debug_records.awb_output_candidate, out);
    record_pair(awb.mkn, debug_records.awb_combined_estimate, estimate);

    const float weights = w_map + w_clamped + w_candidate + 1e-20f;
    const polygon_vertex blend{
        (w_map * mapped.x + w_clamped * clamped.x + w_candidate * out.x) / weights,
        (w_map * mapped.y + w_clamped * clamped.y + w_candidate * out.y) / weights, 0.0f};
    candidate[0] = blend.x;
    candidate[1] = blend.y;
    const float share = awb.face_result_valid ? std::clamp(b.face_blend_floor, 0.6f, 1.0f)
                                              : b.white_map_blend_weight;
    white_point[0] = (1.0f - share) * estimate.x + share * blend.x;
    white_point[1] = (1.0f - share) * estimate.y + share * blend.y;
}

}  // namespace zo

extern "C" void awb_white_point_in_white_map(atbx_frame *frame, awb_state *awb,
                                             const ::awb_cct_range *range,
                                             const awb_combined_estimate *combined,
                                             float output_candidate[2], float *confidence,
                                             float white_point[2]) {
    if (!awb || !combined || !output_candidate || !confidence || !white_point) return;
    const ::awb_cct_range none{0, 0};
    zo::awb_white_map_point(awb_read_frame_inputs(zo::frame_view(frame)), *awb,
                            range ? *range : none, *combined, output_candidate, *confidence,
                            white_point);
}
