/*
 * Runs the synthetic camera frame by frame on one shared camera_state. Exposure requests from
 * apply_ae and set_exposure wait in a queue until their frame comes, while move_lens and set_isp
 * change the state at once. Each render takes the requests that are due, moves the iris, prepares
 * and renders the frame, and then fills the statistics with pointers into the state. It returns
 * the state's own output, so the next render overwrites what the caller holds.
 */
#include "sim/camera.h"

#include <algorithm>
#include <cmath>

#include "sim/camera_state.h"

namespace sim {

// Three generators are derived from the one seed, so draws from one do not shift the sequence of
// another. The noise generator is consumed in a fixed order here (table, index, flicker phase);
// changing that order changes what a given seed renders.
camera_state::camera_state(const camera_module &m, const scene &s, uint64_t seed,
                           const camera_options &o)
    : module(m),
      description(s),
      options(o),
      characterization(m.characterization()),
      descriptor(m.descriptor()),
      noise_rng(seed),
      scene_rng(seed ^ 0x5CE7E5EEDull),
      curve_rng(seed ^ 0xF0C05C1Dull) {
    normals.resize(size_t{1} << normal_bits);
    for (float &v : normals) v = static_cast<float>(noise_rng.normal());
    normal_index = static_cast<uint32_t>(noise_rng.next());
    // The texture is the scene's, the same for every seed.
    rng texture_rng(0x7E87u);
    for (float &t : texture_tile) t = static_cast<float>(texture_rng.normal());
    flicker_phase = 6.283185307179586 * noise_rng.uniform();  // 2 pi
}

camera::camera(const camera_module &module, const scene &s, uint64_t seed,
               const camera_options &options)
    : state_(std::make_unique<camera_state>(module, s, seed, options)) {
    camera_state &st = *state_;
    // The limits apply to the state's own copy of the options, before anything uses them. Ten is
    // also the number of exposures that applied_settings can hold.
    st.options.statistics.exposures = std::clamp<uint32_t>(st.options.statistics.exposures, 1, 10);
    st.options.statistics.subsamples = std::clamp(st.options.statistics.subsamples, 1, 8);
    st.options.exposure_latency = std::clamp(st.options.exposure_latency, 0, 8);
    st.current.exposures[0] =
        manual_exposure(st, options.initial_exposure_us, options.initial_gain);
    st.current.exposure_count = 1;
    const lens_spec &lens = module.spec().lens;
    // A negative position asks for the infinity position, rounded to a whole lens step.
    st.current.lens_position = options.initial_lens_position >= 0
                                   ? options.initial_lens_position
                                   : static_cast<int32_t>(std::lround(lens.infinity_position));
    // The host opens the iris as it starts the camera.
    st.iris_drive = lens.dc_iris.position_max;
    st.current.iris_drive = lens.dc_iris.present ? st.iris_drive : 0;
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
    // render has already advanced `next`, so after frame 5 it is 6, and a latency of 1 makes the
    // request take effect at frame 7; a latency of 0 gives frame 6.
    r.frame = st.next + st.options.exposure_latency;
    r.settings = settings_from_results(st, results, st.current);
    r.has_results = true;
    r.results.assign(results);
    st.requests.push_back(std::move(r));
    // The iris position is the drive level; one off the scale (before auto
    // exposure ever drove the iris) leaves the drive as it is.
    const dc_iris_spec &iris = st.module.spec().lens.dc_iris;
    // The iris has a queue of its own, because its lag is counted separately from the exposure
    // latency.
    if (iris.present && results.aperture && on_dc_iris_scale(iris, results.aperture->iris_position))
        st.iris_requests.emplace_back(st.next + iris.lag_frames, results.aperture->iris_position);
}

// Starts from the settings now in effect and replaces the exposure and flash, so any flash from
// earlier results ends when this request is applied.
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
    // The move is timed from the end of the last readout, and only when the clamped position
    // differs; asking for the present position again leaves the earlier start time alone.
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
    // Empty or oversized tables leave the earlier correction in effect, although the white balance
    // and `pa` results above have already been taken.
    if (cells == 0 || cells > 256 * 256) return;
    // The correction is worked out anew only when the tables change: the
    // adaptor hands the same ones back on most frames.
    bool same = st.has_isp_shading && st.isp_shading.width == shading->width &&
                st.isp_shading.height == shading->height &&
                st.isp_shading.fraction_bits == shading->fraction_bits &&
                st.isp_shading.color_order == shading->color_order;
    // An absent table is kept as an empty vector, so null matches only empty. The size is compared
    // before the contents, which keeps std::equal within both tables.
    for (int site = 0; same && site < 16; ++site) {
        const std::vector<uint16_t> &had = st.isp_tables[site];
        same = shading->tables[site] ? had.size() == cells &&
                                           std::equal(had.begin(), had.end(), shading->tables[site])
                                     : had.empty();
    }
    // This copy still holds the caller's table pointers; the loop below replaces each one with the
    // camera's own storage or null.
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
    // The version moves only when the contents differ, so it marks a real change of tables rather
    // than a call.
    if (!same) ++st.isp_shading_version;
}

