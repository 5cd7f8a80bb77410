// Metering of the caller's point or window: the region's dark and bright
// percentiles against their targets when it holds enough pixels, its mean
// otherwise.
#include <algorithm>
#include <cmath>

#include "ae/ae_metering_internal.h"

namespace zo {

namespace {

// Moves the exposure target t so that a region chosen by the caller is well exposed.
// ae_metering_region turns the window or point into a rectangle on a 0 to 8192 scale that spans
// the frame in both directions; ae_meter_region fetches the statistics for that rectangle and
// derives the new target from percentiles or from the mean. Both return false when there is no
// usable region, and t then keeps its value.
constexpr int64_t space = 8192;
constexpr float grey = 1.0f / 255.0f;

// Takes 64 bits so that a corner computed beyond the 32-bit range is clamped instead of wrapping.
int32_t in_space(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, 0, space));
}

// The upper bound wins where tuned bounds cross.
float bounded(float v, float lo, float hi) {
    // With lo 0.6 and hi 0.4 the result is 0.4; std::clamp would be undefined for such bounds.
    return std::min(std::max(v, lo), hi);
}

}  // namespace

// A window with positive width and height takes precedence over the point; an empty or inverted
// one falls through to it.
bool ae_metering_region(const exposure_coordinate *point, const exposure_window *window,
                        uint32_t grid_width, uint32_t grid_height, float spot_share,
                        int32_t out[4]) {
    int64_t r[4];
    if (window && window->left < window->right && window->top < window->bottom) {
        r[0] = window->left;
        r[1] = window->top;
        r[2] = window->right;
        r[3] = window->bottom;
    } else if (point && point->x <= space && point->y <= space && grid_width && grid_height) {
        // A square of grid cells: the side is a share of the larger grid
        // dimension.
        const float G = float(std::max(grid_width, grid_height));
        // Half the side, before the aspect correction. With a share of 0.1 on a 64 by 48 grid, d
        // is 409.6, dx 409 and dy 546, which is about 3.2 cells either way, so the region is
        // square in cells though not in coordinates.
        const float d = spot_share * float(space) * 0.5f;
        const int64_t dx = saturating_trunc<int32_t>(G / float(grid_width) * d);
        const int64_t dy = saturating_trunc<int32_t>(G / float(grid_height) * d);
        r[0] = int64_t{point->x} - dx;
        r[1] = int64_t{point->y} - dy;
        r[2] = int64_t{point->x} + dx;
        r[3] = int64_t{point->y} + dy;
    } else {
        return false;
    }
    // The region as far as it lies in the frame; its area in 64 bits.
    for (int k = 0; k < 4; ++k) out[k] = in_space(r[k]);
    // Measured after clipping, so a point near a corner can fail the 1% minimum: at (0, 0) with dx
    // 409 and dy 546 only 409 x 546 remains, about 0.33% of the frame.
    const int64_t area = int64_t{out[2] - out[0]} * int64_t{out[3] - out[1]};
    return out[2] > out[0] && out[3] > out[1] && double(area) / double(space * space) >= 0.01;
}

bool ae_meter_region(const ae_region_inputs &r, float &t) {
    const ae_metering_inputs &in = *r.in;
    const frame_view &frame = in.frame;
    const rgbs_grid *grid = frame.rgbs(0);
    int32_t rect[4];
    if (!ae_metering_region(in.point, in.window, grid ? grid->width : 0, grid ? grid->height : 0,
                            r.config->spot_region_share, rect))
        return false;
    const atbx_roi_entry *roi = frame.region(rect);
    if (!roi) return false;
    const float N = r.top;
    const float c = r.current;
    const uint32_t top = r.weighted->bins - 1;
    if (roi->histogram.channels_count > 99999) {
        const float P5 =
            float(frame.percentile_with_saturation(&roi->histogram, 2, roi->channel_percentiles,
                                                   r.saturation_factor, 0.05f)) /
            N;
        const float P95 =
            float(frame.percentile_with_saturation(&roi->histogram, 2, roi->channel_percentiles,
                                                   r.saturation_factor, 0.95f)) /
            N;
        const float Td = r.config->region_dark_target;
        const float Tb = r.config->region_bright_target;
        const float a_lo =
            std::clamp(clipped_average_after_gain(*r.weighted, top, c, Td / P5), grey, 1.0f);
        // Scales the current level by the gain that puts P95 on its target: c 0.2, P95 0.5 and Tb
        // 0.9 give 0.36, a gain of 1.8.
        const float a_hi = bounded(c * Tb / P95, grey, 1.0f);
        // Where the two percentiles would land if t were applied, a gain of t / c: t 0.3, c 0.2
        // and P5 0.04 give 0.06.
        const float d5 = t * P5 / c;
        const float d95 = t * P95 / c;
        // t changes only when both percentiles miss on the same side. Both too dark takes the
        // lower candidate and both too bright the higher, the more cautious of the two; a mixed
        // result keeps t.
        if (d5 < Td && d95 < Tb)
            t = std::min(a_lo, a_hi);
        else if (d5 > Td && d95 > Tb)
            t = std::max(a_lo, a_hi);
    } else {
        const float mean = roi->luma_mean / N;
        if (mean > 0.0f) {
            t = bounded(clipped_average_after_gain(*r.weighted, top, c, t / mean), grey, 1.0f);
            t = bounded(t, r.config->region_min_target, r.config->region_max_target);
        }
    }
    // Also reached with t unchanged, for example when the mean is zero: true says a region was
    // found, not that the target moved.
    return true;
}

}  // namespace zo
