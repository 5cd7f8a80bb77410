/*
 * Turns the plain fields of a dsd_test_frame into the frame view the detectors read, and paints
 * whole scenes into its grids. The set_ methods size a grid and point its record at the cells,
 * cell() and response() then edit those cells in place, and view() passes whatever is set to a new
 * frame_view_builder that the frame keeps. Views point into the frame's own vectors and records,
 * so the frame must outlive them. A grid has to be set before its cells are edited, which is the
 * order the scene makers follow.
 */
#include "tests/support/dsd_builder.h"

#include <algorithm>
#include <random>

#include "analysis/dsd_config.h"

namespace zo_test {

namespace {

// The registry DSD registers its fractions in, which orders every frame's
// percentile arrays.
const percentile_registry *dsd_registry() {
    // Both statics are set up on the first call and shared by later frames. If registration fails,
    // each frame gets a null registry instead of a half-filled one.
    static test_registry registry;
    static const bool filled = [] {
        registry.reset();
        return dsd_register_percentiles(registry.get()) == result_ok;
    }();
    return filled ? registry.get() : nullptr;
}

// Stands in for the weighted histogram, which the detectors only test for.
const kvo_histogram some_histogram{};

}  // namespace

// Elements 0, 4 and 8 are the diagonal of the 3 x 3 matrix; the value initialization leaves the
// others at zero.
pa_results_v1 dsd_test_frame::identity_pa() {
    pa_results_v1 pa{};
    pa.ccm[0] = pa.ccm[4] = pa.ccm[8] = 1.0f;
    std::fill(std::begin(pa.color_gains), std::end(pa.color_gains), 1.0f);
    return pa;
}

void dsd_test_frame::set_rgbs(uint32_t exposure, uint16_t width, uint16_t height, rgbs_cell fill) {
    // at() throws for an exposure beyond the five the frame has room for.
    dsd_test_exposure &e = exposures.at(exposure);
    e.cells.assign(size_t{width} * height, fill);
    // The pointer is taken after assign(), which may move the storage. Setting a grid again also
    // discards earlier edits to its cells.
    e.rgbs = {e.cells.data(), width, height, 0, 0};
    e.has_rgbs = true;
}

rgbs_cell &dsd_test_frame::cell(uint32_t exposure, uint32_t row, uint32_t col) {
    dsd_test_exposure &e = exposures.at(exposure);
    // The index uses the width stored by set_rgbs(), and at() throws while no grid is set. A
    // column past the width is caught only at the end of the grid; elsewhere it reaches the next
    // row.
    return e.cells.at(size_t{row} * e.rgbs.width + col);
}

void dsd_test_frame::set_af(uint32_t exposure, uint16_t width, uint16_t height, int32_t fill) {
    dsd_test_exposure &e = exposures.at(exposure);
    e.response.assign(size_t{width} * height, fill);
    e.af = {width, height, 16, 16, e.response.data(), nullptr};
    e.has_af = true;
}

int32_t &dsd_test_frame::response(uint32_t exposure, uint32_t row, uint32_t col) {
    dsd_test_exposure &e = exposures.at(exposure);
    return e.response.at(size_t{row} * e.af.width + col);
}

void dsd_test_frame::set_weights(uint16_t width, uint16_t height, uint8_t value, bool changed) {
    weight_values.assign(size_t{width} * height, value);
    weights = {weight_values.data(), width, height, changed};
}

zo::frame_view dsd_test_frame::view() const {
    // A default exposure of 0, 1 or 2 gives 1, 3 or 5 exposures; the array's size caps higher
    // values at 5.
    const uint32_t count = std::min<uint32_t>(2 * default_exposure + 1, exposures.size());
    // Each call adds a builder instead of reusing the last, so views handed out earlier keep
    // theirs.
    built_.push_back(std::make_shared<frame_view_builder>(count, dsd_registry()));
    frame_view_builder &b = *built_.back();
    for (uint32_t e = 0; e < count; ++e) {
        const dsd_test_exposure &x = exposures[e];
        if (x.has_rgbs) b.grid(e, x.rgbs);
        if (x.has_af) b.exposure(e).af = &x.af;
    }
    if (percentiles) {
        // The copy is captured by value below, so the callback doesn't depend on this local or on
        // later changes to the frame's percentiles.
        const dsd_histogram_percentiles p = *percentiles;
        frame_analysis &a = b.analysis(default_exposure);
        a.weighted_histogram =
            p.weighted_histogram ? const_cast<kvo_histogram *>(&some_histogram) : nullptr;
        b.weighted_sum_percentiles(default_exposure, [p](float fraction) {
            // Exact float comparison works here because the same constants are used to ask; an
            // unlisted fraction reads as 0.
            if (fraction == dsd_config::p05_fraction) return float(p.p05);
            if (fraction == dsd_config::p50_fraction) return float(p.p50);
            if (fraction == dsd_config::p95_fraction) return float(p.p95);
            return fraction == dsd_config::p99_fraction ? float(p.p99) : 0.0f;
        });
    }
    zo::frame_view_data &d = b.data();
    d.frame_id = id;
    if (!luminance.empty()) d.luminance_grid = luminance.data();
    faces_record_ = {};
    // Without faces d.faces is left unset, which differs from pointing it at a record that counts
    // zero faces.
    if (!face_list.empty()) {
        faces_record_.num_faces = static_cast<int32_t>(face_list.size());
        faces_record_.faces = const_cast<face_record *>(face_list.data());
        d.faces = &faces_record_;
    }
    d.lux = lux;
    d.low_light = low_light;
    d.filtered_motion_level = luma_motion;
    d.contrast_motion_level = contrast_motion;
    d.pa = has_pa ? &pa : nullptr;
    d.weights = weights;
    return b.view();
}

face_record face_box(int32_t left, int32_t top, int32_t width, int32_t height) {
    face_record f{};
    f.left = left;
    f.top = top;
    f.right = left + width;
    f.bottom = top + height;
    return f;
}

dsd_test_state::dsd_test_state(uint32_t width, uint32_t height) {
    state_ = dsd_create(nullptr, {width, height});
}

dsd_test_state::~dsd_test_state() {
    dsd_deinit(state_);
}

int32_t dsd_run_times(dsd_state &dsd, const dsd_test_frame &frame, const af_results *af,
                      uint32_t enabled_modes, uint32_t calls) {
    int32_t mode = -1;
    // The detector state carries over between calls, while the view is built anew with the same
    // frame id. With zero calls the result stays -1.
    for (uint32_t k = 0; k < calls; ++k) mode = dsd_run_frame(dsd, frame.view(), af, enabled_modes);
    return mode;
}

af_results af_at_distance(uint16_t mm) {
    af_results af{};
    af.focus_distance_mm = mm;
    return af;
}

void paint_sky_band(dsd_test_frame &frame, uint32_t sky_rows, uint16_t af_width,
                    uint16_t af_height) {
    frame.set_rgbs(0, 80, 60, grey(36));
    for (uint32_t r = 0; r < sky_rows; ++r)
        for (uint32_t c = 0; c < 80; ++c) frame.cell(0, r, c) = grey(200);
    frame.set_af(0, af_width, af_height, 20000);
    // Scales the sky's height to AF rows, rounding down: 20 of 60 rows become 10 of 30, and 25
    // become 12, so an AF row only half in the sky keeps its texture.
    const uint32_t sky_af_rows = sky_rows * af_height / 60;
    for (uint32_t r = 0; r < sky_af_rows; ++r)
        for (uint32_t c = 0; c < af_width; ++c) frame.response(0, r, c) = 0;
    frame.luma_motion = 0;
}

void paint_stripes(dsd_test_frame &frame, uint32_t period, uint16_t width, uint16_t height) {
    frame.set_rgbs(0, width, height, grey(120));
    frame.set_af(0, width, height, 0);
    // Rows start with a flat stripe: a period of 4 leaves rows 0..3 at zero, sets 4..7 to 1000 and
    // leaves 8..11 at zero. The period must not be zero, as it divides.
    for (uint32_t r = 0; r < height; ++r)
        if ((r / period) % 2 == 1)
            for (uint32_t c = 0; c < width; ++c) frame.response(0, r, c) = 1000;
    frame.contrast_motion = 0;
    frame.percentiles = dsd_histogram_percentiles{true, 100, 120, 130, 140};
}

void paint_document(dsd_test_frame &frame, uint32_t top, uint32_t left, uint32_t block_w,
                    uint32_t block_h, uint16_t rgbs_width, uint16_t rgbs_height) {
    constexpr uint16_t af_width = 80, af_height = 60;
    frame.set_af(0, af_width, af_height, 0);
    for (uint32_t r = top; r < top + block_h; ++r)
        for (uint32_t c = left; c < left + block_w; ++c) frame.response(0, r, c) = 5000;
    // Every RGBS cell takes the colour of the AF cell it covers: reddish
    // outside the block, grey brightening to the right inside it.
    frame.set_rgbs(0, rgbs_width, rgbs_height, rgbs_cell{60, 200, 40, 60, 0});
    for (uint32_t y = 0; y < rgbs_height; ++y)
        for (uint32_t x = 0; x < rgbs_width; ++x) {
            // The block test runs in AF cells, so both grids agree on its edges: in a 40 x 30 RGBS
            // grid, cell (15, 10) maps to AF column 30, row 20.
            const uint32_t r = y * af_height / rgbs_height, c = x * af_width / rgbs_width;
            if (r < top || r >= top + block_h || c < left || c >= left + block_w) continue;
            // The ramp starts at 60 and stays below 200: for a block 40 cells wide, offset 0 gives
            // 60, offset 20 gives 130 and offset 39 gives 196.
            frame.cell(0, y, x) = grey(static_cast<uint8_t>(60 + 140 * (c - left) / block_w));
        }
    frame.contrast_motion = 0;
}

dsd_toolbox_frame::dsd_toolbox_frame(uint32_t seed) {
    atbx = t.create(80, 60, 1);
    std::mt19937 rng(seed);
    // Braced initializers are evaluated left to right, so a seed gives the same channels in each
    // run.
    for (rgbs_cell &c : s.cells[0])
        c = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 0};
    s.set_af(80, 60, false);
    s.set_strong_colour();
    frame = atbx ? s.take_into(atbx) : nullptr;
}

}  // namespace zo_test
