/*
 * Checks edge, line and convex polygon measurements against small shapes whose answers can be
 * worked out by hand. Edges carry coefficients a, b and c, and a * x + b * y + c is positive to
 * the left of the edge's direction and zero on its line. The polygon tests share a clockwise unit
 * square built with edges, which the inside and shift functions depend on.
 */
#include "toolkit/polygon_geometry.h"

#include <gtest/gtest.h>

#include "toolkit/polygon_measure.h"

namespace {

// The result code is dropped, so callers must pass two different points; equal ones are refused by
// the initializer.
directed_edge edge(polygon_vertex a, polygon_vertex b) {
    directed_edge e{};
    initialize_directed_edge(&e, a, b);
    return e;
}

// Clockwise unit square, y upwards.
const polygon_vertex kSquare[] = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}};

struct side_case {
    polygon_vertex p;
    int32_t right;
};

// The upward edge has a = -1, b = 0 and c = 0. A point at x = 1 gives -1 and is right, x = -1
// gives 1 and is left. (0, 7) gives 0 although it lies beyond the end of the edge, and counts as
// right.
TEST(PolygonGeometry, SideTestsAgreeAndCountTheLineAsRight) {
    const directed_edge up = edge({0, 0, 0}, {0, 1, 0});
    const side_case cases[] = {{{1, 0.5f, 0}, 1}, {{-1, 0.5f, 0}, 0}, {{0, 7, 0}, 1}};
    for (const side_case &c : cases) {
        EXPECT_EQ(is_on_the_right_side(&up, &c.p), c.right) << c.p.x;
        EXPECT_EQ(is_on_the_right_side_coeff(&up, &c.p), c.right) << c.p.x;
    }
}

TEST(PolygonGeometry, ProjectionAndClampToEdge) {
    const directed_edge e = edge({0, 0, 5}, {2, 0, 6});
    polygon_vertex foot{9, 9, 9};
    float value = 0;
    int32_t inside = 0;
    const polygon_vertex p{1, 3, 0};
    get_point_projection_edge(&e, &p, &foot, &value, &inside);
    EXPECT_FLOAT_EQ(foot.x, 1.0f);
    EXPECT_FLOAT_EQ(foot.y, 0.0f);
    // The projection writes only the coordinates; the value field keeps its preset 9.
    EXPECT_EQ(foot.value, 9.0f);
    EXPECT_EQ(inside, 1);
    // The output is the raw line expression, not divided by the edge length: 0 * 1 + 2 * 3 + 0 =
    // 6, while the distance is 3.
    EXPECT_FLOAT_EQ(value, e.a * 1 + e.b * 3 + e.c);

    struct clamp_case {
        polygon_vertex p;
        polygon_vertex expected;
    } cases[] = {{{1, 3, 0}, {1, 0, 0}}, {{5, 1, 0}, {2, 0, 6}}, {{-3, 1, 0}, {0, 0, 5}}};
    // A foot beyond an end becomes that end vertex, value included: x = 5 clamps to (2, 0) with
    // value 6.
    for (const clamp_case &c : cases) {
        polygon_vertex out{0, 0, 0};
        point_project_edge_inside(&e, &c.p, &out);
        EXPECT_FLOAT_EQ(out.x, c.expected.x);
        EXPECT_FLOAT_EQ(out.y, c.expected.y);
        EXPECT_FLOAT_EQ(out.value, c.expected.value);
    }
}

TEST(PolygonGeometry, DistancesToALine) {
    const directed_edge e = edge({0, 0, 0}, {3, 4, 0});
    // The point is perpendicular to the direction (3, 4), so its distance from the line is its own
    // length. By coefficients this is |-4 * 4 + 3 * -3| / 5 = 5.
    const polygon_vertex p{4, -3, 0};
    EXPECT_FLOAT_EQ(distance_point_line_points(&p, &e), 5.0f);
    EXPECT_FLOAT_EQ(distance_point_line(4, -3, e), 5.0f);
    EXPECT_FLOAT_EQ(distance_point_line_coeff(p, e.a, e.b, e.c), 5.0f);
    // A line with a = b = 0 has no direction; the result is 0 instead of a division by zero.
    EXPECT_EQ(distance_point_line_coeff(p, 0, 0, 1), 0.0f);
    EXPECT_EQ(distance_point_line_points(nullptr, &e), 0.0f);
    const float a[2] = {1, 1}, b[2] = {4, 5};
    EXPECT_FLOAT_EQ(euclidean_distance(a, b), 5.0f);
}

