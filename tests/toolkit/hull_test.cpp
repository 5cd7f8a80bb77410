/*
 * Checks create_convex_polygon in its three modes: mode 0 gives the exact hull, mode 1 a coarse
 * one and mode 2 only the extreme points. Random inputs are compared with a brute-force edge set,
 * and hand-made inputs pin down vertex order, ties and refusals. The value field of the input
 * points often carries an identifying number, which is how a test recognises a point again among
 * the hull's vertices. Hulls that come back non-null are released with destroy_polygon, also when
 * they live in caller scratch.
 */
#include "toolkit/convex_hull.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "tests/support/alloc_fail.h"
#include "toolkit/polygon_measure.h"

namespace {

using points = std::vector<polygon_vertex>;

// Negative when b lies to the right of the direction o -> a, zero when the three are collinear.
// With o = (0,0), a = (0,2), b = (1,0) it is 0·0 - 2·1 = -2.
double cross(const polygon_vertex &o, const polygon_vertex &a, const polygon_vertex &b) {
    // Converting the first operand of each difference makes the subtraction itself run in double,
    // so float rounding cannot flip the sign for nearly collinear points.
    return (double(a.x) - o.x) * (double(b.y) - o.y) - (double(a.y) - o.y) * (double(b.x) - o.x);
}

// Every clockwise hull edge i -> j: all other points strictly right of it.
std::set<std::pair<int, int>> brute_force_edges(const points &p) {
    std::set<std::pair<int, int>> edges;
    for (size_t i = 0; i < p.size(); ++i)
        for (size_t j = 0; j < p.size(); ++j) {
            if (i == j) continue;
            bool hull = true;
            // A point exactly on the line also disqualifies the edge (>= 0), so this reference is
            // only usable for inputs without collinear triples or duplicates, which the random
            // points are expected to satisfy.
            for (size_t k = 0; k < p.size() && hull; ++k)
                if (k != i && k != j && cross(p[i], p[j], p[k]) >= 0) hull = false;
            if (hull) edges.insert({int(i), int(j)});
        }
    return edges;
}

points random_points(std::mt19937 &rng, int n) {
    // The braces below evaluate left to right, so x is drawn before y and a given seed keeps
    // yielding the same points.
    std::uniform_real_distribution<float> u(0.2f, 1.4f);
    points p(n);
    for (int i = 0; i < n; ++i) p[i] = {u(rng), u(rng), float(i)};  // value = input index
    return p;
}

TEST(ConvexHull, ExactHullEqualsBruteForce) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 200; ++trial) {
        // Sizes cycle from 3 to 42, starting at the smallest count that can form a hull.
        const int n = 3 + trial % 40;
        const points p = random_points(rng, n);
        const auto expected = brute_force_edges(p);
        polygon *h = create_convex_polygon(p.data(), n, 1, nullptr, 0, 0);
        ASSERT_NE(h, nullptr) << trial;
        ASSERT_EQ(size_t(h->count), expected.size()) << trial;
        for (int k = 0; k < h->count; ++k) {
            // At the last k this reads vertices[count], so the list has to repeat its first vertex
            // after the last one for the closing edge to be found in the expected set.
            const std::pair<int, int> e{int(h->vertices[k].value), int(h->vertices[k + 1].value)};
            EXPECT_TRUE(expected.count(e)) << trial << " edge " << k;
        }
        // Clockwise from the first vertex after the left-most point, ending there.
        int left = 0;
        // The strict comparison keeps the first of several equally left-most points.
        for (int i = 1; i < n; ++i)
            if (p[i].x < p[left].x) left = i;
        EXPECT_EQ(int(h->vertices[h->count - 1].value), left);
        EXPECT_GT(area_convex_polygon(h), 0.0f);
        destroy_polygon(h);
    }
}

TEST(ConvexHull, ExactHullDropsPointsOnEdgesAndDuplicates) {
    // Point 8 lies on the left side, 2 and 5 on the top and bottom, 6 is inside and 7 repeats 3.
    // The left-most tie between 0, 1 and 8 goes to 0, so the hull ends there and starts at 1; of
    // the duplicates the earlier one, 3, is reported.
    const points p = {{0, 0, 0}, {0, 2, 1}, {1, 2, 2}, {2, 2, 3}, {2, 0, 4},
                      {1, 0, 5}, {1, 1, 6}, {2, 2, 7}, {0, 1, 8}};
    polygon *h = create_convex_polygon(p.data(), int(p.size()), 1, nullptr, 0, 0);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->count, 4);
    const float expected[] = {1, 3, 4, 0};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(h->vertices[k].value, expected[k]) << k;
    destroy_polygon(h);
}

// The sides run between the four extreme points, each the first point of its
// extreme value; an extreme in the middle of a hull side stays a vertex.
TEST(ConvexHull, ExactHullKeepsExtremePointsOnAHullSide) {
    // Values lists the expected vertices in order. In the first case (0,1) comes first among the
    // points with x = 0, so it is the left extreme and stays although it lies between (0,0) and
    // (0,2), giving five vertices instead of four.
    struct extreme_case {
        const char *name;
        points p;
        std::vector<float> values;
    } cases[] = {
        {"left_extreme_mid_side",
         {{0, 1, 0}, {0, 0, 1}, {0, 2, 2}, {2, 0, 3}, {2, 2, 4}},
         {2, 4, 3, 1, 0}},
        {"top_extreme_mid_side",
         {{1, 2, 0}, {0, 0, 1}, {0, 2, 2}, {2, 2, 3}, {2, 0, 4}},
         {2, 0, 3, 4, 1}},
    };
    for (const extreme_case &c : cases) {
        polygon *h = create_convex_polygon(c.p.data(), int(c.p.size()), 1, nullptr, 0, 0);
        ASSERT_NE(h, nullptr) << c.name;
        ASSERT_EQ(size_t(h->count), c.values.size()) << c.name;
        for (int k = 0; k < h->count; ++k) EXPECT_EQ(h->vertices[k].value, c.values[k]) << c.name;
        destroy_polygon(h);
    }
}

