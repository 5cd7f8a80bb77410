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

std::vector<uint16_t> power_curve(uint32_t n, double exponent) {
    std::vector<uint16_t> t(n);
    for (uint32_t i = 0; i < n; ++i)
        t[i] = static_cast<uint16_t>(std::lround(255.0 * std::pow(double(i) / (n - 1), exponent)));
    return t;
}

std::vector<uint32_t> flat_histogram(uint32_t lo, uint32_t hi, uint32_t per_bin, uint32_t bins) {
    std::vector<uint32_t> h(bins, 0);
    for (uint32_t i = lo; i <= hi && i < bins; ++i) h[i] = per_bin;
    return h;
}

float walk_percentile(std::span<const uint32_t> bins, uint32_t total, float fraction) {
    const float target = std::trunc(fraction * static_cast<float>(total));
    float below = 0.0f;
    for (size_t i = 0; i < bins.size(); ++i) {
        const float n = static_cast<float>(bins[i]);
        if (below + n >= target) return static_cast<float>(i) + (target - below) / n;
        below += n;
    }
    return 0.0f;
}

gbce_tuning_fixture::gbce_tuning_fixture(uint32_t curve_count, uint32_t curve_length) {
    t3aplus_tuning *defaults = t3aplus_default();
    head = *defaults->gbce;
    t3aplus_parse_deinit(defaults);
    head.curve_length = static_cast<uint16_t>(curve_length);
    head.curve_count = static_cast<uint16_t>(curve_count);
    const double exponents[] = {1.0, 0.5, 2.0};
    for (uint32_t i = 0; i < curve_count; ++i)
        curves.push_back(i < 3 ? power_curve(curve_length, exponents[i])
                               : std::vector<uint16_t>(curve_length, 128));
    base_gamma = power_curve(1024, 1.0);
    head.base_gamma_length = 1024;
    ae_main.convergence_time_q8 = 256;
}

tuning_configuration *gbce_tuning_fixture::config() {
    table_pointers_.clear();
    for (auto &c : curves) table_pointers_.push_back(c.data());
    set_.gbce = &head;
    set_.gbce_tables = no_table_array ? nullptr : table_pointers_.data();
    set_.gbce_table_count = table_count.value_or(static_cast<uint16_t>(curves.size()));
    set_.gbce_x_table = built_in_base_gamma ? zo::gbce_default_x_table.data() : base_gamma.data();
    set_.ae.main = &ae_main;
    config_.record_set = &set_;
    return &config_;
}

void gbce_test_exposure::uniform_grid(uint16_t width, uint16_t height, rgbs_cell cell) {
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

namespace {

gbce_scene &scene_of(atbx_frame *frame) {
    return *reinterpret_cast<gbce_scene *>(frame);
}

gbce_test_exposure *exposure_of(atbx_frame *frame, uint32_t e) {
    gbce_scene &s = scene_of(frame);
    return e < s.exposures.size() ? &s.exposures[e] : nullptr;
}

const kvo_histogram *scene_histogram(atbx_frame *frame, uint32_t e) {
    gbce_test_exposure *x = exposure_of(frame, e);
    if (!x || x->luma.empty()) return nullptr;
    x->histogram = {};
    x->histogram.bins = x->bins.value_or(static_cast<uint32_t>(x->luma.size()));
    x->histogram.luma = x->luma.data();
    x->histogram.luma_count = std::accumulate(x->luma.begin(), x->luma.end(), 0u);
    return &x->histogram;
}

float scene_percentile(atbx_frame *frame, uint32_t e, float fraction) {
    gbce_test_exposure *x = exposure_of(frame, e);
    if (!x || x->luma.empty()) return 1.0f;
    if (x->percentile) return *x->percentile;
    return walk_percentile(x->luma, std::accumulate(x->luma.begin(), x->luma.end(), 0u), fraction);
}

const rgbs_grid *scene_grid(atbx_frame *frame, uint32_t e) {
    static thread_local rgbs_grid grid;
    gbce_test_exposure *x = exposure_of(frame, e);
    if (!x || x->grid.empty()) return nullptr;
    grid = {x->grid.data(), x->grid_width, x->grid_height, 0, 0};
    return &grid;
}

constexpr gbce_frame_input_ops scene_inputs{
    .timestamp = [](atbx_frame *f) { return scene_of(f).timestamp_us; },
    .exposure_count =
        [](atbx_frame *f) { return static_cast<uint32_t>(scene_of(f).exposures.size()); },
    .lux =
        [](atbx_frame *f, float *lux) {
            if (!scene_of(f).lux) return false;
            *lux = *scene_of(f).lux;
            return true;
        },
    .face_hold = [](atbx_frame *f) { return scene_of(f).face_hold; },
    .total_exposure =
        [](atbx_frame *f, uint32_t e) {
            const gbce_test_exposure *x = exposure_of(f, e);
            return x ? x->total_exposure : 0u;
        },
    .rgbs_grid = scene_grid,
    .histogram = scene_histogram,
    .percentile = scene_percentile,
    .faces =
        [](atbx_frame *f, uint32_t, gbce_face *out, uint32_t capacity) {
            const auto &faces = scene_of(f).faces;
            const uint32_t n = std::min<uint32_t>(capacity, static_cast<uint32_t>(faces.size()));
            std::copy_n(faces.begin(), n, out);
            return n;
        },
    .register_percentile =
        [](atbx_state *atbx, float fraction) {
            auto *r = reinterpret_cast<gbce_test_registry *>(atbx);
            if (r->fail_at == static_cast<int>(r->fractions.size())) return result_bad_argument;
            r->fractions.push_back(fraction);
            return result_ok;
        },
};

}  // namespace

const gbce_frame_input_ops *gbce_scene_inputs() {
    return &scene_inputs;
}

gbce_instance::gbce_instance(tuning_configuration *tuning, makernote *mkn)
    : arena_(zo_alloc_init(get_gbce_memory_size())),
      state_(gbce_init_with_inputs(arena_, tuning, registry.state(), mkn, "key",
                                   gbce_scene_inputs())) {}

gbce_instance::~gbce_instance() {
    gbce_deinit(state_);
    zo_alloc_deinit(arena_);
}

result_code gbce_instance::run(gbce_scene *scene, int32_t level, int32_t tone_map_level,
                               float ev_shift) {
    const tone_run_input input{level, tone_map_level, ev_shift, 0};
    return gbce_run(scene ? scene->frame() : nullptr, &input, state_);
}

}  // namespace zo_test
