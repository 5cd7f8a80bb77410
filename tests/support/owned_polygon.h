// A polygon laid out in a test-owned caller block of the given capacity, with
// room for its vertices and edges.
#pragma once

#include <cstdint>
#include <vector>

#include "toolkit/polygon.h"

namespace zo_test {

struct owned_polygon {
    explicit owned_polygon(int32_t capacity) : block(polygon_block_size(capacity) / 8 + 1) {
        poly = reinterpret_cast<polygon *>(block.data());
        poly->vertices = reinterpret_cast<polygon_vertex *>(poly + 1);
        poly->edges = reinterpret_cast<directed_edge *>(poly->vertices + capacity + 1);
        poly->capacity = capacity;
    }
    std::vector<double> block;  // doubles keep the block aligned for every member
    polygon *poly;
};

}  // namespace zo_test
