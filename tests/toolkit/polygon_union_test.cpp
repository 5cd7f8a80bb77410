/*
 * Checks that joining two convex polygons gives the convex outline around both, and that the
 * reported bridges are the outline edges where one source polygon hands over to the other. Inputs
 * come from fixed vertices or seeded random points, go through union_convex_polygons or
 * combine_gamuts into an owned output, and are compared with an independent reference hull of the
 * combined vertices. Each vertex's value acts as a tag for its source polygon, which is how
 * bridges are recognised in the result. Created polygons are destroyed by the tests themselves,
 * while output buffers belong to owned_polygon and must be sized up front.
 */
#include "toolkit/polygon_union.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "tests/support/owned_polygon.h"
#include "tests/support/reference_hull.h"
#include "toolkit/convex_hull.h"
#include "toolkit/polygon_clip.h"
#include "toolkit/polygon_measure.h"

namespace {

using zo_test::owned_polygon;

// A polygon holding the reference hull of the points: clockwise from the
// top of its left side, as the union wants its inputs.
polygon *hull_polygon(const std::vector<polygon_vertex> &points) {
    // The hull is a local vector whose data is passed to create_polygon, so the returned polygon
    // must not depend on it after this function ends. Callers own the result and pass it to
    // destroy_polygon.
    const std::vector<polygon_vertex> h = zo_test::reference_hull(points);
    return create_polygon(h.data(), int(h.size()), 1, nullptr, 0);
}

// Random convex polygon around (cx, cy); every vertex value is tag.
polygon *random_convex(std::mt19937 &rng, float cx, float cy, float r, float tag) {
    // Evenly spread angles keep the polygon close to a circle, so that two of
    // them overlap along two bridges only.
    std::uniform_real_distribution<float> phase(0.0f, 0.5f);
    std::vector<polygon_vertex> p(12);
    const float start = phase(rng);
    for (int i = 0; i < 12; ++i) {
        // The twelve points lie 30 degrees apart, so the outline never comes closer to the centre
        // than r * cos(15 degrees), about 0.97 r.
        const float a = start + 6.2831853f * float(i) / 12.0f;
        p[i] = {cx + r * std::cos(a), cy + r * std::sin(a), tag};
    }
    return hull_polygon(p);
}

// The checks below read the sign: negative is a clockwise turn, zero means the three points are on
// one line, and positive puts b outside a clockwise outline that has o to a as an edge.
double cross(const polygon_vertex &o, const polygon_vertex &a, const polygon_vertex &b) {
    return zo_test::orientation(o, a, b);
}

// The reference hull of both polygons' vertex sets.
std::vector<polygon_vertex> hull_of_both(const polygon *a, const polygon *b) {
    // Only the first count vertices are taken, so the repeated closing vertex that follows them
    // does not enter the set twice.
    std::vector<polygon_vertex> all(a->vertices, a->vertices + a->count);
    all.insert(all.end(), b->vertices, b->vertices + b->count);
    return zo_test::reference_hull(all);
}

// Requires a strictly convex, clockwise outline with no input vertex outside any of its edges. The
// fatal assertion returns only from this helper, so the calling test carries on with its own
// checks.
void expect_convex_cover(const polygon *u, const polygon *a, const polygon *b) {
    ASSERT_EQ(u->valid, 1);
    // Index k + 1 reaches count on the last edge, so the polygon must store its first vertex again
    // after the last one. Index k + 2 would pass that copy and therefore wraps. The strict
    // comparison also rejects a vertex lying in the middle of a straight side.
    for (int k = 0; k < u->count; ++k)
        EXPECT_LT(cross(u->vertices[k], u->vertices[k + 1], u->vertices[(k + 2) % u->count]), 0)
            << "not clockwise-convex at " << k;
    // An input vertex may lie on an edge, so zero is accepted, with 1e-9 allowed for rounding in
    // coordinates that are not whole numbers.
    for (const polygon *in : {a, b})
        for (int i = 0; i < in->count; ++i)
            for (int k = 0; k < u->count; ++k)
                EXPECT_LE(cross(u->vertices[k], u->vertices[k + 1], in->vertices[i]), 1e-9);
}

// One placement of b relative to the unit-radius polygon a, with the number of bridges its outline
// must have.
struct union_case {
    const char *name;
    float dx;  // centre offset of b
    float rb;  // radius of b
    int bridges;
};

class PolygonUnion : public ::testing::TestWithParam<union_case> {};

TEST_P(PolygonUnion, ConvexCoverWithBridgesAcrossPolygons) {
    const union_case &c = GetParam();
    // The fixed seed makes the trials repeat from run to run, so a trial number printed by a
    // failure can be found again.
    std::mt19937 rng(11);
    for (int trial = 0; trial < 50; ++trial) {
        polygon *a = random_convex(rng, 0, 0, 1, 1);
        polygon *b = random_convex(rng, c.dx, 0.1f, c.rb, 2);
        ASSERT_TRUE(a && b);
        // The outline can use no more than all vertices of both inputs, so the sum of the two
        // counts is the capacity to provide.
        owned_polygon out(a->count + b->count);
        // The count starts at -1, which no correct result equals, so a call that leaves it
        // unwritten cannot pass the contained case, where zero is expected.
        int32_t bridges[8] = {}, bridge_count = -1, first = 0;
        union_convex_polygons(a, b, out.poly, 1, bridges, &bridge_count, &first, 8);
        expect_convex_cover(out.poly, a, b);
        EXPECT_EQ(out.poly->has_edges, 1u);
        // The outline starts in the polygon whose first vertex is further left; first names it as
        // 1 or 2, and a tie goes to a.
        EXPECT_EQ(first, a->vertices[0].x <= b->vertices[0].x ? 1 : 2);
        ASSERT_EQ(bridge_count, c.bridges) << trial;
        for (int i = 0; i < bridge_count; ++i) {
            const int e = bridges[i];
            // A bridge index e stands for the edge from vertex e to e + 1, whose ends carry
            // different tags. For the closing edge, e + 1 is the stored copy of the first vertex.
            EXPECT_NE(out.poly->vertices[e].value, out.poly->vertices[e + 1].value);
        }
        // Same outline as the hull of both vertex sets.
        const std::vector<polygon_vertex> h = hull_of_both(a, b);
        EXPECT_EQ(int(h.size()), out.poly->count);
        // Equal vertex counts alone would not prove equal outlines, so twice the area is compared
        // too, with a small tolerance for float coordinates.
        EXPECT_NEAR(zo_test::twice_area(h.data(), int(h.size())),
                    zo_test::twice_area(out.poly->vertices, out.poly->count), 2e-5);
        destroy_polygon(a);
        destroy_polygon(b);
    }
}

// In the contained case b lies within about 0.11 + 0.2 = 0.31 of the origin, well inside a, whose
// edges stay about 0.97 away. The outline is then a alone and has no bridge. The names become test
// name suffixes, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PolygonUnion,
                         ::testing::Values(union_case{"separate", 3.0f, 1.0f, 2},
                                           union_case{"overlapping", 0.8f, 1.0f, 2},
                                           union_case{"contained", 0.05f, 0.2f, 0}),
                         [](const auto &info) { return info.param.name; });

