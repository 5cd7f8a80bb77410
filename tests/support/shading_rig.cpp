/*
 * Runs exposure, white balance and shading control in a loop with a simulated camera, and measures
 * how much shading is left in a grid. The constructor builds the module's data, the camera and the
 * library handle; each step then renders one frame, feeds its events and statistics to the handle,
 * runs the three algorithms and applies their results, which take effect from the next render.
 * corner_to_centre reduces a grid to one corner-to-centre ratio per colour.
 */
#include "tests/support/shading_rig.h"

#include <algorithm>

#include "platform/zo_mkn.h"

namespace zo_test {

sim::scene grey_wall(sim::light_kind kind, double cct) {
    sim::scene s;
    s.name = "grey wall";
    s.start.background = sim::material::grey_36;
    // Without texture, differences of level across the wall come from the optics and noise rather
    // than from the scene.
    s.start.background_texture = 0.0;
    s.start.light.main = {kind, cct};
    s.start.light.lux = 400.0;
    return s;
}

shading_rig::shading_rig(const sim::scene &s, uint64_t seed)
    : cmc_(module_.characterization()),
      tuning_(module_.tuning_file()),
      nvm_(module_.nvm()),
      makernote_(zo_mkn_init(0, 1u << 20, 0)) {
    sim::camera_options options;
    options.statistics.faces = false;
    camera_ = std::make_unique<sim::camera>(module_, s, seed, options);
    // The ISP starts without correction, so that only the adaptor's tables
    // correct what the lens shades.
    const cmc_lsc *lsc = cmc_->data()->lsc;
    if (lsc) {
        const uint32_t fraction_bits = 12;
        // With 12 fraction bits a gain of 1.0 is 1 << 12 = 4096.
        unity_.assign(size_t{lsc->width} * lsc->height, uint16_t(1u << fraction_bits));
        sa_results start{};
        // Sites with a colour all share the one unity table; the others keep a null pointer.
        // unity_ is a member, so the table outlives this constructor.
        for (int site = 0; site < 16; ++site)
            if (lsc->site_color_id[site] >= 0) start.tables[site] = unity_.data();
        start.width = lsc->width;
        start.height = lsc->height;
        start.fraction_bits = fraction_bits;
        start.updated = 1;
        camera_->set_isp(nullptr, nullptr, &start);
    }
    const sim::statistics_options &so = options.statistics;
    const binary_data tuning{tuning_.data(), uint32_t(tuning_.size())};
    const binary_data nvm{nvm_.data(), uint32_t(nvm_.size())};
    handle_ = zo_kvo_init(&tuning, &nvm, nullptr, so.grid_width, so.grid_height, 1, cmc_->data(),
                          makernote_);
    descriptor_ = module_.descriptor();
    const sim::sensor_spec &sensor = module_.spec().sensor;
    crop_ = {0, 0, sensor.active_width, sensor.active_height, {}};
}

shading_rig::~shading_rig() {
    // The handle was created with the makernote, so it is closed before the makernote is released.
    zo_kvo_deinit(handle_);
    zo_mkn_uninit(makernote_);
}

const sim::frame &shading_rig::step() {
    const sim::frame &f = camera_->render();
    zo_kvo_sensor_events_set_v1(handle_, &f.events);
    zo_kvo_statistics_set_v4(handle_, &f.statistics);

    ae_run_input_v1 ae_in{};
    ae_in.num_exposures = 1;
    ae_in.flicker_reduction_mode = flicker_mode_auto;
    ae_in.sensor_descriptors = &descriptor_;
    ae_in.num_sensor_descriptors = 1;
    ae_in.manual_convergence_time = -1.0f;
    ae_results *ae = nullptr;
    zo_kvo_ae_run_v1(handle_, &ae_in, &ae);

    awb_run_input_v1 awb_in{};
    awb_in.manual_convergence_time = -1.0f;
    awb_results *awb = nullptr;
    zo_kvo_awb_run_v1(handle_, &awb_in, &awb);

    // The shading adaptor takes this frame's white-balance result, so white balance has to run
    // first.
    const sa_run_input_v1 sa_in{&crop_, awb, -1.0f};
    sa_results *sa = nullptr;
    zo_kvo_sa_run_v2(handle_, &sa_in, &sa);
    // Only the pointer is kept; it is null when the adaptor delivered no result.
    tables_ = sa;

    if (ae && ae->exposures && ae->exposure_count > 0) camera_->apply_ae(*ae);
    camera_->set_isp(awb, nullptr, sa);
    return f;
}

corner_ratios corner_to_centre(const rgbs_grid &grid) {
    // Blocks of a twentieth of the grid each way: four in the corners, one
    // in the middle.
    const int bw = std::max(1, grid.width / 20), bh = std::max(1, grid.height / 20);
    double corner[3] = {}, centre[3] = {};
    const auto add = [&](double *sum, int x0, int y0) {
        for (int y = y0; y < y0 + bh; ++y)
            for (int x = x0; x < x0 + bw; ++x) {
                const rgbs_cell &c = grid.cells[size_t(y) * grid.width + x];
                sum[0] += c.r;
                sum[1] += (c.gr + c.gb) / 2.0;
                sum[2] += c.b;
            }
    };
    for (int x0 : {0, grid.width - bw})
        for (int y0 : {0, grid.height - bh}) add(corner, x0, y0);
    add(centre, (grid.width - bw) / 2, (grid.height - bh) / 2);
    // All blocks have the same size, so sums can stand in for means: corners adding up to 200 over
    // a centre of 100 give 200 / 4 / 100 = 0.5. A black centre yields 0 instead of a division by
    // zero.
    const auto ratio = [&](int k) { return centre[k] > 0.0 ? corner[k] / 4.0 / centre[k] : 0.0; };
    return {ratio(0), ratio(1), ratio(2)};
}

}  // namespace zo_test
