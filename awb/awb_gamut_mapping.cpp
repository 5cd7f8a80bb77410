// Gamut mapping: the characterization's canonical gamuts, scaled onto this
// sensor's locus and merged per locus segment, judge how plausible an
// illuminant estimate is by how evenly its CCT edge line splits the gamut of
// its segment.
#include "awb/awb_gamut_mapping.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "awb/awb_locus_view.h"
#include "awb/awb_state.h"
#include "core/config/tuning_configuration.h"
#include "platform/zo_cmc.h"
#include "toolkit/convex_hull.h"
#include "toolkit/owned_array.h"
#include "toolkit/polygon_clip.h"
#include "toolkit/polygon_measure.h"
#include "toolkit/polygon_union.h"

namespace zo {

namespace {

namespace lv = awb_locus;

constexpr float min_mean_area = 0.0001f;
// Vertices a segment polygon may be sized for: polygon counts are 32-bit.
constexpr int64_t max_segment_capacity = INT32_MAX / 4;

polygon empty_polygon(polygon_vertex *storage, int32_t capacity) {
    polygon p{};
    p.vertices = storage;
    p.caller_storage = 1;
    p.capacity = capacity;
    return p;
}

// The pair that scales a canonical gamut, measured on a reference sensor,
// onto this one: the table gains interpolated at its light's place on the
// locus; (1, 1) when the light has no place there.
void scale_pair(const chromaticity_characterization *cc, const polygon_vertex &light,
                float out[2]) {
    out[0] = out[1] = 1.0f;
    if (!cc) return;
    const uint32_t cct = xy_to_cct(light.x, light.y);
    float sensor[2];
    if (lv::cct_to_sensor_rgb(*cc, cct, lv::cct_to_segment(*cc, cct), sensor) != result_ok) return;
    float t = 0.0f, weight = 0.0f;
    uint32_t placed_cct = 0;
    if (awb_sensor_rgb_to_cct_segment(lv::points(*cc), sensor, lv::count(*cc), &t, &placed_cct,
                                      &weight) != result_ok ||
        !std::isfinite(t))
        return;
    const int32_t n = lv::count(*cc);
    const locus_table_point *tp = cc->table_points[0];
    const int32_t k = std::clamp(static_cast<int32_t>(t), 0, n - 1);
    if (k >= n - 1) {
        out[0] = tp[n - 1].gain[0];
        out[1] = tp[n - 1].gain[1];
        return;
    }
    const float f = t - static_cast<float>(k);
    for (int i = 0; i < 2; ++i) out[i] = tp[k].gain[i] + f * (tp[k + 1].gain[i] - tp[k].gain[i]);
}

// A canonical gamut as a clockwise convex polygon from its left-most vertex,
// whatever order the characterization lists its vertices in; NULL when they
// span no area. The closing repeat of the first vertex adds nothing to it.
polygon *light_gamut(const cmc_canonical_gamut &g, const float scale[2]) {
    if (!g.r_g || !g.b_g || g.num_vertices < 3) return nullptr;
    const int32_t n = g.num_vertices;
    polygon_vertex *points = allocate_array<polygon_vertex>(n);
    if (!points) return nullptr;
    for (int32_t k = 0; k < n; ++k)
        points[k] = {static_cast<float>(g.r_g[k]) / 256.0f * scale[0],
                     static_cast<float>(g.b_g[k]) / 256.0f * scale[1], 0.0f};
    polygon *hull = create_convex_polygon(points, n, 0, nullptr, 0, 0);
    std::free(points);
    if (hull) enforce_vertices_left_to_right_order(hull);
    return hull;
}

uint32_t light_cct(const awb_gamut_mapping &m, int32_t i) {
    return static_cast<uint32_t>(m.light_points[i].value);
}

int64_t gap(uint32_t a, uint32_t b) {
    return std::llabs(static_cast<int64_t>(a) - static_cast<int64_t>(b));
}

// One merge over the segments of the locus; returns the enabled flag.
uint8_t merge(awb_gamut_mapping &m, const chromaticity_characterization &cc) {
    const int32_t n = m.segment_count;
    for (int32_t f = 0; f < n; ++f) {
        m.segments[f].count = 0;
        m.segments[f].valid = 0;
        m.segment_weights[f] = 0.0f;
        m.segment_areas[f] = 0.0f;
    }
    m.mean_area = 0.0f;
    // Without a segment there is nothing to gather a gamut into (and no
    // share of gamuts per segment).
    if (n < 2 || m.light_count <= 0) return 0;
    const int32_t a = std::max(1, m.light_count / (n - 1));
    const int32_t max_merged_vertices = 2 * n;
    int32_t below = 0, above = 0;
    double sum = 0.0;
    int32_t covered = 0;
    const auto add = [&](int32_t f, int32_t g) {
        combine_gamuts(m.light_gamuts[g], &m.merge_scratch, &m.segments[f]);
    };
    for (int32_t f = 0; f + 1 < n; ++f) {
        const uint32_t c0 = lv::point_cct(cc, f), c1 = lv::point_cct(cc, f + 1);
        uint32_t lo, hi;
        if (f == 0) {
            const uint32_t h0 = (c1 - c0) >> 1;
            lo = c0 - h0;
            hi = c1 + h0;
        } else {
            const uint32_t cp = lv::point_cct(cc, f - 1);
            lo = c0 - ((c0 - cp) >> 1);
            hi = c1 + ((c1 - c0) >> 1);
        }
        int32_t j = 0;
        uint32_t w = 0, h = 0;
        for (int32_t g = 0; g < m.light_count; ++g) {
            const uint32_t cct = light_cct(m, g);
            if (cct >= lo && cct < hi) {
                if (m.light_gamuts[g] && m.light_gamuts[g]->count <= max_merged_vertices) {
                    add(f, g);
                    ++j;
                }
            } else if (cct < lo) {
                if (gap(lo, cct) < gap(lo, w)) {
                    w = cct;
                    below = g;
                }
            } else if (gap(hi, cct) < gap(hi, h)) {
                h = cct;
                above = g;
            }
        }
        float weight = static_cast<float>(j) / static_cast<float>(a);
        const int64_t d = gap(hi, lo), cb = gap(lo, w), ca = gap(hi, h);
        // Two locus points of one CCT leave an empty window: a neighbour then
        // adds the least weight.
        const auto share = [&](double beyond) {
            const double ratio = d > 0 ? beyond / static_cast<double>(d) : 1.0;
            return std::max(0.25f, static_cast<float>((1.0 - ratio) / a));
        };
        if ((!m.segments[f].valid && ca >= cb) || (cb < d / 4 && j < a) ||
            static_cast<double>(cb) < 0.1 * static_cast<double>(d)) {
            add(f, below);
            weight += share(static_cast<double>(lo) - w);
            ++j;
        }
        if ((!m.segments[f].valid && cb >= ca) || (ca < d / 4 && j < a) ||
            static_cast<double>(ca) < 0.1 * static_cast<double>(d)) {
            add(f, above);
            weight += share(static_cast<double>(h) - hi);
        }
        weight = std::min(1.0f, std::sqrt(weight));
        m.segment_weights[f] = weight;
        m.segment_areas[f] = area_convex_polygon(&m.segments[f]);
        if (weight > 0.9f) {
            sum += m.segment_areas[f];
            ++covered;
        }
    }
    polygon &last = m.segments[n - 1];
    const polygon &previous = m.segments[n - 2];
    if (previous.valid) zo::polygon_fill(&last, previous.vertices, previous.count, false);
    m.segment_areas[n - 1] = m.segment_areas[n - 2];
    m.mean_area = covered > 0 ? static_cast<float>(sum / covered)
                              : *std::max_element(m.segment_areas, m.segment_areas + n);
    return covered > n / 4 ? 1 : 0;
}

// Of the part of p that line cuts off and the rest, the smaller over the
// larger: 1 through the middle, 0 for a line that misses.
float split_ratio(awb_gamut_mapping &m, int32_t k, const directed_edge &line) {
    const polygon &p = m.segments[k];
    intersect_edge_polygon(&p, nullptr, &m.clip_scratch, line);
    const float cut = m.clip_scratch.valid ? area_convex_polygon(&m.clip_scratch) : 0.0f;
    const float rest = m.segment_areas[k] - cut;
    const float larger = std::max(cut, rest);
    return larger > 0.0f ? std::min(cut, rest) / larger : 0.0f;
}

int32_t segment_of(const awb_gamut_mapping &m, float locus_index) {
    if (!(locus_index > 0.0f)) return 0;
    return std::min(static_cast<int32_t>(locus_index), m.segment_count - 1);
}

bool allocate(awb_gamut_mapping &m, int32_t lights, int32_t n, int32_t capacity,
              int32_t hull_capacity) {
    m.light_gamuts = allocate_array<polygon *>(lights);
    m.light_points = allocate_array<polygon_vertex>(lights);
    m.segments = allocate_array<polygon>(n);
    m.segment_vertices = allocate_array<polygon_vertex>(uint64_t(n) * (capacity + 1));
    m.segment_areas = allocate_array<float>(n);
    m.segment_weights = allocate_array<float>(n);
    m.cct_bin_weights = allocate_array<float>(3ull * n);
    const uint64_t union_capacity = uint64_t(capacity) + hull_capacity;
    m.scratch_vertices = allocate_array<polygon_vertex>(2ull * (capacity + 3) + union_capacity + 1);
    if (!m.light_gamuts || !m.light_points || !m.segments || !m.segment_vertices ||
        !m.segment_areas || !m.segment_weights || !m.cct_bin_weights || !m.scratch_vertices)
        return false;
    m.light_count = lights;
    m.segment_count = n;
    m.segment_capacity = capacity;
    m.hull_capacity = hull_capacity;
    for (int32_t f = 0; f < n; ++f)
        m.segments[f] = empty_polygon(m.segment_vertices + size_t(f) * (capacity + 1), capacity);
    polygon_vertex *v = m.scratch_vertices;
    m.merge_scratch = empty_polygon(v, capacity + 2);
    m.clip_scratch = empty_polygon(v + capacity + 3, capacity + 2);
    m.union_scratch = empty_polygon(v + 2 * (capacity + 3), static_cast<int32_t>(union_capacity));
    return true;
}

}  // namespace

void awb_release_gamut_mapping(awb_gamut_mapping *m) {
    if (!m) return;
    for (int32_t i = 0; m->light_gamuts && i < m->light_count; ++i)
        destroy_polygon(m->light_gamuts[i]);
    release_block(m->light_gamuts);
    release_block(m->light_points);
    release_block(m->segments);
    release_block(m->segment_vertices);
    release_block(m->segment_areas);
    release_block(m->segment_weights);
    release_block(m->cct_bin_weights);
    release_block(m->scratch_vertices);
    std::free(m);
}

result_code awb_build_gamut_mapping(const cmc_canonical_gamuts *gamuts,
                                    const chromaticity_characterization *cc, int32_t hull_capacity,
                                    awb_gamut_mapping *&out) {
    out = nullptr;
    if (!gamuts || !gamuts->gamuts || gamuts->num_gamuts == 0 || !cc) return result_ok;
    const int32_t lights = gamuts->num_gamuts;
    const int32_t n = lv::count(*cc);
    // Any union of gamuts has at most all their vertices; the merge's copy of
    // a segment takes one gamut more before the union drops what is inside.
    int64_t total = 0, largest = 0;
    for (int32_t i = 0; i < lights; ++i) {
        const int64_t v = gamuts->gamuts[i].num_vertices;
        total += v;
        largest = std::max(largest, v);
    }
    if (total + largest > max_segment_capacity) return result_out_of_memory;
    auto *m = allocate_array<awb_gamut_mapping>(1);
    if (!m) return result_out_of_memory;
    const int32_t capacity = static_cast<int32_t>(total + largest);
    if (n < 1 || !allocate(*m, lights, n, capacity, std::max(hull_capacity, 0))) {
        awb_release_gamut_mapping(m);
        return n < 1 ? result_ok : result_out_of_memory;
    }
    for (int32_t i = 0; i < lights; ++i) {
        const cmc_canonical_gamut &g = gamuts->gamuts[i];
        const float x = static_cast<float>(g.x) / 256.0f, y = static_cast<float>(g.y) / 256.0f;
        // Every segment of the merge compares the light's CCT: found once,
        // and exact in a float (at most 100000).
        m->light_points[i] = {x, y, static_cast<float>(xy_to_cct(x, y))};
        float scale[2];
        scale_pair(cc, m->light_points[i], scale);
        m->light_gamuts[i] = light_gamut(g, scale);
    }
    m->enabled = merge(*m, *cc);
    if (!(std::fabs(m->mean_area) >= min_mean_area)) {
        awb_release_gamut_mapping(m);
        return result_bad_argument;
    }
    for (int32_t f = 0; f + 1 < n; ++f) {
        const float share = m->segment_areas[f] / m->mean_area;
        if (share <= 1.0f) m->segment_weights[f] *= share;
    }
    out = m;
    return result_ok;
}

awb_gamut_ratios awb_gamut_ratios_of(awb_gamut_mapping *m, const awb_estimate &reference,
                                     const awb_estimate &estimate) {
    awb_gamut_ratios r{};
    if (!m || !m->enabled) return r;
    r.enabled = true;
    // Each ratio is a function of its segment and line alone: one the factor
    // does not weigh is not cut, and one equal to another is cut once.
    const int32_t kr = segment_of(*m, reference.locus_index);
    const int32_t ke = segment_of(*m, estimate.locus_index);
    r.u = split_ratio(*m, kr, reference.cct_edge);
    if (!(r.u > 0.0f)) return r;
    r.x = ke == kr ? r.u : split_ratio(*m, ke, reference.cct_edge);
    if (!(r.x > 0.0f)) return r;
    r.w = split_ratio(*m, ke, estimate.cct_edge);
    return r;
}

float awb_gamut_factor_of(const awb_gamut_ratios &r, float c) {
    if (!r.enabled || !(r.u > 0.0f)) return 1.0f;
    if (!(r.x > 0.0f)) return 0.0f;
    return std::max(0.0f, (1.0f - c) * r.u + c * r.x - c * (r.w - r.x) / r.x);
}

float awb_gamut_factor(awb_gamut_mapping *m, float c, const awb_estimate &reference,
                       const awb_estimate &estimate) {
    return awb_gamut_factor_of(awb_gamut_ratios_of(m, reference, estimate), c);
}

}  // namespace zo