// Clockwise with y pointing up, starting at the lower left corner, with area 4.
const polygon_vertex kSquare[] = {{0, 0, 1}, {0, 2, 1}, {2, 2, 1}, {2, 0, 1}};
// Lies strictly inside kSquare and starts further right, at 0.5 against 0.
const polygon_vertex kInner[] = {{0.5f, 0.5f, 2}, {0.5f, 1, 2}, {1, 1, 2}, {1, 0.5f, 2}};

TEST(PolygonUnionCases, IdenticalAndNestedSquares) {
    polygon *a = create_polygon(kSquare, 4, 1, nullptr, 0);
    polygon *b = create_polygon(kSquare, 4, 1, nullptr, 0);
    polygon *inner = create_polygon(kInner, 4, 1, nullptr, 0);
    owned_polygon out(8);
    int32_t bridges[4], count = -1, first = 0;
    // Identical polygons share every vertex: any bridge list is a tie, only
    // the outline matters.
    union_convex_polygons(a, b, out.poly, 1, bridges, &count, &first, 4);
    EXPECT_EQ(out.poly->count, 4);
    EXPECT_FLOAT_EQ(area_convex_polygon(out.poly), 4.0f);
    EXPECT_EQ(first, 1);
    // The contained polygon is passed first here, so first must be 2: the choice follows position,
    // not argument order. The output is reused from a call that asked for edges, so this also
    // shows that has_edges is reset to 0.
    union_convex_polygons(inner, a, out.poly, 0, bridges, &count, &first, 4);
    EXPECT_EQ(out.poly->count, 4);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(out.poly->has_edges, 0u);
    EXPECT_FLOAT_EQ(area_convex_polygon(out.poly), 4.0f);
    destroy_polygon(a);
    destroy_polygon(b);
    destroy_polygon(inner);
}

