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
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < cols; ++x) {
            if (!object[int64_t{y} * cols + x]) continue;
            const rgbs_cell &cell =
                dsd_rgbs_under(rgbs, static_cast<uint32_t>(rows), static_cast<uint32_t>(cols),
                               static_cast<uint32_t>(y), static_cast<uint32_t>(x));
            std::array<int32_t, 3> rgb;
            if (corrected) {
                const size_t at = static_cast<size_t>(&cell - rgbs.cells);
                rgb = {levels.r[at], levels.g[at], levels.b[at]};
            } else {
                rgb = dsd_corrected_rgb(cell, gains, ccm);
            }
            for (int k = 0; k < 3; ++k) sum[k] += rgb[k];
            ++histogram[static_cast<uint32_t>(rgb[0] + rgb[1] + rgb[2]) >> 2];
            ++n;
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