// Three points on one vertical or horizontal line make the extreme walks
// name a point twice; that is no hull, and the lists are not overrun.
TEST(ConvexHull, PointsOnOneAxisLineGiveNoHullInAnyMode) {
    const points lines[] = {{{0, 1, 0}, {0, 0, 0}, {0, 2, 0}}, {{1, 0, 0}, {0, 0, 0}, {3, 0, 0}}};
    for (const points &p : lines)
        for (int mode = 0; mode < 3; ++mode) {
            // The division rounds down to whole vertices, so the calls pass the vector's real byte
            // size and not the computed one.
            std::vector<polygon_vertex> scratch(convex_polygon_scratch_size(3) /
                                                sizeof(polygon_vertex));
            EXPECT_EQ(create_convex_polygon(p.data(), 3, 1, nullptr, mode, 0), nullptr) << mode;
            EXPECT_EQ(create_convex_polygon(p.data(), 3, 1, scratch.data(), mode,
                                            scratch.size() * sizeof(polygon_vertex)),
                      nullptr)
                << mode;
        }
}

TEST(ConvexHull, CoarseHullIgnoresTinyBulges) {
    struct coarse_case {
        float bulge;
        int count;
    } cases[] = {{1e-5f, 4}, {1e-3f, 5}};
    for (const coarse_case &c : cases) {
        // A diamond with a point just beyond its upper-left side.
        const float off = c.bulge / std::sqrt(2.0f);
        const points p = {{0, 1, 0}, {1, 2, 0}, {2, 1, 0}, {1, 0, 0}, {0.5f - off, 1.5f + off, 9}};
        polygon *h = create_convex_polygon(p.data(), 5, 1, nullptr, 1, 0);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->count, c.count) << c.bulge;
        // In this mode the list starts at the left-most point, whereas the exact hull ends there.
        EXPECT_EQ(h->vertices[0].x, 0.0f);
        destroy_polygon(h);
    }
}

TEST(ConvexHull, ExtremeHullSkipsCoincidentExtremes) {
    // The top-most point is also the left-most: R, B, L.
    const points p = {{0, 5, 1}, {4, 2, 2}, {2, -1, 3}, {1, 1, 4}};
    polygon *h = create_convex_polygon(p.data(), 4, 0, nullptr, 2, 0);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->count, 3);
    EXPECT_EQ(h->vertices[0].value, 2.0f);
    EXPECT_EQ(h->vertices[1].value, 3.0f);
    EXPECT_EQ(h->vertices[2].value, 1.0f);
    destroy_polygon(h);
}

TEST(ConvexHull, RefusesUnusableInput) {
    const points p = {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {3, 3, 0}};
    EXPECT_EQ(create_convex_polygon(p.data(), 2, 1, nullptr, 0, 0), nullptr);
    EXPECT_EQ(create_convex_polygon(nullptr, 4, 1, nullptr, 0, 0), nullptr);
    EXPECT_EQ(create_convex_polygon(p.data(), 4, 1, nullptr, 0, 0), nullptr);  // collinear
    EXPECT_EQ(create_convex_polygon(p.data(), 4, 1, nullptr, 3, 0), nullptr);
    zo_test::alloc_failure fail(0);
    // A unit square would give a hull, so a null result here comes from the failing allocation and
    // not from the shape.
    const points sq = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}};
    EXPECT_EQ(create_convex_polygon(sq.data(), 4, 1, nullptr, 0, 0), nullptr);
}

TEST(ConvexHull, CallerScratchIsBoundedAndAligned) {
    std::mt19937 rng(3);
    for (int n = 3; n < 12; ++n) {
        const points p = random_points(rng, n);
        const size_t size = convex_polygon_scratch_size(n);
        // Scratch deliberately starts off the pointer alignment.
        std::vector<polygon_vertex> scratch(size / sizeof(polygon_vertex) + 2);
        polygon_vertex *base = scratch.data() + 1;
        EXPECT_EQ(create_convex_polygon(p.data(), n, 1, base, 0, size / 2), nullptr);
        // Starts after the vectors of this round exist; from here the hull has to be built without
        // heap memory.
        zo_test::alloc_failure no_heap(0, true);
        polygon *h = create_convex_polygon(p.data(), n, 1, base, 0, size);
        ASSERT_NE(h, nullptr) << n;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(h) % alignof(polygon), 0u);
        EXPECT_EQ(h->caller_storage, 1u);
        // The end of the edge list is compared with the end of the scratch, so any padding spent
        // on aligning h must already be included in the size asked for.
        EXPECT_LE(reinterpret_cast<unsigned char *>(h->edges + h->count),
                  reinterpret_cast<unsigned char *>(base) + size);
        destroy_polygon(h);
    }
}

}  // namespace