TEST(PolygonUnionCases, SmallOutputOrBridgeArrayIsNeverOverrun) {
    polygon *a = create_polygon(kSquare, 4, 1, nullptr, 0);
    const polygon_vertex far[] = {{5, 0, 2}, {5, 1, 2}, {6, 1, 2}, {6, 0, 2}};
    polygon *b = create_polygon(far, 4, 1, nullptr, 0);
    // One vertex short of the 4 + 4 inputs. The outline itself has only six vertices and would
    // fit, yet the call must leave the output alone, because the capacity is judged by the sum of
    // the input counts.
    owned_polygon small(7);
    small.poly->count = 0;
    // The bridge list, its count and the first-polygon result are all optional and may be null.
    union_convex_polygons(a, b, small.poly, 1, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(small.poly->count, 0);
    owned_polygon out(8);
    int32_t bridges[2] = {-1, -1}, count = 0;
    // The last argument limits the list to one entry although this outline has two bridges. The
    // count then reports the entries written, and the second slot keeps its -1.
    union_convex_polygons(a, b, out.poly, 1, bridges, &count, nullptr, 1);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(bridges[1], -1);
    destroy_polygon(a);
    destroy_polygon(b);
}

TEST(CombineGamuts, AccumulatesWithoutClaimingEdges) {
    polygon *a = create_polygon(kInner, 4, 1, nullptr, 0);
    polygon *b = create_polygon(kSquare, 4, 1, nullptr, 0);
    const polygon_vertex far[] = {{5, 0, 3}, {5, 1, 3}, {6, 1, 3}, {6, 0, 3}};
    polygon *c = create_polygon(far, 4, 1, nullptr, 0);
    // The accumulator is updated through a separate scratch polygon. Both need room for the
    // accumulated outline plus the next input, here at most 4 + 4 vertices.
    owned_polygon acc(16), scratch(16);
    // A zero valid flag marks the accumulator as empty, so the first call must take over the input
    // whatever the other fields hold.
    acc.poly->valid = 0;
    acc.poly->has_edges = 1;  // stale
    combine_gamuts(a, scratch.poly, acc.poly);
    EXPECT_EQ(acc.poly->count, 4);
    EXPECT_EQ(acc.poly->has_edges, 0u);
    // The square contains the inner polygon, so after this call the outline is the square alone.
    // The far polygon then extends it to the right.
    combine_gamuts(b, scratch.poly, acc.poly);
    combine_gamuts(c, scratch.poly, acc.poly);
    EXPECT_EQ(acc.poly->valid, 1);
    EXPECT_EQ(acc.poly->has_edges, 0u);
    // (5, 1) lies inside; (5, 0) lies on the bottom side, where the walk
    // reaches it by a bridge and keeps it.
    EXPECT_EQ(acc.poly->count, 6);
    // The square gives 4. The part from x = 2 to x = 6 falls in height from 2 to 1, which gives 4
    // * 1.5 = 6.
    EXPECT_FLOAT_EQ(area_convex_polygon(acc.poly), 4.0f + 4.0f * 1.5f);
    destroy_polygon(a);
    destroy_polygon(b);
    destroy_polygon(c);
}

// The union of two polygons in general position is the hull of both vertex
// sets, clockwise from the first vertex of the polygon that starts further
// left, carrying each vertex's value; bridges are where the source changes.
TEST(PolygonUnionReference, MatchesHullOfBothVertexSetsOnRandomPairs) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> unit(-1, 1), centre(-2, 2), radius(0.05f, 1.5f);
    int compared = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        polygon *in[2];
        for (int s = 0; s < 2; ++s) {
            // Between 3 and 14 points, so the index part of a vertex value stays at or below 0.13
            // and never changes its whole part. A value of 2.05 is point 5 of the second polygon.
            const int n = 3 + int(rng() % 12);
            std::vector<polygon_vertex> pts(n);
            const float cx = centre(rng), cy = centre(rng), r = radius(rng);
            for (int i = 0; i < n; ++i)
                pts[i] = {cx + r * unit(rng), cy + r * unit(rng), float(s + 1) + float(i) / 100};
            in[s] = hull_polygon(pts);
        }
        // Points that yield no polygon are skipped here, but both pointers still go to
        // destroy_polygon below, null or not.
        if (in[0] && in[1]) {
            owned_polygon out(in[0]->count + in[1]->count);
            int32_t bridges[32], bridge_count = -1, first = 0;
            union_convex_polygons(in[0], in[1], out.poly, 1, bridges, &bridge_count, &first, 32);
            // Maps first, 1 or 2, to the starting polygon, and 2 - first to the other one: first =
            // 2 gives in[1] and in[0].
            const polygon *p = in[first - 1];
            const std::vector<polygon_vertex> hull = hull_of_both(p, in[2 - first]);
            const int n = int(hull.size());
            // The reference hull may begin at a different vertex, so its index of the expected
            // start is found and the comparison runs round from there.
            int start = 0;
            while (start < n && !zo::same_position(hull[start], p->vertices[0])) ++start;
            ASSERT_LT(start, n) << trial;
            ASSERT_EQ(out.poly->count, n) << trial;
            std::vector<int32_t> expected_bridges;
            for (int k = 0; k < n; ++k) {
                const polygon_vertex &want = hull[(start + k) % n];
                const polygon_vertex &got = out.poly->vertices[k];
                // Exact comparison is intended: the union selects input vertices and does not
                // compute new positions, so no rounding is allowed for.
                EXPECT_EQ(got.x, want.x) << trial << " at " << k;
                EXPECT_EQ(got.y, want.y) << trial << " at " << k;
                EXPECT_EQ(got.value, want.value) << trial << " at " << k;
                const polygon_vertex &next = hull[(start + k + 1) % n];
                // The whole part of a value names its polygon, so a change between neighbours puts
                // a bridge at k. The closing edge is covered because next wraps to the start.
                if (std::floor(want.value) != std::floor(next.value)) expected_bridges.push_back(k);
            }
            EXPECT_EQ(std::vector<int32_t>(bridges, bridges + bridge_count), expected_bridges)
                << trial;
            ++compared;
        }
        destroy_polygon(in[0]);
        destroy_polygon(in[1]);
    }
    // Keeps the test from passing with hardly any work done, should most random inputs yield no
    // polygon.
    EXPECT_GT(compared, 2500);
}

