// A face's rectangle and skin sample on a grid, and its skin mask grown from
// the HSV colours of the grid.
#include <algorithm>
#include <cmath>

#include "analysis/atbx_face_helpers.h"

namespace {

// The skin sample's centre and half size as fractions of the face rectangle,
// by orientation: the forehead in the upright codes, the side the forehead
// lies on when the camera is turned.
struct sample_geometry {
    float cy, cx, hh, hw;
};
constexpr uint32_t k_orientation_columns = 8;
constexpr sample_geometry k_face_sample_table[k_orientation_columns] = {{0.22f, 0.5f, 0.1f, 0.2f},
                                                                        {0.22f, 0.5f, 0.1f, 0.2f},
                                                                        {0.5f, 0.22f, 0.2f, 0.1f},
                                                                        {0.78f, 0.5f, 0.1f, 0.2f},
                                                                        {0.5f, 0.78f, 0.2f, 0.1f},
                                                                        {},
                                                                        {},
                                                                        {}};

// Faces this small are all face: a skin fill could not tell them apart.
constexpr int32_t k_smallest_filled = 5;
// How far above the brightest sample value skin may go.
constexpr float k_value_margin = 0.08f;
constexpr uint8_t k_skin = 1;
constexpr uint8_t k_enclosed = 255;

int64_t clamp_to_space(int32_t v) {
    return std::clamp(v, 0, atbx_face_space);
}

}  // namespace

uint8_t atbx_map_face_rect(uint16_t width, uint16_t height, const face_record &face,
                           const atbx_frame &frame, const mask &skin_mask, face_entry &out) {
    // Codes beyond the table have no sample geometry at all.
    if (frame.orientation >= k_orientation_columns) return 0;
    const zo_coordinate_system space{0, 0, atbx_face_space, atbx_face_space};
    const zo_coordinate_system cells{0, 0, height, width};
    const zo_coordinate_rect given{face.left, face.top, face.right, face.bottom};
    zo_coordinate_rect r;
    if (zo_coordinate_convert_rect(&space, &given, &cells, &r) != result_ok) return 0;
    if (r.right <= r.left || r.bottom <= r.top) return 0;

    const sample_geometry &g = k_face_sample_table[frame.orientation];
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    const float fx = float(r.left) + float(w - 1) * g.cx;
    const float fy = float(r.top) + float(h - 1) * g.cy;
    const float fw = float(w), fh = float(h);
    out.id = face.id;
    out.face_rect = {r.left, r.top, r.right, r.bottom};
    out.sample_rect = {std::max(r.left, int32_t(fx - fw * g.hw)),
                       std::max(r.top, int32_t(fy - fh * g.hh)),
                       std::min(r.right, int32_t(fx + fw * g.hw + 0.5f) + 1),
                       std::min(r.bottom, int32_t(fy + fh * g.hh + 0.5f) + 1)};
    out.skin_mask = skin_mask;
    // The part of the rectangle inside the space: a hostile rectangle can
    // neither overflow the product nor give a share beyond 1.
    const int64_t area =
        std::max<int64_t>(0, clamp_to_space(face.right) - clamp_to_space(face.left)) *
        std::max<int64_t>(0, clamp_to_space(face.bottom) - clamp_to_space(face.top));
    out.area_ratio = float(area) / float(int64_t{atbx_face_space} * atbx_face_space);
    out.confidence = float(face.confidence) * 0.01f;
    out.flagged = face.flags != 0;
    out.contrast_flag = 0;
    return 1;
}

void atbx_hsv_bounds_in_rect(const float *hsv, uint16_t width, uint16_t height, int32_t x0,
                             int32_t y0, int32_t x1, int32_t y1, float low[3], float high[3]) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min<int32_t>(x1, width);
    y1 = std::min<int32_t>(y1, height);
    std::fill_n(low, 3, 0.0f);
    std::fill_n(high, 3, 0.0f);
    // An empty rectangle has no first pixel to start from: its bounds are
    // zero, which no maximum they join is raised by.
    if (!hsv || x0 >= x1 || y0 >= y1) return;
    const float *first = hsv + 3 * (size_t(y0) * width + size_t(x0));
    std::copy_n(first, 3, low);
    std::copy_n(first, 3, high);
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) {
            const float *p = hsv + 3 * (size_t(y) * width + size_t(x));
            for (int c = 0; c < 3; ++c) {
                low[c] = std::min(low[c], p[c]);
                high[c] = std::max(high[c], p[c]);
            }
        }
}

