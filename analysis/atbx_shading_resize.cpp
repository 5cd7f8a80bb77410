/*
 * Resamples each table present into one shared scratch buffer and copies it back, so the set keeps
 * its table pointers while contents and recorded size change.
 */
#include "analysis/atbx_shading_resize.h"

#include <cstring>

#include "toolkit/resize_bilinear.h"

extern "C" result_code resize_lsc_table_set(shading_table_set *set, uint16_t new_width,
                                            uint16_t new_height, uint16_t *scratch,
                                            uint32_t table_capacity, uint32_t scratch_capacity) {
    if (!set || !scratch) return result_bad_argument;
    if (set->width == new_width && set->height == new_height) return result_ok;
    if (set->width == 0 || set->height == 0) return result_bad_argument;
    // The cast keeps the product unsigned: 65535 x 65535 is 4294836225, which fits 32 bits but
    // would overflow a promoted int.
    const uint32_t stored = uint32_t(set->width) * set->height;
    const uint32_t wanted = uint32_t(new_width) * new_height;
    if (stored > table_capacity || wanted > table_capacity || wanted > scratch_capacity)
        return result_bad_argument;
    for (uint16_t *table : set->tables) {
        if (!table) continue;
        const int32_t rc = resize_2d_array_uint16_v1(table, set->width, set->height, scratch,
                                                     new_width, new_height, 1);
        if (rc != result_ok) return static_cast<result_code>(rc);
        std::memcpy(table, scratch, size_t(wanted) * sizeof(uint16_t));
    }
    // Stored only after the loop, since every table's resize reads the old width and height as its
    // source size.
    set->width = new_width;
    set->height = new_height;
    return result_ok;
}
