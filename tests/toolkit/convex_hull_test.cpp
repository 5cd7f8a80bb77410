#include "toolkit/convex_hull.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "tests/support/alloc_fail.h"
#include "tests/support/kernel_variants.h"
#include "tests/support/reference_hull.h"
#include "toolkit/kernel_dispatch.h"
#include "toolkit/polygon_measure.h"

namespace {

using points = std::vector<polygon_vertex>;

double cross(const polygon_vertex &o, const polygon_vertex &a, const polygon_vertex &b) {
    return (double(a.x) - o.x) * (double(b.y) - o.y) - (double(a.y) - o.y) * (double(b.x) - o.x);
}

// Every clockwise hull edge i -> j: all other points strictly right of it.
std::set<std::pair<int, int>> brute_force_edges(const points &p) {
    std::set<std::pair<int, int>> edges;
    for (size_t i = 0; i < p.size(); ++i)
        for (size_t j = 0; j < p.size(); ++j) {
            if (i == j) continue;
            bool hull = true;
            for (size_t k = 0; k < p.size() && hull; ++k)
                if (k != i && k != j && cross(p[i], p[j], p[k]) >= 0) hull = false;
            if (hull) edges.insert({int(i), int(j)});
        }
    return edges;
}

points random_points(std::mt19937 &rng, int n) {
    std::uniform_real_distribution<float> u(0.2f, 1.4f);
    points p(n);
    for (int i = 0; i < n; ++i) p[i] = {u(rng), u(rng), float(i)};  // value = input index
    return p;
}

TEST(ConvexHull, ExactHullEqualsBruteForce) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 200; ++trial) {
        const int n = 3 + trial % 40;
        const points p = random_points(rng, n);
        const auto expected = brute_force_edges(p);
        polygon *h = create_convex_polygon(p.data(), n, 1, nullptr, 0, 0);
        ASSERT_NE(h, nullptr) << trial;
        ASSERT_EQ(size_t(h->count), expected.size()) << trial;
        for (int k = 0; k < h->count; ++k) {
            const std::pair<int, int> e{int(h->vertices[k].value), int(h->vertices[k + 1].value)};
            EXPECT_TRUE(expected.count(e)) << trial << " edge " << k;
        }
        // Clockwise from the first vertex after the left-most point, ending there.
        int left = 0;
        for (int i = 1; i < n; ++i)
            if (p[i].x < p[left].x) left = i;
        EXPECT_EQ(int(h->vertices[h->count - 1].value), left);
        EXPECT_GT(area_convex_polygon(h), 0.0f);
        destroy_polygon(h);
    }
}

TEST(ConvexHull, ExactHullDropsPointsOnEdgesAndDuplicates) {
    const points p = {{0, 0, 0}, {0, 2, 1}, {1, 2, 2}, {2, 2, 3}, {2, 0, 4},
                      {1, 0, 5}, {1, 1, 6}, {2, 2, 7}, {0, 1, 8}};
    polygon *h = create_convex_polygon(p.data(), int(p.size()), 1, nullptr, 0, 0);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->count, 4);
    // Clockwise from the top-left corner, which comes last.
    const float expected[] = {3, 4, 0, 1};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(h->vertices[k].value, expected[k]) << k;
    destroy_polygon(h);
}

// The sides run between the four corners, each the last point of its side
// of the bounding box in walk order; a point with an extreme value in the
// middle of a hull side lies on that side and is dropped like any other.
TEST(ConvexHull, ExactHullDropsExtremesInsideAHullSide) {
    struct extreme_case {
        const char *name;
        points p;
        std::vector<float> values;
    } cases[] = {
        {"left_extreme_mid_side",
         {{0, 1, 0}, {0, 0, 1}, {0, 2, 2}, {2, 0, 3}, {2, 2, 4}},
         {4, 3, 1, 2}},
        {"top_extreme_mid_side",
         {{1, 2, 0}, {0, 0, 1}, {0, 2, 2}, {2, 2, 3}, {2, 0, 4}},
         {3, 4, 1, 2}},
    };
    for (const extreme_case &c : cases) {
        polygon *h = create_convex_polygon(c.p.data(), int(c.p.size()), 1, nullptr, 0, 0);
        ASSERT_NE(h, nullptr) << c.name;
        ASSERT_EQ(size_t(h->count), c.values.size()) << c.name;
        for (int k = 0; k < h->count; ++k) EXPECT_EQ(h->vertices[k].value, c.values[k]) << c.name;
        destroy_polygon(h);
    }
}