void atbx_build_face_skin_mask(atbx_frame_cache &cache, const fill_rect &face,
                               const fill_rect &sample, mask &skin_mask) {
    clear_mask(&skin_mask, &face, k_enclosed);
    const int32_t w = face.x1 - face.x0, h = face.y1 - face.y0;
    if (w <= k_smallest_filled || h <= k_smallest_filled) return;

    // The inner half of the face: skin colours without hair and background.
    const int32_t qx = (w + 2) >> 2, qy = (h + 2) >> 2;
    fill_rect inner{face.x0 + qx, face.y0 + qy, face.x1 - qx, face.y1 - qy};
    if (inner.x1 - inner.x0 <= 2) --inner.x0, ++inner.x1;
    if (inner.y1 - inner.y0 <= 2) --inner.y0, ++inner.y1;

    const atbx_slot_buffers &buffers = *cache.buffers;
    const float *hsv = buffers.hsv_image;
    float lo1[3], hi1[3], lo2[3], hi2[3];
    atbx_hsv_bounds_in_rect(hsv, skin_mask.width, skin_mask.height, inner.x0, inner.y0, inner.x1,
                            inner.y1, lo1, hi1);
    atbx_hsv_bounds_in_rect(hsv, skin_mask.width, skin_mask.height, sample.x0, sample.y0, sample.x1,
                            sample.y1, lo2, hi2);
    // The sample only lifts the value bound; saturation is not limited.
    const float lower[3] = {lo1[0], 0.0f, lo1[2]};
    const float upper[3] = {hi1[0], 1.0f, std::max(hi1[2], hi2[2]) + k_value_margin};

    fill_seed *stack = buffers.seed_stack;
    const uint32_t capacity = buffers.seed_capacity;
    // A full stack leaves the region incomplete, never overrun: the marks
    // made stand.
    scanline_flood_fill_hsv(stack, capacity, hsv, &skin_mask, uint16_t((face.x0 + face.x1) >> 1),
                            uint16_t((face.y0 + face.y1) >> 1), lower, upper, k_skin, &face);

    // What is not skin and reaches the border is background, not face.
    const auto clear_from = [&](int32_t x, int32_t y) {
        scanline_flood_fill(stack, capacity, nullptr, &skin_mask, 1, uint16_t(x), uint16_t(y),
                            k_enclosed, k_enclosed, 0, &face, nullptr);
    };
    for (int32_t x = face.x0; x < face.x1; ++x) {
        clear_from(x, face.y0);
        clear_from(x, face.y1 - 1);
    }
    for (int32_t y = face.y0; y < face.y1; ++y) {
        clear_from(face.x0, y);
        clear_from(face.x1 - 1, y);
    }
}

uint32_t atbx_cell_luma_ccm(uint8_t gr, uint8_t r, uint8_t b, uint8_t gb, const float *matrix,
                            float gain_g, float gain_r, float gain_b) {
    const auto level = [](float v) {
        return v < 255.0f ? float(uint8_t(zo::saturating_trunc<int32_t>(v))) : 255.0f;
    };
    const float rl = level(float(r) * gain_r);
    const float gl = level(float((uint32_t{gr} + gb) >> 1) * gain_g);
    const float bl = level(float(b) * gain_b);
    const auto out = [&](const float *row) {
        const float v = row[0] * rl + row[1] * gl + row[2] * bl + 0.5f;
        return uint32_t(std::clamp(zo::saturating_trunc<int32_t>(v), 0, 255));
    };
    return (out(matrix) + 2 * out(matrix + 3) + out(matrix + 6)) >> 2;
}
