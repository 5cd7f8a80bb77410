// The drive of the dynamic tone map: the exponent X that compresses a
// two-exposure frame's dynamic range and the gain v that brings the frame to
// the target mean.
#include <algorithm>
#include <array>
#include <cmath>

#include "adaptation/gbce_dynamic_curve.h"
#include "adaptation/gbce_steps.h"
#include "toolkit/kernel_dispatch.h"

namespace zo {

namespace {

constexpr float max_gain = 256.0f;
constexpr double max_exponent = 5.0;
// Dynamic range in stops that the tone map passes uncompressed.
constexpr double kept_range_stops = 7.0;
// A percentile at the top bin of the short exposure's histogram is clipped.
constexpr uint32_t clipped_level = 255;

// The long exposure over the short one, and what it makes of the histograms.
struct exposure_ratio {
    double ratio;   // R, 1..255
    double scale;   // 255 R: the short exposure's full level in merged units
    uint32_t step;  // first short-exposure bin above the long one's range
};

exposure_ratio ratio_of(uint32_t short_total, uint32_t long_total) {
    const double r = static_cast<double>(long_total) / static_cast<double>(short_total);
    if (r <= 1.0) return {1.0, 255.0, 256};
    if (r >= 255.0) return {255.0, 65025.0, 2};
    return {r, 255.0 * r, static_cast<uint32_t>(std::ceil(256.0 / r))};
}

// A percentile of the long exposure, read in the short one where it clips.
double merged_percentile(uint32_t long_value, uint32_t short_value, double ratio) {
    return long_value == clipped_level ? short_value * ratio : long_value;
}

// Mean of the merged frame under the compression power: the long exposure up
// to its clipping bin (and within its own bins), the short one above.
double merged_mean(const kvo_histogram &short_h, const kvo_histogram &long_h,
                   const exposure_ratio &r, double power) {
    const int64_t short_bins = short_h.bins, long_bins = long_h.bins;
    const int64_t long_top = std::min({int64_t{254}, 2 * short_bins - 1, long_bins - 1});
    double sum = 0.0, count = 0.0;
    // The levels of a stretch of bins first, their powers in lanes, then the
    // sums in bin order.
    constexpr int64_t chunk = 256;
    std::array<double, chunk> levels, powers;
    const auto add = [&](const uint32_t *bins, int64_t m) {
        gbce_level_powers(levels.data(), static_cast<int32_t>(m), power, powers.data());
        for (int64_t j = 0; j < m; ++j) {
            const double n = bins[j];
            sum += n * powers[static_cast<size_t>(j)];
            count += n;
        }
    };
    for (int64_t from = 0; from <= long_top; from += chunk) {
        const int64_t m = std::min(chunk, long_top + 1 - from);
        for (int64_t j = 0; j < m; ++j)
            levels[static_cast<size_t>(j)] = static_cast<double>(from + j) / r.scale;
        add(long_h.luma + from, m);
    }
    for (int64_t from = r.step; from < short_bins; from += chunk) {
        const int64_t m = std::min(chunk, short_bins - from);
        for (int64_t j = 0; j < m; ++j)
            levels[static_cast<size_t>(j)] =
                std::trunc(static_cast<double>(from + j) * r.ratio) / r.scale;
        add(short_h.luma + from, m);
    }
    return count > 0.0 ? sum / count : 0.0;
}

// The mean pulled towards a face that stands out of its surround.
double face_pulled_mean(double mean, const gbce_face &face, const exposure_ratio &r, double power) {
    const double h = std::pow(face.mean_luma / r.scale, power);
    const double g = face.area_fraction;
    if (!(h > 1e-4) || !(g < 1.0)) return mean;
    const double u = (mean - h * g) / (1.0 - g) / h;
    double f = 0.75;
    if (u > 10.0)
        f = 1.0;
    else if (u > 2.0)
        f = 0.75 + (u - 2.0) * 0.25 * 0.125;
    return (1.0 - f) * mean + f * h;
}

}  // namespace

float gbce_target_mean(float bias) {
    if (bias >= 5.0f) return 0.25f;
    if (bias <= -5.0f) return 0.1f;
    return 0.1f + (bias + 5.0f) / 10.0f * 0.15f;
}

bool gbce_grid_gain(const rgbs_grid *grid, float target_mean, float *gain) {
    if (!grid || !grid->cells || grid->width == 0 || grid->height == 0) return false;
    const uint32_t cells = uint32_t{grid->width} * grid->height;
    float sum = 0.0f;
    for (uint32_t i = 0; i < cells; ++i) {
        const rgbs_cell &c = grid->cells[i];
        const float green = (static_cast<float>(c.gr) + static_cast<float>(c.gb)) / 2.0f;
        sum += std::max({static_cast<float>(c.r), static_cast<float>(c.b), green}) * 0.00392157f;
    }
    const float mean = sum / static_cast<float>(cells);
    *gain = mean > 0.0f ? std::min(max_gain, target_mean / mean) : 1.0f;
    return true;
}

void gbce_hdr_drive(const gbce_hdr_exposure &short_exposure, const gbce_hdr_exposure &long_exposure,
                    const gbce_face *face, float target_mean, gbce_frame_values *values) {
    const exposure_ratio r = ratio_of(short_exposure.total_exposure, long_exposure.total_exposure);
    // The integer lookup never gives 0; a low percentile of 0 would make the
    // range infinite, so it is read as the lowest level all the same.
    const double lo = std::max(1.0, merged_percentile(long_exposure.low_percentile,
                                                      short_exposure.low_percentile, r.ratio));
    const double hi =
        merged_percentile(long_exposure.high_percentile, short_exposure.high_percentile, r.ratio);
    const double range = std::log2(hi / lo);
    const double power = range > kept_range_stops ? kept_range_stops / range : 1.0;

    double mean = merged_mean(*short_exposure.histogram, *long_exposure.histogram, r, power);
    if (face) mean = face_pulled_mean(mean, *face, r, power);
    const double m = mean > 0.0 ? target_mean / mean : 1.0;
    values->exponent = static_cast<float>(std::min(max_exponent, 1.0 / power));

    const double q = long_exposure.high_percentile;
    double v;
    if (q < 8.0)
        v = 1.0;
    else if (q > 64.0)
        v = std::min<double>(max_gain, m);
    else
        v = std::clamp(((m - 1.0) * q + 64.0 - 8.0 * m) / 56.0, 0.0, double{max_gain});
    values->gain = static_cast<float>(v);
}

void gbce_compress_percentiles(std::array<uint32_t, gbce_fraction_count> &percentiles,
                               const std::array<uint32_t, gbce_fraction_count> &short_percentiles,
                               double ratio, float exponent, float gain) {
    double scale = 255.0 * ratio;
    if (ratio <= 0.0) {
        ratio = 0.0;
        scale = 0.0;
    } else if (ratio >= 255.0) {
        ratio = 255.0;
        scale = 65025.0;
    }
    for (uint32_t k = 0; k < gbce_fraction_count; ++k) {
        const double value =
            percentiles[k] == clipped_level ? short_percentiles[k] * ratio : percentiles[k];
        const double level = std::pow(value / scale, 1.0 / exponent) * 255.0 * gain + 0.5;
        // Over 255 (or undefined, for a zero scale) the level is the top.
        percentiles[k] = level >= 0.0 && level <= 255.0 ? static_cast<uint32_t>(level) : 255u;
    }
}

}  // namespace zo