using namespace zo;

extern "C" result_code awb_init_gamut_mapping(tuning_configuration *tuning, awb_state *awb) {
    if (!awb || !tuning) return result_ok;
    awb_gamut_mapping *built = nullptr;
    const result_code r =
        awb_build_gamut_mapping(tuning->cmc ? tuning->cmc->canonical_gamuts : nullptr,
                                awb->config.chromaticity, awb_candidate_hull_room(*awb), built);
    if (r != result_ok) return r;
    awb_release_gamut_mapping(awb->config.gamut_mapping);
    awb->config.gamut_mapping = built;
    return result_ok;
}

extern "C" uint32_t awb_merge_canonical_gamuts(awb_state *awb, awb_gamut_mapping *mapping,
                                               int32_t gamut_count) {
    if (!awb || !mapping || !awb->config.chromaticity) return 0;
    // The record holds its own gamuts; a larger count would read past them.
    const int32_t kept = mapping->light_count;
    mapping->light_count = std::clamp(gamut_count, 0, kept);
    // A locus other than the one the record was sized for has other segments.
    const uint8_t enabled = lv::count(*awb->config.chromaticity) == mapping->segment_count
                                ? merge(*mapping, *awb->config.chromaticity)
                                : 0;
    mapping->light_count = kept;
    mapping->enabled = enabled;
    return enabled;
}

extern "C" void awb_deinit_gamut_mapping(awb_gamut_mapping *mapping, const int32_t *) {
    // The record knows its own segment count; the caller's is not needed.
    awb_release_gamut_mapping(mapping);
}

extern "C" float awb_calculate_gw_correction(awb_gamut_mapping *mapping, polygon *,
                                             float confidence, awb_estimate reference,
                                             awb_estimate estimate) {
    return awb_gamut_factor(mapping, confidence, reference, estimate);
}
