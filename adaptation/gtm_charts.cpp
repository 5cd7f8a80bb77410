// The test charts the run looks for: the B/W checker weight and flag, and the
// colour chart's search and hysteresis. A chart pulls the curve towards a plain gamma, so a
// camera under test is judged on its sensor, not on the tone map's answer to
// the chart.
#include <algorithm>
#include <cmath>

#include "adaptation/gtm_chart.h"

namespace zo {

namespace {

bool usable_gains(gtm_chart_gains g) {
    return std::isfinite(g.r) && std::isfinite(g.b) && g.r > 1e-4f && g.b > 1e-4f;
}

bool fix_within_tolerance(float fix) {
    return fix >= 0.98f && fix <= 1.01f;
}

void count_colour_chart(gtm_state *g, bool hit) {
    if (hit) {
        g->chart_miss_count = 0;
        g->chart_hit_count = std::min(g->chart_hit_count + 1, UINT32_MAX - 1);
        if (g->chart_hit_count > gtm_chart_hits_to_detect) g->chart_detected = 1;
    } else {
        g->chart_hit_count = 0;
        g->chart_miss_count = std::min(g->chart_miss_count + 1, UINT32_MAX - 1);
        if (g->chart_miss_count > gtm_chart_misses_to_drop) g->chart_detected = 0;
    }
}

}  // namespace

bool gtm_find_colour_chart(const gtm_grid &grid, float gr, float gb, uint32_t face_count) {
    // Without a white point, or without a blue and a yellow patch, the frame
    // shows no chart.
    const gtm_chart_gains gains{gr, gb};
    if (grid.empty() || !usable_gains(gains)) return false;
    // The chart's test needs a face in the frame: without one the searches
    // for its patches would decide nothing.
    if (face_count == 0) return false;
    const gtm_chart_position first = gtm_blue_and_yellow(grid, gains);
    if (first.blue_col < 0 || first.yellow_col < 0) return false;
    float fix_r, fix_b;
    gtm_white_balance_fix(grid, gtm_chart_reference_width, gtm_chart_reference_height, first, gains,
                          &fix_r, &fix_b);
    const gtm_chart_gains fixed{gr * fix_r, gb * fix_b};
    if (!usable_gains(fixed)) return false;
    const gtm_chart_position p = gtm_blue_and_yellow(grid, fixed);
    if (p.blue_col < 0 || p.yellow_col < 0) return false;
    std::array<uint32_t, gtm_chart_flag_count> flags;
    flags.fill(1);
    // A grey row that needed a correction tells the black patch's colour
    // nothing reliable.
    if (!fix_within_tolerance(fix_r) || !fix_within_tolerance(fix_b))
        flags[gtm_chart_black_neutrality_flag] = 0;
    return gtm_vcx_test(grid, gtm_chart_reference_width, gtm_chart_reference_height, fixed, p,
                        flags.data(), face_count > 0);
}

void gtm_detect_charts(gtm_state *g, const gtm_frame_view &view,
                       const gtm_cross_module_links &flags, gtm_frame_values *v) {
    v->chart_weight = 0.0f;
    if (!view.has_analysis) return;
    if (view.frame->bw_chart_detection_on() && v->flat_weight < 1.0f) {
        v->chart_weight = gtm_bw_chart_weight(view.grid);
        *flags.bw_chart_detected = v->chart_weight == 1.0f;
    }
    if (view.frame->colour_chart_detection_on()) {
        count_colour_chart(g, gtm_find_colour_chart(view.grid0, view.facts.awb_r_per_g,
                                                    view.facts.awb_b_per_g, view.face_count));
        *flags.chart_state = g->chart_detected;
    }
}

}  // namespace zo