// Two fixed polygons with the exact walk expected from them. Only x and y of start are compared;
// its value is ignored.
struct walk_case {
    const char *name;
    std::vector<polygon_vertex> a, b;
    polygon_vertex start;
    std::vector<int32_t> bridges;
    float area;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failures in place
// of the object's bytes.
void PrintTo(const walk_case &c, std::ostream *os) {
    *os << c.name;
}

class PolygonUnionWalk : public ::testing::TestWithParam<walk_case> {};

TEST_P(PolygonUnionWalk, StartsAtFirstVertexAndReportsBothBridges) {
    const walk_case &c = GetParam();
    polygon *a = create_polygon(c.a.data(), int(c.a.size()), 1, nullptr, 0);
    polygon *b = create_polygon(c.b.data(), int(c.b.size()), 1, nullptr, 0);
    owned_polygon out(a->count + b->count);
    int32_t bridges[8], bridge_count = -1;
    union_convex_polygons(a, b, out.poly, 1, bridges, &bridge_count, nullptr, 8);
    ASSERT_EQ(out.poly->valid, 1);
    EXPECT_EQ(out.poly->vertices[0].x, c.start.x);
    EXPECT_EQ(out.poly->vertices[0].y, c.start.y);
    EXPECT_EQ(std::vector<int32_t>(bridges, bridges + bridge_count), c.bridges);
    for (int i = 0; i < bridge_count; ++i)
        EXPECT_NE(out.poly->vertices[bridges[i]].value, out.poly->vertices[bridges[i] + 1].value);
    EXPECT_FLOAT_EQ(area_convex_polygon(out.poly), c.area);
    destroy_polygon(a);
    destroy_polygon(b);
}

// In closing_bridge the outline is (0, 2), (1, 3), (2, 2), (3, -1), (1, -1). Edge 2 crosses to the
// second polygon and edge 4 comes back to the start. In vertical_left_side the corner (2, 0) is
// dropped, so (5, 0) at index 5 returns straight to (0, 0).
INSTANTIATE_TEST_SUITE_P(Cases, PolygonUnionWalk,
                         ::testing::Values(
                             // The left side is vertical: the walk starts at the first vertex of
                             // the left polygon, the lower one, not at the upper left corner.
                             walk_case{"vertical_left_side",
                                       {{0, 0, 1}, {0, 2, 1}, {2, 2, 1}, {2, 0, 1}},
                                       {{5, 0, 2}, {5, 1, 2}, {6, 1, 2}, {6, 0, 2}},
                                       {0, 0, 0},
                                       {2, 5},
                                       10.0f},
                             // The outline returns from the second polygon straight to the first
                             // vertex: that closing edge is the second bridge.
                             walk_case{"closing_bridge",
                                       {{0, 2, 1}, {1, 3, 1}, {2, 2, 1}},
                                       {{1, -1, 2}, {2, 0, 2}, {3, -1, 2}},
                                       {0, 2, 0},
                                       {2, 4},
                                       7.0f}),
                         [](const auto &info) { return info.param.name; });

// Inputs that share vertices and run along each other's edges: whatever the
// walk's ties, the result is convex, holds both polygons, has the area of
// the reference hull of both vertex sets and names its edges.
TEST(PolygonUnionDegenerate, SharedVerticesAndCollinearEdgesOnAGrid) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 20000; ++trial) {
        polygon *in[2];
        for (int s = 0; s < 2; ++s) {
            const int n = 3 + int(rng() % 6);
            std::vector<polygon_vertex> pts(n);
            const int ox = int(rng() % 4), oy = int(rng() % 4), w = 1 + int(rng() % 4);
            // Coordinates are whole numbers from 0 to 6, so shared points and collinear edges are
            // frequent. Such small integers are exact in float, which is why the checks below need
            // no tolerance.
            for (auto &p : pts) p = {float(ox + int(rng() % w)), float(oy + int(rng() % w)), 0};
            in[s] = create_convex_polygon(pts.data(), n, 1, nullptr, int(rng() % 2), 0);
        }
        if (in[0] && in[1]) {
            // Both inputs are put into the vertex order the union expects before it is called.
            enforce_vertices_left_to_right_order(in[0]);
            enforce_vertices_left_to_right_order(in[1]);
            const int with_edges = int(rng() % 2);
            owned_polygon out(in[0]->count + in[1]->count);
            int32_t bridges[32], bridge_count = 0;
            union_convex_polygons(in[0], in[1], out.poly, with_edges, bridges, &bridge_count,
                                  nullptr, 32);
            const polygon *u = out.poly;
            ASSERT_EQ(u->valid, 1) << trial;
            // Zero is accepted here, unlike in the general case, because a tie may leave a vertex
            // in the middle of a straight side.
            for (int k = 0; k < u->count; ++k) {
                EXPECT_LE(
                    cross(u->vertices[k], u->vertices[k + 1], u->vertices[(k + 2) % u->count]), 0)
                    << trial;
                for (const polygon *p : in)
                    for (int i = 0; i < p->count; ++i)
                        EXPECT_LE(cross(u->vertices[k], u->vertices[k + 1], p->vertices[i]), 0)
                            << trial;
            }
            const std::vector<polygon_vertex> h = hull_of_both(in[0], in[1]);
            EXPECT_EQ(zo_test::twice_area(u->vertices, u->count),
                      zo_test::twice_area(h.data(), int(h.size())))
                << trial;
            // All values are 0 in this test, so a bridge cannot be recognised by its ends; only
            // the range of its index is checked.
            for (int i = 0; i < bridge_count; ++i) {
                EXPECT_GE(bridges[i], 0);
                EXPECT_LT(bridges[i], u->count);
            }
        }
        destroy_polygon(in[0]);
        destroy_polygon(in[1]);
    }
}

