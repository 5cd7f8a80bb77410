// The plot: one panel per loop, each with the module's curve against the
// truth, frames along x; cuts are marked in every panel. AE, AWB, AF and lux
// have a panel of their error with the band their verdict in the summary
// uses, so that "converged after N frames" reads off as the frame from which
// the curve stays inside the band.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "sim/report.h"

namespace sim {

namespace {

struct file_closer {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

struct line {
    std::vector<double> values;
    const char *colour;
    bool dashed;
    const char *label;
};

struct panel {
    const char *title;
    bool logarithmic;
    std::vector<line> lines;
    const char *unit = "";  // of the y axis
    double band = NAN;      // the verdict's band around 0, shaded
};

constexpr double width = 1000.0;
constexpr double panel_height = 170.0;
constexpr double left = 80.0, right = 190.0, top = 40.0, gap = 50.0;

std::string escaped(const std::string &text);

double scaled(double v, bool logarithmic) {
    return logarithmic ? (v > 0.0 ? std::log10(v) : std::nan("")) : v;
}

// Round steps of 1, 2 or 5 times a power of ten, about four of them over
// [lo, hi].
std::vector<double> round_ticks(double lo, double hi, double smallest_step = 0.0) {
    std::vector<double> out;
    const double span = hi - lo;
    if (!(span > 0.0) || !std::isfinite(span)) return out;
    const double raw = std::max(span / 4.0, smallest_step);
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    double step = 10.0 * magnitude;
    for (double m : {1.0, 2.0, 5.0})
        if (m * magnitude >= raw) {
            step = m * magnitude;
            break;
        }
    for (double v = std::ceil(lo / step) * step; v <= hi + step * 1e-9 && out.size() < 20;
         v += step)
        out.push_back(std::fabs(v) < step * 1e-9 ? 0.0 : v);
    return out;
}

// Ticks of a logarithmic axis (lo and hi in log10): whole decades, with 2 and
// 5 between them when the axis spans less than two.
std::vector<double> log_ticks(double lo, double hi) {
    std::vector<double> out;
    const double span = hi - lo;
    if (!(span > 0.0) || !std::isfinite(span)) return out;
    if (span >= 2.0) {
        const double every = std::ceil(span / 6.0);
        for (double d = std::ceil(lo); d <= hi && out.size() < 20; d += every) out.push_back(d);
        return out;
    }
    for (double d = std::floor(lo); d <= std::ceil(hi); ++d)
        for (double m : {1.0, 2.0, 5.0}) {
            const double v = d + std::log10(m);
            if (v >= lo && v <= hi) out.push_back(v);
        }
    if (out.size() >= 2) return out;
    // Less than a factor 2 or 5: round values along the axis.
    out.clear();
    for (double v : round_ticks(std::pow(10.0, lo), std::pow(10.0, hi)))
        if (v > 0.0) out.push_back(std::log10(v));
    return out;
}

// A tick label people read: whole numbers in full, fractions with the
// digits they need.
std::string tick_label(double v) {
    char text[32];
    if (std::fabs(v) >= 1.0 && std::fabs(v - std::round(v)) < 1e-6 * std::fabs(v))
        std::snprintf(text, sizeof text, "%.0f", v);
    else
        std::snprintf(text, sizeof text, "%.3g", v);
    return text;
}

void draw(std::FILE *f, const panel &p, double y0, size_t frames, const std::vector<int> &cuts) {
    const double plot_w = width - left - right, plot_h = panel_height;
    double lo = INFINITY, hi = -INFINITY;
    for (const line &l : p.lines)
        for (double v : l.values) {
            const double s = scaled(v, p.logarithmic);
            if (std::isfinite(s)) lo = std::min(lo, s), hi = std::max(hi, s);
        }
    const bool band = std::isfinite(p.band) && std::isfinite(lo);
    if (band) {
        // The band stays in sight, however large the error grew: the axis
        // reaches ten bands either way at most, and errors beyond lie on its
        // edge.
        lo = std::clamp(lo, -10.0 * p.band, -2.0 * p.band);
        hi = std::clamp(hi, 2.0 * p.band, 10.0 * p.band);
    }
    std::fprintf(f, "<text x='%g' y='%g' font-size='14' font-weight='bold'>%s%s</text>\n", left,
                 y0 - 8, p.title, p.logarithmic ? " (logarithmic scale)" : "");
    std::fprintf(f,
                 "<text x='%g' y='%g' font-size='11' text-anchor='middle' "
                 "transform='rotate(-90 %g %g)'>%s</text>\n",
                 left - 58, y0 + panel_height / 2, left - 58, y0 + panel_height / 2,
                 escaped(p.unit).c_str());
    std::fprintf(f, "<rect x='%g' y='%g' width='%g' height='%g' fill='none' stroke='#888'/>\n",
                 left, y0, plot_w, plot_h);
    const double span_x = frames > 1 ? static_cast<double>(frames - 1) : 1.0;
    const auto x_of = [&](double frame) { return left + plot_w * frame / span_x; };
    for (int c : cuts)
        std::fprintf(f, "<line x1='%g' y1='%g' x2='%g' y2='%g' stroke='#c0c' stroke-width='1'/>\n",
                     x_of(c), y0, x_of(c), y0 + plot_h);
    for (double frame : round_ticks(0.0, span_x, 1.0))
        std::fprintf(f, "<text x='%g' y='%g' font-size='10' text-anchor='middle'>%g</text>\n",
                     x_of(frame), y0 + plot_h + 12, frame);
    std::fprintf(f, "<text x='%g' y='%g' font-size='11' text-anchor='middle'>frame</text>\n",
                 left + plot_w / 2, y0 + plot_h + 26);
    if (!std::isfinite(lo)) {
        std::fprintf(f, "<text x='%g' y='%g' font-size='12' fill='#888'>no values</text>\n",
                     left + 10, y0 + plot_h / 2);
        return;
    }
    if (hi - lo < 1e-9) {
        const double pad = std::max(std::fabs(lo) * 0.05, p.logarithmic ? 0.1 : 0.5);
        lo -= pad;
        hi += pad;
    } else if (!band) {
        const double pad = (hi - lo) * 0.05;
        lo -= pad;
        hi += pad;
    }
    const auto y_of = [&](double s) { return y0 + plot_h * (hi - s) / (hi - lo); };
    if (band)
        std::fprintf(f,
                     "<rect x='%g' y='%g' width='%g' height='%g' fill='#2ca02c' "
                     "fill-opacity='0.15'/>\n",
                     left, y_of(p.band), plot_w, y_of(-p.band) - y_of(p.band));
    for (double s : p.logarithmic ? log_ticks(lo, hi) : round_ticks(lo, hi)) {
        const double label = p.logarithmic ? std::pow(10.0, s) : s;
        std::fprintf(f, "<text x='%g' y='%g' font-size='10' text-anchor='end'>%s</text>\n",
                     left - 4, y_of(s) + 3, tick_label(label).c_str());
        std::fprintf(f, "<line x1='%g' y1='%g' x2='%g' y2='%g' stroke='#eee'/>\n", left, y_of(s),
                     left + plot_w, y_of(s));
    }
    double legend_y = y0 + 12;
    for (const line &l : p.lines) {
        // A polyline per run of frames that have values.
        bool open = false;
        for (size_t i = 0; i < l.values.size(); ++i) {
            const double s = scaled(l.values[i], p.logarithmic);
            if (!std::isfinite(s)) {
                if (open) std::fputs("'/>\n", f);
                open = false;
                continue;
            }
            if (!open)
                std::fprintf(f, "<polyline fill='none' stroke='%s' stroke-width='1.5'%s points='",
                             l.colour, l.dashed ? " stroke-dasharray='5,3'" : "");
            open = true;
            std::fprintf(f, "%.1f,%.1f ", x_of(static_cast<double>(i)),
                         y_of(std::clamp(s, lo, hi)));
        }
        if (open) std::fputs("'/>\n", f);
        std::fprintf(f, "<line x1='%g' y1='%g' x2='%g' y2='%g' stroke='%s' stroke-width='2'%s/>\n",
                     width - right + 10, legend_y - 4, width - right + 30, legend_y - 4, l.colour,
                     l.dashed ? " stroke-dasharray='5,3'" : "");
        std::fprintf(f, "<text x='%g' y='%g' font-size='11'>%s</text>\n", width - right + 35,
                     legend_y, l.label);
        legend_y += 16;
    }
    if (band) {
        std::fprintf(f,
                     "<rect x='%g' y='%g' width='20' height='8' fill='#2ca02c' "
                     "fill-opacity='0.15'/>\n",
                     width - right + 10, legend_y - 8);
        std::fprintf(f, "<text x='%g' y='%g' font-size='11'>band &#177;%s %s</text>\n",
                     width - right + 35, legend_y, tick_label(p.band).c_str(),
                     escaped(p.unit).c_str());
        std::fprintf(f,
                     "<text x='%g' y='%g' font-size='10' fill='#666'>beyond &#177;%s: "
                     "on the edge</text>\n",
                     width - right + 10, legend_y + 16, tick_label(10.0 * p.band).c_str());
    }
}

std::string escaped(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '&')
            out += "&amp;";
        else if (c == '\'')
            out += "&apos;";
        else
            out += c;
    }
    return out;
}

// The scene mode as the index of its bit, 0 for none.
std::vector<double> mode_index(const std::vector<double> &modes) {
    std::vector<double> out;
    for (double m : modes)
        out.push_back(std::isnan(m) ? m : m > 0.0 ? std::floor(std::log2(m)) + 1.0 : 0.0);
    return out;
}

}  // namespace

