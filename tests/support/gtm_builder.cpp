/*
 * Turns an editable description of a frame into one GTM run. gtm_run_scene copies the scene's
 * plain values into a frame_view_builder, adds its exposures and faces, hands the view to
 * gtm_run_frame and brings the chart state back. The view borrows histograms from the scene and
 * records from the running function's stack, so these must outlast the run. gtm_instance wraps
 * this with a state and its arena, and the tuning fixture supplies the configuration that state is
 * initialised from.
 */
#include "tests/support/gtm_builder.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace zo_test {

gtm_tuning_fixture::gtm_tuning_fixture() {
    // The table lengths come from the block, so it is copied first, and every copy is taken before
    // t3aplus_parse_deinit ends the use of the defaults.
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
    // ~mask is an int with its upper bits set, so the result is cast back to 16 bits. For bit 3
    // the mask is 0x0008, and clearing it turns flags of 0x000A into 0x0002.
    const uint16_t mask = static_cast<uint16_t>(1u << bit);
    block.flags =
        on ? static_cast<uint16_t>(block.flags | mask) : static_cast<uint16_t>(block.flags & ~mask);
}

void gtm_tuning_fixture::no_caps() {
    // 1 << 20 is 1.0 in Q20: the black cap sits at full level and the white cap at zero.
    block.black_cap_q20 = 1u << 20;
    block.white_cap_q20 = 0;
}

