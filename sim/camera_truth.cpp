// What was true for a frame: the light's colour on the subject, the
// exposure that puts mid-grey at its level, and where each region is in focus.
#include <algorithm>
#include <array>
#include <cmath>

#include "sim/camera_state.h"

namespace sim {

namespace {

double band_amplitude(const camera_state &st) {
    const size_t rows = st.options.statistics.grid_height;
    if (rows == 0 || st.row_light.size() < rows) return 0.0;
    double mean = 0.0;
    for (size_t y = 0; y < rows; ++y) mean += st.row_light[y];
    mean /= static_cast<double>(rows);
    double squares = 0.0;
    for (size_t y = 0; y < rows; ++y)
        squares += (st.row_light[y] - mean) * (st.row_light[y] - mean);
    return mean > 0.0 ? std::sqrt(squares / static_cast<double>(rows)) / mean : 0.0;
}

double picture_level(const camera_state &st) {
    const std::vector<rgbs_cell> &cells = st.cells[0];
    if (cells.empty()) return 0.0;
    double sum = 0.0;
    for (const rgbs_cell &c : cells) sum += c.gr + c.r + c.b + c.gb;
    return sum / (4.0 * 255.0 * static_cast<double>(cells.size()));
}

// The frame's mean luminance per lux relative to a perfect white's, from the
// scene samples before the lens shading (which the ISP takes out again).
double mean_luminance(const camera_state &st, double luma_white) {
    if (st.aggregates.empty() || luma_white <= 0.0) return 0.0;
    double sum = 0.0;
    for (const cell_aggregate &a : st.aggregates)
        sum += (a.sum[0] + 2.0 * a.sum[1] + a.sum[2]) / 4.0;
    const double samples = static_cast<double>(st.raster.size());
    return samples > 0.0 ? sum / samples / luma_white : 0.0;
}

// What auto focus's default window (the central half of the frame each way)
// sees most of: the regions, the background among them, that show in at least
// a quarter of it, and of those the nearest, since a camera focuses on the
// nearer of two subjects that share its window; the largest one when none
// reaches a quarter. A region without texture (a lamp, a lit panel) shows the
// filters and the phase pixels nothing to focus on, so it is no subject while
// one with texture shows in the window. -1 is the background.
int focus_window_subject(const camera_state &st, const view &v) {
    const statistics_options &so = st.options.statistics;
    const size_t width = static_cast<size_t>(so.grid_width) * so.subsamples;
    const size_t height = width ? st.raster.size() / width : 0;
    std::array<size_t, 256> count{};
    size_t total = 0;
    for (size_t y = height / 4; y < height - height / 4; ++y)
        for (size_t x = width / 4; x < width - width / 4; ++x) {
            ++count[st.raster[y * width + x].region];
            ++total;
        }
    const auto depth_of = [&](size_t id) {
        return id == 0 ? v.background_depth_mm : v.regions[id - 1].depth_mm;
    };
    const auto textured = [&](size_t id) {
        return id < st.paints.size() && st.paints[id].focus_contrast > 0.0;
    };
    const size_t regions = std::min(count.size(), v.regions.size() + 1);
    bool any_textured = false;
    for (size_t id = 0; id < regions; ++id)
        any_textured = any_textured || (count[id] && textured(id));
    size_t chosen = 0, largest = 0;
    bool any = false;
    for (size_t id = 0; id < regions; ++id) {
        if (any_textured && !textured(id)) continue;
        if (count[id] > count[largest] || (any_textured && !textured(largest))) largest = id;
        if (total == 0 || 4 * count[id] < total) continue;
        if (!any || depth_of(id) < depth_of(chosen)) chosen = id;
        any = true;
    }
    return static_cast<int>(any ? chosen : largest) - 1;
}

}  // namespace

void fill_truth(camera_state &st, const view &v, int frame) {
    const scene &s = st.description;
    frame_truth &t = st.out.truth;
    const sensor_model &sensor = st.module.sensor();
    const lens_model &lens = st.module.lens();
    t.lux = lux_at(v.light, frame);
    t.cut = is_cut(s, frame);
    const statistics_options &grid = st.options.statistics;
    t.pan_cells =
        frame > 0 ? std::hypot(s.pan_x * grid.grid_width, s.pan_y * grid.grid_height) : 0.0;
    t.flicker_hz = v.light.flicker_hz;
    t.band_amplitude = band_amplitude(st);
    t.picture_level = picture_level(st);
    const double luma_white = (st.white.r + 2.0 * st.white.g + st.white.b) / 4.0;
    t.target_total_exposure = luma_white > 0.0 && t.lux > 0.0
                                  ? st.options.mid_grey_target / (0.18 * luma_white * t.lux)
                                  : 0.0;
    t.reflected_lux = t.lux * mean_luminance(st, luma_white) / 0.18;

    t.region_focus_positions.resize(v.regions.size());
    for (size_t i = 0; i < v.regions.size(); ++i)
        t.region_focus_positions[i] = lens.in_focus_position(v.regions[i].depth_mm, s.tilt);
    const int focus = s.focus_region >= 0 && s.focus_region < static_cast<int>(v.regions.size())
                          ? s.focus_region
                          : focus_window_subject(st, v);
    const double focus_depth = focus >= 0 ? v.regions[focus].depth_mm : v.background_depth_mm;
    t.focus_position = lens.in_focus_position(focus_depth, s.tilt);

    // The light on the focused subject: the ambient light and, when it fires,
    // the flash at the subject's distance.
    const double flash = flash_lux(st, focus_depth);
    const camera_state::light_truth key{st.light_view, st.light_cct, flash,
                                        flash > 0.0 ? t.lux : 0.0};
    if (key == st.truth_for) {
        t.r_g = st.truth_r_g;
        t.b_g = st.truth_b_g;
        t.cct = st.truth_cct;
        return;
    }
    const double share = std::clamp(v.light.second_share, 0.0, 1.0);
    spectrum light = st.ambient;
    if (flash > 0.0 && t.lux > 0.0) {
        const spectrum f =
            light_per_lux(sensor.grid(), light_kind::blackbody, st.module.spec().flash_cct);
        for (size_t i = 0; i < light.size(); ++i) light[i] = light[i] * t.lux + f[i] * flash;
    }
    const rgb w = sensor.white_response(light);
    t.r_g = w.g > 0.0 ? w.r / w.g : 0.0;
    t.b_g = w.g > 0.0 ? w.b / w.g : 0.0;
    t.cct = flash > 0.0 || share > 0.0 ? correlated_colour_temperature(cie_xy(sensor.grid(), light))
                                       : st.light_cct;
    st.truth_for = key;
    st.truth_r_g = t.r_g;
    st.truth_b_g = t.b_g;
    st.truth_cct = t.cct;
}

}  // namespace sim
