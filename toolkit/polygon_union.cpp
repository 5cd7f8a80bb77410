#include "toolkit/polygon_union.h"

#include "platform/zo_log.h"

namespace {

// The two inputs seen as one point list: P's vertices, then Q's.
struct point_pair {
    const polygon *p;
    const polygon *q;
    int32_t size() const { return p->count + q->count; }
    const polygon_vertex &at(int32_t i) const {
        return i < p->count ? p->vertices[i] : q->vertices[i - p->count];
    }
    int source(int32_t i) const { return i < p->count ? 0 : 1; }
};

double cross(const polygon_vertex &o, const polygon_vertex &a, const polygon_vertex &b) {
    return (static_cast<double>(a.x) - o.x) * (static_cast<double>(b.y) - o.y) -
           (static_cast<double>(a.y) - o.y) * (static_cast<double>(b.x) - o.x);
}

double distance2(const polygon_vertex &a, const polygon_vertex &b) {
    const double dx = static_cast<double>(a.x) - b.x, dy = static_cast<double>(a.y) - b.y;
    return dx * dx + dy * dy;
}

// Next outline point clockwise after cur: every point lies right of (or on)
// cur -> next; on a collinear run the farthest wins, so run interiors drop.
int32_t next_outline_point(const point_pair &pts, int32_t cur) {
    const polygon_vertex &c = pts.at(cur);
    int32_t best = -1;
    for (int32_t i = 0; i < pts.size(); ++i) {
        const polygon_vertex &p = pts.at(i);
        if (zo::same_position(p, c)) continue;
        if (best < 0) {
            best = i;
            continue;
        }
        const double turn = cross(c, pts.at(best), p);
        if (turn > 0.0 || (turn == 0.0 && distance2(c, p) > distance2(c, pts.at(best)))) best = i;
    }
    return best;
}

// The union walk: wraps the outline of both vertex sets, which is the convex
// hull of the union whatever the overlap, containment or shared vertices.
// Each step is one output vertex, so a walk longer than the inputs means the
// inputs were not usable and the walk stops instead of looping.
int32_t merge_convex_polygons(const point_pair &pts, polygon *out, int32_t *bridges,
                              int32_t *bridge_count, int32_t bridge_capacity) {
    int32_t start = 0;
    for (int32_t i = 1; i < pts.size(); ++i) {
        const polygon_vertex &p = pts.at(i), &s = pts.at(start);
        if (p.x < s.x || (p.x == s.x && p.y > s.y)) start = i;
    }
    auto add_bridge = [&](int32_t position) {
        if (bridges && bridge_count && *bridge_count < bridge_capacity)
            bridges[(*bridge_count)++] = position;
    };
    int32_t h = 0;
    int32_t cur = start;
    for (;;) {
        if (h >= pts.size()) return -1;
        out->vertices[h++] = pts.at(cur);
        const int32_t next = next_outline_point(pts, cur);
        if (next < 0) return -1;
        const bool closing = zo::same_position(pts.at(next), pts.at(start));
        if (pts.source(cur) != pts.source(closing ? start : next)) add_bridge(h - 1);
        if (closing) break;
        cur = next;
    }
    return h;
}

bool usable(const polygon *p) {
    return p && p->valid && p->vertices && p->count >= 0;
}

}  // namespace

extern "C" void union_convex_polygons(const polygon *a, const polygon *b, polygon *out,
                                      int32_t with_edges, int32_t *bridge_index,
                                      int32_t *bridge_count, int32_t *first,
                                      int32_t bridge_capacity) {
    if (!usable(a) || !usable(b) || !out) return;
    const polygon_vertex &a0 = a->vertices[0], &b0 = b->vertices[0];
    const bool a_first = a0.x < b0.x || (a0.x == b0.x && a0.y >= b0.y);
    const polygon *p = a_first ? a : b;
    const polygon *q = a_first ? b : a;
    if (first) *first = a_first ? 1 : 2;
    if (bridge_index && bridge_count) *bridge_count = 0;
    if (p->count < 3 || q->count < 3) return;
    // The walk writes the output while it reads the inputs.
    if (out == a || out == b || out->vertices == a->vertices || out->vertices == b->vertices)
        return;
    if (!out->vertices || out->capacity < p->count + q->count) return;
    const point_pair pts{p, q};
    const int32_t h = merge_convex_polygons(pts, out, bridge_index, bridge_count,
                                            bridge_index ? bridge_capacity : 0);
    if (h < 0) {
        out->count = 0;
        out->valid = 0;
        out->has_edges = 0;
        return;
    }
    zo::polygon_fill(out, out->vertices, h, with_edges != 0);
}

extern "C" void combine_gamuts(const polygon *add, polygon *scratch, polygon *acc) {
    if (!add || !acc) return;
    if (acc->valid) {
        if (!scratch || !scratch->vertices) {
            zo_log(log_error, "memcpy_s: nullptr received\n");
            return;
        }
        if (!acc->vertices || acc->count < 0 || scratch->capacity < acc->count) return;
        zo::polygon_fill(scratch, acc->vertices, acc->count, false);
        scratch->valid = acc->valid;
        union_convex_polygons(scratch, add, acc, 0, nullptr, nullptr, nullptr, 0);
        return;
    }
    if (!acc->vertices) {
        zo_log(log_error, "memcpy_s: nullptr received\n");
        return;
    }
    if (add->count < 0 || acc->capacity < add->count) return;
    if (add->vertices) {
        zo::polygon_fill(acc, add->vertices, add->count, false);
    } else {
        for (int32_t k = 0; k <= add->count; ++k) acc->vertices[k] = {0.0f, 0.0f, 0.0f};
        acc->count = add->count;
        acc->has_edges = 0;
    }
    acc->valid = add->valid;
}