// An input that is not convex and clockwise breaks the caller's side of the
// contract; the union still holds every vertex of both, as the hull of both
// vertex sets.
TEST(PolygonUnionDegenerate, InputThatIsNotConvexIsStillHeld) {
    // Whole-number coordinates keep the areas exact. The third shape is also anticlockwise: at (1,
    // -1) it turns by 3 * 0 - (-2) * 2 = 4, which is positive.
    const std::vector<polygon_vertex> shapes[] = {
        {{-3, -1, 1}, {-1, -3, 1}, {1, -1, 1}},                                 // anticlockwise
        {{-1, 1, 1}, {2, 3, 1}, {1, -1, 1}, {0, -3, 1}, {2, 0, 1}, {3, 2, 1}},  // crossing itself
        {{-2, 1, 1}, {1, -1, 1}, {3, -1, 1}, {-1, 2, 1}},
    };
    const polygon_vertex square[] = {{-1, 1, 2}, {1, 1, 2}, {1, -1, 2}, {-1, -1, 2}};
    for (const std::vector<polygon_vertex> &shape : shapes) {
        polygon *a = create_polygon(shape.data(), int(shape.size()), 1, nullptr, 0);
        polygon *b = create_polygon(square, 4, 1, nullptr, 0);
        owned_polygon out(a->count + b->count);
        union_convex_polygons(a, b, out.poly, 1, nullptr, nullptr, nullptr, 0);
        const polygon *u = out.poly;
        ASSERT_EQ(u->valid, 1);
        // Containment and equal area together pin the outline to the hull: a convex shape that
        // holds every vertex cannot be smaller than it, and a larger one would fail the area
        // check.
        for (const polygon *p : {a, b})
            for (int i = 0; i < p->count; ++i)
                EXPECT_TRUE(zo_test::inside_or_on(u->vertices, u->count, p->vertices[i])) << i;
        const std::vector<polygon_vertex> h = hull_of_both(a, b);
        EXPECT_EQ(zo_test::twice_area(u->vertices, u->count),
                  zo_test::twice_area(h.data(), int(h.size())));
        destroy_polygon(a);
        destroy_polygon(b);
    }
}

}  // namespace
