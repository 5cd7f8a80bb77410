/*
 * Turns the recorded frames of a run into curves, errors and convergence figures. value_of and the
 * free error functions judge one frame_record; the methods of run map them over its frames in
 * order and pass the result to frames_to_converge, or take its last entry. A frame without a value
 * gives NaN, keeps its place in the curve and counts as outside the tolerance. convergence_count
 * takes errors one at a time and keeps no list of them.
 */
#include "sim/run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "sim/run_summary.h"

namespace sim {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The error in stops: 400 against 100 gives +2, 50 against 100 gives -1. Zero, negative or NaN on
// either side fails the test and gives NaN, so the logarithm never sees it.
double log2_ratio(double value, double truth) {
    return value > 0.0 && truth > 0.0 ? std::log2(value / truth) : nan;
}

// The last frame's value even when that is NaN; earlier finite values are not searched for.
double last(const std::vector<double> &v) {
    return v.empty() ? nan : v.back();
}

template <typename T, typename F>
double value_or_nan(const module_output<T> &out, F f) {
    return out.value ? static_cast<double>(f(*out.value)) : nan;
}

// One entry per frame, NaN included, so that an index into the result is also an index into
// frames; the `from` arguments below rely on this.
template <typename F>
std::vector<double> per_frame(const std::vector<frame_record> &frames, F value) {
    std::vector<double> out;
    out.reserve(frames.size());
    for (const frame_record &f : frames) out.push_back(value(f));
    return out;
}

}  // namespace

int frames_to_converge(const std::vector<double> &error, double tolerance, int from) {
    convergence_count count(tolerance, from);
    for (double e : error) count.add(e);
    return count.frames_to_converge();
}

convergence_count::convergence_count(double tolerance, int from)
    : tolerance_(tolerance), from_(std::max(from, 0)) {}

// The negated test makes NaN count as outside. Frames before from_ are counted but not judged, so
// errors ahead of it cannot delay the result.
void convergence_count::add(double error) {
    if (frames_ >= from_ && !(std::fabs(error) <= tolerance_)) last_outside_ = frames_;
    ++frames_;
    last_ = error;
}

int convergence_count::frames_to_converge() const {
    // The first frame of the final run within the tolerance.
    const int settled = std::max(from_, last_outside_ + 1);
    // With from 0, tolerance 1 and errors 3, 2, 0.5, 0.2 the last one outside is frame 1, so
    // settled is 2 and the result 2. If the last frame is outside, settled equals frames_ and
    // nothing has converged.
    return settled < frames_ ? settled - from_ : never_converged;
}

double value_of(const frame_record &f, series s) {
    const frame_truth &t = f.truth;
    double v = nan;
    switch (s) {
        case series::exposure_applied:
            v = f.applied.exposures[0].total();
            break;
        case series::exposure_target:
            v = t.target_total_exposure;
            break;
        case series::exposure_own_target:
            // AE's target is an average, so it becomes an exposure by scaling the one in use: a
            // total of 10000 at average 25 with target 50 gives 20000. The test of current_average
            // keeps the divisor above zero.
            v = f.toolbox && f.toolbox->metered && f.toolbox->metering.current_average > 0.0f
                    ? f.applied.exposures[0].total() * f.toolbox->metering.target_average /
                          f.toolbox->metering.current_average
                    : nan;
            break;
        case series::ae_current_average:
            v = f.toolbox && f.toolbox->metered ? f.toolbox->metering.current_average : nan;
            break;
        case series::ae_target_average:
            v = f.toolbox && f.toolbox->metered ? f.toolbox->metering.target_average : nan;
            break;
        case series::exposure_asked:
            v = value_or_nan(f.ae, [](const ae_sample &a) { return a.total(); });
            break;
        case series::white_r_g:
            v = value_or_nan(f.awb, [](const awb_sample &a) { return a.final_r_g; });
            break;
        case series::white_b_g:
            v = value_or_nan(f.awb, [](const awb_sample &a) { return a.final_b_g; });
            break;
        case series::truth_r_g:
            v = t.r_g;
            break;
        case series::truth_b_g:
            v = t.b_g;
            break;
        case series::awb_cct:
            v = value_or_nan(f.awb, [](const awb_sample &a) { return a.cct; });
            break;
        case series::truth_cct:
            v = t.cct;
            break;
        case series::lens_position:
            v = f.applied.lens_position;
            break;
        case series::focus_position:
            v = t.focus_position;
            break;
        case series::lux_estimate:
            v = value_or_nan(f.ae, [](const ae_sample &a) { return a.lux; });
            break;
        case series::lux_truth:
            v = t.reflected_lux;
            break;
        case series::lux_incident:
            v = t.lux;
            break;
        case series::lux_toolbox:
            v = f.toolbox ? f.toolbox->lux : nan;
            break;
        case series::motion_luminance:
            v = f.toolbox ? f.toolbox->motion_luminance : nan;
            break;
        case series::motion_contrast:
            v = f.toolbox ? f.toolbox->motion_contrast : nan;
            break;
        case series::pan_truth:
            v = t.pan_cells;
            break;
        case series::scd_score:
            v = value_or_nan(f.scd, [](const scd_results &r) {
                return r.smoothed_score >= 0.0f ? double(r.smoothed_score) : nan;
            });
            break;
        case series::scene_mode:
            v = value_or_nan(f.dsd, [](int32_t m) { return m; });
            break;
        case series::pa_gain_r:
        case series::pa_gain_b: {
            const int channel = s == series::pa_gain_r ? 1 : 2;
            v = value_or_nan(f.pa, [channel](const pa_sample &a) {
                // Gains as the ISP takes them, relative to green's.
                return a.color_gains[0] > 0.0f ? a.color_gains[channel] / a.color_gains[0] : nan;
            });
            break;
        }
        case series::truth_gain_r:
            v = t.r_g > 0.0 ? 1.0 / t.r_g : nan;
            break;
        case series::truth_gain_b:
            v = t.b_g > 0.0 ? 1.0 / t.b_g : nan;
            break;
        case series::flicker_mode:
            // The library's "none" is 3; the curve counts it 0 beside the light's.
            v = value_or_nan(f.ae, [](const ae_sample &a) {
                return a.flicker_mode == flicker_mode_50hz || a.flicker_mode == flicker_mode_60hz
                           ? a.flicker_mode
                           : 0u;
            });
            break;
        case series::band_amplitude:
            v = t.band_amplitude;
            break;
        case series::iris_drive:
            v = f.applied.iris_drive;
            break;
        case series::iris_stops:
            // Transmission is a fraction, so the sign turns to count stops closed: 1 gives 0 and
            // 0.25 gives 2.
            v = -std::log2(f.applied.iris_transmission);
            break;
        case series::truth_flicker_mode:
            // A lamp flickers at twice the mains frequency, so 100 Hz belongs to 50 Hz mains and
            // mode 1, 120 Hz to 60 Hz mains and mode 2.
            v = t.flicker_hz == 100.0 ? 1.0 : t.flicker_hz == 120.0 ? 2.0 : 0.0;
            break;
        case series::tone_gamma_mid:
            v = value_or_nan(f.tone, [](const tone_sample &a) {
                return a.gamma_lut_size ? double(a.gamma_mid) : nan;
            });
            break;
        case series::tone_map_mid_gain:
            v = value_or_nan(f.tone, [](const tone_sample &a) { return a.tone_map_mid_gain(); });
            break;
    }
    return v;
}

