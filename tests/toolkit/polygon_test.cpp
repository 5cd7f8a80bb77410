/*
 * Checks how a polygon is built, stored and reordered. Building drops repeated points when edges
 * are requested, refuses fewer than three remaining vertices, and places the result in its own
 * allocation or in a block the caller supplies. The vertex list is closed by a copy of the first
 * vertex, which both the edges and the rotation must keep in step.
 */
#include "toolkit/polygon.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/support/alloc_fail.h"

namespace {

// A caller-owned block for up to capacity vertices, with edges.
struct caller_block {
    // The block is made of doubles for their alignment, and the + 1 makes up for the division
    // rounding down: 100 bytes would become 13 doubles, or 104 bytes.
    explicit caller_block(int32_t capacity)
        : capacity(capacity), bytes(polygon_block_size(capacity) / sizeof(double) + 1, 0.0) {}
    polygon *storage() { return reinterpret_cast<polygon *>(bytes.data()); }
    int32_t capacity;
    std::vector<double> bytes;
};

const std::vector<polygon_vertex> kSquare = {{0, 0, 1}, {0, 1, 2}, {1, 1, 3}, {1, 0, 4}};

TEST(Polygon, BuildsClosedListWithEdges) {
    polygon *p = create_polygon(kSquare.data(), 4, 1, nullptr, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->count, 4);
    EXPECT_EQ(p->has_edges, 1u);
    EXPECT_EQ(p->valid, 1);
    EXPECT_EQ(p->caller_storage, 0u);
    // Slot 4 repeats vertex 0, so edge k can run from vertex k to k + 1 without a special case for
    // the last one.
    EXPECT_EQ(p->vertices[4].value, 1.0f);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(p->edges[k].x0, p->vertices[k].x);
        EXPECT_EQ(p->edges[k].y1, p->vertices[k + 1].y);
    }
    EXPECT_EQ(is_polygon_valid(p), 1);
    destroy_polygon(p);
}

struct dedup_case {
    const char *name;
    std::vector<polygon_vertex> in;
    int32_t with_edges;
    int32_t count;  // 0: no polygon
};

class PolygonDedup : public ::testing::TestWithParam<dedup_case> {};

TEST_P(PolygonDedup, KeepsDistinctVertices) {
    const dedup_case &c = GetParam();
    polygon *p =
        create_polygon(c.in.data(), static_cast<int32_t>(c.in.size()), c.with_edges, nullptr, 0);
    if (c.count == 0) {
        EXPECT_EQ(p, nullptr);
        return;
    }
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->count, c.count);
    // No edge of the list may be degenerate, whatever was dropped.
    if (c.with_edges) {
        for (int k = 0; k < p->count; ++k) EXPECT_GT(p->edges[k].length, 0.0f) << k;
    }
    destroy_polygon(p);
}

// Points are equal when x and y match, whatever their value, so (0, 1, 0) and (0, 1, 5) merge. A
// last point equal to the first is dropped too, since closing the list would repeat it. Two equal
// points in a triangle leave only two, which is no polygon. Without edges nothing is merged.
INSTANTIATE_TEST_SUITE_P(
    Cases, PolygonDedup,
    ::testing::Values(
        dedup_case{"repeat", {{0, 0, 0}, {0, 1, 0}, {0, 1, 5}, {1, 1, 0}, {1, 0, 0}}, 1, 4},
        dedup_case{"last_is_first", {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 0}}, 1, 3},
        dedup_case{"triangle_two_equal", {{0, 0, 0}, {0, 1, 0}, {0, 1, 0}}, 1, 0},
        dedup_case{"no_edges_keeps_all", {{0, 0, 0}, {0, 1, 0}, {0, 1, 0}}, 0, 3},
        dedup_case{"two_points", {{0, 0, 0}, {0, 1, 0}}, 1, 0}),
    [](const auto &info) { return info.param.name; });

TEST(Polygon, LaterOfTwoEqualPointsSurvives) {
    const std::vector<polygon_vertex> in = {{0, 0, 0}, {0, 1, 7}, {0, 1, 9}, {1, 1, 0}};
    polygon *p = create_polygon(in.data(), 4, 1, nullptr, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->vertices[1].value, 9.0f);
    destroy_polygon(p);
}

