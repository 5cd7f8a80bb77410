/*
 * Computes local means and variances of 8-bit images whose pixels first pass through a lookup
 * table. Both entry points check their pointers and hand over to one shared routine, which stores
 * row sums of the values, their squares and, given a reference, the products in scratch planes,
 * then sums those down the columns. Each scratch plane needs width x height floats, and its old
 * contents are overwritten.
 */
#include "toolkit/ssim_statistics.h"

#include <algorithm>
#include <cstddef>

namespace zo {

namespace {

// Weighted sum around position i of a line of n values, the edge value repeating
// beyond both ends.
template <typename Value>
float window_sum(Value value, int32_t i, int32_t n, int32_t half, const float *k) {
    float s = k[0] * value(i);
    // Away from the borders the indices need no clamping; the sum is the same.
    if (i >= half && i + half < n) {
        for (int32_t d = 1; d <= half; ++d) s += k[d] * (value(i - d) + value(i + d));
    } else {
        // With n = 5, half = 2 and i = 0, the left reads all clamp to value(0), which so weighs
        // k[0] + k[1] + k[2].
        for (int32_t d = 1; d <= half; ++d)
            s += k[d] * (value(std::max(i - d, 0)) + value(std::min(i + d, n - 1)));
    }
    return s;
}

// reference is NULL when no cross moment is wanted.
void statistics(const uint8_t *image, const uint8_t *reference, int32_t height, int32_t width,
                int32_t half, const uint8_t *lut, const float *k, float *h_mean, float *h_square,
                float *h_cross, float *mean_out, float *variance_out, float *cross_out) {
    // Must precede the casts below, which would turn a negative size into a huge one.
    if (width <= 0 || height <= 0) return;
    const size_t w = size_t(width), h = size_t(height);
    for (size_t y = 0; y < h; ++y) {
        const uint8_t *row = image + y * w;
        const uint8_t *ref = reference ? reference + y * w : nullptr;
        auto p = [&](int32_t x) { return float(lut[row[x]]); };
        auto p2 = [&](int32_t x) { return p(x) * p(x); };
        // Reads ref, so it may only be called when a reference was given.
        auto pq = [&](int32_t x) { return p(x) * float(lut[ref[x]]); };
        for (size_t x = 0; x < w; ++x) {
            const int32_t xi = int32_t(x);
            // Stored column by column: with h = 3, the pixel at x = 2, y = 1 goes to index 7.
            h_mean[x * h + y] = window_sum(p, xi, width, half, k);
            h_square[x * h + y] = window_sum(p2, xi, width, half, k);
            if (ref) h_cross[x * h + y] = window_sum(pq, xi, width, half, k);
        }
    }
    for (size_t x = 0; x < w; ++x) {
        const float *mean_col = h_mean + x * h;
        const float *square_col = h_square + x * h;
        const float *cross_col = reference ? h_cross + x * h : nullptr;
        for (size_t y = 0; y < h; ++y) {
            const int32_t yi = int32_t(y);
            const float mu =
                window_sum([&](int32_t i) { return mean_col[i]; }, yi, height, half, k);
            const float e =
                window_sum([&](int32_t i) { return square_col[i]; }, yi, height, half, k);
            mean_out[y * w + x] = mu;
            // A variance only if k[0] plus twice the other weights is 1. For a single row 2, 4, 2
            // with k = {0.5, 0.25}, the middle gives 10 - 3 * 3 = 1. Rounding can push flat areas
            // slightly below 0, hence the clamp.
            variance_out[y * w + x] = std::max(e - mu * mu, 0.0f);
            if (cross_col)
                cross_out[y * w + x] =
                    window_sum([&](int32_t i) { return cross_col[i]; }, yi, height, half, k);
        }
    }
}

}  // namespace

void ssim_reference_statistics(const uint8_t *image, int32_t height, int32_t width, int32_t half,
                               const uint8_t *gamma_lut, const float *window, float *scratch0,
                               float *scratch1, float *mean_out, float *variance_out) {
    if (!image || !gamma_lut || !window || !scratch0 || !scratch1 || !mean_out || !variance_out)
        return;
    // The null cross buffers are never touched, as a null reference skips both writes.
    statistics(image, nullptr, height, width, half, gamma_lut, window, scratch0, scratch1, nullptr,
               mean_out, variance_out, nullptr);
}

void ssim_current_statistics(const uint8_t *current, const uint8_t *reference, int32_t height,
                             int32_t width, int32_t half, const uint8_t *gamma_lut,
                             const float *window, float *scratch0, float *scratch1, float *scratch2,
                             float *mean_out, float *variance_out, float *cross_out) {
    if (!current || !reference || !gamma_lut || !window || !scratch0 || !scratch1 || !scratch2 ||
        !mean_out || !variance_out || !cross_out)
        return;
    // cross_out receives the plain mean of products; the product of the two means is not
    // subtracted.
    statistics(current, reference, height, width, half, gamma_lut, window, scratch0, scratch1,
               scratch2, mean_out, variance_out, cross_out);
}

}  // namespace zo
