// Coordinate conversion between rectangular coordinate systems, such as the
// 0..8192 space of faces and focus windows and the cells of a statistics grid.
// A point is scaled linearly from the source system's extent onto the target's;
// arithmetic is exact in 64 bits and every result lies inside the target.
#pragma once

#include "zo_kvo.h"

#ifdef __cplusplus
extern "C" {
#endif

// A coordinate system: {0, 0, 8192, 8192} for the face space, {0, 0, grid
// height, grid width} for a grid of cells.
typedef struct zo_coordinate_system {
    int32_t top;
    int32_t left;
    int32_t bottom;  // exclusive end of the vertical extent
    int32_t right;   // exclusive end of the horizontal extent
} zo_coordinate_system;

typedef struct zo_coordinate_point {
    int32_t x;
    int32_t y;
} zo_coordinate_point;

// Right and bottom are exclusive.
typedef struct zo_coordinate_rect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} zo_coordinate_rect;

// How a converted coordinate is rounded onto the target.
typedef enum zo_coordinate_mode {
    zo_coordinate_end = 0,    // exclusive end of a range: rounded up, at most right/bottom
    zo_coordinate_start = 1,  // start of a range: rounded down, at most right/bottom
    zo_coordinate_cell =
        2  // the target cell holding the point: rounded down, at most right/bottom - 1
} zo_coordinate_mode;

// Converts one point. Source points outside the source system are clamped to it
// first. A NULL or empty system, or an unknown mode, yields the target's origin
// (top-left; {0, 0} without a target).
ZO_KVO_API zo_coordinate_point zo_coordinate_convert(const zo_coordinate_system *source,
                                                     const zo_coordinate_system *target,
                                                     zo_coordinate_point point, int32_t mode);

// Converts a rectangle: its left and top as range starts, its right and bottom
// as range ends, so the result covers every target cell the rectangle touches
// (and is empty for an empty rectangle). 32 for NULL arguments or an empty
// system; `out` then holds an empty rectangle at the target's origin.
ZO_KVO_API result_code zo_coordinate_convert_rect(const zo_coordinate_system *source,
                                                  const zo_coordinate_rect *rect,
                                                  const zo_coordinate_system *target,
                                                  zo_coordinate_rect *out);

#ifdef __cplusplus
}
#endif
