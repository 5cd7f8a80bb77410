#include "toolkit/polygon_clip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/support/owned_polygon.h"
#include "toolkit/polygon_geometry.h"
#include "toolkit/polygon_measure.h"
#include "toolkit/polygon_union.h"

namespace {

using zo_test::owned_polygon;

const polygon_vertex kSquare[] = {{0, 0, 0}, {0, 2, 0}, {2, 2, 0}, {2, 0, 0}};

directed_edge line(polygon_vertex a, polygon_vertex b) {
    directed_edge e{};
    initialize_directed_edge(&e, a, b);
    return e;
}

struct clip_case {
    const char *name;
    directed_edge cut;
    int crossings;
    int valid;
    float area;
};

class PolygonClip : public ::testing::TestWithParam<clip_case> {};

TEST_P(PolygonClip, KeepsTheLeftSide) {
    const clip_case &c = GetParam();
    polygon *sq = create_polygon(kSquare, 4, 1, nullptr, 0);
    owned_polygon clipped(8);
    polygon_vertex crossing[2];
    EXPECT_EQ(intersect_edge_polygon(sq, crossing, clipped.poly, c.cut), c.crossings);
    EXPECT_EQ(clipped.poly->valid, c.valid);
    clipped.poly->valid = 1;
    EXPECT_FLOAT_EQ(area_convex_polygon(clipped.poly), c.area);
    // Every kept vertex lies left of (or on) the cut.
    if (c.valid) {
        for (int k = 0; k < clipped.poly->count; ++k) {
            const polygon_vertex &v = clipped.poly->vertices[k];
            EXPECT_GE(c.cut.a * v.x + c.cut.b * v.y + c.cut.c, -1e-6f) << k;
        }
    }
    destroy_polygon(sq);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PolygonClip,
    ::testing::Values(
        // Upwards at x = 0.5: the left strip x < 0.5 stays.
        clip_case{"vertical_up", line({0.5f, -1, 0}, {0.5f, 3, 0}), 2, 1, 1.0f},
        // Downwards at x = 0.5: the right part stays.
        clip_case{"vertical_down", line({0.5f, 3, 0}, {0.5f, -1, 0}), 2, 1, 3.0f},
        clip_case{"diagonal", line({-1, -1, 0}, {3, 3, 0}), 2, 1, 2.0f},
        clip_case{"miss", line({5, -1, 0}, {5, 3, 0}), 0, 0, 4.0f}),
    [](const auto &info) { return info.param.name; });

TEST(PolygonClipCases, ClippedOutputIsBounded) {
    polygon *sq = create_polygon(kSquare, 4, 1, nullptr, 0);
    owned_polygon tiny(2);
    const int n = intersect_edge_polygon(sq, nullptr, tiny.poly, line({0.5f, 3, 0}, {0.5f, -1, 0}));
    EXPECT_EQ(n, 2);
    EXPECT_EQ(tiny.poly->valid, 0);
    EXPECT_LE(tiny.poly->count, 2);
    destroy_polygon(sq);
}

float min_x(const polygon *p) {
    float m = 1e9f;
    for (int k = 0; k < p->count; ++k) m = std::min(m, p->vertices[k].x);
    return m;
}

TEST(InterpolatePolygons, MovesVerticesTowardsTheBridgeChords) {
    const polygon_vertex left[] = {{-1, 0, 1}, {0, 1, 1}, {1, 0, 1}, {0, -1, 1}};
    const polygon_vertex right[] = {{3, 0, 2}, {4, 1, 2}, {5, 0, 2}, {4, -1, 2}};
    polygon *a = create_polygon(left, 4, 1, nullptr, 0);
    polygon *b = create_polygon(right, 4, 1, nullptr, 0);
    owned_polygon ref(8), out_a(4), out_b(4);
    int32_t bridge[2], count = 0;
    union_convex_polygons(a, b, ref.poly, 1, bridge, &count, nullptr, 2);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(bridge[0], 1);
    EXPECT_EQ(bridge[1], 4);
    out_a.poly->valid = out_b.poly->valid = 1;
    // The bridges are parallel: a's chord is x = 4 (to the right of all of
    // a, so t = 0 leaves a in place) and b's chord is x = 0 (to the left, so
    // t = 0 moves b all the way onto it).
    interpolate_polygons(a, b, out_a.poly, out_b.poly, ref.poly, bridge, 0.0f);
    EXPECT_FLOAT_EQ(min_x(out_a.poly), -1.0f);
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(out_b.poly->vertices[k].x, 0.0f) << k;
    EXPECT_EQ(ref.poly->valid, 1);

    // Half way both diamonds meet at the same place. The reference now holds
    // the union of the moved pair, so it is rebuilt from the originals first.
    union_convex_polygons(a, b, ref.poly, 1, bridge, &count, nullptr, 2);
    interpolate_polygons(a, b, out_a.poly, out_b.poly, ref.poly, bridge, 0.5f);
    for (int k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(out_a.poly->vertices[k].x, out_b.poly->vertices[k].x) << k;
        EXPECT_FLOAT_EQ(out_a.poly->vertices[k].y, out_b.poly->vertices[k].y) << k;
    }
    EXPECT_FLOAT_EQ(min_x(out_a.poly), 1.5f);

    const int32_t bad_bridge[2] = {0, 99};
    out_a.poly->vertices[0].x = -7;
    interpolate_polygons(a, b, out_a.poly, out_b.poly, ref.poly, bad_bridge, 0.5f);
    EXPECT_EQ(out_a.poly->vertices[0].x, -7.0f);
    destroy_polygon(a);
    destroy_polygon(b);
}

}  // namespace
