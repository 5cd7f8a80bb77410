// Closed convex polygons in the chromaticity plane (y upwards, clockwise, the
// interior to the right of every directed edge) and the records that carry
// them. A polygon lives in one block: header, vertex list, optional edge list.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "zo_kvo.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct polygon_vertex {
    float x;
    float y;
    float value;
} polygon_vertex;

typedef struct directed_edge {
    float x0;
    float y0;
    float value0;
    float x1;
    float y1;
    float value1;
    float a;
    float b;
    float c;
    float slope;
    float intercept;
    float length;
    float x_min;
    float x_max;
    float y_min;
    float y_max;
} directed_edge;

typedef struct polygon {
    directed_edge *edges;
    polygon_vertex *vertices;
    int32_t count;
    uint32_t caller_storage;
    uint32_t has_edges;
    int32_t valid;
    // Distinct vertices the block can take: capacity + 1 vertex slots and,
    // when edges is set, capacity edge slots. Every function that writes a
    // polygon checks it, so a caller's block is never overrun.
    int32_t capacity;
} polygon;

// Bytes of a block that holds a polygon of up to capacity vertices with edges.
static inline size_t polygon_block_size(int32_t capacity) {
    if (capacity < 0) capacity = 0;
    return sizeof(polygon) + ((size_t)capacity + 1) * sizeof(polygon_vertex) +
           (size_t)capacity * sizeof(directed_edge);
}

// storage_capacity: the vertex count the caller's block was sized for with
// polygon_block_size; ignored without storage.
ZO_KVO_API polygon *create_polygon(const polygon_vertex *vertices, int32_t count,
                                   int32_t with_edges, polygon *storage, int32_t storage_capacity);
ZO_KVO_API void destroy_polygon(polygon *poly);
ZO_KVO_API int32_t is_polygon_valid(const polygon *poly);
ZO_KVO_API result_code initialize_directed_edge(directed_edge *edge, polygon_vertex start,
                                                polygon_vertex end);
ZO_KVO_API void enforce_vertices_left_to_right_order(polygon *poly);

#ifdef __cplusplus
}

namespace zo {

// Writes count vertices of src into poly (which must have room for them);
// with edges, an edge whose ends coincide is dropped together with its start
// vertex so that the edge list never has a hole. src may be poly->vertices.
// Returns the number of vertices kept and closes the list; sets count,
// has_edges and valid (valid when at least three remain).
int32_t polygon_fill(polygon *poly, const polygon_vertex *src, int32_t count, bool with_edges);

inline bool same_position(const polygon_vertex &p, const polygon_vertex &q) {
    return p.x == q.x && p.y == q.y;
}

// (a1 - a0) x (b1 - b0) in double: for float coordinates short of extreme
// spreads of magnitude the differences and their products are exact, so the
// sign is right.
inline double exact_turn(const polygon_vertex &a0, const polygon_vertex &a1,
                         const polygon_vertex &b0, const polygon_vertex &b1) {
    return (static_cast<double>(a1.x) - a0.x) * (static_cast<double>(b1.y) - b0.y) -
           (static_cast<double>(a1.y) - a0.y) * (static_cast<double>(b1.x) - b0.x);
}

// The side of p against the line o -> a, exactly: > 0 left of it (outside a
// clockwise polygon), 0 on it.
inline double exact_side(const polygon_vertex &o, const polygon_vertex &a,
                         const polygon_vertex &p) {
    return exact_turn(o, a, o, p);
}

}  // namespace zo
#endif
