// Brings a lens-shading table set to another table size in place.
#pragma once

#include "zo_kvo.h"

#ifdef __cplusplus
extern "C" {
#endif

// Resizes every table of the set from its stored size to new_width x
// new_height, through the scratch buffer, and stores the new size. Each table
// holds table_capacity values and the scratch scratch_capacity: 32 for a NULL
// set or scratch, a stored size of 0 or sizes beyond those capacities; 0
// without any change when the size is already the new one; a resize error is
// returned as it comes, with the stored size unchanged.
ZO_KVO_API result_code resize_lsc_table_set(shading_table_set *set, uint16_t new_width,
                                            uint16_t new_height, uint16_t *scratch,
                                            uint32_t table_capacity, uint32_t scratch_capacity);

#ifdef __cplusplus
}
#endif
