#include "sim/run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace sim {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

double log2_ratio(double value, double truth) {
    return value > 0.0 && truth > 0.0 ? std::log2(value / truth) : nan;
}

double last(const std::vector<double> &v) {
    return v.empty() ? nan : v.back();
}

template <typename T, typename F>
double value_or_nan(const module_output<T> &out, F f) {
    return out.value ? static_cast<double>(f(*out.value)) : nan;
}

template <typename T>
int frames_with(const std::vector<frame_record> &frames, module_output<T> frame_record::*member) {
    return static_cast<int>(
        std::count_if(frames.begin(), frames.end(),
                      [member](const frame_record &f) { return (f.*member).value.has_value(); }));
}

const char *plural(int n) {
    return n == 1 ? "" : "s";
}

// "results on W of N frames" and how `subject` converged against a band of
// `band` in `unit`. A run without any error to judge says so instead of
// printing one.
std::string convergence_line(const char *name, int with, int frames, int converge, double error,
                             double band, const char *unit, const char *subject) {
    char text[320];
    if (with == 0) {
        std::snprintf(text, sizeof text, "%-5s no results on %d frames", name, frames);
        return text;
    }
    const int at = std::snprintf(text, sizeof text, "%-5s results on %d of %d frames; %s", name,
                                 with, frames, subject);
    const size_t room = sizeof text - static_cast<size_t>(at);
    if (std::isnan(error)) {
        std::snprintf(text + at, room, " had no truth to be judged against");
    } else if (converge == never_converged) {
        std::snprintf(text + at, room, " did not converge (band %g %s), final error %+.3f %s", band,
                      unit, error, unit);
    } else {
        std::snprintf(text + at, room,
                      " converged after %d frame%s (band %g %s), final error %+.3f %s", converge,
                      plural(converge), band, unit, error, unit);
    }
    return text;
}

}  // namespace

int frames_to_converge(const std::vector<double> &error, double tolerance, int from) {
    const int n = static_cast<int>(error.size());
    if (from < 0) from = 0;
    int settled = n;  // first frame of the final run within the tolerance
    for (int f = n - 1; f >= from; --f) {
        if (!(std::fabs(error[f]) <= tolerance)) break;
        settled = f;
    }
    return settled < n ? settled - from : never_converged;
}

std::vector<double> run::curve(series s) const {
    std::vector<double> out;
    out.reserve(frames.size());
    for (const frame_record &f : frames) {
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
                    return a.color_gains[0] > 0.0f ? a.color_gains[channel] / a.color_gains[0]
                                                   : nan;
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
                    return a.flicker_mode == flicker_mode_50hz ||
                                   a.flicker_mode == flicker_mode_60hz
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
                v = -std::log2(f.applied.iris_transmission);
                break;
            case series::truth_flicker_mode:
                v = t.flicker_hz == 100.0 ? 1.0 : t.flicker_hz == 120.0 ? 2.0 : 0.0;
                break;
            case series::tone_gamma_mid:
                v = value_or_nan(f.tone, [](const tone_sample &a) {
                    return a.gamma_lut_size ? double(a.gamma_mid) : nan;
                });
                break;
            case series::tone_map_mid_gain:
                v = value_or_nan(f.tone,
                                 [](const tone_sample &a) { return a.tone_map_mid_gain(); });
                break;
        }
        out.push_back(v);
    }
    return out;
}

float tone_sample::tone_map_mid_gain() const {
    return tone_map.empty() ? std::numeric_limits<float>::quiet_NaN()
                            : tone_map[tone_map.size() / 2];
}

float tone_sample::mid_output() const {
    if (gamma_lut_size) return gamma_mid;
    return 0.5f * tone_map_mid_gain();
}

std::vector<double> run::tone_change() const {
    std::vector<double> out;
    out.reserve(frames.size());
    for (size_t f = 0; f < frames.size(); ++f) {
        const auto &now = frames[f].tone.value;
        const auto &before = f ? frames[f - 1].tone.value : std::nullopt;
        out.push_back(now && before ? std::fabs(double(now->mid_output()) - before->mid_output())
                                    : nan);
    }
    return out;
}

int run::tone_frames_to_settle(double tolerance, int from) const {
    return frames_to_converge(tone_change(), tolerance, from);
}

