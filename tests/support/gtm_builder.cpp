#include "tests/support/gtm_builder.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace zo_test {

gtm_tuning_fixture::gtm_tuning_fixture() {
    t3aplus_tuning *defaults = t3aplus_default();
    block = *defaults->gtm;
    const auto copy = [](const float *t, uint32_t n) { return std::vector<float>(t, t + n); };
    mid_table = copy(defaults->gtm_mid_table, block.table_length);
    low_table = copy(defaults->gtm_low_table, block.table_length);
    high_table = copy(defaults->gtm_high_table, block.table_length);
    lux_table = copy(defaults->gtm_lux_table, block.lux_table_length);
    t3aplus_parse_deinit(defaults);
    ae_main.convergence_time_q8 = 256;
}

void gtm_tuning_fixture::flag(int bit, bool on) {
    const uint16_t mask = static_cast<uint16_t>(1u << bit);
    block.flags =
        on ? static_cast<uint16_t>(block.flags | mask) : static_cast<uint16_t>(block.flags & ~mask);
}

void gtm_tuning_fixture::no_caps() {
    block.black_cap_q20 = 1u << 20;
    block.white_cap_q20 = 0;
}

tuning_configuration *gtm_tuning_fixture::config() {
    set_.gtm = no_block ? nullptr : &block;
    set_.gtm_mid_table = no_tables ? nullptr : mid_table.data();
    set_.gtm_low_table = low_table.data();
    set_.gtm_high_table = high_table.data();
    set_.gtm_lux_table = lux_table.data();
    set_.ae.main = no_ae_main ? nullptr : &ae_main;
    config_.record_set = &set_;
    cmc_ = {};
    if (noise) cmc_.noise = &*noise;
    config_.cmc = &cmc_;
    return &config_;
}

std::vector<rgbs_cell> uniform_cells(uint16_t width, uint16_t height, rgbs_cell cell) {
    return std::vector<rgbs_cell>(size_t{width} * height, cell);
}

std::vector<rgbs_cell> checker_cells(uint16_t width, uint16_t height, uint8_t dark, uint8_t light) {
    std::vector<rgbs_cell> cells(size_t{width} * height);
    for (uint16_t row = 0; row < height; ++row) {
        for (uint16_t col = 0; col < width; ++col) {
            const uint8_t v = (row + col) % 2 == 0 ? dark : light;
            cells[size_t{row} * width + col] = {v, v, v, v, 0};
        }
    }
    return cells;
}

std::vector<rgbs_cell> colour_chart_cells(const colour_chart_layout &l) {
    const auto grey = [](uint8_t v) { return rgbs_cell{v, v, v, v, 0}; };
    const auto colour = [](uint8_t r, uint8_t g, uint8_t b) { return rgbs_cell{g, r, b, g, 0}; };
    // Rows from the top; the saturated row is the third, the greys the fourth.
    const rgbs_cell patches[4][6] = {
        {colour(110, 80, 60), colour(190, 150, 130), colour(90, 110, 150), colour(80, 100, 60),
         colour(130, 130, 180), colour(100, 190, 170)},
        {colour(210, 120, 40), colour(70, 80, 160), colour(190, 80, 90), colour(80, 50, 100),
         colour(160, 190, 60), colour(220, 160, 40)},
        {colour(30, 40, 120), colour(50, 120, 50), colour(160, 40, 40), colour(180, 170, 40),
         colour(150, 60, 130), colour(30, 120, 130)},
        {grey(200), grey(160), grey(120), grey(90), grey(60), grey(25)},
    };
    std::vector<rgbs_cell> cells = uniform_cells(l.width, l.height, grey(60));
    const int32_t left = l.blue_col - (l.patch - 1) / 2;
    const int32_t top = l.blue_row - (l.patch - 1) / 2 - 2 * l.patch;
    for (int32_t pr = 0; pr < 4; ++pr) {
        for (int32_t pc = 0; pc < 6; ++pc) {
            for (int32_t r = 0; r < l.patch; ++r) {
                for (int32_t c = 0; c < l.patch; ++c) {
                    const int32_t row = top + pr * l.patch + r, col = left + pc * l.patch + c;
                    if (row < 0 || col < 0 || row >= l.height || col >= l.width) continue;
                    cells[size_t(row) * l.width + size_t(col)] = patches[pr][pc];
                }
            }
        }
    }
    return cells;
}