TEST(PolygonGeometry, PointsAlongALine) {
    const directed_edge e = edge({0, 0, 0}, {2, 0, 0});
    // The second argument is a distance along the edge, not a fraction: 1.0 on an edge of length 2
    // reaches the middle.
    const polygon_vertex mid = find_point_along_line(&e, 0.5f * 2.0f);
    EXPECT_FLOAT_EQ(mid.x, 1.0f);
    const polygon_vertex q = interpolate_points({1, 1, 3}, {5, 9, 4}, 0.5f);
    EXPECT_FLOAT_EQ(q.x, 3.0f);
    EXPECT_FLOAT_EQ(q.y, 5.0f);
    // Only coordinates are interpolated; the value is 0, not 3.5.
    EXPECT_EQ(q.value, 0.0f);
    const polygon_vertex same = interpolate_points({1, 1, 3}, {1, 1, 3}, 0.5f);
    EXPECT_EQ(same.x, 0.0f);
}

TEST(PolygonGeometry, CrossProductAndIntersection) {
    const directed_edge h = edge({0, 0, 0}, {1, 0, 0});
    const directed_edge v = edge({3, -1, 0}, {3, 4, 0});
    // Dividing by both lengths leaves the sine of the angle, so perpendicular edges give 1
    // whatever their size, and swapping them flips the sign.
    EXPECT_FLOAT_EQ(normalized_cross_product_2D(h, v), 1.0f);
    EXPECT_FLOAT_EQ(normalized_cross_product_2D(v, h), -1.0f);
    float out[2] = {42, 42};
    // The edges are treated as infinite lines: x = 3 lies outside the first edge, which ends at x
    // = 1.
    intersect_2lines_edges(out, h, v);
    EXPECT_FLOAT_EQ(out[0], 3.0f);
    EXPECT_FLOAT_EQ(out[1], 0.0f);
    intersect_2lines_edges(out, v, edge({0, 1, 0}, {2, 5, 0}));
    EXPECT_FLOAT_EQ(out[0], 3.0f);
    EXPECT_FLOAT_EQ(out[1], 7.0f);
    float untouched[2] = {42, 42};
    // Parallel lines have no crossing and leave the output untouched, so a caller must preset it
    // to notice.
    intersect_2lines_edges(untouched, h, edge({0, 2, 0}, {5, 2, 0}));
    EXPECT_EQ(untouched[0], 42.0f);
    EXPECT_EQ(untouched[1], 42.0f);
}

class PolygonMeasure : public ::testing::Test {
protected:
    void SetUp() override { square = create_polygon(kSquare, 4, 1, nullptr, 0); }
    void TearDown() override { destroy_polygon(square); }
    polygon *square = nullptr;
};

TEST_F(PolygonMeasure, InsideTestWithDistance) {
    struct inside_case {
        polygon_vertex p;
        int32_t inside;
        float distance;
    } cases[] = {{{0.5f, 0.5f, 0}, 1, 0.5f},
                 {{0.25f, 0.5f, 0}, 1, 0.25f},
                 {{2.5f, 3.5f, 0}, 0, 1.0f},
                 {{-0.5f, 0.5f, 0}, 0, 0.5f}};
    // Inside, the distance is to the nearest side, as x = 0.25 shows. The point (2.5, 3.5) is 1.5
    // from the nearest side line yet expects 1, so far outside the output is no plain distance.
    for (const inside_case &c : cases) {
        float d = -1;
        EXPECT_EQ(is_point_inside_polygon(square, &c.p, &d), c.inside) << c.p.x;
        EXPECT_FLOAT_EQ(d, c.distance) << c.p.x;
    }
}

TEST_F(PolygonMeasure, InsideTestWithoutEdgesIsOutside) {
    // The third argument 0 leaves the edges out. Even the centre then counts as outside, and the
    // shift writes no point.
    polygon *bare = create_polygon(kSquare, 4, 0, nullptr, 0);
    const polygon_vertex p{0.5f, 0.5f, 0};
    float d = 0;
    EXPECT_EQ(is_point_inside_polygon(bare, &p, &d), 0);
    EXPECT_EQ(d, 1.0f);
    polygon_vertex out{7, 7, 7};
    shift_point_to_convex_polygon(bare, &p, &out, &d, nullptr);
    EXPECT_EQ(out.x, 7.0f);
    destroy_polygon(bare);
}