bool write_svg(const run &r, const std::string &path) {
    std::unique_ptr<std::FILE, file_closer> file(std::fopen(path.c_str(), "w"));
    if (!file) return false;
    std::FILE *f = file.get();
    std::vector<double> awb_r(r.size(), NAN), awb_b(r.size(), NAN);
    for (size_t i = 0; i < r.size(); ++i) {
        const frame_record &x = r[i];
        if (!x.awb.value || !(x.truth.r_g > 0.0) || !(x.truth.b_g > 0.0)) continue;
        awb_r[i] = (x.awb.value->final_r_g - x.truth.r_g) / x.truth.r_g;
        awb_b[i] = (x.awb.value->final_b_g - x.truth.b_g) / x.truth.b_g;
    }
    std::vector<panel> panels = {
        {"Exposure: time x gain",
         true,
         {{r.curve(series::exposure_own_target), "#000", true, "AE's own target (truth)"},
          {r.curve(series::exposure_target), "#aaa", true, "18 % grey (reference)"},
          {r.curve(series::exposure_applied), "#1f77b4", false, "on the sensor"},
          {r.curve(series::exposure_asked), "#ff7f0e", false, "AE asked"}},
         "us x gain"},
        {"AE error: the frame's average against AE's own target",
         false,
         {{r.ae_target_error_ev(), "#1f77b4", false, "error"}},
         "EV",
         run::ae_target_band_ev},
        {"White point: sensor R/G and B/G",
         false,
         {{r.curve(series::truth_r_g), "#d62728", true, "R/G truth"},
          {r.curve(series::white_r_g), "#d62728", false, "R/G of AWB"},
          {r.curve(series::truth_b_g), "#1f77b4", true, "B/G truth"},
          {r.curve(series::white_b_g), "#1f77b4", false, "B/G of AWB"}},
         "ratio"},
        {"AWB error: R/G and B/G against the truth (the verdict takes their hypot)",
         false,
         {{awb_r, "#d62728", false, "R/G"}, {awb_b, "#1f77b4", false, "B/G"}},
         "relative",
         run::awb_band},
        {"Colour gains of the parameter adaptor, relative to green",
         false,
         {{r.curve(series::truth_gain_r), "#d62728", true, "R truth"},
          {r.curve(series::pa_gain_r), "#d62728", false, "R of PA"},
          {r.curve(series::truth_gain_b), "#1f77b4", true, "B truth"},
          {r.curve(series::pa_gain_b), "#1f77b4", false, "B of PA"}},
         "gain"},
        {"Flicker mode: 0 none, 1 50 Hz, 2 60 Hz",
         false,
         {{r.curve(series::truth_flicker_mode), "#000", true, "the light (truth)"},
          {r.curve(series::flicker_mode), "#bcbd22", false, "AE decided"}},
         "mode"},
        {"Flicker bands in the statistics: row amplitude, relative",
         false,
         {{r.curve(series::band_amplitude), "#bcbd22", false, "bands (truth)"}},
         "relative"},
        {"Lens position",
         false,
         {{r.curve(series::focus_position), "#000", true, "in focus (truth)"},
          {r.curve(series::lens_position), "#2ca02c", false, "on the lens"}},
         "lens position"},
        {"AF error: the lens against the in-focus position of the focus window",
         false,
         {{r.af_error(), "#2ca02c", false, "error"}},
         "lens positions",
         run::af_band},
        {"Tone at half the input: gamma output and tone-map gain",
         false,
         {{r.curve(series::tone_gamma_mid), "#e377c2", false, "gamma output"},
          {r.curve(series::tone_map_mid_gain), "#7f7f7f", false, "tone-map gain"}},
         "level, gain"},
        {"Light level",
         true,
         {{r.curve(series::lux_truth), "#000", true, "reflected (truth)"},
          {r.curve(series::lux_incident), "#aaa", true, "incident"},
          {r.curve(series::lux_estimate), "#9467bd", false, "AE's estimate"},
          {r.curve(series::lux_toolbox), "#e377c2", false, "frame analysis"}},
         "lux"},
        {"Lux error: AE's estimate against the reflected-light truth",
         false,
         {{r.lux_error_ev(), "#9467bd", false, "error"}},
         "EV",
         run::lux_band_ev},
        {"Motion: level 0..100, and the scene's pan in cells per frame",
         false,
         {{r.curve(series::pan_truth), "#000", true, "pan (truth)"},
          {r.curve(series::motion_luminance), "#ff7f0e", false, "luminance motion"},
          {r.curve(series::motion_contrast), "#2ca02c", false, "contrast motion"}},
         "level, cells"},
        {"Scene change and scene mode",
         false,
         {{r.curve(series::scd_score), "#8c564b", false, "SCD score"},
          {mode_index(r.curve(series::scene_mode)), "#17becf", false, "DSD mode bit + 1"}},
         "score, bit"},
    };
    // A multi-exposure plan: every exposure's total as AE asked for it.
    static constexpr const char *plan_colours[10] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728",
                                                     "#9467bd", "#8c564b", "#e377c2", "#7f7f7f",
                                                     "#bcbd22", "#17becf"};
    static constexpr const char *plan_labels[10] = {
        "exposure 0", "exposure 1", "exposure 2", "exposure 3", "exposure 4",
        "exposure 5", "exposure 6", "exposure 7", "exposure 8", "exposure 9"};
    uint32_t plan = 0;
    for (const frame_record &x : r.frames)
        if (x.ae.value) plan = std::max(plan, std::min<uint32_t>(x.ae.value->exposure_count, 10));
    if (plan > 1) {
        panel p{"AE plan: total per exposure", true, {}, "us x gain"};
        for (uint32_t k = 0; k < plan; ++k) {
            std::vector<double> v;
            for (const frame_record &x : r.frames)
                v.push_back(x.ae.value && k < x.ae.value->exposure_count
                                ? x.ae.value->plan_totals[k]
                                : std::nan(""));
            p.lines.push_back({v, plan_colours[k], false, plan_labels[k]});
        }
        panels.insert(panels.begin() + 1, p);
    }
    // A lens with a DC iris: its drive and how far it closed.
    const bool iris = std::any_of(r.frames.begin(), r.frames.end(),
                                  [](const frame_record &x) { return x.applied.iris_drive != 0; });
    if (iris) {
        panels.insert(panels.begin() + 1,
                      {"DC iris: drive level",
                       false,
                       {{r.curve(series::iris_drive), "#8c564b", false, "drive"}},
                       "level"});
        panels.insert(panels.begin() + 2,
                      {"DC iris: stops closed (truth)",
                       false,
                       {{r.curve(series::iris_stops), "#8c564b", false, "closed"}},
                       "stops"});
    }
    const double height = top + panels.size() * (panel_height + gap) + 20.0;
    std::fprintf(f,
                 "<svg xmlns='http://www.w3.org/2000/svg' width='%g' height='%g' "
                 "font-family='sans-serif'>\n<rect width='100%%' height='100%%' fill='white'/>\n",
                 width, height);
    std::fprintf(f, "<text x='%g' y='22' font-size='16'>%s, seed %llu, %zu frames</text>\n", left,
                 escaped(r.scene_name).c_str(), static_cast<unsigned long long>(r.seed), r.size());
    const std::vector<int> cuts = r.cut_frames();
    for (size_t i = 0; i < panels.size(); ++i)
        draw(f, panels[i], top + 20.0 + i * (panel_height + gap), r.size(), cuts);
    std::fputs("</svg>\n", f);
    return std::ferror(f) == 0;
}

}  // namespace sim