TEST(Polygon, CallerStorageIsCheckedAndKept) {
    caller_block small(3);
    EXPECT_EQ(create_polygon(kSquare.data(), 4, 1, small.storage(), small.capacity), nullptr);

    caller_block block(6);
    // The snapshot shows that a refused build writes nothing into the caller's block: the three
    // points below shrink to two, and this must be known before the first write.
    const std::vector<double> before = block.bytes;
    const std::vector<polygon_vertex> flat = {{0, 0, 0}, {0, 1, 0}, {0, 1, 0}};
    EXPECT_EQ(create_polygon(flat.data(), 3, 1, block.storage(), block.capacity), nullptr);
    EXPECT_EQ(std::memcmp(before.data(), block.bytes.data(), before.size() * sizeof(double)), 0);

    polygon *p = create_polygon(kSquare.data(), 4, 1, block.storage(), block.capacity);
    ASSERT_EQ(p, block.storage());
    EXPECT_EQ(p->caller_storage, 1u);
    // The polygon records the room in the block, 6, not the 4 vertices in use.
    EXPECT_EQ(p->capacity, 6);
    const auto *end = reinterpret_cast<const unsigned char *>(block.storage()) +
                      polygon_block_size(block.capacity);
    // Edges for the full capacity must fit in the block, not just those for the current count.
    EXPECT_LE(reinterpret_cast<const unsigned char *>(p->edges + p->capacity), end);
    destroy_polygon(p);  // caller storage stays
    EXPECT_EQ(p->count, 4);
}

TEST(Polygon, FailedAllocationGivesNull) {
    zo_test::alloc_failure fail(0);
    EXPECT_EQ(create_polygon(kSquare.data(), 4, 1, nullptr, 0), nullptr);
}

TEST(DirectedEdge, CoefficientsAndVerticalMarker) {
    directed_edge e{};
    EXPECT_EQ(initialize_directed_edge(&e, {1, 2, 0}, {4, 6, 0}), result_ok);
    EXPECT_FLOAT_EQ(e.a, -4.0f);
    EXPECT_FLOAT_EQ(e.b, 3.0f);
    // c is x0 * y1 - x1 * y0 = 6 - 8 = -2, so the start point satisfies the line: -4 * 1 + 3 * 2 -
    // 2 = 0.
    EXPECT_FLOAT_EQ(e.c, 1 * 6 - 4 * 2);
    EXPECT_FLOAT_EQ(e.length, 5.0f);
    EXPECT_FLOAT_EQ(e.slope, 4.0f / 3.0f);

    EXPECT_EQ(initialize_directed_edge(&e, {2, 0, 0}, {2, 5, 0}), result_ok);
    // A vertical edge has no finite slope and gets the marker -1e6. The intercept still follows y0
    // - slope * x0, here 2e6.
    EXPECT_EQ(e.slope, -1e6f);
    EXPECT_FLOAT_EQ(e.intercept, 0.0f + 1e6f * 2.0f);

    // Equal end points give no direction and are refused, like a null edge.
    EXPECT_EQ(initialize_directed_edge(&e, {2, 2, 0}, {2, 2, 0}), result_bad_argument);
    EXPECT_EQ(initialize_directed_edge(nullptr, {0, 0, 0}, {1, 1, 0}), result_bad_argument);
}

// A vertical left side starts at its top vertex, which the union expects of
// both of its inputs.
TEST(Polygon, RotatesToLeftMostVertex) {
    struct rotation_case {
        std::vector<polygon_vertex> in;
        // Each vertex carries its original index as its value, so this list shows the rotation
        // directly, with the closing copy at the end. In the second case three vertices share x =
        // 0 and the top one, index 4, comes first.
        std::vector<float> expected;
    } cases[] = {
        {{{2, 2, 0}, {2, 0, 1}, {0, 0, 2}, {-1, 1, 3}, {0, 2, 4}}, {3, 4, 0, 1, 2, 3}},
        {{{2, 2, 0}, {2, 0, 1}, {0, 0, 2}, {0, 1, 3}, {0, 2, 4}}, {4, 0, 1, 2, 3, 4}},
        {{{0, 2, 0}, {2, 2, 1}, {2, 0, 2}, {0, 0, 3}}, {0, 1, 2, 3, 0}},
    };
    for (const rotation_case &c : cases) {
        const int n = int(c.in.size());
        polygon *p = create_polygon(c.in.data(), n, 0, nullptr, 0);
        ASSERT_NE(p, nullptr);
        enforce_vertices_left_to_right_order(p);
        // The loop includes slot n, because the closing copy must follow the new first vertex.
        for (int k = 0; k <= n; ++k) EXPECT_EQ(p->vertices[k].value, c.expected[k]) << k;
        destroy_polygon(p);
    }
}

}  // namespace