std::vector<double> run::ae_target_error_ev() const {
    std::vector<double> out;
    out.reserve(frames.size());
    for (const frame_record &f : frames)
        out.push_back(f.toolbox && f.toolbox->metered
                          ? log2_ratio(f.toolbox->metering.current_average,
                                       f.toolbox->metering.target_average)
                          : nan);
    return out;
}

int run::ae_target_frames_to_converge(double tolerance_ev, int from) const {
    return frames_to_converge(ae_target_error_ev(), tolerance_ev, from);
}

double run::ae_target_final_error_ev() const {
    return last(ae_target_error_ev());
}

std::vector<double> run::ae_error_ev() const {
    std::vector<double> out;
    for (const frame_record &f : frames)
        out.push_back(log2_ratio(f.applied.exposures[0].total() * f.applied.iris_transmission,
                                 f.truth.target_total_exposure));
    return out;
}

int run::ae_frames_to_converge(double tolerance_ev, int from) const {
    return frames_to_converge(ae_error_ev(), tolerance_ev, from);
}

double run::ae_final_error_ev() const {
    return last(ae_error_ev());
}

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
        if (crossed) overshoot = std::max(overshoot, start > 0.0 ? -e[f] : e[f]);
    }
    return overshoot;
}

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
    std::vector<double> out;
    for (const frame_record &f : frames) {
        const frame_truth &t = f.truth;
        out.push_back(f.awb.value && t.r_g > 0.0 && t.b_g > 0.0
                          ? std::hypot((f.awb.value->final_r_g - t.r_g) / t.r_g,
                                       (f.awb.value->final_b_g - t.b_g) / t.b_g)
                          : nan);
    }
    return out;
}

int run::awb_frames_to_converge(double tolerance, int from) const {
    return frames_to_converge(awb_error(), tolerance, from);
}

double run::awb_final_error() const {
    return last(awb_error());
}

std::vector<double> run::af_error() const {
    std::vector<double> out;
    for (const frame_record &f : frames)
        out.push_back(f.applied.lens_position - f.truth.focus_position);
    return out;
}

int run::af_frames_to_converge(double tolerance, int from) const {
    return frames_to_converge(af_error(), tolerance, from);
}

double run::af_final_error() const {
    return last(af_error());
}

std::vector<double> run::lux_error_ev() const {
    std::vector<double> out;
    for (const frame_record &f : frames)
        out.push_back(f.ae.value ? log2_ratio(f.ae.value->lux, f.truth.reflected_lux) : nan);
    return out;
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
    const auto &scd = frames[frame].scd;
    // The detector's -1 marks a frame it could not score.
    return scd.value && scd.value->smoothed_score >= 0.0f ? scd.value->smoothed_score : nan;
}

int32_t run::scene_mode(int frame) const {
    if (frame < 0 || frame >= static_cast<int>(frames.size())) return dsd_mode_none;
    return frames[frame].dsd.value.value_or(dsd_mode_none);
}

int run::frames_with_statistics_accepted() const {
    return static_cast<int>(std::count_if(frames.begin(), frames.end(), [](const frame_record &f) {
        return f.statistics == result_ok;
    }));
}

