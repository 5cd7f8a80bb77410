// Luma shading: part of the lens's natural vignetting is kept, more at some
// light levels than at others. One plane per entry of the tuning's table says
// what share of the correction each cell keeps; the run blends two of them by
// lux level.
#include <algorithm>
#include <cmath>

#include "adaptation/sa_module.h"

namespace zo {

namespace {

// Distance of raster position p from the map's centre.
float distance_from_centre(uint64_t p, uint32_t width, float cx, float cy) {
    const float x = float(p % width), y = float(p / width);
    return std::hypot(x - cx, y - cy);
}

// The image circle's radius in grid cells: the grid's half-diagonal, scaled
// by the farthest valid pixel of the optical record's map, or by its radius
// against the sensor's half-diagonal.
float image_circle_radius(float radius, const cmc_optical *optical, const cmc_sensor *sensor) {
    if (!optical) return radius;
    if (optical->kind > 200) {
        if (!sensor) return radius;
        const float s = std::hypot(float(sensor->active_width), float(sensor->active_height)) / 2;
        return s > 1e-4f ? radius * float(optical->radius) / s : radius;
    }
    const uint32_t width = optical->map_width, height = optical->map_height;
    const float cx = float(std::max(width, 1u) - 1) / 2, cy = float(std::max(height, 1u) - 1) / 2;
    const uint64_t raster = uint64_t{width} * height;
    float farthest = radius;
    // The runs cover the raster row by row; the walk ends with the raster,
    // whatever the record claims beyond it.
    uint64_t p = 0;
    for (uint32_t i = 0; optical->runs && i < optical->num_runs && p < raster; ++i) {
        const uint64_t length = std::min<uint64_t>(optical->runs[i].length, raster - p);
        if (optical->runs[i].flag == 1 && length) {
            farthest = std::max(farthest, distance_from_centre(p, width, cx, cy));
            farthest = std::max(farthest, distance_from_centre(p + length - 1, width, cx, cy));
        }
        p += length;
    }
    const float half_diagonal = std::hypot(cx, cy);
    return half_diagonal <= 1e-4f ? farthest : radius * farthest / half_diagonal;
}

void normalise_plane(float *plane, size_t cells) {
    const float largest = *std::max_element(plane, plane + cells);
    if (largest <= 1e-4f || (largest >= 0.9999f && largest <= 1.0001f)) return;
    for (size_t c = 0; c < cells; ++c) plane[c] /= largest;
}

}  // namespace

}  // namespace zo

extern "C" result_code sa_calculate_luma_correction_grids(const zo::sa_luma_point *entries,
                                                          const cmc_sensor *sensor,
                                                          const cmc_optical *optical,
                                                          uint16_t count, uint16_t width,
                                                          uint16_t height, sa_luma_grids *grids) {
    if (!entries || !grids || !grids->data) return result_bad_argument;
    grids->count = count;
    grids->width = width;
    grids->height = height;
    const float half_w = (float(width) - 1) / 2, half_h = (float(height) - 1) / 2;
    const float radius = zo::image_circle_radius(std::hypot(half_w, half_h), optical, sensor);
    const size_t cells = size_t{width} * height;
    for (uint16_t e = 0; e < count; ++e) {
        const float p = float(entries[e].strength_pct) / 100.0f;
        const float q = std::sqrt(1.0f - p * p);
        float *plane = grids->data + size_t{e} * cells;
        for (uint16_t j = 0; j < height; ++j)
            for (uint16_t k = 0; k < width; ++k) {
                const float d = std::hypot(float(width) / 2 - (float(k) + 0.5f),
                                           float(height) / 2 - (float(j) + 0.5f));
                const float r = radius > 0.0f ? d / radius : 0.0f;
                const float c = r > 1.0f ? q : r * q;
                plane[size_t{j} * width + k] = std::sqrt(1.0f - c * c);
            }
        if (cells) zo::normalise_plane(plane, cells);
    }
    return result_ok;
}

extern "C" result_code sa_calculate_luma_shading_coef(const zo::sa_luma_point *entries,
                                                      uint16_t count, int32_t lux, uint16_t *low,
                                                      uint16_t *high) {
    if (!entries || !low || !high) return result_bad_argument;
    *low = *high = 0;
    // Among equal lux levels the later entry holds.
    bool below = false, above = false;
    for (uint16_t i = 0; i < count; ++i) {
        const int32_t l = entries[i].lux;
        if (l <= lux && (!below || l >= entries[*low].lux)) below = true, *low = i;
        if (l >= lux && (!above || l <= entries[*high].lux)) above = true, *high = i;
    }
    // Outside the table its ends hold.
    for (uint16_t i = 0; i < count && !below; ++i)
        if (entries[i].lux <= entries[*low].lux) *low = i;
    for (uint16_t i = 0; i < count && !above; ++i)
        if (entries[i].lux >= entries[*high].lux) *high = i;
    return result_ok;
}

extern "C" result_code sa_calculate_luma_shading_strength(const zo::sa_luma_point *entries,
                                                          const sa_luma_grids *grids, uint32_t lux,
                                                          sa_luma_shading *out) {
    if (!out) return result_bad_argument;
    *out = {};
    if (!entries || !grids) return result_bad_argument;
    if (grids->count == 0) return result_ok;
    uint16_t low = 0, high = 0;
    const int32_t level = int32_t(std::min<uint32_t>(lux, INT32_MAX));
    sa_calculate_luma_shading_coef(entries, grids->count, level, &low, &high);
    const float low_lux = entries[low].lux, high_lux = entries[high].lux;
    float low_weight = 1.0f, high_weight = 0.0f;
    if (low_lux != high_lux) {
        high_weight = (float(lux) - low_lux) / (high_lux - low_lux);
        low_weight = 1.0f - high_weight;
    }
    out->strength = float(entries[low].strength_pct) * low_weight +
                    float(entries[high].strength_pct) * high_weight;
    out->low_index = low;
    out->high_index = high;
    out->low_weight = low_weight;
    out->high_weight = high_weight;
    return result_ok;
}
