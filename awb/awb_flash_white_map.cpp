// The flash white map: built once per tuning from the characterization, and
// for flash gamuts per flash ratio re-blended for the shares of the frame's
// flashes.
#include "awb/awb_flash_white_map.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "awb/awb_state.h"
#include "core/config/colour_weighting.h"
#include "platform/zo_cmc.h"
#include "toolkit/convex_hull.h"
#include "toolkit/owned_array.h"
#include "toolkit/polygon_clip.h"
#include "toolkit/polygon_geometry.h"
#include "toolkit/polygon_union.h"

namespace zo {

namespace {

// Turns a characterization's Q10 flash data into the polygon a flash frame's white point may lie
// in, together with one flash white point. A tabulated map is hulled once at build time and then
// left alone. Otherwise each flash ratio's gamut is hulled, and the union of neighbouring gamuts
// is blended by the two flashes' shares. Each blend writes into the map and bridge buffers sized
// by the build, so it replaces the previous blend's result.
float q10(uint16_t v) {
    return static_cast<float>(v) / 1024.0f;
}

// An empty polygon in a block of its own, with room for `capacity` vertices
// and, when asked, their edges; destroy_polygon frees it.
polygon *empty_block(int32_t capacity, bool with_edges) {
    // Header, vertices and edges share one zeroed block, so count and valid start at 0. The edges
    // begin one vertex slot past the capacity: with capacity 6 they follow 7 slots, and
    // polygon_block_size has to cover that layout.
    auto *p = static_cast<polygon *>(std::calloc(1, polygon_block_size(capacity)));
    if (!p) return nullptr;
    auto *slots =
        reinterpret_cast<polygon_vertex *>(reinterpret_cast<unsigned char *>(p) + sizeof(polygon));
    p->vertices = slots;
    p->edges = with_edges ? reinterpret_cast<directed_edge *>(slots + capacity + 1) : nullptr;
    p->capacity = capacity;
    return p;
}

// The convex hull of Q10 chromaticities; NULL when they span no area.
polygon *hull_of(const cmc_rb_pair *points, int32_t count, bool with_edges) {
    if (!points || count < 3) return nullptr;
    polygon_vertex *v = allocate_array<polygon_vertex>(count);
    if (!v) return nullptr;
    // Q10 divides by 1024, so a stored 512 becomes 0.5. The array is freed before the hull is
    // returned, so the hull may keep no pointer into it.
    for (int32_t i = 0; i < count; ++i) v[i] = {q10(points[i].r), q10(points[i].b), 0.0f};
    polygon *hull = create_convex_polygon(v, count, with_edges ? 1 : 0, nullptr, 0, 0);
    std::free(v);
    return hull;
}

// False means an allocation failed; whatever was built by then stays in `m` for the caller to
// release. A gamut that yields no hull is not a failure.
bool build_gamuts(const cmc_flash_gamut_set &set, awb_flash_white_map &m) {
    const int32_t g = set.num_gamuts;
    m.gamuts = allocate_array<awb_flash_gamut>(g);
    if (!m.gamuts) return false;
    m.gamut_count = g;
    for (int32_t i = 0; i < g; ++i) {
        const cmc_flash_gamut &in = set.gamuts[i];
        awb_flash_gamut &out = m.gamuts[i];
        out.point = {q10(in.white_point.r), q10(in.white_point.b), 0.0f};
        out.gamut = hull_of(in.points, in.num_points, false);
        // Gamut and working copy both stay null here, and the blend skips every pair this entry
        // belongs to.
        if (!out.gamut) continue;
        // The union walks both inputs from their left-most vertex.
        enforce_vertices_left_to_right_order(out.gamut);
        out.working = empty_block(out.gamut->count, false);
        if (!out.working) return false;
    }
    // The map holds the union of any two neighbours: their vertices together.
    int32_t capacity = 3;
    // Gamuts of 5, 6 and 4 vertices give sums of 11, 10 and 4, so the capacity is 11.
    for (int32_t i = 0; i < g; ++i) {
        const polygon *a = m.gamuts[i].gamut;
        const polygon *b = i + 1 < g ? m.gamuts[i + 1].gamut : nullptr;
        capacity = std::max(capacity, (a ? a->count : 0) + (b ? b->count : 0));
    }
    m.map = empty_block(capacity, true);
    m.bridges = allocate_array<int32_t>(capacity);
    m.bridge_capacity = capacity;
    if (!m.map || !m.bridges) return false;
    // The blend returns at once for fewer than two gamuts, so a lone gamut has to be copied into
    // the map here.
    if (g == 1 && m.gamuts[0].gamut) {
        // One flash ratio: its gamut and its point are the map.
        const polygon &only = *m.gamuts[0].gamut;
        polygon_fill(m.map, only.vertices, only.count, true);
        m.flash_white_point = m.gamuts[0].point;
    }
    return true;
}

}  // namespace

// Also takes a partly built map, whose members may still be null. The characterization is borrowed
// and is not freed.
void awb_release_flash_white_map(awb_flash_white_map *m) {
    if (!m) return;
    destroy_polygon(m->map);
    for (int32_t i = 0; m->gamuts && i < m->gamut_count; ++i) {
        destroy_polygon(m->gamuts[i].gamut);
        destroy_polygon(m->gamuts[i].working);
    }
    release_block(m->gamuts);
    release_block(m->bridges);
    std::free(m);
}

bool awb_flash_map_has_point(const awb_flash_white_map &m) {
    const auto unset = [](float v) { return v > 0.999999f && v < 1.000001f; };
    return !unset(m.flash_white_point.x) && !unset(m.flash_white_point.y);
}

// `out` is set only after everything succeeded, so a failed build never hands over a partial map.
// A null characterization is a success with a null map.
result_code awb_build_flash_white_map(const cmc_data *cmc, awb_flash_white_map *&out) {
    out = nullptr;
    if (!cmc) return result_ok;
    auto *m = allocate_array<awb_flash_white_map>(1);
    if (!m) return result_out_of_memory;
    m->cmc = cmc;
    m->flash_white_point = {1.0f, 1.0f, 0.0f};
    const cmc_flash_white_point *wp = cmc->flash_white_point;
    bool ok = true;
    // The tabulated map takes precedence over gamuts. It needs at least four points; a table of
    // three falls through to the gamuts.
    if (wp && cmc->flash_white_map && wp->num_map_points > 3) {
        m->map = hull_of(cmc->flash_white_map, wp->num_map_points, true);
        m->flash_white_point = {q10(wp->r), q10(wp->b), 0.0f};
    } else if (cmc->flash_gamuts && cmc->flash_gamuts->gamuts && cmc->flash_gamuts->num_gamuts) {
        ok = build_gamuts(*cmc->flash_gamuts, *m);
        if (ok) {
            // Equal shares give the map a usable state before any frame has supplied real ones.
            const float even[2] = {50.0f, 50.0f};
            awb_blend_flash_gamuts(*m, even);
        }
    }
    if (!ok) {
        awb_release_flash_white_map(m);
        return result_out_of_memory;
    }
    out = m;
    return result_ok;
}

void awb_blend_flash_gamuts(awb_flash_white_map &m, const float shares[2]) {
    if (!m.map || m.gamut_count < 2) return;
    // Every pair writes the same map and point, so with more than two gamuts the point left is
    // that of the last pair whose union was valid.
    for (int32_t i = 0; i + 1 < m.gamut_count; ++i) {
        awb_flash_gamut &a = m.gamuts[i], &b = m.gamuts[i + 1];
        if (!a.gamut || !b.gamut) continue;
        int32_t bridges = 0, first = 1;
        union_convex_polygons(a.gamut, b.gamut, m.map, 1, m.bridges, &bridges, &first,
                              m.bridge_capacity);
        if (!m.map->valid) continue;
        // `first` picks whose share counts. With shares of 70 and 30, first 1 gives t = 0.3 and
        // first 2 gives t = 0.7; the clamp keeps t within 0 to 1.
        const float share = std::clamp(shares[first == 2 ? 1 : 0], 0.0f, 100.0f);
        const float t = 1.0f - share / 100.0f;
        // One gamut inside the other has no bridges to move them along: the
        // union stands.
        if (bridges >= 2) {
            // The working copies come from empty_block with valid at 0, so they are marked before
            // use.
            a.working->valid = 1;
            b.working->valid = 1;
            interpolate_polygons(a.gamut, b.gamut, a.working, b.working, m.map, m.bridges, t);
        }
        m.flash_white_point = interpolate_points(a.point, b.point, t);
        m.flash_white_point.value = 0.0f;
    }
}

void awb_flash_shares(const awb_frame_inputs &in, const awb_flash_white_map &m, float out[2]) {
    // The even split is written first and stands whenever there is no earlier frame or no
    // characterization.
    out[0] = out[1] = 50.0f;
    if (!in.nonflash.present || !m.cmc) return;
    flash_ratios(m.cmc->flash, in.nonflash.caller_results, out, 2);
}

}  // namespace zo

extern "C" void awb_update_flash_white_map(awb_flash_white_map *map, atbx_frame *frame) {
    // Without gamuts the map is fixed, so this returns before reading the frame; a read can
    // advance the toolbox's filters.
    if (!map || map->gamut_count == 0) return;
    const awb_frame_inputs in = awb_read_frame_inputs(zo::frame_view(frame));
    float shares[2];
    zo::awb_flash_shares(in, *map, shares);
    zo::awb_blend_flash_gamuts(*map, shares);
}