// Sets on one line, whatever its direction, their order, repeats or
// non-finite companions, make no polygon, and the lists are not overrun.
TEST(ConvexHull, CollinearPointsGiveNoHullInAnyMode) {
    const float inf = INFINITY, nan = NAN;
    const points lines[] = {
        {{0, 1, 0}, {0, 0, 0}, {0, 2, 0}},
        {{1, 0, 0}, {0, 0, 0}, {3, 0, 0}},
        {{1, 0, 0}, {0, 0, 0}, {2, 0, 0}, {3, 0, 0}},
        {{0, 1, 0}, {0, 0, 0}, {0, 3, 0}, {0, 2, 0}},
        {{2, 2, 0}, {0, 0, 0}, {1, 1, 0}, {3, 3, 0}, {1, 1, 0}},
        {{0, 3, 0}, {2, 1, 0}, {1, 2, 0}, {3, 0, 0}},
        {{1, 1, 0}, {1, 1, 0}, {1, 1, 0}},
        {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, inf, 0}},
        {{0, 0, 0}, {nan, 5, 0}, {0, 1, 0}, {-inf, 3, 0}, {0, 2, 0}},
        {{nan, nan, 0}, {inf, 0, 0}, {0, -inf, 0}},
    };
    for (const points &p : lines)
        for (int mode = 0; mode < 3; ++mode) {
            const int n = int(p.size());
            std::vector<polygon_vertex> scratch(convex_polygon_scratch_size(n) /
                                                sizeof(polygon_vertex));
            EXPECT_EQ(create_convex_polygon(p.data(), n, 1, nullptr, mode, 0), nullptr) << mode;
            EXPECT_EQ(create_convex_polygon(p.data(), n, 1, scratch.data(), mode,
                                            scratch.size() * sizeof(polygon_vertex)),
                      nullptr)
                << mode;
        }
}