// Takes every drive request that is due, the latest one winning, and then moves the iris by one
// frame's worth of speed. The closure is counted in stops and stays between fully open (0) and the
// lens's limit.
void move_iris(camera_state &st) {
    const dc_iris_spec &iris = st.module.spec().lens.dc_iris;
    if (!iris.present) return;
    while (!st.iris_requests.empty() && st.iris_requests.front().first <= st.next) {
        st.iris_drive = st.iris_requests.front().second;
        st.iris_requests.pop_front();
    }
    // Frame 0 keeps the starting closure, as no frame has yet passed in which the iris could move.
    if (st.next > 0)
        st.iris_closed_stops =
            std::clamp(st.iris_closed_stops - dc_iris_speed_stops(iris, st.iris_drive), 0.0,
                       std::max(iris.closed_stops, 0.0));
    st.current.iris_drive = st.iris_drive;
    // Each stop halves the light: 2 stops closed let a quarter through.
    st.current.iris_transmission = std::exp2(-st.iris_closed_stops);
}

namespace {

// Points the library's input at buffers held in the state, without copying the grids. Optional
// parts stay null or zero from the reset above unless their option is on or results exist.
void assemble_statistics(camera_state &st) {
    const statistics_options &so = st.options.statistics;
    statistics_input &in = st.out.statistics;
    in = {};
    // Frame ids start at 1, while the simulator's index starts at 0.
    in.frame_id = static_cast<uint64_t>(st.out.index) + 1;
    in.frame_timestamp = st.next_timestamp_us;
    in.ae_results = st.handed_back.get();
    const uint32_t n = st.exposure_count;
    for (uint32_t k = 0; k < n; ++k) st.grid_list[k] = &st.grids[k];
    in.rgbs_grids = st.grid_list.data();
    in.num_rgbs_grids = n;
    if (n > 1) in.hdr_rgbs_grid = &st.hdr;
    if (so.af_width && so.af_height) {
        // Only the middle exposure carries the focus grid: with 3 exposures it is index 1 and
        // entries 0 and 2 are null; a single exposure uses index 0.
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
    // The latency is constant, so the queue is in frame order and checking its front is enough.
    // When several requests are due, the last one stands.
    while (!st.requests.empty() && st.requests.front().frame <= f) {
        pending_request &r = st.requests.front();
        const int32_t lens = st.current.lens_position;
        const uint64_t moved = st.current.lens_move_start_us;
        st.current = r.settings;
        // Lens moves do not wait in the queue, so the position and start time in effect survive
        // the older ones stored with the request.
        st.current.lens_position = lens;
        st.current.lens_move_start_us = moved;
        st.current_has_results = r.has_results;
        if (r.has_results) st.current_results = r.results;
        st.requests.pop_front();
    }
    move_iris(st);
    // A flash the scene fires lights this frame only.
    if (st.scene_flash) {
        st.current.flash_status = 0;
        st.current.flash_power = 0;
        st.scene_flash = false;
    }
    for (const flash_fire &fire : st.description.flashes) {
        if (fire.frame != f) continue;
        st.current.flash_status = 3;
        st.current.flash_power = fire.power;
        st.scene_flash = true;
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
    render_focus_curve(st);
    finish_depth(st);
    render_faces(st, v);
    describe_exposures(st);
    // The results handed back must show the flash the scene fired, so this comes before the
    // statistics are assembled.
    if (st.scene_flash) st.handed_back.set_flash(st.current.flash_status, st.current.flash_power);
    fill_truth(st, v, f);
    assemble_statistics(st);
    st.out.settings = st.current;
    st.out.settings.exposure_count = st.exposure_count;
    // The reported exposures are the ones planned for this frame, not those stored with the
    // request.
    std::copy(st.plans.begin(), st.plans.end(), st.out.settings.exposures.begin());

    // The frame lasts at least as long as its longest exposure and the lines
    // the sensor needs beyond it.
    const double line_us = st.descriptor.line_length_pixels / st.descriptor.pixel_clock_mhz;
    double longest = 0.0;
    // When the long exposure is taken alone, only index 1 sets the frame's length.
    for (uint32_t k = 0; k < st.exposure_count; ++k)
        if (!st.long_alone || k == 1) longest = std::max(longest, st.plans[k].time_us);
    // For example, a longest exposure of 40000 us with a margin of 8 lines at 10 us gives 40080
    // us, which outlasts a 33333 us interval.
    const double frame_us = std::max<double>(
        st.options.frame_interval_us, longest + st.descriptor.coarse_integration_margin * line_us);
    // Uses this frame's timestamp, so it must run before the timestamp advances. Pixels divided by
    // MHz give microseconds: 1000 active lines of 10 us end 10000 us after the timestamp.
    st.last_readout_end_us = st.next_timestamp_us +
                             static_cast<uint64_t>(st.module.spec().sensor.active_height * line_us);
    // Rounding up keeps a frame from being shorter than its exposure and margin need.
    st.next_timestamp_us += static_cast<uint64_t>(std::ceil(frame_us));
    ++st.next;
    return st.out;
}

}  // namespace sim
