// Faces painted into an RGBS grid as a face detector and a camera would see
// them: a skin ellipse inside a cell rectangle with darker eyes and mouth, and
// the face record of that rectangle in the 0..8192 face space.
#pragma once

#include <cstdint>
#include <vector>

#include "zo_kvo.h"

namespace zo_test {

// Cells x0..x1-1 and rows y0..y1-1.
struct cell_rect {
    int32_t x0, y0, x1, y1;
};

struct face_colours {
    rgbs_cell skin{120, 180, 100, 120, 0};  // Gr, R, B, Gb
    rgbs_cell eye{25, 30, 25, 25, 0};
};

// A grid of width x height cells in row-major order.
struct painted_grid {
    uint16_t width;
    uint16_t height;
    std::vector<rgbs_cell> &cells;

    void fill(const cell_rect &r, const rgbs_cell &c);
    // A skin ellipse inscribed in r; eyes at 30 % and 70 % of its width and
    // 35 % of its height, a mouth at 75 %. The record covers r, its eye
    // landmarks on the eye cells.
    face_record face(const cell_rect &r, const face_colours &colours = {});
    // The eye cells of the last face.
    int32_t eye_x[2] = {};
    int32_t eye_y = 0;
};

// The face record of a cell rectangle: its edges in the 0..8192 space, so
// that the grid's conversion gives the rectangle back.
face_record record_of(const cell_rect &r, uint32_t width, uint32_t height);

}  // namespace zo_test