// Points on a side of the bounding box beyond the first point of that
// extreme value, and points at infinity or NaN: every mode keeps every
// finite point inside (these hulls have only corners for vertices) and
// makes no non-finite vertex.
TEST(ConvexHull, EveryFinitePointInsideOnTiesAndNonFinitePoints) {
    const float inf = INFINITY, nan = NAN;
    struct tie_case {
        const char *name;
        points p;
        float area;
    } cases[] = {
        {"left_side_below_first_left",
         {{0, 1, 0}, {0, 3, 0}, {3, 0, 0}, {0, 0, 0}, {1, 1, 0}},
         4.5f},
        {"left_bottom_corner_below_first_left",
         {{1, 0, 0}, {0, 3, 0}, {2, 0, 0}, {0, 0, 0}, {0, 1, 0}},
         3.0f},
        {"top_side_right_of_first_top",
         {{1, 3, 0}, {0, 3, 0}, {2, 2, 0}, {2, 1, 0}, {2, 3, 0}},
         2.0f},
        {"top_right_corner_right_of_first_top", {{1, 1, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}}, 1.0f},
        {"right_side_below_first_right",
         {{0, 1, 0}, {1, 1, 0}, {0, 0, 0}, {1, 2, 0}, {1, 0, 0}},
         1.5f},
        {"bottom_right_corner_below_first_right",
         {{2, 1, 0}, {1, 0, 0}, {2, 2, 0}, {2, 0, 0}, {0, 1, 0}},
         2.5f},
        {"positive_infinity", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {1, inf, 0}}, 2.0f},
        {"negative_infinity", {{0, 0, 0}, {2, 0, 0}, {-inf, 1, 0}, {0, 2, 0}}, 2.0f},
        {"nan_coordinates",
         {{nan, 1, 0}, {0, 0, 0}, {2, 0, 0}, {1, nan, 0}, {0, 2, 0}, {nan, nan, 0}},
         2.0f},
        {"infinite_first", {{inf, inf, 0}, {0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, 2.0f},
    };
    for (const tie_case &c : cases)
        for (int mode = 0; mode < 3; ++mode) {
            SCOPED_TRACE(::testing::Message() << c.name << " mode " << mode);
            polygon *h = create_convex_polygon(c.p.data(), int(c.p.size()), 1, nullptr, mode, 0);
            ASSERT_NE(h, nullptr);
            for (int k = 0; k < h->count; ++k) {
                EXPECT_TRUE(std::isfinite(h->vertices[k].x)) << k;
                EXPECT_TRUE(std::isfinite(h->vertices[k].y)) << k;
            }
            EXPECT_EQ(area_convex_polygon(h), c.area);
            for (const polygon_vertex &q : c.p) {
                if (std::isfinite(q.x) && std::isfinite(q.y)) {
                    EXPECT_TRUE(zo_test::inside_or_on(h->vertices, h->count, q))
                        << q.x << " " << q.y;
                }
            }
            destroy_polygon(h);
        }
}

// Small integer grids make every kind of tie: repeated points, several
// points of one extreme value, runs along the box sides and the hull sides.
// Each set is checked against the gift-wrapped hull of its finite points;
// some sets carry non-finite points as well.
struct grid_set {
    points p;
    std::vector<polygon_vertex> hull;  // the reference
    float left_x = 0, right_x = 0, bottom_y = 0, top_y = 0;
};

grid_set random_grid_set(std::mt19937 &rng) {
    grid_set g;
    const int n = 3 + int(rng() % 10), w = 1 + int(rng() % 6), h = 1 + int(rng() % 6);
    for (int i = 0; i < n; ++i)
        g.p.push_back({float(int(rng() % w)), float(int(rng() % h)), float(i)});
    if (rng() % 8 == 0) {
        const float odd[] = {INFINITY, -INFINITY, NAN, 1.0f};
        const int at = int(rng() % (n + 1));
        g.p.insert(g.p.begin() + at, {odd[rng() % 4], odd[rng() % 3], 0.0f});
        for (int i = 0; i < int(g.p.size()); ++i) g.p[i].value = float(i);
    }
    g.hull = zo_test::reference_hull(g.p);
    g.left_x = g.right_x = g.hull[0].x;
    g.bottom_y = g.top_y = g.hull[0].y;
    for (const polygon_vertex &v : g.hull) {
        g.left_x = std::min(g.left_x, v.x);
        g.right_x = std::max(g.right_x, v.x);
        g.bottom_y = std::min(g.bottom_y, v.y);
        g.top_y = std::max(g.top_y, v.y);
    }
    return g;
}

std::ostream &operator<<(std::ostream &os, const grid_set &g) {
    for (const polygon_vertex &q : g.p) os << " (" << q.x << ", " << q.y << ")";
    return os;
}

bool on_box(const grid_set &g, const polygon_vertex &v) {
    return v.x == g.left_x || v.x == g.right_x || v.y == g.bottom_y || v.y == g.top_y;
}

// The corners of the box walk: the last point of each box side, clockwise.
bool box_corner(const grid_set &g, const polygon_vertex &v) {
    auto extreme_y_at = [&](float x, bool top) {
        float y = top ? -INFINITY : INFINITY;
        for (const polygon_vertex &q : g.hull)
            if (q.x == x) y = top ? std::max(y, q.y) : std::min(y, q.y);
        return y;
    };
    auto extreme_x_at = [&](float y, bool right) {
        float x = right ? -INFINITY : INFINITY;
        for (const polygon_vertex &q : g.hull)
            if (q.y == y) x = right ? std::max(x, q.x) : std::min(x, q.x);
        return x;
    };
    return (v.x == g.left_x && v.y == extreme_y_at(g.left_x, true)) ||
           (v.y == g.top_y && v.x == extreme_x_at(g.top_y, true)) ||
           (v.x == g.right_x && v.y == extreme_y_at(g.right_x, false)) ||
           (v.y == g.bottom_y && v.x == extreme_x_at(g.bottom_y, false));
}

// A hull from the library: convex and clockwise, every vertex one of the
// input points (its value is the input index), inside the reference hull.
bool sound_polygon(const grid_set &g, const polygon *h) {
    for (int k = 0; k < h->count; ++k) {
        const polygon_vertex &v = h->vertices[k];
        const int index = int(v.value);
        if (!(index >= 0 && index < int(g.p.size()) && zo::same_position(g.p[index], v)) ||
            zo_test::orientation(v, h->vertices[k + 1], h->vertices[(k + 2) % h->count]) > 0.0 ||
            !zo_test::inside_or_on(g.hull.data(), int(g.hull.size()), v))
            return false;
    }
    return zo_test::twice_area(h->vertices, h->count) > 0.0;
}

bool holds_every_finite_point(const grid_set &g, const polygon *h) {
    for (const polygon_vertex &q : g.p)
        if (std::isfinite(q.x) && std::isfinite(q.y) &&
            !zo_test::inside_or_on(h->vertices, h->count, q))
            return false;
    return true;
}

// The exact hull holds every finite point, has the reference's area and
// vertices and ends with the top-most left-most point; the coarse hull starts
// there and holds every point whenever the reference's vertices all lie on
// the box (no more than the walk's eight); the extreme hull whenever they
// are all box corners. No mode makes a polygon of a collinear set, and only
// the extreme hull one of a set with fewer than three corners.
TEST(ConvexHullGrid, EveryFinitePointInsideOnAMillionIntegerGridSets) {
    std::mt19937 rng(2024);
    std::vector<polygon_vertex> scratch;
    for (int trial = 0; trial < 1000000; ++trial) {
        const grid_set g = random_grid_set(rng);
        const int n = int(g.p.size());
        const bool collinear = g.hull.size() < 3;
        bool all_on_box = true;
        int corners = 0;
        for (const polygon_vertex &v : g.hull) {
            all_on_box = all_on_box && on_box(g, v);
            corners += box_corner(g, v);
        }
        const bool all_corners = corners == int(g.hull.size());
        for (int mode = 0; mode < 3; ++mode) {
            // Alternately in the caller's scratch and on the heap.
            polygon *h = nullptr;
            if (trial % 2) {
                scratch.resize(convex_polygon_scratch_size(n) / sizeof(polygon_vertex) + 1);
                h = create_convex_polygon(g.p.data(), n, 1, scratch.data(), mode,
                                          scratch.size() * sizeof(polygon_vertex));
            } else {
                h = create_convex_polygon(g.p.data(), n, 1, nullptr, mode, 0);
            }
            // The extreme hull needs three distinct corners.
            ASSERT_EQ(h == nullptr, collinear || (mode == 2 && corners < 3))
                << "mode " << mode << ":" << g;
            if (!h) continue;
            ASSERT_TRUE(sound_polygon(g, h)) << "mode " << mode << ":" << g;
            bool holds = true;
            if (mode == 0) {
                holds = holds_every_finite_point(g, h);
                ASSERT_EQ(zo_test::twice_area(h->vertices, h->count),
                          zo_test::twice_area(g.hull.data(), int(g.hull.size())))
                    << g;
                ASSERT_TRUE(zo::same_position(h->vertices[h->count - 1], g.hull[0])) << g;
            }
            if (mode == 1) {
                if (all_on_box) holds = holds_every_finite_point(g, h);
                ASSERT_TRUE(zo::same_position(h->vertices[0], g.hull[0])) << g;
            }
            if (mode == 2 && all_corners) holds = holds_every_finite_point(g, h);
            ASSERT_TRUE(holds) << "mode " << mode << ":" << g;
            destroy_polygon(h);
        }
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
        zo_test::alloc_failure no_heap(0, true);
        polygon *h = create_convex_polygon(p.data(), n, 1, base, 0, size);
        ASSERT_NE(h, nullptr) << n;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(h) % alignof(polygon), 0u);
        EXPECT_EQ(h->caller_storage, 1u);
        EXPECT_LE(reinterpret_cast<unsigned char *>(h->edges + h->count),
                  reinterpret_cast<unsigned char *>(base) + size);
        destroy_polygon(h);
    }
}