void gtm_test_exposure::set_grid(uint16_t width, uint16_t height, std::vector<rgbs_cell> cells) {
    grid = std::move(cells);
    grid_width = width;
    grid_height = height;
}

void gtm_test_exposure::uniform_grid(uint16_t width, uint16_t height, rgbs_cell cell) {
    set_grid(width, height, uniform_cells(width, height, cell));
}

void gtm_test_exposure::levels(float dark_fraction, float black, float bright_fraction,
                               float white) {
    percentiles[dark_fraction] = black * static_cast<float>(top_level);
    percentiles[bright_fraction] = white * static_cast<float>(top_level);
}

gtm_test_face gtm_test_face::at_bin(uint32_t bin, uint32_t pixels) {
    gtm_test_face f;
    f.luma[bin] = pixels;
    return f;
}

gtm_scene gtm_scene::uniform(rgbs_cell cell) {
    gtm_scene s;
    s.exposures.resize(1);
    s.exposures[0].uniform_grid(16, 12, cell);
    s.exposures[0].weighted.assign(256, 0);
    s.exposures[0].weighted[(cell.gr + cell.gb) / 2] = 1000;
    return s;
}

gtm_scene &gtm_scene::next() {
    timestamp_us += 33333;
    return *this;
}

namespace {

gtm_scene &scene_of(atbx_frame *frame) {
    return *reinterpret_cast<gtm_scene *>(frame);
}

gtm_test_exposure *exposure_of(atbx_frame *frame, uint32_t e) {
    gtm_scene &s = scene_of(frame);
    return e < s.exposures.size() ? &s.exposures[e] : nullptr;
}

const rgbs_grid *scene_grid(atbx_frame *frame, uint32_t e) {
    static thread_local rgbs_grid grid;
    gtm_test_exposure *x = exposure_of(frame, e);
    if (!x) return nullptr;
    if (x->grid_record) return &*x->grid_record;
    if (x->grid.empty()) return nullptr;
    grid = {x->grid.data(), x->grid_width, x->grid_height, 0, 0};
    return &grid;
}

bool scene_analysis(atbx_frame *frame, uint32_t e, gtm_exposure_analysis *out) {
    gtm_test_exposure *x = exposure_of(frame, e);
    if (!x || !x->analysis) return false;
    out->top_level = x->top_level;
    out->weighted = nullptr;
    if (!x->weighted.empty()) {
        x->histogram = {};
        x->histogram.bins = x->weighted_bins.value_or(static_cast<uint32_t>(x->weighted.size()));
        x->histogram.luma = x->weighted.data();
        x->histogram.luma_count = std::accumulate(x->weighted.begin(), x->weighted.end(), 0u);
        out->weighted = &x->histogram;
    }
    return true;
}

float scene_percentile(atbx_frame *frame, uint32_t e, float fraction) {
    gtm_test_exposure *x = exposure_of(frame, e);
    if (!x || !x->analysis) return 1.0f;
    if (auto it = x->percentiles.find(fraction); it != x->percentiles.end()) return it->second;
    if (x->weighted.empty()) return 1.0f;
    return walk_percentile(x->weighted, std::accumulate(x->weighted.begin(), x->weighted.end(), 0u),
                           fraction);
}

uint32_t scene_faces(atbx_frame *frame, uint32_t, gtm_face *out, uint32_t capacity) {
    const auto &faces = scene_of(frame).faces;
    const uint32_t n = std::min<uint32_t>(capacity, static_cast<uint32_t>(faces.size()));
    for (uint32_t i = 0; i < n; ++i) {
        const gtm_test_face &f = faces[i];
        out[i] = {f.area_fraction,
                  f.luma.data(),
                  static_cast<uint32_t>(f.luma.size()),
                  f.pixel_count.value_or(std::accumulate(f.luma.begin(), f.luma.end(), 0u)),
                  {f.rectangle[0], f.rectangle[1], f.rectangle[2], f.rectangle[3]}};
    }
    return n;
}

bool scene_flags(atbx_frame *frame, gtm_cross_module_links *out) {
    gtm_scene &s = scene_of(frame);
    if (!s.has_flags) return false;
    gtm_test_flags &f = s.flags;
    *out = {&f.gtm_switch,        &f.gtm_min_gamma, &f.saturation_factor,
            &f.bw_chart_detected, &f.wdr_factor,    &f.wdr_mode,
            &f.ae_gain_product,   &f.gtm_ae_hint,   &f.ae_flicker_lock};
    return true;
}

constexpr gtm_frame_input_ops scene_inputs{
    .timestamp = [](atbx_frame *f) { return scene_of(f).timestamp_us; },
    .exposure_count =
        [](atbx_frame *f) { return static_cast<uint32_t>(scene_of(f).exposures.size()); },
    .rgbs_grid = scene_grid,
    .total_exposure =
        [](atbx_frame *f, uint32_t e) {
            const gtm_test_exposure *x = exposure_of(f, e);
            return x ? x->total_exposure : 0u;
        },
    .lux =
        [](atbx_frame *f, float *lux) {
            if (!scene_of(f).lux) return false;
            *lux = *scene_of(f).lux;
            return true;
        },
    .analysis = scene_analysis,
    .percentile = scene_percentile,
    .faces = scene_faces,
    .stable_face = [](atbx_frame *f) { return scene_of(f).stable_face; },
    .facts = [](atbx_frame *f, gtm_frame_facts *out) { *out = scene_of(f).facts; },
    .set_exposure_change_ratio =
        [](atbx_frame *f, float ratio) { scene_of(f).facts.exposure_change_ratio = ratio; },
    .set_chart_state = [](atbx_frame *f, uint8_t state) { scene_of(f).chart_state = state; },
    .bw_chart_detection_on = [](atbx_frame *f) { return scene_of(f).bw_detection; },
    .colour_chart_detection_on = [](atbx_frame *f) { return scene_of(f).colour_detection; },
    .cross_module_flags = scene_flags,
    .register_percentile =
        [](atbx_state *atbx, float fraction) {
            auto *r = reinterpret_cast<gtm_test_registry *>(atbx);
            if (r->fail_at == static_cast<int>(r->fractions.size())) return result_bad_argument;
            r->fractions.push_back(fraction);
            return result_ok;
        },
};

}  // namespace