// The result points at the fixture's own members and is valid only while the fixture lives. Call
// it again after resizing a table or changing a no_ switch, since the pointers are taken here.
tuning_configuration *gtm_tuning_fixture::config() {
    set_.gtm = no_block ? nullptr : &block;
    // no_tables drops only the mid table; the low, high and lux pointers stay set.
    set_.gtm_mid_table = no_tables ? nullptr : mid_table.data();
    set_.gtm_low_table = low_table.data();
    set_.gtm_high_table = high_table.data();
    set_.gtm_lux_table = lux_table.data();
    set_.ae.main = no_ae_main ? nullptr : &ae_main;
    config_.record_set = &set_;
    // Starts from an empty record so that a noise pointer from an earlier call does not survive
    // once noise has been reset.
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
    // Integer division puts the middle of an even patch on the upper left of its four central
    // cells. In the default layout 3 / 2 = 1, so left is 48 and top is 36 - 1 - 8 = 27, the 8
    // being the two patch rows above blue. The chart then covers columns 48 to 71 and rows 27 to
    // 42.
    const int32_t left = l.blue_col - (l.patch - 1) / 2;
    const int32_t top = l.blue_row - (l.patch - 1) / 2 - 2 * l.patch;
    for (int32_t pr = 0; pr < 4; ++pr) {
        for (int32_t pc = 0; pc < 6; ++pc) {
            for (int32_t r = 0; r < l.patch; ++r) {
                for (int32_t c = 0; c < l.patch; ++c) {
                    const int32_t row = top + pr * l.patch + r, col = left + pc * l.patch + c;
                    // A chart may hang over the edge: cells off the grid are dropped while row and
                    // col are still signed, before the cast to size_t would wrap a negative one.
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
    // The map is searched by exact float, so the fraction must be the very value GTM asks for. A
    // black of 0.1 with a top level of 255 is stored as 25.5 bins.
    percentiles[dark_fraction] = black * static_cast<float>(top_level);
    percentiles[bright_fraction] = white * static_cast<float>(top_level);
}

gtm_test_face gtm_test_face::at_bin(uint32_t bin, uint32_t pixels) {
    gtm_test_face f;
    // bin must be below 256, the default histogram size. pixel_count stays unset, so face_of takes
    // it from the sum.
    f.luma[bin] = pixels;
    return f;
}

gtm_scene gtm_scene::uniform(rgbs_cell cell) {
    gtm_scene s;
    s.exposures.resize(1);
    s.exposures[0].uniform_grid(16, 12, cell);
    s.exposures[0].weighted.assign(256, 0);
    // Only the greens pick the bin: greens of 100 and 103 fall in bin 101 whatever red and blue
    // are.
    s.exposures[0].weighted[(cell.gr + cell.gb) / 2] = 1000;
    return s;
}

gtm_scene &gtm_scene::next() {
    timestamp_us += 33333;
    return *this;
}

namespace {

zo::frame_view_face face_of(const gtm_test_face &f) {
    zo::frame_view_face out;
    out.area_fraction = f.area_fraction;
    // Borrowed, not copied: the view reads the test face's own vector, which must stay unchanged
    // until the run ends.
    out.luma = f.luma.data();
    out.bins = static_cast<uint32_t>(f.luma.size());
    out.pixel_count = f.pixel_count.value_or(std::accumulate(f.luma.begin(), f.luma.end(), 0u));
    for (int i = 0; i < 4; ++i) out.rectangle[i] = f.rectangle[i];
    return out;
}

void build_exposure(frame_view_builder &b, uint32_t e, const gtm_test_exposure &x) {
    b.exposure(e).total_exposure = x.total_exposure;
    // A ready-made grid_record wins over the cell vector.
    if (x.grid_record)
        b.grid(e, *x.grid_record);
    else if (!x.grid.empty())
        b.grid(e, x.grid, x.grid_width, x.grid_height);
    // Without analysis the histogram and percentiles are left out too, whatever the scene sets for
    // them.
    if (!x.analysis) return;
    b.analysis(e, x.top_level);
    if (!x.weighted.empty())
        b.weighted(e, x.weighted,
                   x.weighted_bins.value_or(static_cast<uint32_t>(x.weighted.size())));
    const uint32_t total = std::accumulate(x.weighted.begin(), x.weighted.end(), 0u);
    // An explicit percentile wins even over a histogram; with neither there is nothing to walk and
    // the answer is 1.0. The callback captures total by reference, so it can be called only until
    // this function returns.
    b.weighted_channel_percentiles(e, [&](float fraction) {
        if (auto it = x.percentiles.find(fraction); it != x.percentiles.end()) return it->second;
        if (x.weighted.empty()) return 1.0f;
        return walk_percentile(x.weighted, total, fraction);
    });
}

}  // namespace

result_code gtm_run_scene(gtm_state *gtm, gtm_scene *scene, const percentile_registry *registry) {
    if (!scene) return gtm_run_frame(gtm, zo::frame_view(), nullptr);
    frame_view_builder b(static_cast<uint32_t>(scene->exposures.size()), registry);
    for (uint32_t e = 0; e < scene->exposures.size(); ++e)
        build_exposure(b, e, scene->exposures[e]);
    zo::frame_view_data &d = b.data();
    d.timestamp_us = scene->timestamp_us;
    d.lux = scene->lux;
    const gtm_frame_facts &f = scene->facts;
    // Filled by position, so the order must match the fields of from_ae. The last three values are
    // fixed and cannot be set from the scene.
    d.from_ae = {f.face_hold,
                 f.lux_scene_changed,
                 f.two_exposure_mode,
                 f.two_exposure_index,
                 f.exposure_change_ratio,
                 0,
                 0.0f,
                 0};
    // flash and awb are locals whose addresses go into the view data, so they must stay in scope
    // until gtm_run_frame has returned.
    const flash_result flash{f.flash_status, 0};
    d.flash = &flash;
    d.flash_count = 1;
    awb_results awb{};
    awb.final_r_per_g = f.awb_r_per_g;
    awb.final_b_per_g = f.awb_b_per_g;
    d.awb = &awb;
    std::vector<zo::frame_view_face> faces;
    for (const gtm_test_face &face : scene->faces) faces.push_back(face_of(face));
    b.faces(std::move(faces));
    d.stable_face = scene->stable_face;
    d.bw_chart_detection_on = scene->bw_detection;
    d.colour_chart_detection_on = scene->colour_detection;
    if (!scene->has_flags) return gtm_run_frame(gtm, b.view(), nullptr);
    // GTM leaves 0 or 1: any other byte tells a run that left none.
    constexpr uint8_t unwritten = 0xFF;
    gtm_cross_module_links links = scene->flags.links();
    uint8_t chart = unwritten;
    // Sends the chart output to the local byte, so a run that writes nothing leaves
    // scene->chart_state as an earlier frame set it.
    links.chart_state = &chart;
    const result_code rc = gtm_run_frame(gtm, b.view(), &links);
    if (chart != unwritten) scene->chart_state = chart;
    return rc;
}

// Members are initialised in declaration order: registry stands ahead of arena_ and state_ in the
// class, so it is already built when its pointer is passed here.
gtm_instance::gtm_instance(tuning_configuration *tuning, makernote *mkn)
    : arena_(zo_alloc_init(get_gtm_memory_size())),
      state_(gtm_init_with_registry(arena_, tuning, registry.get(), mkn, "key")) {}

gtm_instance::~gtm_instance() {
    // The state lives in the arena, so it goes first.
    gtm_deinit(state_);
    zo_alloc_deinit(arena_);
}

result_code gtm_instance::run(gtm_scene *scene, float ev_shift, uint8_t feature_override) {
    // Both inputs are set on every run, so an override given to one run does not carry over to the
    // next.
    gtm_set_run_input(state_, feature_override, ev_shift);
    return gtm_run_scene(state_, scene, registry.get());
}

void gtm_instance::warm_up(gtm_scene *scene) {
    // The scene ends on the timestamp of the last warm-up run; call next() before using it for a
    // new frame.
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
        // Keeping the highest output so far stops small falls from adding up: with a slack of
        // 0.01, outputs of 0.500, 0.495 and 0.485 fail at the third, 0.015 under the peak, though
        // each step is within the slack.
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
