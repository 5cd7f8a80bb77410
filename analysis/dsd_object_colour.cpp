// Whether the object is neutral in colour and has some contrast: the mean
// corrected channels are close to each other and the brightness histogram of
// its cells spreads over more than 29 bins between its 5 % and 95 % points.
#include <array>
#include <cstdlib>

#include "analysis/dsd_detectors.h"
#include "toolkit/saturating_cast.h"

namespace {

constexpr uint32_t last_bin = 254;
constexpr int32_t spread_above = 29;
constexpr int64_t channel_difference_max = 24;

}  // namespace

bool dsd_object_is_neutral(const uint8_t *object, int32_t rows, int32_t cols, const rgbs_grid &rgbs,
                           const float gains[3], const float ccm[9],
                           const zo::frame_view_corrected_levels &levels) {
    std::array<uint32_t, 256> histogram{};
    int64_t sum[3] = {0, 0, 0};
    uint32_t n = 0;
    const bool corrected = levels.present();
    const uint32_t width = rgbs.width, height = rgbs.height;
    for (int32_t y = 0; y < rows; ++y) {
        // The cell under (y, x) as dsd_rgbs_under finds it: the row once per
        // row, the column x * width / cols stepped on from the previous one
        // rather than divided out for every cell.
        const size_t row_start = static_cast<size_t>(uint64_t{static_cast<uint32_t>(y)} * height /
                                                     static_cast<uint32_t>(rows)) *
                                 width;
        uint32_t column = 0;
        uint64_t past = 0;  // x * width - column * cols, below cols
        for (int32_t x = 0; x < cols; ++x, past += width) {
            while (past >= static_cast<uint32_t>(cols)) {
                past -= static_cast<uint32_t>(cols);
                ++column;
            }
            if (!object[int64_t{y} * cols + x]) continue;
            const size_t at = row_start + column;
            const std::array<int32_t, 3> rgb =
                corrected ? std::array<int32_t, 3>{levels.r[at], levels.g[at], levels.b[at]}
                          : dsd_corrected_rgb(rgbs.cells[at], gains, ccm);
            for (int k = 0; k < 3; ++k) sum[k] += rgb[k];
            ++histogram[static_cast<uint32_t>(rgb[0] + rgb[1] + rgb[2]) >> 2];
            ++n;
        }
    }
    if (n == 0) return false;

    // Each point is the first bin where the running count exceeds its share
    // of the cells, searched on from the bin after the previous point.
    const float fractions[3] = {0.05f, 0.5f, 0.95f};
    uint32_t points[3];
    uint32_t bin = 0;
    uint64_t running = histogram[0];
    for (int k = 0; k < 3; ++k) {
        const uint64_t threshold =
            zo::saturating_trunc<uint32_t>(fractions[k] * static_cast<float>(n));
        while (running <= threshold && bin < last_bin) running += histogram[++bin];
        points[k] = bin;
        if (bin < last_bin) running += histogram[++bin];
    }
    const int64_t mean_r = sum[0] / n, mean_g = sum[1] / n, mean_b = sum[2] / n;
    return static_cast<int32_t>(points[2]) - static_cast<int32_t>(points[0]) > spread_above &&
           std::llabs(mean_r - mean_g) <= channel_difference_max &&
           std::llabs(mean_g - mean_b) <= channel_difference_max;
}
