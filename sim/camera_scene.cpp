// The light of a frame and the regions as the frame paints them: their
// panned geometry, the colour of their surfaces under the light and the
// flash, and the blur of their depth at the lens position.
#include <algorithm>
#include <cmath>

#include "sim/camera_state.h"

namespace sim {

namespace {

constexpr double pi = 3.141592653589793;
// Centre frequencies of the two AF filters, cycles per pixel: a fine one that
// peaks sharply and a coarser one that sees farther out of focus. The
// sensor's second filter lies closer to the first than the earlier model's,
// so that near focus the two change by the same order (the fine filter's
// relative change about twice the coarse one's a coarse step from focus,
// where the earlier pair's differ eightfold).
constexpr double filter_frequency[2] = {0.12, 0.04};
constexpr double sensor_filter_frequency[2] = {0.12, 0.08};
// Each filter's response to a texture blurred by the optics (a Gaussian of
// optics_px) and by a defocus disc of disc_px diameter. A disc's transfer
// 2 J1(x) / x, x = pi D f, falls as 1 - x^2 / 8 near focus and, averaged over
// a filter's band, only as x^-3/2 beyond it: a fine filter still sees a
// strongly defocused texture, unlike under a Gaussian blur.
double filter_response(double f, double optics_px, double disc_px) {
    const double x = pi * disc_px * f;
    return std::exp(-2.0 * pi * pi * optics_px * optics_px * f * f) *
           std::pow(1.0 + x * x / 6.0, -0.75);
}

double infrared_sensitivity(double nm) {
    return 1.0 / (1.0 + std::exp((720.0 - nm) / 15.0));
}

rgb scaled(const rgb &c, double k) {
    return {c.r * k, c.g * k, c.b * k};
}

rgb sum(const rgb &a, const rgb &b) {
    return {a.r + b.r, a.g + b.g, a.b + b.b};
}

double pattern_contrast(const rgb &a, const rgb &b) {
    const double s = a.g + b.g;
    return s > 0.0 ? std::fabs(a.g - b.g) / s : 0.0;
}

int view_start_frame(const scene &s, int frame) {
    int start = 0;
    for (const cut &c : s.cuts)
        if (frame >= c.frame) start = c.frame;
    return start;
}

}  // namespace

double flash_lux(const camera_state &st, double depth_mm) {
    const applied_settings &a = st.current;
    if (a.flash_status != 2 && a.flash_status != 3) return 0.0;
    const double metres = std::max(depth_mm, 100.0) / 1000.0;
    return st.module.spec().flash_lux_at_1m * a.flash_power / 100.0 / (metres * metres);
}

void prepare_light(camera_state &st, const view &v, int frame) {
    const double cct = cct_at(v.light, frame);
    if (st.light_view == &v && st.light_cct == cct) return;
    st.light_view = &v;
    st.light_cct = cct;
    const sensor_model &sensor = st.module.sensor();
    const wavelengths &grid = sensor.grid();
    const double share = std::clamp(v.light.second_share, 0.0, 1.0);
    st.ambient = light_per_lux(grid, v.light.main.kind, cct);
    if (share > 0.0) {
        const spectrum second = light_per_lux(grid, v.light.second.kind, v.light.second.cct);
        for (size_t i = 0; i < st.ambient.size(); ++i)
            st.ambient[i] = (1.0 - share) * st.ambient[i] + share * second[i];
    }
    for (int m = 0; m < material_count; ++m) {
        const material mat = static_cast<material>(m);
        st.ambient_inks[m] = sensor.material_response(st.ambient, mat);
        // The IR pixels' signal, scaled as the green pixels' by what each
        // collects of the same light.
        double ir = 0.0, green = 0.0;
        const spectrum &refl = sensor.material_spectrum(mat);
        for (int i = 0; i < grid.count(); ++i) {
            ir += st.ambient[i] * refl[i] * infrared_sensitivity(grid.at(i));
            green += st.ambient[i] * refl[i] * sensor.sensitivity(1, grid.at(i));
        }
        st.ambient_ir[m] = green > 0.0 ? st.ambient_inks[m].g * ir / green : 0.0;
    }
    st.white = sensor.white_response(st.ambient);
    st.shading = sensor.shading(st.ambient);

    const statistics_options &so = st.options.statistics;
    const sensor_spec &ss = sensor.spec();
    const size_t cells = size_t{so.grid_width} * so.grid_height;
    st.vignette.assign(cells, rgb{1.0, 1.0, 1.0});
    if (so.shading != shading_mode::none) {
        const double w = ss.active_width, h = ss.active_height;
        for (size_t y = 0; y < so.grid_height; ++y) {
            for (size_t x = 0; x < so.grid_width; ++x) {
                const double dx = ((x + 0.5) / so.grid_width - 0.5) * w;
                const double dy = ((y + 0.5) / so.grid_height - 0.5) * h;
                const double r2 = (dx * dx + dy * dy) / ((w * w + h * h) / 4.0);
                const double at = std::clamp(r2, 0.0, 1.0) * (shading_radii - 1);
                const int i = std::min(static_cast<int>(at), shading_radii - 2);
                const double f = at - i;
                const rgb &a = st.shading[i], &b = st.shading[i + 1];
                st.vignette[y * so.grid_width + x] = {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f,
                                                      a.b + (b.b - a.b) * f};
            }
        }
    }
    // The ISP's fallback tables follow the characterized light nearest in mired.
    double best = 1e30;
    for (const reference_light &l : st.module.lights()) {
        const double d = std::fabs(1e6 / l.cct - 1e6 / cct);
        if (d < best) {
            best = d;
            st.nearest_reference_cct = l.cct;
        }
    }
}

void prepare_regions(camera_state &st, const view &v, int frame) {
    const scene &s = st.description;
    const int age = frame - view_start_frame(s, frame);
    const double dx = s.pan_x * age, dy = s.pan_y * age;
    // Surface colours are per lux of the scene's light, so that its
    // illuminance is a factor of every frame; the flash adds its share.
    const double lux = std::max(lux_at(v.light, frame), 1e-6);
    st.frame_lux = lux;
    const sensor_model &sensor = st.module.sensor();
    const lens_model &lens = st.module.lens();
    const double aspect =
        static_cast<double>(sensor.spec().active_height) / sensor.spec().active_width;
    const bool flash = st.current.flash_status == 2 || st.current.flash_status == 3;
    std::array<rgb, material_count> flash_inks{};
    if (flash) {
        const spectrum f =
            light_per_lux(sensor.grid(), light_kind::blackbody, st.module.spec().flash_cct);
        for (int m = 0; m < material_count; ++m)
            flash_inks[m] = sensor.material_response(f, static_cast<material>(m));
    }
    const auto ink = [&](material m, double light, double depth) {
        const int i = static_cast<int>(m);
        rgb c = scaled(st.ambient_inks[i], light);
        if (flash) c = sum(c, scaled(flash_inks[i], flash_lux(st, depth) / lux));
        return c;
    };
    const bool sensor_filters = st.options.statistics.af_sensor_filters;
    // The optics' own blur, where the lens is sharpest.
    const double sharpest = lens.blur_sigma_px(1000.0, lens.in_focus_position(1000.0, s.tilt),
                                               s.tilt, sensor.spec().pixel_size_um);
    const auto focus = [&](region_paint &p) {
        const double sigma = lens.blur_sigma_px(p.depth_mm, st.current.lens_position, s.tilt,
                                                sensor.spec().pixel_size_um);
        // The lens gives the blur as one spread: the disc is what the optics
        // leave of it (a disc of diameter D spreads about as D / 3).
        const double disc = 3.0 * std::sqrt(std::max(sigma * sigma - sharpest * sharpest, 0.0));
        for (int k = 0; k < 2; ++k)
            p.filter_gain[k] = sensor_filters
                                   ? filter_response(sensor_filter_frequency[k], sharpest, disc)
                                   : filter_response(filter_frequency[k], sigma, 0.0);
        p.defocus = lens.in_focus_position(p.depth_mm, s.tilt) - st.current.lens_position;
    };

    // What the scene raster depends on; the lens and the exposure act later.
    const camera_state::raster_key key{&v,
                                       st.light_cct,
                                       s.pan_x || s.pan_y ? age : 0,
                                       flash ? st.current.flash_status : 0u,
                                       flash ? st.current.flash_power : uint8_t{0},
                                       flash ? lux : 0.0};
    st.raster_valid = st.raster_valid && key == st.raster_for;
    st.raster_for = key;

    st.paints.resize(v.regions.size() + 1);
    st.chart_inks.clear();
    st.chart_ir.clear();
    region_paint &bg = st.paints[0];
    bg = region_paint{};
    bg.inks[0] = ink(v.background, 1.0, v.background_depth_mm);
    bg.ir_inks[0] = st.ambient_ir[static_cast<int>(v.background)];
    bg.texture = bg.focus_contrast = v.background_texture;
    bg.texture_x = 60.0;
    bg.texture_y = 60.0 * aspect;
    // A pan slides the background's texture with the regions.
    bg.left = dx;
    bg.top = dy;
    bg.depth_mm = v.background_depth_mm;
    focus(bg);

    for (size_t i = 0; i < v.regions.size(); ++i) {
        const region &r = v.regions[i];
        region_paint &p = st.paints[i + 1];
        p = region_paint{};
        p.kind = r.kind;
        p.left = r.kind == shape::band ? 0.0 : r.left + dx;
        p.right = r.kind == shape::band ? 1.0 : r.right + dx;
        p.top = r.top + dy;
        p.bottom = r.bottom + dy;
        p.cx = 0.5 * (p.left + p.right);
        p.cy = 0.5 * (p.top + p.bottom);
        p.rx = 0.5 * (p.right - p.left);
        p.ry = 0.5 * (p.bottom - p.top);
        p.period = std::max(r.period, 1e-3);
        p.horizontal = r.horizontal;
        p.depth_mm = r.depth_mm;
        p.texture = std::clamp(r.texture, 0.0, 1.0);
        p.texture_x = r.texture_scale;
        p.texture_y = r.texture_scale * aspect;
        const material second = r.kind == shape::face ? material::eye : r.second_surface;
        p.inks = {ink(r.surface, r.light, r.depth_mm), ink(second, r.light, r.depth_mm)};
        p.ir_inks = {st.ambient_ir[static_cast<int>(r.surface)] * r.light,
                     st.ambient_ir[static_cast<int>(second)] * r.light};
        p.focus_contrast = p.texture;
        if (r.kind == shape::stripes || r.kind == shape::checkerboard)
            p.focus_contrast += pattern_contrast(p.inks[0], p.inks[1]);
        if (r.kind == shape::face) p.focus_contrast += 0.1;
        if (r.kind == shape::colour_chart) {
            p.chart_columns = std::max(r.chart_columns, 1);
            p.chart_rows = std::max(r.chart_rows, 1);
            p.chart_first_ink = st.chart_inks.size();
            const auto patches = colour_chart_patches();
            for (int k = 0; k < p.chart_columns * p.chart_rows; ++k) {
                const material m = patches[static_cast<size_t>(k) % patches.size()];
                st.chart_inks.push_back(ink(m, r.light, r.depth_mm));
                st.chart_ir.push_back(st.ambient_ir[static_cast<int>(m)] * r.light);
            }
            p.inks[0] = ink(material::grey_3, r.light, r.depth_mm);
            p.focus_contrast += 0.3;
        }
        focus(p);
    }
}

}  // namespace sim
