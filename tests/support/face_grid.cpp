/*
 * Paints a face cell by cell and describes it with a record in the 0..8192 space. face() lays down
 * the skin ellipse through fill(), paints eyes and mouth over it, and takes the box from
 * record_of().
 */
#include "tests/support/face_grid.h"

#include <algorithm>

namespace zo_test {

namespace {

// A start rounds up and an end down, so that the conversion's rounding (down
// for starts, up for ends) lands on the cell boundary again.
int32_t start_of(int32_t cell, uint32_t cells) {
    // Cell 1 of 60 starts at 137, which converts back to 137 * 60 / 8192 = 1.003, so cell 1; 136
    // would give 0.996 and fall into cell 0.
    return int32_t((int64_t(cell) * 8192 + cells - 1) / int64_t(cells));
}
int32_t end_of(int32_t cell, uint32_t cells) {
    return int32_t(int64_t(cell) * 8192 / int64_t(cells));
}
// The centre of a cell.
int32_t centre_of(int32_t cell, uint32_t cells) {
    return int32_t((2 * int64_t(cell) + 1) * 8192 / (2 * int64_t(cells)));
}

}  // namespace

face_record record_of(const cell_rect &r, uint32_t width, uint32_t height) {
    face_record f{};
    f.left = start_of(r.x0, width);
    f.top = start_of(r.y0, height);
    f.right = end_of(r.x1, width);
    f.bottom = end_of(r.y1, height);
    return f;
}

void painted_grid::fill(const cell_rect &r, const rgbs_cell &c) {
    // Clipping to the grid lets a face hang over an edge; its record still covers the whole
    // rectangle.
    for (int32_t y = std::max(r.y0, 0); y < std::min<int32_t>(r.y1, height); ++y)
        for (int32_t x = std::max(r.x0, 0); x < std::min<int32_t>(r.x1, width); ++x)
            cells[size_t(y) * width + size_t(x)] = c;
}

face_record painted_grid::face(const cell_rect &r, const face_colours &colours) {
    const double cx = (r.x0 + r.x1) / 2.0, cy = (r.y0 + r.y1) / 2.0;
    const double rx = (r.x1 - r.x0) / 2.0, ry = (r.y1 - r.y0) / 2.0;
    for (int32_t y = r.y0; y < r.y1; ++y)
        for (int32_t x = r.x0; x < r.x1; ++x) {
            // Cell centres are scaled so that the ellipse becomes the unit circle. An empty
            // rectangle never gets here, so the radii aren't zero.
            const double u = (x + 0.5 - cx) / rx, v = (y + 0.5 - cy) / ry;
            if (u * u + v * v <= 1.0) fill({x, y, x + 1, y + 1}, colours.skin);
        }
    const int32_t w = r.x1 - r.x0, h = r.y1 - r.y0;
    eye_x[0] = r.x0 + w * 3 / 10;
    eye_x[1] = r.x0 + w * 7 / 10;
    eye_y = r.y0 + h * 35 / 100;
    // Painted after the skin, which would otherwise cover them. In a 20 x 20 box the eyes are at
    // columns 6 and 14 of row 7.
    for (int32_t x : eye_x) fill({x, eye_y, x + 1, eye_y + 1}, colours.eye);
    const int32_t mouth_y = r.y0 + h * 3 / 4;
    fill({r.x0 + w * 4 / 10, mouth_y, r.x0 + w * 6 / 10 + 1, mouth_y + 1}, colours.eye);

    face_record f = record_of(r, width, height);
    f.id = 7;
    f.eye_1 = {centre_of(eye_x[0], width), centre_of(eye_y, height)};
    f.eye_2 = {centre_of(eye_x[1], width), f.eye_1.y};
    f.landmarks_valid = 1;
    f.confidence = 80;
    return f;
}

}  // namespace zo_test