const gtm_frame_input_ops *gtm_scene_inputs() {
    return &scene_inputs;
}

gtm_instance::gtm_instance(tuning_configuration *tuning, makernote *mkn)
    : arena_(zo_alloc_init(get_gtm_memory_size())),
      state_(
          gtm_init_with_inputs(arena_, tuning, registry.state(), mkn, "key", gtm_scene_inputs())) {}

gtm_instance::~gtm_instance() {
    gtm_deinit(state_);
    zo_alloc_deinit(arena_);
}

result_code gtm_instance::run(gtm_scene *scene, float ev_shift, uint8_t feature_override) {
    gtm_set_run_input(state_, feature_override, ev_shift);
    return gtm_run(scene ? scene->frame() : nullptr, state_);
}

void gtm_instance::warm_up(gtm_scene *scene) {
    for (uint32_t i = 0; i < zo::gtm_warm_up_frames; ++i) run(&scene->next());
}

::testing::AssertionResult monotone_output(std::span<const float> lut, float slack) {
    const float top = static_cast<float>(lut.size() - 1);
    float previous = 0.0f;
    for (size_t i = 0; i < lut.size(); ++i) {
        const float y = static_cast<float>(i) / top * lut[i];
        if (y + slack < previous)
            return ::testing::AssertionFailure()
                   << "output falls at entry " << i << ": " << previous << " -> " << y;
        previous = std::max(previous, y);
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult finite_table(std::span<const float> lut) {
    for (size_t i = 0; i < lut.size(); ++i)
        if (!std::isfinite(lut[i]))
            return ::testing::AssertionFailure() << "entry " << i << " is " << lut[i];
    return ::testing::AssertionSuccess();
}

}  // namespace zo_test
