/*
 * Builds tunings, scenes and module instances for running the gbce code on made-up frames. The
 * fixture turns its editable fields into a configuration, an instance creates a state from it in
 * its own arena, and a run translates a scene into a frame view through the frame view builder.
 * Configuration and view hold pointers into the fixture and the scene, so these must stay alive
 * while they are used.
 */
#include "tests/support/gbce_builder.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/config/t3aplus_default_tables.h"
#include "zo_kvo_platform.h"

namespace zo_test {

void makernote_deleter::operator()(makernote *mkn) const {
    zo_mkn_uninit(mkn);
}

makernote_ptr new_makernote() {
    return makernote_ptr(zo_mkn_init(0, 1u << 20, 0));
}

// Scales i / (n - 1) to 0..255, so n must be at least 2. With n = 256 and exponent 2, entry 128 is
// 255 * (128 / 255)^2 = 64.25, stored as 64.
std::vector<uint16_t> power_curve(uint32_t n, double exponent) {
    std::vector<uint16_t> t(n);
    for (uint32_t i = 0; i < n; ++i)
        t[i] = static_cast<uint16_t>(std::lround(255.0 * std::pow(double(i) / (n - 1), exponent)));
    return t;
}

// hi is included, and bins past the end are dropped: lo 10, hi 12 and 5 per bin give three filled
// bins and a total of 15.
std::vector<uint32_t> flat_histogram(uint32_t lo, uint32_t hi, uint32_t per_bin, uint32_t bins) {
    std::vector<uint32_t> h(bins, 0);
    for (uint32_t i = lo; i <= hi && i < bins; ++i) h[i] = per_bin;
    return h;
}

// Returns a bin position with a linear share inside the bin. For bins {10, 30}, total 40 and
// fraction 0.5 the target is 20; bin 0 reaches only 10, so the result is 1 + (20 - 10) / 30, about
// 1.33.
float walk_percentile(std::span<const uint32_t> bins, uint32_t total, float fraction) {
    const float target = std::trunc(fraction * static_cast<float>(total));
    float below = 0.0f;
    for (size_t i = 0; i < bins.size(); ++i) {
        const float n = static_cast<float>(bins[i]);
        if (below + n >= target) return static_cast<float>(i) + (target - below) / n;
        below += n;
    }
    // Reached when the bins add up to less than the target, or when there are none.
    return 0.0f;
}

gbce_tuning_fixture::gbce_tuning_fixture(uint32_t curve_count, uint32_t curve_length) {
    t3aplus_tuning *defaults = t3aplus_default();
    // Copied out before the defaults are released; fields not overwritten below keep their default
    // values.
    head = *defaults->gbce;
    t3aplus_parse_deinit(defaults);
    head.curve_length = static_cast<uint16_t>(curve_length);
    head.curve_count = static_cast<uint16_t>(curve_count);
    const double exponents[] = {1.0, 0.5, 2.0};
    // The first three curves are a straight line, a brightening and a darkening one; further
    // curves are flat at 128.
    for (uint32_t i = 0; i < curve_count; ++i)
        curves.push_back(i < 3 ? power_curve(curve_length, exponents[i])
                               : std::vector<uint16_t>(curve_length, 128));
    base_gamma = power_curve(1024, 1.0);
    head.base_gamma_length = 1024;
    ae_main.convergence_time_q8 = 256;
}

tuning_configuration *gbce_tuning_fixture::config() {
    // Rebuilt on each call, so edits to the curves and flags take effect. The result points into
    // this fixture, and another call rewrites what an earlier result points to.
    table_pointers_.clear();
    for (auto &c : curves) table_pointers_.push_back(c.data());
    set_.gbce = &head;
    set_.gbce_tables = no_table_array ? nullptr : table_pointers_.data();
    // table_count lets a test announce a number of tables other than the number of curves.
    set_.gbce_table_count = table_count.value_or(static_cast<uint16_t>(curves.size()));
    set_.gbce_x_table = built_in_base_gamma ? zo::gbce_default_x_table.data() : base_gamma.data();
    set_.ae.main = &ae_main;
    config_.record_set = &set_;
    return &config_;
}

void gbce_test_exposure::uniform_grid(uint16_t width, uint16_t height, rgbs_cell cell) {
    // Keeps one cell even for a zero width or height, because gbce_run_scene takes an empty vector
    // to mean no grid. Widening to size_t first keeps the product from overflowing int.
    grid.assign(std::max<size_t>(1, size_t{width} * height), cell);
    grid_width = width;
    grid_height = height;
}

gbce_scene gbce_scene::with_histogram(std::vector<uint32_t> luma) {
    gbce_scene s;
    s.exposures.resize(1);
    s.exposures[0].luma = std::move(luma);
    return s;
}

result_code gbce_run_scene(gbce_state *gbce, gbce_scene *scene, const tone_run_input *input,
                           const percentile_registry *registry) {
    // A NULL scene still runs the module, on a default frame view.
    if (!scene) return gbce_run_frame(gbce, zo::frame_view(), input);
    frame_view_builder b(static_cast<uint32_t>(scene->exposures.size()), registry);
    for (uint32_t e = 0; e < scene->exposures.size(); ++e) {
        const gbce_test_exposure &x = scene->exposures[e];
        b.exposure(e).total_exposure = x.total_exposure;
        if (!x.grid.empty()) b.grid(e, x.grid, x.grid_width, x.grid_height);
        // An exposure without luma bins gets no analysis at all, though its grid and total
        // exposure are kept.
        if (x.luma.empty()) continue;
        b.analysis(e);
        b.histogram(e, x.luma, x.bins.value_or(static_cast<uint32_t>(x.luma.size())));
        const uint32_t total = std::accumulate(x.luma.begin(), x.luma.end(), 0u);
        // A fixed percentile in the scene answers for every fraction; otherwise the value is
        // walked from the bins.
        b.luma_percentiles(e, [&](float fraction) {
            return x.percentile ? *x.percentile : walk_percentile(x.luma, total, fraction);
        });
    }
    zo::frame_view_data &d = b.data();
    d.timestamp_us = scene->timestamp_us;
    d.lux = scene->lux;
    d.from_ae.face_hold = scene->face_hold;
    std::vector<zo::frame_view_face> faces;
    for (const gbce_face &f : scene->faces) {
        zo::frame_view_face face;
        face.area_fraction = f.area_fraction;
        face.mean_luma = f.mean_luma;
        faces.push_back(face);
    }
    b.faces(std::move(faces));
    // The builder is local, so the view is good only for the length of this call.
    return gbce_run_frame(gbce, b.view(), input);
}

// Members are initialised in the order the class declares them, not the order listed here; the
// arena and the registry must come before the state that is created from them.
gbce_instance::gbce_instance(tuning_configuration *tuning, makernote *mkn)
    : arena_(zo_alloc_init(get_gbce_memory_size())),
      state_(gbce_init_with_registry(arena_, tuning, registry.get(), mkn, "key")) {}

gbce_instance::~gbce_instance() {
    // The state was created in the arena, so it is closed before the arena is released.
    gbce_deinit(state_);
    zo_alloc_deinit(arena_);
}

result_code gbce_instance::run(gbce_scene *scene, int32_t level, int32_t tone_map_level,
                               float ev_shift) {
    const tone_run_input input{level, tone_map_level, ev_shift, 0};
    return gbce_run_scene(state_, scene, &input, registry.get());
}

}  // namespace zo_test