// The coarse and the extreme hulls have at most eight vertices, so their
// scratch holds the two working lists and room for eight: the same polygon as
// on the heap, within the bytes the mode's size names and not one fewer.
TEST(ConvexHull, CoarseAndExtremeHullsNeedRoomForEightVerticesOnly) {
    std::mt19937 rng(11);
    for (int32_t mode : {1, 2})
        for (int n : {3, 7, 8, 9, 40, 500}) {
            const points p = random_points(rng, n);
            const size_t size = convex_polygon_scratch_size_for_mode(n, mode);
            EXPECT_LE(size, convex_polygon_scratch_size(n));
            if (n >= 40) {
                EXPECT_LT(size, convex_polygon_scratch_size(n) / 2) << n;
            }
            std::vector<polygon_vertex> scratch(size / sizeof(polygon_vertex) + 2);
            polygon_vertex *base = scratch.data() + 1;
            polygon *heap = create_convex_polygon(p.data(), n, 1, nullptr, mode, 0);
            // Random points may give the extreme hull fewer than three corners.
            if (!heap) {
                EXPECT_EQ(create_convex_polygon(p.data(), n, 1, base, mode, size), nullptr);
                continue;
            }
            // The alignment slack may go unused, so the last byte decides.
            EXPECT_EQ(
                create_convex_polygon(p.data(), n, 1, base, mode, size - (sizeof(void *) - 1) - 1),
                nullptr)
                << mode << " " << n;
            zo_test::alloc_failure no_heap(0, true);
            polygon *h = create_convex_polygon(p.data(), n, 1, base, mode, size);
            ASSERT_NE(h, nullptr) << mode << " " << n;
            EXPECT_EQ(h->caller_storage, 1u);
            EXPECT_LE(reinterpret_cast<unsigned char *>(h->edges + h->count),
                      reinterpret_cast<unsigned char *>(base) + size);
            ASSERT_EQ(h->count, heap->count);
            for (int32_t i = 0; i < h->count; ++i) {
                EXPECT_EQ(h->vertices[i].x, heap->vertices[i].x);
                EXPECT_EQ(h->vertices[i].y, heap->vertices[i].y);
            }
            destroy_polygon(h);
            destroy_polygon(heap);
        }
}

