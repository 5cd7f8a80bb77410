// Whether a face's upper and lower thirds differ strongly in colour and
// brightness (a shadowed or half-lit face), read down its central column.
// The brighter the face against the frame, the more difference it takes.
#include <algorithm>
#include <cmath>

#include "analysis/atbx_face_helpers.h"
#include "core/config/colour_science.h"

namespace {

constexpr float k_floor = 1e-4f;

}  // namespace

float atbx_face_brightness_factor(float frame_mean, float face_mean) {
    const float hi = std::max(frame_mean, face_mean), lo = std::min(frame_mean, face_mean);
    const float ratio = hi / (lo > k_floor ? lo : k_floor);
    if (ratio >= 5.0f) return 5.0f;
    if (ratio <= 2.0f) return 1.0f;
    return (ratio - 2.0f) / 3.0f * 4.0f + 1.0f;
}

uint8_t atbx_face_contrast_decision(const float upper[3], const float lower[3], float k) {
    float hu[3], hl[3];
    rgb2hsv(upper, hu);
    rgb2hsv(lower, hl);
    const float dh = std::fabs(hu[0] - hl[0]), ds = std::fabs(hu[1] - hl[1]);
    const float d = dh + ds;
    const float g_upper = upper[1], g_lower = lower[1];
    const float gmin = std::min(g_upper, g_lower), gmax = std::max(g_upper, g_lower);
    const float r = gmin > k_floor ? gmax / gmin : 0.0f;
    // A dark lower third is noisy: it needs a larger ratio.
    const float t = g_lower >= 10.0f  ? 3.0f
                    : g_lower <= 3.0f ? 6.0f
                                      : 6.0f - 3.0f * (g_lower - 3.0f) / 7.0f;
    const float kt = k * t;
    if (d > 0.12f) return r > kt;
    if (d > 0.05f) return (dh > 0.05f || ds > 0.05f) ? r > kt : r > 2.0f * kt;
    return 0;
}

uint8_t atbx_face_contrast_flag(atbx_frame &frame, uint32_t exposure_index,
                                const face_entry &entry) {
    const uint32_t d = atbx_get_default_exposure_index(&frame);
    const frame_analysis *fa = atbx_analyze_frame_levels(&frame, d);
    const float k =
        fa ? atbx_face_brightness_factor(fa->weighted_luma_mean, entry.luma_mean) : 1.0f;

    // The cells come from the default exposure when its grid has the face's
    // geometry, else from the face's own exposure: a rectangle is only read
    // on a grid of the size it was mapped on.
    const rgbs_grid *own = frame.exposures[exposure_index].rgbs;
    const rgbs_grid *other = d < frame.exposure_count ? frame.exposures[d].rgbs : nullptr;
    const rgbs_grid *grid =
        other && other->cells && other->width == own->width && other->height == own->height ? other
                                                                                            : own;
    const fill_rect &f = entry.face_rect;
    const int32_t h = f.y1 - f.y0;
    const int32_t third = h / 3, two_thirds = (2 * h) / 3;
    // One or two rows have no thirds to compare.
    if (third <= 0) return 0;
    const int32_t cx = std::clamp(f.x0 + (f.x1 - f.x0) / 2, 0, int32_t(grid->width) - 1);
    float upper[3] = {}, lower[3] = {};
    const auto add = [&](float(&sum)[3], int32_t y) {
        if (y < 0 || y >= int32_t(grid->height)) return;
        const rgbs_cell &c = grid->cells[size_t(y) * grid->width + size_t(cx)];
        sum[0] += float(c.r);
        sum[1] += float((uint32_t{c.gr} + c.gb) >> 1);
        sum[2] += float(c.b);
    };
    for (int32_t y = f.y0; y < f.y0 + third; ++y) add(upper, y);
    for (int32_t y = f.y0 + two_thirds + 1; y < f.y1; ++y) add(lower, y);
    for (int c = 0; c < 3; ++c) {
        upper[c] /= float(third);
        lower[c] /= float(third);
    }
    return atbx_face_contrast_decision(upper, lower, k);
}
