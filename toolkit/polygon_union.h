// Convex union of two polygons with the positions where the outline passes
// from one polygon to the other, and a union accumulated over many polygons.
#pragma once

#include "toolkit/polygon.h"

#ifdef __cplusplus
extern "C" {
#endif

// out needs capacity >= a->count + b->count (and an edge list for
// with_edges). bridge_index takes at most bridge_capacity positions.
ZO_KVO_API void union_convex_polygons(const polygon *a, const polygon *b, polygon *out,
                                      int32_t with_edges, int32_t *bridge_index,
                                      int32_t *bridge_count, int32_t *first,
                                      int32_t bridge_capacity);
ZO_KVO_API void combine_gamuts(const polygon *add, polygon *scratch, polygon *acc);

#ifdef __cplusplus
}
#endif