TEST_F(PolygonMeasure, ShiftsOutsidePointsOntoTheBoundary) {
    struct shift_case {
        polygon_vertex p;
        polygon_vertex expected;
        int32_t inside;
        float distance;
    } cases[] = {{{0.5f, 0.5f, 3}, {0.5f, 0.5f, 3}, 1, -1.0f},
                 {{0.5f, 2.0f, 3}, {0.5f, 1.0f, 3}, 0, 1.0f},
                 {{2.0f, 2.0f, 3}, {1.0f, 1.0f, 0}, 0, 1.41421356f},
                 {{-1.0f, 0.25f, 3}, {0.0f, 0.25f, 3}, 0, 1.0f}};
    // A point above the top side moves straight down and keeps its value 3. One beyond the corner
    // takes the vertex (1, 1) with the vertex's value 0, at distance sqrt(2).
    for (const shift_case &c : cases) {
        polygon_vertex out{};
        float d = -1;
        int32_t inside = -1;
        shift_point_to_convex_polygon(square, &c.p, &out, &d, &inside);
        EXPECT_FLOAT_EQ(out.x, c.expected.x);
        EXPECT_FLOAT_EQ(out.y, c.expected.y);
        EXPECT_FLOAT_EQ(out.value, c.expected.value);
        EXPECT_EQ(inside, c.inside);
        EXPECT_FLOAT_EQ(d, c.distance);
    }
}

TEST_F(PolygonMeasure, AreaCentroidAndSymmetry) {
    EXPECT_FLOAT_EQ(area_convex_polygon(square), 1.0f);
    const polygon_vertex c = get_mass_center_polygon(square, 1.0f);
    EXPECT_FLOAT_EQ(c.x, 0.5f);
    EXPECT_FLOAT_EQ(c.y, 0.5f);
    EXPECT_NEAR(get_polygon_symmetry_ratio(square, c), 1.0f, 1e-6f);
    EXPECT_LT(get_polygon_symmetry_ratio(square, {0.2f, 0.5f, 0}), 0.5f);

    const polygon_vertex anticlockwise[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    polygon *ccw = create_polygon(anticlockwise, 4, 0, nullptr, 0);
    // The reversed order gives area 0, not 1 or -1, so the area depends on clockwise input.
    EXPECT_EQ(area_convex_polygon(ccw), 0.0f);
    destroy_polygon(ccw);
}

TEST_F(PolygonMeasure, ZeroAreaCentroidIsTheOrigin) {
    const polygon_vertex line[] = {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}};
    polygon *flat = create_polygon(line, 3, 0, nullptr, 0);
    // Collinear points have area 0, by which a centroid cannot be divided; the origin is returned
    // instead.
    const polygon_vertex c = get_mass_center_polygon(flat, area_convex_polygon(flat));
    EXPECT_EQ(c.x, 0.0f);
    EXPECT_EQ(c.y, 0.0f);
    destroy_polygon(flat);
}

TEST(PolygonGeometryExtrema, FirstOfEqualExtremesWins) {
    const polygon_vertex pts[] = {{0, 5, 1}, {3, 5, 2}, {3, -1, 3}, {-2, 0, 4}, {-2, 9, 5}};
    polygon_vertex out[4];
    get_polygon_extrama_points(pts, 5, out);
    // The output order is highest y, highest x, lowest y, lowest x. Both (3, 5) and (3, -1) have
    // the highest x, and the earlier one, with value 2, is kept.
    EXPECT_EQ(out[0].value, 5.0f);
    EXPECT_EQ(out[1].value, 2.0f);
    EXPECT_EQ(out[2].value, 3.0f);
    EXPECT_EQ(out[3].value, 4.0f);
    get_polygon_extrama_points(pts, 0, out);
    // With no points the starting bounds remain, so an empty input is recognisable by its huge
    // coordinates.
    EXPECT_EQ(out[0].y, -1e20f);
    EXPECT_EQ(out[3].x, 1e20f);
}

}  // namespace
