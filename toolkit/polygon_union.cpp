#include "toolkit/polygon_union.h"

#include <cmath>

#include "toolkit/bounded_copy.h"
#include "toolkit/polygon_geometry.h"

namespace {

constexpr float kTolerance = 1e-12f;

// One input of the walk: its closed vertex list and the index of its
// current vertex; the chain has edges left while i < n.
struct chain {
    const polygon_vertex *v;
    int32_t n;
    int32_t i;
    bool has_edges() const { return i < n; }
    const polygon_vertex &here() const { return v[i]; }
};

float turn(float ax, float ay, float bx, float by) {
    return ax * by - ay * bx;
}

bool on_line(const directed_edge &e, const polygon_vertex &p) {
    return std::fabs((e.x1 - e.x0) * (p.y - e.y0) - (e.y1 - e.y0) * (p.x - e.x0)) <= kTolerance;
}

// The output list of the walk. Every write is checked against the block, so
// a walk that would need more room than the caller gave is refused instead.
struct walk_output {
    polygon_vertex *v;
    int32_t slots;
    bool overflow = false;
    bool put(int32_t at, const polygon_vertex &p) {
        if (at < 0 || at >= slots) {
            overflow = true;
            return false;
        }
        v[at] = p;
        return true;
    }
};

struct bridge_list {
    int32_t *index;
    int32_t *count;
    int32_t capacity;
    void add(int32_t position) {
        if (index && count && *count < capacity) index[(*count)++] = position;
    }
};

// The single merging walk over both clockwise lists, each from its left-most
// vertex. Each step advances one chain by one edge, so the walk ends after
// count_P + count_Q steps. Returns the index of the last vertex written
// (the closing copy of vertex 0 not yet added), or -1 on overflow.
int32_t walk(chain p, chain q, walk_output &out, bridge_list bridges, int &emitting) {
    chain ch[2] = {p, q};
    int &emit = emitting;
    emit = 0;
    int previous_outer = -1;
    int32_t k = 0;
    int32_t count = 0;
    float dpx = 0, dpy = 0, dqx = 0, dqy = 0;
    for (;;) {
        if (ch[0].has_edges()) {
            dpx = ch[0].v[ch[0].i + 1].x - ch[0].here().x;
            dpy = ch[0].v[ch[0].i + 1].y - ch[0].here().y;
        }
        if (ch[1].has_edges()) {
            dqx = ch[1].v[ch[1].i + 1].x - ch[1].here().x;
            dqy = ch[1].v[ch[1].i + 1].y - ch[1].here().y;
        }
        int adv = 0;
        if (ch[1].has_edges())
            adv = turn(dpx, dpy, dqx, dqy) >= -kTolerance ? 1 : (ch[0].has_edges() ? 0 : 1);
        chain &a = ch[adv];
        if (!a.has_edges()) return -1;
        const chain &o = ch[1 - adv];
        directed_edge edge{};
        initialize_directed_edge(&edge, a.here(), a.v[a.i + 1]);
        const polygon_vertex tested = o.here();
        const bool right = is_on_the_right_side(&edge, &tested) != 0;
        const int outer = right ? adv : 1 - adv;
        const bool own = emit == adv;
        const bool first_step = previous_outer < 0;

        if (!out.put(k, ch[emit].here())) return -1;
        if (k > 1) {
            const polygon_vertex &v0 = out.v[k - 2], &v1 = out.v[k - 1], &v2 = out.v[k];
            if (std::fabs(turn(v1.x - v0.x, v1.y - v0.y, v2.x - v1.x, v2.y - v1.y)) <= kTolerance) {
                const float lo = std::fmin(v0.x, v1.x), hi = std::fmax(v0.x, v1.x);
                if (v2.x < lo || v2.x > hi) {
                    out.v[k - 1].x = v2.x;
                    out.v[k - 1].y = v2.y;
                }
                --k;
            }
        }
        const polygon_vertex start = a.here();
        ++a.i;
        const bool edges_left = ch[0].has_edges() || ch[1].has_edges();

        const bool unchanged =
            outer == previous_outer || (first_step && outer == 0) ||
            (first_step && outer == 1 && on_line(edge, tested) && !(tested.x < edge.x1));
        previous_outer = outer;
        if (unchanged) {
            if (edges_left) {
                count = k;
                if (own) ++k;
                continue;
            }
            count = k;
            if (own) {
                const polygon_vertex &end = a.here();
                if (!zo::same_position(end, out.v[k])) {
                    if (!out.put(k + 1, end)) return -1;
                    count = k + 1;
                }
            }
            return count;
        }
        emit = outer;
        bridges.add(k);
        if (edges_left && own) {
            count = k;
            ++k;
            continue;
        }
        if (on_line(edge, out.v[k])) {
            if (!edges_left) {
                count = k;
                if (!zo::same_position(tested, out.v[k])) {
                    if (!out.put(k + 1, tested)) return -1;
                    count = k + 1;
                }
                return count;
            }
            count = k;
            ++k;
            continue;
        }
        if (!out.put(k + 1, start)) return -1;
        count = k + 1;
        if (!edges_left) return count;
        k += 2;
    }
}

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
        const double turn = zo::exact_side(c, pts.at(best), p);
        if (turn > 0.0 || (turn == 0.0 && distance2(c, p) > distance2(c, pts.at(best)))) best = i;
    }
    return best;
}

