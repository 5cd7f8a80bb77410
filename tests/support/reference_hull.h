// Convex hulls the plain way, as an oracle for the library's hull and union:
// gift wrapping with orientation tests that are exact for float coordinates.
#pragma once

#include <vector>

#include "toolkit/polygon.h"

namespace zo_test {

// (a - o) x (b - o) in double: exact in sign for float points; > 0 when b
// lies left of o -> a.
double orientation(const polygon_vertex &o, const polygon_vertex &a, const polygon_vertex &b);

// The strict convex hull of the finite points (no vertex inside a side),
// clockwise from the top-most of the left-most points; each vertex is the
// first input point at its position. Fewer than three vertices for a
// collinear set.
std::vector<polygon_vertex> reference_hull(const std::vector<polygon_vertex> &points);

// Whether p lies inside or on the clockwise convex polygon of n vertices at v.
bool inside_or_on(const polygon_vertex *v, int n, const polygon_vertex &p);

// Twice the signed area of the clockwise polygon of n vertices at v.
double twice_area(const polygon_vertex *v, int n);

}  // namespace zo_test