// The hull's vertices as bits, or empty when it makes no polygon.
std::vector<uint32_t> hull_bits(const points &p, int32_t mode) {
    std::vector<uint32_t> out;
    polygon *h = create_convex_polygon(p.data(), int32_t(p.size()), 1, nullptr, mode, 0);
    if (!h) return out;
    for (int32_t i = 0; i < h->count; ++i)
        for (float v : {h->vertices[i].x, h->vertices[i].y, h->vertices[i].value})
            out.push_back(std::bit_cast<uint32_t>(v));
    destroy_polygon(h);
    return out;
}

// Every mode's hull in every fast variant is the plain one's, vertex for
// vertex: random clouds; clouds on a coarse grid (ties, duplicates and
// corners shared by two box sides, as white balance's candidates have);
// non-finite points; thin clouds a segment leaves no point inside; and every
// size 3..60 and larger ones.
TEST(ConvexHull, FastVariantsGiveThePlainHull) {
    std::mt19937 rng(21);
    for (int n = 3; n <= 400; n += (n < 60 ? 1 : 37))
        for (int kind = 0; kind < 5; ++kind) {
            points p = random_points(rng, n);
            for (polygon_vertex &v : p) {
                if (kind == 1 || kind == 4) {
                    v.x = std::round(v.x * 4.0f) / 4.0f;
                    v.y = std::round(v.y * 4.0f) / 4.0f;
                }
                if (kind == 3) v.y = 0.5f * v.x + (rng() % 3 == 0 ? 1e-3f : 0.0f);
                if (kind == 4 && rng() % 4 == 0) v.x = std::numeric_limits<float>::infinity();
            }
            if (kind == 2) p[rng() % n].x = std::nanf("");
            for (int32_t mode : {0, 1, 2}) {
                zo::kernel::force(zo::kernel::variant::plain);
                const std::vector<uint32_t> plain = hull_bits(p, mode);
                for (zo::kernel::variant v : zo_test::fast_variants()) {
                    zo::kernel::force(v);
                    EXPECT_EQ(hull_bits(p, mode), plain) << zo::kernel::name(v) << " n " << n
                                                         << " kind " << kind << " mode " << mode;
                }
            }
        }
    zo::kernel::reset();
}

}  // namespace