// Wraps the outline of both vertex sets, the convex hull of the union
// whatever the overlap, containment or shared vertices; it starts at the
// left-most vertex (the upper one on equal x). Each step is one output
// vertex, so a walk longer than the inputs stops instead of looping.
// Returns the vertex count, or -1.
int32_t outline_walk(const point_pair &pts, polygon_vertex *out, bridge_list bridges) {
    int32_t start = 0;
    for (int32_t i = 1; i < pts.size(); ++i) {
        const polygon_vertex &p = pts.at(i), &s = pts.at(start);
        if (p.x < s.x || (p.x == s.x && p.y > s.y)) start = i;
    }
    int32_t h = 0;
    int32_t cur = start;
    for (;;) {
        if (h >= pts.size()) return -1;
        out[h++] = pts.at(cur);
        const int32_t next = next_outline_point(pts, cur);
        if (next < 0) return -1;
        const bool closing = zo::same_position(pts.at(next), pts.at(start));
        if (pts.source(cur) != pts.source(closing ? start : next)) bridges.add(h - 1);
        if (closing) break;
        cur = next;
    }
    return h;
}

bool clockwise_turn(const polygon_vertex &a0, const polygon_vertex &a1, const polygon_vertex &b0,
                    const polygon_vertex &b1) {
    const double t = zo::exact_turn(a0, a1, b0, b1);
    if (t != 0.0) return t < 0.0;
    // Straight on, not back.
    return (static_cast<double>(a1.x) - a0.x) * (static_cast<double>(b1.x) - b0.x) +
               (static_cast<double>(a1.y) - a0.y) * (static_cast<double>(b1.y) - b0.y) >
           0.0;
}

// Whether the n vertices at v, taken cyclically (repeats allowed), run once
// clockwise around a convex polygon: every turn clockwise or straight on,
// and the direction passes the vertical only twice, so the outline winds
// once.
bool convex_clockwise(const polygon_vertex *v, int32_t n) {
    int32_t edges = 0, first = 0, previous = 0, passes = 0;
    int first_dx = 0, last_dx = 0;
    for (int32_t e = 0; e < n; ++e) {
        const polygon_vertex &a = v[e], &b = v[(e + 1) % n];
        if (zo::same_position(a, b)) continue;
        if (edges == 0) {
            first = e;
        } else if (!clockwise_turn(v[previous], v[(previous + 1) % n], a, b)) {
            return false;
        }
        previous = e;
        ++edges;
        const int dx = (b.x > a.x) - (b.x < a.x);
        if (dx == 0) continue;
        if (first_dx == 0) first_dx = dx;
        if (last_dx != 0 && dx != last_dx) ++passes;
        last_dx = dx;
    }
    if (edges < 3 ||
        !clockwise_turn(v[previous], v[(previous + 1) % n], v[first], v[(first + 1) % n]))
        return false;
    return passes + (last_dx != first_dx) == 2;
}

// The top-most of the left-most of the n vertices at v.
int32_t top_of_left(const polygon_vertex *v, int32_t n) {
    int32_t best = 0;
    for (int32_t i = 1; i < n; ++i)
        if (v[i].x < v[best].x || (v[i].x == v[best].x && v[i].y > v[best].y)) best = i;
    return best;
}

// Whether every vertex of the convex clockwise list s lies right of (or on)
// every edge of the convex clockwise list h, in one pass over each: as h's
// edges turn clockwise, the vertex of s that reaches farthest beyond the
// edge moves clockwise around s, so one cursor climbs to it edge by edge.
// Both start at the top of their left side, where that vertex is s's own.
bool holds_convex(const polygon_vertex *h, int32_t m, const polygon_vertex *s, int32_t n) {
    const int32_t h0 = top_of_left(h, m);
    int32_t j = top_of_left(s, n);
    int32_t steps = 0;
    for (int32_t i = 0; i < m; ++i) {
        const polygon_vertex &a = h[(h0 + i) % m], &b = h[(h0 + i + 1) % m];
        if (zo::same_position(a, b)) continue;
        for (;;) {
            const int32_t next = (j + 1) % n;
            if (!zo::same_position(s[next], s[j]) && zo::exact_turn(a, b, s[j], s[next]) <= 0.0)
                break;
            // More than two turns around s: not the outlines assumed.
            if (++steps > 2 * n + 2) return false;
            j = next;
        }
        if (zo::exact_side(a, b, s[j]) > 0.0) return false;
    }
    return true;
}

