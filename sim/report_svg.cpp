// The plot: one panel per loop, each with the module's curve against the
// truth, frames along x; cuts are marked in every panel. AE, AWB, AF and lux
// have a panel of their error with the band their verdict in the summary
// uses, so that "converged after N frames" reads off as the frame from which
// the curve stays inside the band.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "sim/report.h"

namespace sim {

namespace {

// A curve of a panel and where its values come from.
struct curve {
    std::function<double(const frame_record &)> value;
    const char *colour;
    bool dashed;
    const char *label;
};

curve curve_of(series s, const char *colour, bool dashed, const char *label) {
    return {[s](const frame_record &f) { return value_of(f, s); }, colour, dashed, label};
}

// One curve's values on its axis's scale (log10 on a logarithmic one) as the
// frames come, from its first finite value on: the frames before it draw
// nothing. They wait in a spool file until the plot is drawn; what the
// memory keeps is their range.
struct spool {
    file_handle file;
    size_t first = 0;  // the frame of the file's first value
    size_t held = 0;   // values in the file
    double lo = INFINITY, hi = -INFINITY;
};

// Panels that only some runs show.
enum class shown { always, with_iris, with_plan };

struct panel {
    const char *title;
    bool logarithmic;
    std::vector<curve> curves;
    const char *unit = "";  // of the y axis
    double band = NAN;      // the verdict's band around 0, shaded
    shown when = shown::always;
    std::vector<spool> values{};  // of each curve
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

// Hands each value of the spool to fn(frame, value), in order; false when
// the spool could not be read back whole.
template <typename F>
bool replay(std::FILE *spool, size_t first, size_t held, F fn) {
    if (!spool) return held == 0;
    if (std::fseek(spool, 0, SEEK_SET) != 0) return false;
    double chunk[1024];
    for (size_t done = 0; done < held;) {
        const size_t want = std::min(held - done, std::size(chunk));
        if (std::fread(chunk, sizeof chunk[0], want, spool) != want) return false;
        for (size_t k = 0; k < want; ++k) fn(first + done + k, chunk[k]);
        done += want;
    }
    return true;
}

// Draws the panel's first `curves` curves; false when a spool could not be
// read back.
bool draw(std::FILE *f, const panel &p, size_t curves, double y0, size_t frames,
          const spool &cuts) {
    const double plot_w = width - left - right, plot_h = panel_height;
    double lo = INFINITY, hi = -INFINITY;
    for (size_t k = 0; k < curves; ++k) {
        lo = std::min(lo, p.values[k].lo);
        hi = std::max(hi, p.values[k].hi);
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
    if (!replay(cuts.file.get(), cuts.first, cuts.held, [&](size_t, double c) {
            std::fprintf(f,
                         "<line x1='%g' y1='%g' x2='%g' y2='%g' stroke='#c0c' stroke-width='1'/>\n",
                         x_of(c), y0, x_of(c), y0 + plot_h);
        }))
        return false;
    for (double frame : round_ticks(0.0, span_x, 1.0))
        std::fprintf(f, "<text x='%g' y='%g' font-size='10' text-anchor='middle'>%g</text>\n",
                     x_of(frame), y0 + plot_h + 12, frame);
    std::fprintf(f, "<text x='%g' y='%g' font-size='11' text-anchor='middle'>frame</text>\n",
                 left + plot_w / 2, y0 + plot_h + 26);
    if (!std::isfinite(lo)) {
        std::fprintf(f, "<text x='%g' y='%g' font-size='12' fill='#888'>no values</text>\n",
                     left + 10, y0 + plot_h / 2);
        return true;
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
    for (size_t k = 0; k < curves; ++k) {
        const curve &l = p.curves[k];
        const spool &v = p.values[k];
        // A polyline per run of frames that have values.
        bool open = false;
        const bool read = replay(v.file.get(), v.first, v.held, [&](size_t i, double s) {
            if (!std::isfinite(s)) {
                if (open) std::fputs("'/>\n", f);
                open = false;
                return;
            }
            if (!open)
                std::fprintf(f, "<polyline fill='none' stroke='%s' stroke-width='1.5'%s points='",
                             l.colour, l.dashed ? " stroke-dasharray='5,3'" : "");
            open = true;
            std::fprintf(f, "%.1f,%.1f ", x_of(static_cast<double>(i)),
                         y_of(std::clamp(s, lo, hi)));
        });
        if (!read) return false;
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
    return true;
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
double mode_index(double m) {
    return std::isnan(m) ? m : m > 0.0 ? std::floor(std::log2(m)) + 1.0 : 0.0;
}

// AWB's error in R/G or B/G (`ratio` of the truth and `white` of AWB's
// final white point), relative.
template <typename W>
double awb_ratio_error(const frame_record &x, double ratio, W white) {
    if (!x.awb.value || !(x.truth.r_g > 0.0) || !(x.truth.b_g > 0.0)) return NAN;
    return (white(*x.awb.value) - ratio) / ratio;
}

}  // namespace

struct svg_report::plot {
    std::string path;
    file_handle svg;
    std::string scene_name;
    uint64_t seed;
    std::vector<panel> panels;
    spool cuts;  // the frames of the scene's cuts
    size_t frames = 0;
    uint32_t plan = 0;  // the most exposures a plan had, up to 10
    bool iris = false;  // a DC iris was driven
    bool failed = false;

    void put(spool &c, double s, size_t frame);
};

// A curve's spool is made when its first finite value comes, beside the plot
// and out of the directory at once, so that nothing is left behind.
void svg_report::plot::put(spool &c, double s, size_t frame) {
    if (!c.file) {
        if (!std::isfinite(s) || failed) return;
        const std::string name = path + ".spool";
        c.file.reset(std::fopen(name.c_str(), "w+b"));
        std::remove(name.c_str());
        if (!c.file) {
            failed = true;
            return;
        }
        c.first = frame;
    }
    if (std::fwrite(&s, sizeof s, 1, c.file.get()) != 1) failed = true;
    ++c.held;
    if (std::isfinite(s)) c.lo = std::min(c.lo, s), c.hi = std::max(c.hi, s);
}

svg_report::svg_report(const std::string &path, const std::string &scene_name, uint64_t seed)
    : plot_(std::make_unique<plot>()) {
    plot &p = *plot_;
    p.path = path;
    p.svg.reset(std::fopen(path.c_str(), "w"));
    p.scene_name = scene_name;
    p.seed = seed;
    // A multi-exposure plan: every exposure's total as AE asked for it.
    static constexpr const char *plan_colours[10] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728",
                                                     "#9467bd", "#8c564b", "#e377c2", "#7f7f7f",
                                                     "#bcbd22", "#17becf"};
    static constexpr const char *plan_labels[10] = {
        "exposure 0", "exposure 1", "exposure 2", "exposure 3", "exposure 4",
        "exposure 5", "exposure 6", "exposure 7", "exposure 8", "exposure 9"};
    panel plan{"AE plan: total per exposure", true, {}, "us x gain", NAN, shown::with_plan};
    for (uint32_t k = 0; k < 10; ++k)
        plan.curves.push_back({[k](const frame_record &x) {
                                   return x.ae.value && k < x.ae.value->exposure_count
                                              ? x.ae.value->plan_totals[k]
                                              : std::nan("");
                               },
                               plan_colours[k], false, plan_labels[k]});
    const auto ratio_error = [](double frame_truth::*ratio, float awb_sample::*white) {
        return [ratio, white](const frame_record &x) {
            return awb_ratio_error(x, x.truth.*ratio,
                                   [white](const awb_sample &a) { return a.*white; });
        };
    };
    p.panels.push_back(
        {"Exposure: time x gain",
         true,
         {curve_of(series::exposure_own_target, "#000", true, "AE's own target (truth)"),
          curve_of(series::exposure_target, "#aaa", true, "18 % grey (reference)"),
          curve_of(series::exposure_applied, "#1f77b4", false, "on the sensor"),
          curve_of(series::exposure_asked, "#ff7f0e", false, "AE asked")},
         "us x gain"});
    // A lens with a DC iris: its drive and how far it closed.
    p.panels.push_back({"DC iris: drive level",
                        false,
                        {curve_of(series::iris_drive, "#8c564b", false, "drive")},
                        "level",
                        NAN,
                        shown::with_iris});
    p.panels.push_back({"DC iris: stops closed (truth)",
                        false,
                        {curve_of(series::iris_stops, "#8c564b", false, "closed")},
                        "stops",
                        NAN,
                        shown::with_iris});
    p.panels.push_back(std::move(plan));
    p.panels.push_back({"AE error: the frame's average against AE's own target",
                        false,
                        {{ae_target_error_ev, "#1f77b4", false, "error"}},
                        "EV",
                        run::ae_target_band_ev});
    p.panels.push_back({"White point: sensor R/G and B/G",
                        false,
                        {curve_of(series::truth_r_g, "#d62728", true, "R/G truth"),
                         curve_of(series::white_r_g, "#d62728", false, "R/G of AWB"),
                         curve_of(series::truth_b_g, "#1f77b4", true, "B/G truth"),
                         curve_of(series::white_b_g, "#1f77b4", false, "B/G of AWB")},
                        "ratio"});
    p.panels.push_back(
        {"AWB error: R/G and B/G against the truth (the verdict takes their hypot)",
         false,
         {{ratio_error(&frame_truth::r_g, &awb_sample::final_r_g), "#d62728", false, "R/G"},
          {ratio_error(&frame_truth::b_g, &awb_sample::final_b_g), "#1f77b4", false, "B/G"}},
         "relative",
         run::awb_band});
    p.panels.push_back({"Colour gains of the parameter adaptor, relative to green",
                        false,
                        {curve_of(series::truth_gain_r, "#d62728", true, "R truth"),
                         curve_of(series::pa_gain_r, "#d62728", false, "R of PA"),
                         curve_of(series::truth_gain_b, "#1f77b4", true, "B truth"),
                         curve_of(series::pa_gain_b, "#1f77b4", false, "B of PA")},
                        "gain"});
    p.panels.push_back({"Flicker mode: 0 none, 1 50 Hz, 2 60 Hz",
                        false,
                        {curve_of(series::truth_flicker_mode, "#000", true, "the light (truth)"),
                         curve_of(series::flicker_mode, "#bcbd22", false, "AE decided")},
                        "mode"});
    p.panels.push_back({"Flicker bands in the statistics: row amplitude, relative",
                        false,
                        {curve_of(series::band_amplitude, "#bcbd22", false, "bands (truth)")},
                        "relative"});
    p.panels.push_back({"Lens position",
                        false,
                        {curve_of(series::focus_position, "#000", true, "in focus (truth)"),
                         curve_of(series::lens_position, "#2ca02c", false, "on the lens")},
                        "lens position"});
    p.panels.push_back({"AF error: the lens against the in-focus position of the focus window",
                        false,
                        {{af_error, "#2ca02c", false, "error"}},
                        "lens positions",
                        run::af_band});
    p.panels.push_back({"Tone at half the input: gamma output and tone-map gain",
                        false,
                        {curve_of(series::tone_gamma_mid, "#e377c2", false, "gamma output"),
                         curve_of(series::tone_map_mid_gain, "#7f7f7f", false, "tone-map gain")},
                        "level, gain"});
    p.panels.push_back({"Light level",
                        true,
                        {curve_of(series::lux_truth, "#000", true, "reflected (truth)"),
                         curve_of(series::lux_incident, "#aaa", true, "incident"),
                         curve_of(series::lux_estimate, "#9467bd", false, "AE's estimate"),
                         curve_of(series::lux_toolbox, "#e377c2", false, "frame analysis")},
                        "lux"});
    p.panels.push_back({"Lux error: AE's estimate against the reflected-light truth",
                        false,
                        {{lux_error_ev, "#9467bd", false, "error"}},
                        "EV",
                        run::lux_band_ev});
    p.panels.push_back({"Motion: level 0..100, and the scene's pan in cells per frame",
                        false,
                        {curve_of(series::pan_truth, "#000", true, "pan (truth)"),
                         curve_of(series::motion_luminance, "#ff7f0e", false, "luminance motion"),
                         curve_of(series::motion_contrast, "#2ca02c", false, "contrast motion")},
                        "level, cells"});
    p.panels.push_back(
        {"Scene change and scene mode",
         false,
         {curve_of(series::scd_score, "#8c564b", false, "SCD score"),
          {[](const frame_record &x) { return mode_index(value_of(x, series::scene_mode)); },
           "#17becf", false, "DSD mode bit + 1"}},
         "score, bit"});
    for (panel &pl : p.panels) pl.values.resize(pl.curves.size());
}

svg_report::~svg_report() = default;

bool svg_report::good() const {
    return plot_->svg && !plot_->failed && !std::ferror(plot_->svg.get());
}

void svg_report::add(const frame_record &x) {
    plot &p = *plot_;
    for (panel &pl : p.panels)
        for (size_t k = 0; k < pl.curves.size(); ++k)
            p.put(pl.values[k], scaled(pl.curves[k].value(x), pl.logarithmic), p.frames);
    if (x.truth.cut) p.put(p.cuts, x.frame, p.frames);
    if (x.ae.value) p.plan = std::max(p.plan, std::min<uint32_t>(x.ae.value->exposure_count, 10));
    p.iris = p.iris || x.applied.iris_drive != 0;
    ++p.frames;
}

bool svg_report::finish() {
    plot &p = *plot_;
    if (!p.svg || p.failed) return false;
    std::FILE *f = p.svg.get();
    const auto curves = [&p](const panel &pl) -> size_t {
        switch (pl.when) {
            case shown::with_iris:
                return p.iris ? pl.curves.size() : 0;
            case shown::with_plan:
                return p.plan > 1 ? p.plan : 0;
            case shown::always:
                break;
        }
        return pl.curves.size();
    };
    size_t shown_panels = 0;
    for (const panel &pl : p.panels) shown_panels += curves(pl) > 0;
    const double height = top + shown_panels * (panel_height + gap) + 20.0;
    std::fprintf(f,
                 "<svg xmlns='http://www.w3.org/2000/svg' width='%g' height='%g' "
                 "font-family='sans-serif'>\n<rect width='100%%' height='100%%' fill='white'/>\n",
                 width, height);
    std::fprintf(f, "<text x='%g' y='22' font-size='16'>%s, seed %llu, %zu frames</text>\n", left,
                 escaped(p.scene_name).c_str(), static_cast<unsigned long long>(p.seed), p.frames);
    size_t i = 0;
    for (const panel &pl : p.panels) {
        const size_t n = curves(pl);
        if (n == 0) continue;
        if (!draw(f, pl, n, top + 20.0 + i * (panel_height + gap), p.frames, p.cuts)) return false;
        ++i;
    }
    std::fputs("</svg>\n", f);
    return close_written(p.svg);
}

}  // namespace sim
