/*
 * Makes the inputs of white-balance tests: a tuning set with its characterization, canonical
 * gamuts, synthetic frames and a running instance. Light sources and diamond gamuts take their
 * greys from one synthetic locus, so they agree with each other. Tuning setters keep their data in
 * the fixture and put pointers to it in the record set. Frames work alike: cells are edited first,
 * then inputs() or next() gathers the pointers for the module.
 */
#include "tests/support/awb_builder.h"

#include <algorithm>
#include <cmath>

#include "awb/awb_module.h"
#include "zo_kvo_platform.h"

namespace zo_test {

namespace {

// Rounds to the nearest integer and clamps, so that a large ratio or a negative offset does not
// wrap in 8 bits: 254.6 gives 255, 300 gives 255 and -1 gives 0.
uint8_t level(float v) {
    return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// The characterized light sources: A, D50 and D65 with the grey of each on
// the locus.
light_source_layout light_at(uint32_t id, double x, double y, float cct) {
    // The same grey fills both pairs of ratios in the layout.
    const auto grey = awb_grey_at(cct);
    return {id, x, y, grey[0], grey[1], grey[0], grey[1]};
}

}  // namespace

std::array<float, 2> awb_grey_at(float cct) {
    return synthetic_locus(cct);
}

locus_tuning_layout awb_locus_layout() {
    locus_tuning_layout layout;
    layout.point_count = 24;
    layout.ccts = {10000, 8000, 6500, 5500, 4500, 3700, 3000, 2500, 2000};
    layout.half_widths = {0.02f, 0.06f, 0.04f};  // P1/P2, P3/P4, P5/P6
    return layout;
}

awb_tuning::awb_tuning(const awb_tuning_layout &layout)
    : locus_(layout.locus), with_cmc_(layout.with_cmc) {
    // Fields ending in q8 count 256ths and those in q16 count 65536ths: 307 is about 1.2, and
    // 13107 about 0.2.
    zo::awb_head &h = head();
    h.record_size = 256;
    h.record_version = 100;
    h.algorithm_version = layout.algorithm_version;
    h.white_map_blend_q8 = 256;
    h.default_cct = 5000;
    h.saturated_count_limit = 3;
    h.dark_limit_base = 2;
    h.dark_limit_slope_q8 = 13;
    h.convergence_time_1_q8 = h.convergence_time_2_q8 = h.convergence_time_3_q8 = 256;
    h.white_point_filter_length = 8;
    h.min_candidate_count = 5;
    h.band1_extension_q8 = 307;
    h.band2_extension_q8 = 410;
    h.reserved_32_q8 = 333;
    h.reserved_36_q8 = 102;
    h.max_cct_window_width = 5;
    h.min_cct_window_width = 3;
    h.band1_weight_q16 = 13107;
    h.band2_weight_q16 = 5898;
    h.brightness_lower = 10;
    h.brightness_upper = 100;
    h.polygon_distance_low_q8 = 26;
    h.skin_radius_q8 = 128;
    cmc_.set_light_sources({light_at(1, 0.4476, 0.4074, 2856.0f),
                            light_at(2, 0.3457, 0.3585, 5003.0f),
                            light_at(3, 0.3127, 0.3290, 6504.0f)});
    // Comes last, because the chromaticity is made from the light sources and the record set
    // filled above.
    rebuild();
}

awb_tuning::~awb_tuning() {
    chromaticity_characterization_deinit(config_.chromaticity);
}

void awb_tuning::rebuild() {
    config_.cmc = with_cmc_ ? cmc_.data() : nullptr;
    config_.record_set = set();
    // The present chromaticity is passed in and the returned one takes its place; the destructor
    // releases whichever was stored last.
    config_.chromaticity =
        chromaticity_characterization_init(config_.cmc, set(), config_.chromaticity, nullptr);
}

// As in the other setters, the fixture owns the data and the set only points to it, so the pointer
// is taken again after the move. No rows means a null pointer and a count of zero. The setters do
// not call rebuild().
void awb_tuning::set_lux_rows(std::vector<zo::awb_lux_row> rows) {
    lux_rows_ = std::move(rows);
    set()->awb_lux_rows = lux_rows_.empty() ? nullptr : lux_rows_.data();
    head().lux_row_count = static_cast<uint16_t>(lux_rows_.size());
}

void awb_tuning::set_skin_points(std::vector<zo::awb_skin_point> points) {
    skin_points_ = std::move(points);
    set()->awb_skin_points = skin_points_.empty() ? nullptr : skin_points_.data();
    head().skin_point_count = static_cast<uint16_t>(skin_points_.size());
}

void awb_tuning::set_mode_settings(const zo::awb_mode_settings &settings) {
    mode_settings_ = settings;
    set()->awb_mode_settings = &mode_settings_;
}

void awb_tuning::set_run_rate(uint16_t hz) {
    run_rate_ = hz;
    set()->awb_run_rate_hz = &run_rate_;
}

void awb_tuning::set_face_lock(uint16_t lock, uint16_t unlock) {
    face_lock_ = {lock, unlock};
    set()->awb_face_lock = &face_lock_;
}

void awb_tuning::set_ae_main(const zo::ae_main_record &main) {
    ae_main_ = main;
    set()->ae.main = &ae_main_;
}

// Four corners at distance half from the grey along each axis, with the first repeated to close
// the outline. Around a grey of (0.5, 0.6) with half 0.1 it runs (0.4, 0.6), (0.5, 0.7), (0.6,
// 0.6), (0.5, 0.5), (0.4, 0.6).
awb_gamut_layout awb_diamond_gamut(float cct, float half) {
    const auto g = awb_grey_at(cct);
    return {cct,
            {{g[0] - half, g[1]},
             {g[0], g[1] + half},
             {g[0] + half, g[1]},
             {g[0], g[1] - half},
             {g[0] - half, g[1]}}};
}

std::array<float, 2> awb_blackbody_xy(float cct) {
    // Kim et al.'s cubic fits of the Planckian locus.
    const double t = cct, t2 = t * t, t3 = t2 * t;
    // x is a cubic in 1/t, while y is a cubic in x whose piece is still chosen by temperature. At
    // 3000 K this gives about (0.437, 0.404).
    const double x = t <= 4000.0
                         ? -0.2661239e9 / t3 - 0.2343589e6 / t2 + 0.8776956e3 / t + 0.179910
                         : -3.0258469e9 / t3 + 2.1070379e6 / t2 + 0.2226347e3 / t + 0.240390;
    const double x2 = x * x, x3 = x2 * x;
    const double y = t <= 2222.0   ? -1.1063814 * x3 - 1.34811020 * x2 + 2.18555832 * x - 0.20219683
                     : t <= 4000.0 ? -0.9549476 * x3 - 1.37418593 * x2 + 2.09137015 * x - 0.16748867
                                   : 3.0817580 * x3 - 5.87338670 * x2 + 3.75112997 * x - 0.37001483;
    return {static_cast<float>(x), static_cast<float>(y)};
}

awb_gamut_set::awb_gamut_set(std::vector<awb_gamut_layout> gamuts) {
    // Rounds to 256ths within 16 bits: 0.437 becomes 112, and a negative value becomes 0.
    const auto q8 = [](double v) {
        return static_cast<uint16_t>(std::clamp(std::lround(v * 256.0), 0L, 65535L));
    };
    for (const awb_gamut_layout &g : gamuts) {
        r_g_.emplace_back();
        b_g_.emplace_back();
        for (const auto &v : g.vertices) {
            r_g_.back().push_back(q8(v[0]));
            b_g_.back().push_back(q8(v[1]));
        }
        const auto xy = awb_blackbody_xy(g.cct);
        cmc_canonical_gamut e{};
        e.x = q8(xy[0]);
        e.y = q8(xy[1]);
        e.num_vertices = static_cast<uint16_t>(g.vertices.size());
        entries_.push_back(e);
    }
    // Pointers are taken once all vertex lists are complete, because push_back may move a list's
    // storage.
    for (size_t i = 0; i < entries_.size(); ++i) {
        entries_[i].r_g = r_g_[i].data();
        entries_[i].b_g = b_g_[i].data();
    }
    records_ = {static_cast<uint16_t>(entries_.size()), entries_.data()};
}

void awb_tuning::set_preference_rows(std::vector<zo::awb_preference_row> rows) {
    preference_rows_ = std::move(rows);
    // The head is installed even without rows; then its count is zero and just the row pointer is
    // null.
    preference_head_.preference_row_count = static_cast<uint16_t>(preference_rows_.size());
    set()->awb_preference = &preference_head_;
    set()->awb_preference_rows = preference_rows_.empty() ? nullptr : preference_rows_.data();
}

rgbs_cell grey_cell(float r_per_g, float b_per_g, uint8_t g) {
    const float gf = static_cast<float>(g);
    // Green fills the first and fourth values. With ratios 0.5 and 0.6, a green of 100 gives {100,
    // 50, 60, 100, 0}.
    return {g, level(gf * r_per_g), level(gf * b_per_g), g, 0};
}

awb_frame::awb_frame(uint16_t width, uint16_t height, uint32_t exposures)
    : width_(width), height_(height), exposures_(std::min(exposures, awb_max_exposures)) {
    // Every exposure starts with cells of zeros, and an exposure count above awb_max_exposures has
    // already been cut to it.
    cells_.assign(exposures_, std::vector<rgbs_cell>(size_t{width} * height, rgbs_cell{}));
    grids_.resize(exposures_);
    af_cells_.resize(exposures_);
    af_grids_.resize(exposures_);
    inputs_.default_total_gain = 1.0f;
    inputs_.default_analysis = true;
    inputs_.timestamp_us = 1000000;
    inputs();
}

std::vector<int32_t> &awb_frame::af_responses(uint32_t exposure, uint16_t width, uint16_t height) {
    af_cells_[exposure].assign(size_t{width} * height, 1);
    // The response pointer stays null until inputs() or next() sets it, so call one of them after
    // this. An exposure that never gets responses is passed on without an AF grid.
    af_grids_[exposure] = {width, height, 16, 16, nullptr, nullptr};
    return af_cells_[exposure];
}

void awb_frame::render_grey(float r_per_g, float b_per_g, uint32_t seed) {
    // The noise state starts from the seed on each call, so equal arguments render equal cells. It
    // runs on from one exposure to the next, so their red and blue offsets can differ while the
    // green levels match.
    uint32_t noise = seed * 2654435761u + 12345u;
    for (uint32_t e = 0; e < exposures_; ++e) {
        for (size_t i = 0; i < cells_[e].size(); ++i) {
            // Greens stay within 40 to 200. With seed 0 the first cells are 40, 77 and 114, and
            // cell 5 wraps round to 64.
            const uint32_t g = 40 + static_cast<uint32_t>((i * 37 + seed * 11) % 161);
            noise = noise * 1664525u + 1013904223u;
            // The offsets are -1, 0 or 1, taken from the upper bits because the low bits of such a
            // generator repeat quickly.
            const int dr = static_cast<int>((noise >> 24) % 3) - 1;
            const int db = static_cast<int>((noise >> 16) % 3) - 1;
            const float gf = static_cast<float>(g);
            cells_[e][i] = {static_cast<uint8_t>(g), level(gf * r_per_g + float(dr)),
                            level(gf * b_per_g + float(db)), static_cast<uint8_t>(g), 0};
        }
    }
}

void awb_frame::paint(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, rgbs_cell cell,
                      uint32_t exposure) {
    // x1 and y1 are exclusive and clipped to the frame, so a rectangle wholly outside it changes
    // nothing.
    for (uint32_t y = y0; y < y1 && y < height_; ++y)
        for (uint32_t x = x0; x < x1 && x < width_; ++x) at(x, y, exposure) = cell;
}

// Refreshes the pointers and sizes in one reused structure, so the result of an earlier call
// changes too. Timestamp, frame number and other settings are kept.
awb_frame_inputs &awb_frame::inputs() {
    inputs_.present = true;
    inputs_.exposure_count = exposures_;
    for (uint32_t e = 0; e < exposures_; ++e) {
        grids_[e].cells = cells_[e].data();
        grids_[e].width = width_;
        grids_[e].height = height_;
        const bool has_af = !af_cells_[e].empty();
        if (has_af) af_grids_[e].filter_response_1 = af_cells_[e].data();
        inputs_.exposures[e] = {&grids_[e], has_af ? &af_grids_[e] : nullptr};
    }
    return inputs_;
}

awb_frame_inputs &awb_frame::next(uint64_t step_us) {
    // The clock starts at 1000000, so a first step of 33333 gives 1033333. The cells carry over
    // unless the test edits them.
    inputs_.timestamp_us += step_us;
    ++inputs_.frame_id;
    return inputs();
}

awb_instance::awb_instance(tuning_configuration *config, uint32_t max_width, uint32_t max_height) {
    // The makernote is made first because the state is given it, and the destructor releases them
    // in reverse. The configuration remains the caller's to release.
    mkn = zo_mkn_init(0, 1u << 22, 0);
    state = awb_init(config, nullptr, max_width, max_height, mkn, nullptr);
}

awb_instance::~awb_instance() {
    awb_deinit(state);
    zo_mkn_uninit(mkn);
}

}  // namespace zo_test