std::vector<double> run::curve(series s) const {
    return per_frame(frames, [s](const frame_record &f) { return value_of(f, s); });
}

float tone_sample::tone_map_mid_gain() const {
    return tone_map.empty() ? std::numeric_limits<float>::quiet_NaN()
                            : tone_map[tone_map.size() / 2];
}

// The output at half the input. With a gamma table gamma_mid is taken as it is; without one it is
// 0.5 times the tone map's middle gain, 0.7 for a gain of 1.4, and NaN when that map is empty too.
float tone_sample::mid_output() const {
    if (gamma_lut_size) return gamma_mid;
    return 0.5f * tone_map_mid_gain();
}

double ae_target_error_ev(const frame_record &f) {
    return f.toolbox && f.toolbox->metered
               ? log2_ratio(f.toolbox->metering.current_average, f.toolbox->metering.target_average)
               : nan;
}

// Unlike the exposure_applied curve, this counts the light the iris lets through: a total of 8000
// at transmission 0.5 meets a target of 4000 with an error of 0.
double ae_error_ev(const frame_record &f) {
    return log2_ratio(f.applied.exposures[0].total() * f.applied.iris_transmission,
                      f.truth.target_total_exposure);
}

// The two relative errors joined as one distance: 3 % in R/G and 4 % in B/G give 0.05. Both truths
// are divisors, hence the test for positive values.
double awb_error(const frame_record &f) {
    const frame_truth &t = f.truth;
    return f.awb.value && t.r_g > 0.0 && t.b_g > 0.0
               ? std::hypot((f.awb.value->final_r_g - t.r_g) / t.r_g,
                            (f.awb.value->final_b_g - t.b_g) / t.b_g)
               : nan;
}

double af_error(const frame_record &f) {
    return f.applied.lens_position - f.truth.focus_position;
}

double lux_error_ev(const frame_record &f) {
    return f.ae.value ? log2_ratio(f.ae.value->lux, f.truth.reflected_lux) : nan;
}

std::optional<float> tone_mid_output(const frame_record &f) {
    if (!f.tone.value) return std::nullopt;
    return f.tone.value->mid_output();
}

// A frame without a tone output leaves two NaN changes, its own and the next frame's, since a
// difference needs both sides.
double tone_change(std::optional<float> before, std::optional<float> now) {
    return now && before ? std::fabs(double(*now) - *before) : nan;
}

