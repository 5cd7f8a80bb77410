// The pan's profile kernels, plain: every sum in the order it reads.
#include <algorithm>
#include <cmath>

#include "analysis/dsd_pan_profiles.h"

uint64_t dsd_pan_project_plain(const uint8_t *luma, uint32_t width, uint32_t height, float *columns,
                               float *rows) {
    // Columns accumulate over all rows and must start at 0; each row entry is assigned once.
    std::fill_n(columns, width, 0.0f);
    uint64_t total = 0;
    for (uint32_t y = 0; y < height; ++y) {
        uint32_t row = 0;
        for (uint32_t x = 0; x < width; ++x) {
            columns[x] += float(luma[y * width + x]);
            row += luma[y * width + x];
        }
        rows[y] = float(row);
        total += row;
    }
    return total;
}

void dsd_pan_detrend_plain(float *p, float *scratch, uint32_t n, uint32_t reach) {
    float sum = 0.0f;
    for (uint32_t i = 0; i < n; ++i) sum += p[i];
    const float mean = sum / float(n);
    // Profiles 2, 4, 6 and 4, 8, 12 both become 0.5, 1, 1.5. The copy in scratch keeps the
    // neighbours intact while p is overwritten.
    for (uint32_t i = 0; i < n; ++i) scratch[i] = p[i] / mean;
    for (uint32_t i = 0; i < n; ++i) {
        // The window is cut at the ends and divided by its own length: with reach 2 and n 20,
        // entry 0 averages 3 entries and entry 10 averages 5. Testing i first keeps the unsigned
        // subtraction from wrapping.
        const uint32_t a = i >= reach ? i - reach : 0, b = std::min(n, i + reach + 1);
        float local = 0.0f;
        for (uint32_t k = a; k < b; ++k) local += scratch[k];
        p[i] = scratch[i] - local / float(b - a);
    }
}

void dsd_pan_differences_plain(const float *cur, const float *prev, uint32_t n, uint32_t reach,
                               float *out) {
    const int32_t count = int32_t(n), r = int32_t(reach);
    for (int32_t d = -r; d <= r; ++d) {
        const int32_t a = std::max(0, d), b = std::min(count, count + d);
        float &to = out[d + r];
        // For n 20, offset 10 leaves 10 entries and is kept, while 11 leaves 9 and is not.
        if (2 * (b - a) < count) {
            to = INFINITY;
            continue;
        }
        float sum = 0.0f;
        for (int32_t i = a; i < b; ++i) sum += std::fabs(cur[i] - prev[i - d]);
        to = sum / float(b - a);
    }
}
