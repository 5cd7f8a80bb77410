// How bright a face is: the mean of the dominant mode of its histogram when
// enough pixels were counted, else the mean around its median, with a
// confidence that says how many pixels stand behind it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "adaptation/gtm_module.h"
#include "adaptation/gtm_steps.h"

namespace {

constexpr uint32_t face_bins = 256;
constexpr uint32_t rectified_pixels = 100;
constexpr uint32_t rectified_window = 5;

// Whole numbers: a bin's pixels are below 2^32 and its level below 2^8, so
// over the 256 bins every sum stays below 2^53 and a double would hold it
// exactly too; as integers the running sums do not wait on float additions.
struct segment {
    uint64_t pixels = 0;
    uint64_t levels = 0;  // sum of bin x pixels
};

// Mean around the median bin of a face of few pixels; false without pixels,
// since such a face has no brightness to speak of.
bool median_mean(const uint32_t *h, uint32_t count, float *mean, uint32_t *confidence) {
    const double half = static_cast<double>(count) / 2.0;
    double running = 0.0;
    int32_t median = -1;
    for (uint32_t i = 0; i < face_bins; ++i) {
        running += h[i];
        if (h[i] != 0 && running >= half) {
            median = static_cast<int32_t>(i);
            break;
        }
    }
    if (median < 0) return false;
    double pixels = 0.0, levels = 0.0;
    for (uint32_t i = 0; i < face_bins; ++i) {
        if (std::abs(static_cast<int32_t>(i) - median) / 255.0 >= 0.1) continue;
        pixels += h[i];
        levels += (i + 0.5) * h[i];
    }
    if (pixels <= 0.0) return false;
    *mean = static_cast<float>(levels / pixels);
    *confidence = static_cast<uint32_t>(pixels);
    return true;
}

}  // namespace

extern "C" result_code get_mean_rectified(const uint32_t *histogram, uint32_t count,
                                          uint32_t window, float *mean) {
    if (!histogram || !mean || window == 0) return result_bad_argument;
    const double threshold = std::max(count * 0.01 / 255.0, 1.0 / window);
    segment in_window, open, best;
    bool is_open = false;
    bool have_best = false;
    const auto close = [&] {
        if (!have_best || open.pixels > best.pixels) best = open;
        have_best = true;
        is_open = false;
    };
    for (uint32_t i = 0; i < face_bins; ++i) {
        in_window.pixels += histogram[i];
        in_window.levels += static_cast<uint64_t>(i) * histogram[i];
        if (i >= window) {
            const uint32_t out = i - window;
            in_window.pixels -= histogram[out];
            in_window.levels -= static_cast<uint64_t>(out) * histogram[out];
        }
        const double seen = std::min<double>(i + 1, window);
        if (static_cast<double>(in_window.pixels) / seen > threshold) {
            if (!is_open) {
                // The segment starts with the window that lifted the average.
                open = in_window;
                is_open = true;
            } else {
                open.pixels += histogram[i];
                open.levels += static_cast<uint64_t>(i) * histogram[i];
            }
        } else if (is_open) {
            close();
        }
    }
    if (is_open) close();
    *mean = best.pixels > 0 ? static_cast<float>(static_cast<double>(best.levels) /
                                                 static_cast<double>(best.pixels))
                            : 0.0f;
    return result_ok;
}

extern "C" result_code get_frame_face_y_mean_conf(const gtm_face *face, float *mean,
                                                  uint32_t *confidence) {
    if (!face || !mean || !confidence || !face->luma || face->bins < face_bins)
        return result_bad_argument;
    if (face->pixel_count >= rectified_pixels) {
        get_mean_rectified(face->luma, face->pixel_count, rectified_window, mean);
        *confidence = 100;
        return result_ok;
    }
    return median_mean(face->luma, face->pixel_count, mean, confidence) ? result_ok
                                                                        : result_bad_argument;
}
