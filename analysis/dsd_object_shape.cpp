// Whether the object is rectangular: its cells fill most of their bounding
// box, or, for a turned object, of the box of its outer ring turned upright
// by the object's orientation.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "analysis/dsd_detectors.h"

namespace {

constexpr float fill_tolerance = 0.35f;
constexpr float quarter_turn = 0.785398185f;
constexpr float to_degrees = 57.2957764f;
constexpr float to_radians = 0.0174532924f;
constexpr int32_t turn_min_degrees = 9;  // at or below: upright, yet not filling its box
constexpr int32_t turn_max_degrees = 80;

// The box of width x height holds about `cells` cells.
bool fills_box(int64_t width, int64_t height, uint32_t cells) {
    // A 10 x 8 box has area 80 and allows a difference below 28: 60 cells pass, 50 do not. The
    // sides are differences of coordinates, so a single row or column has area 0 and fails the
    // strict comparison.
    const int64_t area = width * height;
    return fill_tolerance * static_cast<float>(area) >
           static_cast<float>(std::llabs(area - int64_t{cells}));
}

}  // namespace

bool dsd_object_is_rectangular(const uint8_t *object, const uint8_t *ring, int32_t rows,
                               int32_t cols, uint32_t object_cells) {
    // The minima start past the grid and the maxima at 0, so the first object cell replaces the
    // minima.
    int32_t min_x = cols, max_x = 0, min_y = rows, max_y = 0;
    float sum_x = 0.0f, sum_y = 0.0f;
    uint32_t n = 0;
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < cols; ++x) {
            if (!object[int64_t{y} * cols + x]) continue;
            min_x = std::min(min_x, x);
            max_x = std::max(max_x, x);
            min_y = std::min(min_y, y);
            max_y = std::max(max_y, y);
            sum_x += static_cast<float>(x);
            sum_y += static_cast<float>(y);
            ++n;
        }
    if (n == 0) return false;
    const float u = sum_x / static_cast<float>(n);
    const float v = sum_y / static_cast<float>(n);
    if (fills_box(std::abs(max_x - min_x), std::abs(max_y - min_y), object_cells)) return true;

    // Second moments about the centroid, not divided by n because the angle depends only on their
    // ratio.
    float sxx = 0.0f, syy = 0.0f, sxy = 0.0f;
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < cols; ++x) {
            if (!object[int64_t{y} * cols + x]) continue;
            const float dx = static_cast<float>(x) - u, dy = static_cast<float>(y) - v;
            sxx += dx * dx;
            syy += dy * dy;
            sxy += dx * dy;
        }
    // Without a joint spread in x and y there is no tilt to undo, and the upright box has already
    // failed.
    if (std::trunc(sxy) == 0.0f) return false;
    float theta;
    // Equal spread along both axes puts the tilt at 45 degrees, its direction given by the sign of
    // sxy, which is at least 1 in size here.
    if (std::trunc(sxx - syy) == 0.0f) {
        theta = sxy > 0.000001f ? quarter_turn : -quarter_turn;
    } else {
        // For sxx 300, syy 100 and sxy 100 this is half of atan2(200, 200), or 22.5 degrees.
        const float degrees = 0.5f * std::atan2(2.0f * sxy, sxx - syy) * to_degrees;
        const int32_t whole = static_cast<int32_t>(degrees);  // |degrees| <= 90
        // The fraction is already cut off, so 9.9 degrees is refused and 10 accepted, while 80.9
        // is still accepted and 81 refused.
        if (std::abs(whole) <= turn_min_degrees || std::abs(whole) > turn_max_degrees) return false;
        theta = degrees * to_radians;
    }

    // Turning by -theta about the centroid lays the long axis along x: at 45 degrees a cell 10
    // right and 10 down lands about 14 right and 0 down.
    const float c = std::cos(-theta), s = std::sin(-theta);
    // Turned coordinates can leave the grid and become negative, hence the signed type.
    int64_t rmin_x = cols, rmax_x = 0, rmin_y = rows, rmax_y = 0;
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < cols; ++x) {
            if (!ring[int64_t{y} * cols + x]) continue;
            const float dx = static_cast<float>(x) - u, dy = static_cast<float>(y) - v;
            const int64_t xr = std::lround(dx * c + u - dy * s);
            const int64_t yr = std::lround(dx * s + v + dy * c);
            rmin_x = std::min(rmin_x, xr);
            rmax_x = std::max(rmax_x, xr);
            rmin_y = std::min(rmin_y, yr);
            rmax_y = std::max(rmax_y, yr);
        }
    return fills_box(rmax_x - rmin_x, rmax_y - rmin_y, object_cells);
}