std::vector<double> run::tone_change() const {
    std::vector<double> out;
    out.reserve(frames.size());
    // Frame 0 has no frame before it, so its change is NaN and counts as outside: settling counted
    // from 0 comes at frame 1 at the earliest.
    for (size_t f = 0; f < frames.size(); ++f)
        out.push_back(sim::tone_change(f ? tone_mid_output(frames[f - 1]) : std::nullopt,
                                       tone_mid_output(frames[f])));
    return out;
}

int run::tone_frames_to_settle(double tolerance, int from) const {
    return frames_to_converge(tone_change(), tolerance, from);
}

std::vector<double> run::ae_target_error_ev() const {
    return per_frame(frames, sim::ae_target_error_ev);
}

int run::ae_target_frames_to_converge(double tolerance_ev, int from) const {
    return frames_to_converge(ae_target_error_ev(), tolerance_ev, from);
}

double run::ae_target_final_error_ev() const {
    return last(ae_target_error_ev());
}

std::vector<double> run::ae_error_ev() const {
    return per_frame(frames, sim::ae_error_ev);
}

int run::ae_frames_to_converge(double tolerance_ev, int from) const {
    return frames_to_converge(ae_error_ev(), tolerance_ev, from);
}

double run::ae_final_error_ev() const {
    return last(ae_error_ev());
}

// How far the error goes past the target, to the side away from where it was at `from`: a start at
// -2 EV followed by -1, 0.5, 0.2 and -0.1 gives 0.5. A `from` outside the run gives 0.
double run::ae_overshoot_ev(int from) const {
    const std::vector<double> e = ae_error_ev();
    if (from < 0 || from >= static_cast<int>(e.size())) return 0.0;
    // The side the exposure starts on; past the target is the other side.
    const double start = e[from];
    double overshoot = 0.0;
    bool crossed = false;
    for (size_t f = from; f < e.size(); ++f) {
        if (std::isnan(e[f])) continue;
        if (!crossed && (start == 0.0 || (e[f] > 0.0) != (start > 0.0))) crossed = true;
        // Past the target is positive here: the sign turns for a start above it, and swings back
        // to the starting side come out negative and lose to the maximum.
        if (crossed) overshoot = std::max(overshoot, start > 0.0 ? -e[f] : e[f]);
    }
    return overshoot;
}

// Counts changes of side among errors beyond the tolerance; those within it, and NaN, leave the
// side as it was. With tolerance 0.1, errors of 0.5, 0.05, -0.3, -0.4 and 0.2 give 2.
int run::ae_reversals(double tolerance_ev, int from) const {
    const std::vector<double> e = ae_error_ev();
    int reversals = 0, side = 0;
    for (size_t f = std::max(from, 0); f < e.size(); ++f) {
        if (!(std::fabs(e[f]) > tolerance_ev)) continue;
        const int s = e[f] > 0.0 ? 1 : -1;
        if (side != 0 && s != side) ++reversals;
        side = s;
    }
    return reversals;
}

std::vector<double> run::awb_error() const {
    return per_frame(frames, sim::awb_error);
}

int run::awb_frames_to_converge(double tolerance, int from) const {
    return frames_to_converge(awb_error(), tolerance, from);
}

double run::awb_final_error() const {
    return last(awb_error());
}

std::vector<double> run::af_error() const {
    return per_frame(frames, sim::af_error);
}

int run::af_frames_to_converge(double tolerance, int from) const {
    return frames_to_converge(af_error(), tolerance, from);
}

double run::af_final_error() const {
    return last(af_error());
}

std::vector<double> run::lux_error_ev() const {
    return per_frame(frames, sim::lux_error_ev);
}

int run::lux_frames_to_converge(double tolerance_ev, int from) const {
    return frames_to_converge(lux_error_ev(), tolerance_ev, from);
}

double run::lux_final_error_ev() const {
    return last(lux_error_ev());
}

std::vector<int> run::cut_frames() const {
    std::vector<int> out;
    for (const frame_record &f : frames)
        if (f.truth.cut) out.push_back(f.frame);
    return out;
}

double run::scd_score(int frame) const {
    if (frame < 0 || frame >= static_cast<int>(frames.size())) return nan;
    return sim::scd_score(frames[frame]);
}

double scd_score(const frame_record &f) {
    // The detector's -1 marks a frame it could not score.
    return f.scd.value && f.scd.value->smoothed_score >= 0.0f ? f.scd.value->smoothed_score : nan;
}

// An index outside the run and a frame without a value both give dsd_mode_none, so the caller
// cannot tell them from a scene reported with no mode.
int32_t run::scene_mode(int frame) const {
    if (frame < 0 || frame >= static_cast<int>(frames.size())) return dsd_mode_none;
    return frames[frame].dsd.value.value_or(dsd_mode_none);
}

int run::frames_with_statistics_accepted() const {
    return static_cast<int>(std::count_if(frames.begin(), frames.end(), [](const frame_record &f) {
        return f.statistics == result_ok;
    }));
}

// The stored frames go through run_summary in order; the curves above are not used.
std::vector<module_summary> run::summary() const {
    run_summary s;
    for (const frame_record &f : frames) s.add(f);
    return s.modules(tone_module);
}

}  // namespace sim
