// Blue upper third (0x40): in very bright light with far focus, the top third
// of the grid is blue after a fixed daylight white balance and colour
// correction (each row of the matrix sums to 1).
#include <algorithm>

#include "analysis/dsd_config.h"
#include "analysis/dsd_detectors.h"

bool dsd_blue_upper_third(const rgbs_grid &grid) {
    const uint32_t n = uint32_t{grid.width} * grid.height;
    float r = 0.0f, g = 0.0f, b = 0.0f;
    if (n > 2) {
        const uint32_t third = n / 3;
        uint32_t sum_r = 0, sum_g = 0, sum_b = 0;
        for (uint32_t i = 0; i < third; ++i) {
            const rgbs_cell &c = grid.cells[i];
            sum_r += c.r;
            sum_g += (uint32_t{c.gr} + c.gb) / 2;
            sum_b += c.b;
        }
        r = static_cast<float>(sum_r) / static_cast<float>(third);
        g = static_cast<float>(sum_g) / static_cast<float>(third);
        b = static_cast<float>(sum_b) / static_cast<float>(third);
    }
    r = std::min(r * dsd_config::blue_gain_r, 255.0f);
    g = std::min(g, 255.0f);
    b = std::min(b * dsd_config::blue_gain_b, 255.0f);
    const auto &m = dsd_config::blue_ccm;
    const float r_out = m[0] * r + m[1] * g + m[2] * b;
    const float g_out = m[3] * r + m[4] * g + m[5] * b;
    const float b_out = m[6] * r + m[7] * g + m[8] * b;
    return b_out >= 0.0f && b_out / std::max(1.0f, r_out) >= dsd_config::blue_over_red_min &&
           (g_out < 1.0f || b_out / g_out >= dsd_config::blue_over_green_min);
}

bool dsd_detect_blue_upper_third(const dsd_frame_facts &frame, const af_results *af) {
    if (!af || af->focus_distance_mm <= dsd_config::blue_distance_above_mm) return false;
    const std::optional<float> lux = frame.lux();
    if (!lux || !(*lux > dsd_config::blue_lux_above)) return false;
    const rgbs_grid *grid = frame.grids(frame.default_exposure()).rgbs;
    return grid && dsd_blue_upper_third(*grid);
}
