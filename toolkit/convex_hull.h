// Convex hull of a point set as a polygon: exact (mode 0), coarse with at most
// eight vertices (mode 1), or the extreme points only (mode 2). Points with a
// non-finite coordinate are left out; a collinear set makes no polygon.
#pragma once

#include "toolkit/polygon.h"

#ifdef __cplusplus
extern "C" {
#endif

// Bytes of caller scratch that create_convex_polygon needs for count points:
// three working lists and, aligned behind them, the polygon block.
static inline size_t convex_polygon_scratch_size(int32_t count) {
    if (count < 0) count = 0;
    return 3 * (size_t)count * sizeof(polygon_vertex) + (sizeof(void *) - 1) +
           polygon_block_size(count);
}

// The vertices a hull of the mode can have beyond which its list and polygon
// need no room: the coarse and the extreme hulls have at most eight.
static inline int32_t convex_polygon_hull_room(int32_t count, int32_t mode) {
    if (count < 0) count = 0;
    return (mode == 1 || mode == 2) && count > 8 ? 8 : count;
}

// Bytes of caller scratch that create_convex_polygon needs for count points
// in the given mode: the two working lists, the hull list and the polygon
// block of the hull's room. No more than convex_polygon_scratch_size.
static inline size_t convex_polygon_scratch_size_for_mode(int32_t count, int32_t mode) {
    if (count < 0) count = 0;
    const int32_t room = convex_polygon_hull_room(count, mode);
    return (2 * (size_t)count + (size_t)room) * sizeof(polygon_vertex) + (sizeof(void *) - 1) +
           polygon_block_size(room);
}

// scratch_size: bytes available at scratch (ignored when scratch is NULL).
ZO_KVO_API polygon *create_convex_polygon(const polygon_vertex *points, int32_t count,
                                          int32_t with_edges, polygon_vertex *scratch, int32_t mode,
                                          size_t scratch_size);

#ifdef __cplusplus
}
#endif
