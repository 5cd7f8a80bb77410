// The plot: one panel per loop, each with the module's curve against the
// truth, frames along x; cuts are marked in every panel.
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
};

constexpr double width = 1000.0;
constexpr double panel_height = 170.0;
constexpr double left = 80.0, right = 160.0, top = 40.0, gap = 40.0;

double scaled(double v, bool logarithmic) {
    return logarithmic ? (v > 0.0 ? std::log10(v) : std::nan("")) : v;
}

void draw(std::FILE *f, const panel &p, double y0, size_t frames, const std::vector<int> &cuts) {
    const double plot_w = width - left - right, plot_h = panel_height;
    double lo = INFINITY, hi = -INFINITY;
    for (const line &l : p.lines)
        for (double v : l.values) {
            const double s = scaled(v, p.logarithmic);
            if (std::isfinite(s)) lo = std::min(lo, s), hi = std::max(hi, s);
        }
    std::fprintf(f, "<text x='%g' y='%g' font-size='14' font-weight='bold'>%s</text>\n", left,
                 y0 - 8, p.title);
    std::fprintf(f, "<rect x='%g' y='%g' width='%g' height='%g' fill='none' stroke='#888'/>\n",
                 left, y0, plot_w, plot_h);
    const double span_x = frames > 1 ? static_cast<double>(frames - 1) : 1.0;
    const auto x_of = [&](double frame) { return left + plot_w * frame / span_x; };
    for (int c : cuts)
        std::fprintf(f, "<line x1='%g' y1='%g' x2='%g' y2='%g' stroke='#c0c' stroke-width='1'/>\n",
                     x_of(c), y0, x_of(c), y0 + plot_h);
    for (int t = 0; t <= 10 && frames > 0; ++t) {
        const double frame = std::round(span_x * t / 10.0);
        std::fprintf(f, "<text x='%g' y='%g' font-size='10' text-anchor='middle'>%g</text>\n",
                     x_of(frame), y0 + plot_h + 12, frame);
    }
    if (!std::isfinite(lo)) {
        std::fprintf(f, "<text x='%g' y='%g' font-size='12' fill='#888'>no values</text>\n",
                     left + 10, y0 + plot_h / 2);
        return;
    }
    if (hi - lo < 1e-9) {
        const double pad = std::max(std::fabs(lo) * 0.05, p.logarithmic ? 0.1 : 0.5);
        lo -= pad;
        hi += pad;
    } else {
        const double pad = (hi - lo) * 0.05;
        lo -= pad;
        hi += pad;
    }
    const auto y_of = [&](double s) { return y0 + plot_h * (hi - s) / (hi - lo); };
    for (int t = 0; t <= 4; ++t) {
        const double s = lo + (hi - lo) * t / 4.0;
        const double label = p.logarithmic ? std::pow(10.0, s) : s;
        std::fprintf(f, "<text x='%g' y='%g' font-size='10' text-anchor='end'>%.4g</text>\n",
                     left - 4, y_of(s) + 3, label);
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
            std::fprintf(f, "%.1f,%.1f ", x_of(static_cast<double>(i)), y_of(s));
        }
        if (open) std::fputs("'/>\n", f);
        std::fprintf(f, "<line x1='%g' y1='%g' x2='%g' y2='%g' stroke='%s' stroke-width='2'%s/>\n",
                     width - right + 10, legend_y - 4, width - right + 30, legend_y - 4, l.colour,
                     l.dashed ? " stroke-dasharray='5,3'" : "");
        std::fprintf(f, "<text x='%g' y='%g' font-size='11'>%s</text>\n", width - right + 35,
                     legend_y, l.label);
        legend_y += 16;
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
    std::vector<panel> panels = {
        {"Exposure: time x gain (us)",
         true,
         {{r.curve(series::exposure_target), "#000", true, "target (truth)"},
          {r.curve(series::exposure_applied), "#1f77b4", false, "on the sensor"},
          {r.curve(series::exposure_asked), "#ff7f0e", false, "AE asked"}}},
        {"White point: sensor R/G and B/G",
         false,
         {{r.curve(series::truth_r_g), "#d62728", true, "R/G truth"},
          {r.curve(series::white_r_g), "#d62728", false, "R/G of AWB"},
          {r.curve(series::truth_b_g), "#1f77b4", true, "B/G truth"},
          {r.curve(series::white_b_g), "#1f77b4", false, "B/G of AWB"}}},
        {"Colour gains of the parameter adaptor, relative to green",
         false,
         {{r.curve(series::truth_gain_r), "#d62728", true, "R truth"},
          {r.curve(series::pa_gain_r), "#d62728", false, "R of PA"},
          {r.curve(series::truth_gain_b), "#1f77b4", true, "B truth"},
          {r.curve(series::pa_gain_b), "#1f77b4", false, "B of PA"}}},
        {"Flicker mode: 0 none, 1 50 Hz, 2 60 Hz",
         false,
         {{r.curve(series::truth_flicker_mode), "#000", true, "the light (truth)"},
          {r.curve(series::flicker_mode), "#bcbd22", false, "AE decided"}}},
        {"Flicker bands in the statistics: row amplitude, relative",
         false,
         {{r.curve(series::band_amplitude), "#bcbd22", false, "bands (truth)"}}},
        {"Lens position",
         false,
         {{r.curve(series::focus_position), "#000", true, "in focus (truth)"},
          {r.curve(series::lens_position), "#2ca02c", false, "on the lens"}}},
        {"Tone at half the input: gamma output and tone-map gain",
         false,
         {{r.curve(series::tone_gamma_mid), "#e377c2", false, "gamma output"},
          {r.curve(series::tone_map_mid_gain), "#7f7f7f", false, "tone-map gain"}}},
        {"Scene illuminance (lux)",
         true,
         {{r.curve(series::lux_truth), "#000", true, "truth"},
          {r.curve(series::lux_estimate), "#9467bd", false, "AE's estimate"},
          {r.curve(series::lux_toolbox), "#e377c2", false, "frame analysis"}}},
        {"Motion: level 0..100, and the scene's pan in cells per frame",
         false,
         {{r.curve(series::pan_truth), "#000", true, "pan (truth)"},
          {r.curve(series::motion_luminance), "#ff7f0e", false, "luminance motion"},
          {r.curve(series::motion_contrast), "#2ca02c", false, "contrast motion"}}},
        {"Scene change and scene mode",
         false,
         {{r.curve(series::scd_score), "#8c564b", false, "SCD score"},
          {mode_index(r.curve(series::scene_mode)), "#17becf", false, "DSD mode bit + 1"}}},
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
        panel p{"AE plan: total per exposure (us)", true, {}};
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
                       {{r.curve(series::iris_drive), "#8c564b", false, "drive"}}});
        panels.insert(panels.begin() + 2,
                      {"DC iris: stops closed (truth)",
                       false,
                       {{r.curve(series::iris_stops), "#8c564b", false, "closed"}}});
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