std::vector<module_summary> run::summary() const {
    const int n = static_cast<int>(frames.size());
    std::vector<module_summary> out;
    const auto add = [&out](const char *name, int with, int converge, double error,
                            std::string line) {
        module_summary m;
        m.module = name;
        m.frames_with_results = with;
        m.frames_to_converge = converge;
        m.final_error = error;
        m.line = std::move(line);
        out.push_back(std::move(m));
    };
    char text[320];

    const int accepted = frames_with_statistics_accepted();
    std::snprintf(text, sizeof text, "%-5s accepted on %d of %d frames", "stats", accepted, n);
    add("stats", accepted, never_converged, nan, text);

    // Exposure and focus are judged on the sensor and the lens, which always
    // have a setting; the others on what the module returned.
    // Auto exposure against the target its own metering sets for the frame,
    // with the 18 %-grey exposure beside it as a reference.
    const int ae = frames_with(frames, &frame_record::ae);
    std::string ae_line =
        convergence_line("AE", ae, n, ae_target_frames_to_converge(), ae_target_final_error_ev(),
                         ae_target_band_ev, "EV", "the exposure against AE's own target");
    const double grey = ae_final_error_ev();
    if (!std::isnan(grey)) {
        std::snprintf(text, sizeof text, "; 18 %% grey reference %+.3f EV", grey);
        ae_line += text;
    }
    add("AE", ae, ae_target_frames_to_converge(), ae_target_final_error_ev(), ae_line);
    const int awb = frames_with(frames, &frame_record::awb);
    add("AWB", awb, awb_frames_to_converge(), awb_final_error(),
        convergence_line("AWB", awb, n, awb_frames_to_converge(), awb_final_error(), awb_band,
                         "relative", "the white point"));
    const int af = frames_with(frames, &frame_record::af);
    add("AF", af, af_frames_to_converge(), af_final_error(),
        convergence_line("AF", af, n, af_frames_to_converge(), af_final_error(), af_band,
                         "lens positions", "the lens"));
    add("lux", ae, lux_frames_to_converge(), lux_final_error_ev(),
        convergence_line("lux", ae, n, lux_frames_to_converge(), lux_final_error_ev(), lux_band_ev,
                         "EV", "the estimate against the reflected light"));

    const auto presence = [&](const char *name, int with) {
        std::snprintf(text, sizeof text, "%-5s results on %d of %d frames", name, with, n);
        add(name, with, never_converged, nan, text);
    };
    const int tone = frames_with(frames, &frame_record::tone);
    const int settle = tone_frames_to_settle();
    const bool gtm =
        tone && std::any_of(frames.begin(), frames.end(), [](const frame_record &f) {
            return f.tone.value && !f.tone.value->gamma_lut_size && !f.tone.value->tone_map.empty();
        });
    if (tone == 0)
        std::snprintf(text, sizeof text, "%-5s no results on %d frames", "tone", n);
    else if (settle == never_converged)
        std::snprintf(text, sizeof text, "%-5s results on %d of %d frames (%s); did not settle",
                      "tone", tone, n, gtm ? "GTM" : "GBCE");
    else
        std::snprintf(text, sizeof text,
                      "%-5s results on %d of %d frames (%s); settled after %d frame%s, final "
                      "output at half input %.3f",
                      "tone", tone, n, gtm ? "GTM" : "GBCE", settle, plural(settle),
                      frames[n - 1].tone.value ? frames[n - 1].tone.value->mid_output() : 0.0);
    add("tone", tone, settle, nan, text);
    presence("PA", frames_with(frames, &frame_record::pa));
    presence("SA", frames_with(frames, &frame_record::sa));

    const int dsd = frames_with(frames, &frame_record::dsd);
    std::snprintf(text, sizeof text, "%-5s results on %d of %d frames, final scene mode 0x%x",
                  "DSD", dsd, n, static_cast<unsigned>(n ? scene_mode(n - 1) : 0));
    add("DSD", dsd, never_converged, nan, text);

    const int scd = frames_with(frames, &frame_record::scd);
    const std::vector<int> cuts = cut_frames();
    if (scd == 0) {
        std::snprintf(text, sizeof text, "%-5s no results on %d frames (%zu cuts)", "SCD", n,
                      cuts.size());
    } else {
        double at_cuts = 0.0, elsewhere = 0.0;
        int c = 0, e = 0;
        for (int f = 0; f < n; ++f) {
            const double score = scd_score(f);
            if (std::isnan(score)) continue;
            (frames[f].truth.cut ? at_cuts : elsewhere) += score;
            ++(frames[f].truth.cut ? c : e);
        }
        // Means over frames that exist only.
        const int at =
            std::snprintf(text, sizeof text, "%-5s results on %d of %d frames", "SCD", scd, n);
        const size_t room = sizeof text - static_cast<size_t>(at);
        if (c && e)
            std::snprintf(text + at, room, ", mean score %.3f at %d cut%s, %.3f elsewhere",
                          at_cuts / c, c, plural(c), elsewhere / e);
        else if (c)
            std::snprintf(text + at, room, ", mean score %.3f at %d cut%s", at_cuts / c, c,
                          plural(c));
        else if (e)
            std::snprintf(text + at, room, ", no cuts, mean score %.3f", elsewhere / e);
    }
    add("SCD", scd, never_converged, nan, text);
    return out;
}

}  // namespace sim
