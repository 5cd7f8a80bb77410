#include "sim/camera.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sim/camera_state.h"

namespace sim {

namespace {

constexpr double pi = 3.141592653589793;
// Centre frequencies of the two AF filters, cycles per pixel: a fine one that
// peaks sharply and a coarse one that sees far out of focus.
constexpr double filter_frequency[2] = {0.12, 0.04};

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

double flash_lux(const camera_state &st, double depth_mm) {
    const applied_settings &a = st.current;
    if (a.flash_status != 2 && a.flash_status != 3) return 0.0;
    const double metres = std::max(depth_mm, 100.0) / 1000.0;
    return st.module.spec().flash_lux_at_1m * a.flash_power / 100.0 / (metres * metres);
}

}  // namespace

camera_state::camera_state(const camera_module &m, const scene &s, uint64_t seed,
                           const camera_options &o)
    : module(m),
      description(s),
      options(o),
      characterization(m.characterization()),
      descriptor(m.descriptor()),
      noise_rng(seed),
      scene_rng(seed ^ 0x5CE7E5EEDull) {
    normals.resize(size_t{1} << normal_bits);
    for (float &v : normals) v = static_cast<float>(noise_rng.normal());
    normal_index = static_cast<uint32_t>(noise_rng.next());
    // The texture is the scene's, the same for every seed.
    rng texture_rng(0x7E87u);
    for (float &t : texture_tile) t = static_cast<float>(texture_rng.normal());
    flicker_phase = 2.0 * pi * noise_rng.uniform();
}

camera::camera(const camera_module &module, const scene &s, uint64_t seed,
               const camera_options &options)
    : state_(std::make_unique<camera_state>(module, s, seed, options)) {
    camera_state &st = *state_;
    st.options.statistics.exposures = std::clamp<uint32_t>(st.options.statistics.exposures, 1, 10);
    st.options.statistics.subsamples = std::clamp(st.options.statistics.subsamples, 1, 8);
    st.options.exposure_latency = std::clamp(st.options.exposure_latency, 0, 8);
    st.current.exposures[0] =
        manual_exposure(st, options.initial_exposure_us, options.initial_gain);
    st.current.exposure_count = 1;
    const lens_spec &lens = module.spec().lens;
    st.current.lens_position = options.initial_lens_position >= 0
                                   ? options.initial_lens_position
                                   : static_cast<int32_t>(std::lround(lens.infinity_position));
}

camera::~camera() = default;

int camera::next_frame() const {
    return state_->next;
}
const camera_module &camera::module() const {
    return state_->module;
}
const scene &camera::scene_description() const {
    return state_->description;
}
const camera_options &camera::options() const {
    return state_->options;
}

void camera::apply_ae(const ae_results &results) {
    camera_state &st = *state_;
    pending_request r;
    r.frame = st.next + st.options.exposure_latency;
    r.settings = settings_from_results(st, results, st.current);
    r.has_results = true;
    r.results.assign(results);
    st.requests.push_back(std::move(r));
}

void camera::set_exposure(uint32_t time_us, float gain) {
    camera_state &st = *state_;
    pending_request r;
    r.frame = st.next + st.options.exposure_latency;
    r.settings = st.current;
    r.settings.exposures[0] = manual_exposure(st, time_us, gain);
    r.settings.exposure_count = 1;
    r.settings.flash_status = 0;
    r.settings.flash_power = 0;
    r.settings.from_library = false;
    st.requests.push_back(std::move(r));
}

void camera::move_lens(int32_t position) {
    camera_state &st = *state_;
    const lens_spec &l = st.module.spec().lens;
    const int32_t p = std::clamp(position, l.position_min, l.position_max);
    if (p != st.current.lens_position) st.current.lens_move_start_us = st.last_readout_end_us;
    st.current.lens_position = p;
    for (pending_request &r : st.requests) r.settings.lens_position = p;
}

void camera::set_isp(const awb_results *awb, const pa_results_v1 *pa, const sa_results *shading) {
    camera_state &st = *state_;
    if (awb) {
        st.isp_awb = *awb;
        st.has_isp_awb = true;
    }
    if (pa) {
        st.isp_pa = *pa;
        st.has_isp_pa = true;
    }
    if (!shading) return;
    // The tables are copied: the adaptor rewrites its own at its next run.
    const size_t cells = size_t{shading->width} * shading->height;
    if (cells == 0 || cells > 256 * 256) return;
    st.isp_shading = *shading;
    for (int site = 0; site < 16; ++site) {
        if (!shading->tables[site]) {
            st.isp_tables[site].clear();
            st.isp_shading.tables[site] = nullptr;
            continue;
        }
        st.isp_tables[site].assign(shading->tables[site], shading->tables[site] + cells);
        st.isp_shading.tables[site] = st.isp_tables[site].data();
    }
    st.has_isp_shading = true;
    ++st.isp_shading_version;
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
    const auto focus = [&](region_paint &p) {
        const double sigma = lens.blur_sigma_px(p.depth_mm, st.current.lens_position, s.tilt,
                                                sensor.spec().pixel_size_um);
        for (int k = 0; k < 2; ++k) {
            const double f = filter_frequency[k];
            p.filter_gain[k] = std::exp(-2.0 * pi * pi * sigma * sigma * f * f);
        }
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

namespace {

// Sensor chromaticity, CCT and in-focus positions of what the frame shows.
void fill_truth(camera_state &st, const view &v, int frame) {
    const scene &s = st.description;
    frame_truth &t = st.out.truth;
    const sensor_model &sensor = st.module.sensor();
    const lens_model &lens = st.module.lens();
    t.lux = lux_at(v.light, frame);
    t.cut = is_cut(s, frame);
    t.flicker_hz = v.light.flicker_hz;
    const double luma_white = (st.white.r + 2.0 * st.white.g + st.white.b) / 4.0;
    t.target_total_exposure = luma_white > 0.0 && t.lux > 0.0
                                  ? st.options.mid_grey_target / (0.18 * luma_white * t.lux)
                                  : 0.0;

    t.region_focus_positions.resize(v.regions.size());
    for (size_t i = 0; i < v.regions.size(); ++i)
        t.region_focus_positions[i] = lens.in_focus_position(v.regions[i].depth_mm, s.tilt);
    int focus = s.focus_region < static_cast<int>(v.regions.size()) ? s.focus_region : -1;
    if (focus < 0) {
        for (size_t i = st.paints.size(); i-- > 1;) {
            const region_paint &p = st.paints[i];
            if (p.left <= 0.5 && 0.5 < p.right && p.top <= 0.5 && 0.5 < p.bottom) {
                focus = static_cast<int>(i) - 1;
                break;
            }
        }
    }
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

void assemble_statistics(camera_state &st) {
    const statistics_options &so = st.options.statistics;
    statistics_input &in = st.out.statistics;
    in = {};
    in.frame_id = static_cast<uint64_t>(st.out.index) + 1;
    in.frame_timestamp = st.next_timestamp_us;
    in.ae_results = st.handed_back.get();
    const uint32_t n = st.exposure_count;
    for (uint32_t k = 0; k < n; ++k) st.grid_list[k] = &st.grids[k];
    in.rgbs_grids = st.grid_list.data();
    in.num_rgbs_grids = n;
    if (n > 1) in.hdr_rgbs_grid = &st.hdr;
    if (so.af_width && so.af_height) {
        const uint32_t main = n / 2;
        for (uint32_t k = 0; k < n; ++k) st.af_list[k] = k == main ? &st.af : nullptr;
        in.af_grids = st.af_list.data();
        in.num_af_grids = n;
    }
    if (so.histograms) {
        for (uint32_t k = 0; k < n; ++k) st.histogram_list[k] = &st.histograms[k];
        in.histograms = st.histogram_list.data();
        in.num_histograms = n;
    }
    in.pa_results = st.has_isp_pa ? &st.isp_pa : nullptr;
    in.awb_results = st.has_isp_awb ? &st.isp_awb : nullptr;
    in.shading_tables = st.has_isp_shading ? &st.isp_shading : nullptr;
    // The detector reports every frame, also when it finds nothing.
    if (so.faces) in.faces = &st.face_list;
    if (so.depth_width && so.depth_height) {
        st.depth_list[0] = &st.depth;
        in.depth_grids = st.depth_list;
        in.num_depth_grids = 1;
    }
    if (so.ir_grid) in.ir_grid = &st.ir;

    sensor_events &e = st.out.events;
    e = {};
    e.accelerometer = &st.accelerometer;
    e.num_accelerometer = 1;
}

}  // namespace

const frame &camera::render() {
    camera_state &st = *state_;
    const int f = st.next;
    while (!st.requests.empty() && st.requests.front().frame <= f) {
        pending_request &r = st.requests.front();
        const int32_t lens = st.current.lens_position;
        const uint64_t moved = st.current.lens_move_start_us;
        st.current = r.settings;
        st.current.lens_position = lens;
        st.current.lens_move_start_us = moved;
        st.current_has_results = r.has_results;
        if (r.has_results) st.current_results = r.results;
        st.requests.pop_front();
    }
    const view &v = view_at(st.description, f);
    st.out.index = f;
    prepare_light(st, v, f);
    prepare_regions(st, v, f);
    prepare_correction(st);
    prepare_exposures(st, st.next_timestamp_us);
    render_raster(st);
    render_cells(st);
    finish_grids(st);
    finish_focus(st);
    render_faces(st, v);
    describe_exposures(st);
    fill_truth(st, v, f);
    assemble_statistics(st);
    st.out.settings = st.current;
    st.out.settings.exposure_count = st.exposure_count;
    std::copy(st.plans.begin(), st.plans.end(), st.out.settings.exposures.begin());

    // The frame lasts at least as long as its longest exposure and the lines
    // the sensor needs beyond it.
    const double line_us = st.descriptor.line_length_pixels / st.descriptor.pixel_clock_mhz;
    double longest = 0.0;
    for (uint32_t k = 0; k < st.exposure_count; ++k)
        longest = std::max(longest, st.plans[k].time_us);
    const double frame_us = std::max<double>(
        st.options.frame_interval_us, longest + st.descriptor.coarse_integration_margin * line_us);
    st.last_readout_end_us = st.next_timestamp_us +
                             static_cast<uint64_t>(st.module.spec().sensor.active_height * line_us);
    st.next_timestamp_us += static_cast<uint64_t>(std::ceil(frame_us));
    ++st.next;
    return st.out;
}

}  // namespace sim
