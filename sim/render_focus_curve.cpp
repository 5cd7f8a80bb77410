// The AF filter responses from a focus curve of the lens position.
#include <algorithm>
#include <cmath>
#include <limits>

#include "sim/camera_state.h"

namespace sim {

namespace {

// Both shapes are 1 at the peak. One width away the Gaussian gives 0.607 and the other 0.5, with
// much longer tails.
double curve(focus_curve_shape shape, double x) {
    if (shape == focus_curve_shape::gaussian) return std::exp(-0.5 * x * x);
    return 1.0 / (1.0 + x * x);
}

// One peak's share of its rise at lens offset d: the near and far tails each
// with their own width, the second filter's an octave wider.
double peak_share(focus_curve_shape shape, double d, double near_width, double far_width,
                  int filter) {
    // The width is held to at least 1 position, so a zero width cannot divide by zero. At d = -40
    // with a near width of 40, the first filter sees x = -1 and the second -0.5.
    const double w = std::max(d > 0.0 ? far_width : near_width, 1.0) * (filter == 0 ? 1.0 : 2.0);
    return curve(shape, d / w);
}

// The lens position the curve sees: a drive with play leaves the carriage
// behind the command by up to the play after a reversal.
double carriage(camera_state &st, double commanded) {
    const focus_curve_options &fc = st.options.statistics.focus_curve;
    focus_curve_drive &drive = st.focus_drive;
    if (!drive.placed || fc.backlash_positions <= 0.0) {
        drive.placed = true;
        drive.carriage = commanded;
        return commanded;
    }
    const double play = fc.backlash_positions;
    // The carriage moves only when the command pulls it past the play. With a play of 10 and the
    // carriage at 100, a command of 150 drags it to 140; going back to 145 leaves it at 140. The
    // position carries over between frames in st.focus_drive.
    drive.carriage = std::clamp(drive.carriage, commanded - play, commanded + play);
    return drive.carriage;
}

}  // namespace

// Without drift the position is returned as given, even outside the travel. With a travel of 0 to
// 100, a drifted 130 folds back to 70 and -20 to 20.
double focus_curve_peak(const focus_curve_options &c, int frame, double low, double high) {
    const double span = high - low;
    double p = c.focus_position + c.drift_per_frame * frame;
    if (span <= 0.0 || c.drift_per_frame == 0.0) return p;
    // Reflected at the ends of the travel: a subject that walks back.
    double t = std::fmod(p - low, 2.0 * span);
    // fmod keeps the sign of its first argument, so a position below `low` needs one more period.
    if (t < 0.0) t += 2.0 * span;
    p = t <= span ? low + t : high - (t - span);
    return p;
}

double focus_curve_rise(const focus_curve_options &fc, double lens, double peak) {
    const double far = fc.far_width_positions > 0.0 ? fc.far_width_positions : fc.width_positions;
    const double second_width =
        fc.second_width_positions > 0.0 ? fc.second_width_positions : fc.width_positions;
    // The second peak moves with the first and keeps its distance from it.
    const double d = lens - peak, d2 = lens - (fc.second_position + (peak - fc.focus_position));
    double rise = fc.peak * peak_share(fc.shape, d, fc.width_positions, far, 0);
    // With a subject share below 1 the second peak belongs to the background cells, so it is left
    // out of the subject's rise.
    if (fc.second_height > 0.0 && fc.subject_share >= 1.0)
        rise +=
            fc.peak * fc.second_height * peak_share(fc.shape, d2, second_width, second_width, 0);
    return rise;
}

// Overwrites the responses already in filter_1 and filter_2, so both must have been sized before;
// if either is empty no cell is written. When the shape is off, nothing is touched and no random
// number is drawn.
void render_focus_curve(camera_state &st) {
    const focus_curve_options &fc = st.options.statistics.focus_curve;
    if (fc.shape == focus_curve_shape::off) return;
    const size_t cells = std::min(st.filter_1.size(), st.filter_2.size());
    const lens_spec &lens = st.module.spec().lens;
    const double focus = focus_curve_peak(fc, st.out.index, lens.position_min, lens.position_max);
    const double lens_at = carriage(st, static_cast<double>(st.current.lens_position));
    const double d = lens_at - focus;
    const double d2 = lens_at - (fc.second_position + (focus - fc.focus_position));
    const double far = fc.far_width_positions > 0.0 ? fc.far_width_positions : fc.width_positions;
    const double second_width =
        fc.second_width_positions > 0.0 ? fc.second_width_positions : fc.width_positions;
    double light = 1.0;
    if (fc.follow_light && st.light_view && st.description.start.light.lux > 0.0)
        light = lux_at(st.light_view->light, st.out.index) / st.description.start.light.lux;
    // Scales by the middle exposure's total against the reference, on top of the ratio of the
    // scene's light to its starting light.
    if (fc.exposure_reference > 0.0)
        light *= st.plans[st.exposure_count / 2].total() / fc.exposure_reference;
    const double rise_share[2] = {1.0, fc.second_peak_share};
    double subject[2], background[2];
    for (int k = 0; k < 2; ++k) {
        subject[k] = fc.peak * rise_share[k] * peak_share(fc.shape, d, fc.width_positions, far, k);
        background[k] = fc.second_height > 0.0
                            ? fc.peak * fc.second_height * rise_share[k] *
                                  peak_share(fc.shape, d2, second_width, second_width, k)
                            : 0.0;
    }
    const bool split = fc.second_height > 0.0 && fc.subject_share < 1.0;
    const size_t width = st.af.width > 0 ? st.af.width : 1;
    const size_t height = cells / width;
    const double share = std::clamp(fc.subject_share, 0.0, 1.0);
    // Half the variance is shared by all cells and half is each cell's own, so averaging over a
    // window cannot remove the shared half. With a peak of 1000 and a peak noise of 0.02, each
    // part has a deviation of 14.1 and together they have 20.
    const double cell_sd = fc.peak * fc.peak_noise * std::sqrt(0.5);
    double common[2] = {0.0, 0.0};
    if (cell_sd > 0.0)
        for (double &c : common) c = cell_sd * st.curve_rng.normal();
    constexpr double top = std::numeric_limits<int32_t>::max();
    for (size_t c = 0; c < cells; ++c) {
        int32_t *out[2] = {&st.filter_1[c], &st.filter_2[c]};
        bool inside = true;
        if (split) {
            const double x = (static_cast<double>(c % width) + 0.5) / width - 0.5;
            const double y =
                (static_cast<double>(c / width) + 0.5) / std::max<size_t>(height, 1) - 0.5;
            // The share applies to each side, so 0.5 covers a quarter of the area: on a grid 4
            // cells wide the centres lie at -0.375, -0.125, 0.125 and 0.375, and the middle two
            // are inside.
            inside = std::fabs(x) < share / 2.0 && std::fabs(y) < share / 2.0;
        }
        for (int k = 0; k < 2; ++k) {
            // The constant shape bypasses the light and noise factors.
            if (fc.shape == focus_curve_shape::constant) {
                *out[k] = fc.constant_value;
                continue;
            }
            const double level = fc.floor + (split ? (inside ? subject[k] : background[k])
                                                   : subject[k] + background[k]);
            // The draw is made even when fc.noise is 0, so changing that setting does not shift
            // the random sequence.
            double v = level * (1.0 + fc.noise * st.curve_rng.normal());
            if (cell_sd > 0.0) v += common[k] + cell_sd * st.curve_rng.normal();
            *out[k] = static_cast<int32_t>(std::lround(std::clamp(v * light, 0.0, top)));
        }
    }
}

}  // namespace sim