// Whether every vertex of s lies right of (or on) every edge of the convex
// clockwise list h; an input that is not convex itself breaks the caller's
// contract and is checked vertex by edge.
bool holds(const polygon_vertex *h, int32_t m, const polygon *s) {
    if (convex_clockwise(s->vertices, s->count)) return holds_convex(h, m, s->vertices, s->count);
    for (int32_t e = 0; e < m; ++e)
        for (int32_t i = 0; i < s->count; ++i)
            if (zo::exact_side(h[e], h[(e + 1) % m], s->vertices[i]) > 0.0) return false;
    return true;
}

// The merging walk decides by tolerance tests, and on inputs that share
// vertices or run along each other's edges its tie rules can cut a corner
// off. Such a result is replaced by the outline, so the union always holds
// both polygons.
bool holds_both(const polygon_vertex *v, int32_t last, const point_pair &pts) {
    const int32_t n = zo::same_position(v[last], v[0]) ? last : last + 1;
    return convex_clockwise(v, n) && holds(v, n, pts.p) && holds(v, n, pts.q);
}

int32_t merge_convex_polygons(const point_pair &pts, walk_output &out, bridge_list bridges) {
    int emit = 0;
    int32_t last = walk({pts.p->vertices, pts.p->count, 0}, {pts.q->vertices, pts.q->count, 0}, out,
                        bridges, emit);
    if (last >= 0 && !holds_both(out.v, last, pts)) last = -1;
    if (last >= 0) {
        // The walk stops before the edge that closes the outline; when that
        // edge leaves the second polygon for the first vertex it is a bridge
        // too, or two separate polygons would report a single bridge.
        if (emit == 1 && !zo::same_position(out.v[last], out.v[0])) bridges.add(last);
        return last;
    }
    if (bridges.count) *bridges.count = 0;
    const int32_t h = outline_walk(pts, out.v, bridges);
    return h < 0 ? -1 : h - 1;
}

bool usable(const polygon *p) {
    return p && p->valid && p->vertices && p->count >= 0;
}

// Closes the walk's list and, for an edge list, drops a vertex that repeats
// its successor: its edge would be refused and leave the vertex and edge
// lists out of step. Bridge positions behind a dropped vertex move with it.
void finish_output(polygon *out, int32_t last, bool with_edges, int32_t *bridges,
                   int32_t bridge_count) {
    polygon_vertex *v = out->vertices;
    int32_t count = last;
    if (!zo::same_position(v[count], v[0])) ++count;
    v[count] = v[0];
    if (with_edges && out->edges) {
        int32_t kept = 0;
        int32_t b = 0;
        for (int32_t e = 0; e < count; ++e) {
            for (; b < bridge_count && bridges[b] == e; ++b) bridges[b] = kept;
            if (!zo::same_position(v[e], v[e + 1])) v[kept++] = v[e];
        }
        for (; b < bridge_count; ++b) bridges[b] = kept;
        count = kept;
    }
    // A change of polygon found at a shared first vertex is recorded at the
    // closing copy; as the start of an edge that is vertex 0, and a bridge
    // must name an edge of the output.
    for (int32_t b = 0; b < bridge_count && count > 0; ++b) bridges[b] %= count;
    zo::polygon_fill(out, v, count, with_edges);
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
    const bool bridges_wanted = bridge_index && bridge_count;
    if (bridges_wanted) *bridge_count = 0;
    // Too few vertices leave nothing to walk; the output is not claimed valid.
    if (p->count < 3 || q->count < 3) return;
    // The walk writes the output while it reads the inputs.
    if (out == a || out == b || out->vertices == a->vertices || out->vertices == b->vertices)
        return;
    if (!out->vertices || out->capacity < p->count + q->count) return;
    walk_output list{out->vertices, out->capacity + 1};
    const bridge_list bridges{bridges_wanted ? bridge_index : nullptr, bridge_count,
                              bridges_wanted ? bridge_capacity : 0};
    const int32_t last = merge_convex_polygons(point_pair{p, q}, list, bridges);
    // The closing copy needs one slot behind the last vertex.
    if (last < 0 ||
        (!zo::same_position(out->vertices[last], out->vertices[0]) && last + 1 >= list.slots)) {
        out->count = 0;
        out->valid = 0;
        out->has_edges = 0;
        if (bridges_wanted) *bridge_count = 0;
        return;
    }
    finish_output(out, last, with_edges != 0, bridges_wanted ? bridge_index : nullptr,
                  bridges_wanted ? *bridge_count : 0);
}

extern "C" void combine_gamuts(const polygon *add, polygon *scratch, polygon *acc) {
    if (!add || !acc) return;
    if (acc->valid) {
        if (!scratch || !scratch->vertices) {
            // The copy into a missing scratch is refused (and logged) by the bounded copy.
            zo_memcpy_s(nullptr, 0, acc->vertices, 0);
            return;
        }
        if (!acc->vertices || acc->count < 0 || scratch->capacity < acc->count) return;
        zo::polygon_fill(scratch, acc->vertices, acc->count, false);
        scratch->valid = acc->valid;
        union_convex_polygons(scratch, add, acc, 0, nullptr, nullptr, nullptr, 0);
        return;
    }
    if (!acc->vertices) {
        zo_memcpy_s(nullptr, 0, add->vertices, 0);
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
