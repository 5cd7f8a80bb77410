/*
 * Provides autofocus tests with tuning records, a module to run and frames to run it on. A record
 * is written field by field in file order, packed into a container and decoded into the
 * configuration the module is created from. The frame builder collects grids, light, faces and
 * sensor values through chained setters, and view() joins them into what a run reads. The closing
 * helpers bring a module's state to a known point, either by running a frame or by writing the
 * fields directly.
 */
#include "tests/support/af_builder.h"

#include "core/config/tuning_configuration.h"
#include "platform/zo_mkn.h"

namespace zo_test {

namespace {

// Nine bytes: three single ones, a 16-bit multiplier and a 32-bit delay.
void face_set_bytes(byte_sink &b, const af_tuning_layout::face_set &s) {
    b.u8(s.size_change_pct).u8(s.size_change_pct_rotated).u8(s.rotation_limit);
    b.u16(s.face_multiplier).u32(s.exit_delay_us);
}

}  // namespace

bytes af_tuning_record(const af_tuning_layout &l) {
    record_builder r{259, l.version, {}};
    // The order and width of the writes are the file layout, so moving or resizing one shifts all
    // that follow.
    byte_sink &b = r.body;
    b.u16(l.flag_word)
        .u16(l.search_start_still_multiplier)
        .u16(l.search_start_video_multiplier)
        .u16(l.scene_change_multiplier)
        .u32(l.reference_min_contrast_magnitude)
        .u16(l.step_scaling_still)
        .u16(l.step_scaling_video)
        .u16(l.step_scaling_auto)
        .u16(l.min_lux_caf_suspend_video)
        .u8(l.max_af_iter_still_request)
        .u16(l.assist_lux_flash_auto)
        .u16(l.assist_lux_flash_on)
        .u8(0);
    b.u8(l.columns).u8(l.rows).u8(l.width_pct).u8(l.height_pct);  // 34
    b.zeros(5);                                                   // 38
    // Both branches write 18 bytes, 4 + 14 or two face sets of 9, so the fields after them keep
    // their offsets in either version.
    if (l.version == 103) {
        b.u32(l.exit_delay_us).zeros(14);  // 43
    } else {
        face_set_bytes(b, l.face_video);
        face_set_bytes(b, l.face_still);
    }
    b.u8(l.default_position_index);  // 61
    for (float v : l.depth_values) b.f32(v);
    b.u8(l.depth_flags[0]).u8(l.depth_flags[1]).zeros(4);  // 80
    return r.finish(true);
}

af_fixture::af_fixture(std::vector<bytes> records, cmc_data *cmc, const binary_data *kvod)
    : file_(kvob_container(records)), mkn_(zo_mkn_init(0, 1 << 20, 0)) {
    // The configuration comes first because the module is created from it; both use the same
    // makernote.
    binary_data blob = as_blob(file_);
    tuning_ = tuningconfiguration_init(&blob, nullptr, cmc, mkn_);
    af_ = af_init(tuning_, kvod, mkn_, "key");
}

af_fixture::af_fixture(without_configuration_t) : mkn_(zo_mkn_init(0, 1 << 20, 0)) {
    af_ = af_init(nullptr, nullptr, mkn_, "key");
}

// Releases in reverse order of creation: the module, then its configuration, then the makernote
// both were given.
af_fixture::~af_fixture() {
    af_deinit(af_);
    tuningconfiguration_deinit(tuning_);
    zo_mkn_uninit(mkn_);
}

// Starts from a present frame at one second and 500 lux, so a test sets only what it is about.
af_frame_builder::af_frame_builder() {
    view_.present = true;
    view_.timestamp_us = 1000000;
    view_.face_exit_delay_us = 167000;
    view_.lux = 500.0f;
}

// Calls the functions with column and row for each cell, stored row by row. Without f2 the second
// plane stays empty and its pointer null.
af_frame_builder &af_frame_builder::grid(uint16_t width, uint16_t height,
                                         int32_t (*f1)(uint32_t, uint32_t),
                                         int32_t (*f2)(uint32_t, uint32_t)) {
    f1_.assign(size_t{width} * height, 0);
    f2_.assign(f2 ? size_t{width} * height : 0, 0);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            f1_[y * width + x] = f1(x, y);
            if (f2) f2_[y * width + x] = f2(x, y);
        }
    // The pointers are taken once the planes have their final size, as resizing may move them.
    grid_ = {width, height, 16, 16, f1_.data(), f2 ? f2_.data() : nullptr};
    // Resets the light to its even default, so light() belongs after grid().
    return rgbs_size(width, height);
}

af_frame_builder &af_frame_builder::grid_cells(uint16_t width, uint16_t height,
                                               std::vector<int32_t> f1, std::vector<int32_t> f2) {
    f1_ = std::move(f1);
    f2_ = std::move(f2);
    // Planes that are too short are filled with zeros and longer ones cut. An empty second plane
    // stays empty and means there is none.
    f1_.resize(size_t{width} * height, 0);
    if (!f2_.empty()) f2_.resize(f1_.size(), 0);
    grid_ = {width, height, 16, 16, f1_.data(), f2_.empty() ? nullptr : f2_.data()};
    // With an unchanged cell count the light set earlier is kept, unlike in grid().
    if (cells_.size() != f1_.size()) rgbs_size(width, height);
    return *this;
}

// Gives all cells channels and luma of 100 and no saturation.
af_frame_builder &af_frame_builder::rgbs_size(uint16_t width, uint16_t height) {
    cells_.assign(size_t{width} * height, rgbs_cell{100, 100, 100, 100, 0});
    luma_.assign(cells_.size(), 100);
    rgbs_ = {cells_.data(), width, height, 0, 0};
    return *this;
}

// Sets luma and saturation only; the colour channels keep their values, so luma need not agree
// with them.
af_frame_builder &af_frame_builder::light(uint8_t (*luma)(uint32_t, uint32_t),
                                          uint8_t (*saturation)(uint32_t, uint32_t)) {
    for (uint32_t y = 0; y < rgbs_.height; ++y)
        for (uint32_t x = 0; x < rgbs_.width; ++x) {
            const size_t c = size_t{y} * rgbs_.width + x;
            luma_[c] = luma(x, y);
            cells_[c].saturation = saturation(x, y);
        }
    return *this;
}

af_frame_builder &af_frame_builder::face(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    face_record f{};
    f.left = left;
    f.top = top;
    f.right = right;
    f.bottom = bottom;
    // Ids follow the order of the calls, starting at 1.
    f.id = static_cast<int32_t>(faces_.size() + 1);
    faces_.push_back(f);
    return *this;
}

af_frame_builder &af_frame_builder::time(uint64_t timestamp_us) {
    view_.timestamp_us = timestamp_us;
    return *this;
}

af_frame_builder &af_frame_builder::tilt(float x, float y) {
    view_.has_tilt = true;
    view_.tilt_x = x;
    view_.tilt_y = y;
    return *this;
}

af_frame_builder &af_frame_builder::lux(float lux) {
    view_.lux = lux;
    return *this;
}

// Joins the parts only now, because adding a face may move the list. The result refers to the
// builder's own storage, so the builder must outlive its use, and later setters call for a new
// view().
const zo::af_frame_view &af_frame_builder::view() {
    view_.grid = f1_.empty() ? nullptr : &grid_;
    view_.rgbs = cells_.empty() ? nullptr : &rgbs_;
    view_.luma = luma_.empty() ? nullptr : luma_.data();
    face_state_ = {static_cast<int32_t>(faces_.size()), faces_.data(), 1, 0};
    view_.faces = faces_.empty() ? nullptr : &face_state_;
    return view_;
}

void lay_out_regions(af_state *af) {
    af_frame_builder frame;
    // A flat plane, with the same value in all cells, gives the run no contrast to favour one
    // place over another.
    frame.grid(16, 12, [](uint32_t, uint32_t) { return 100; });
    zo::af_run_on_view(*af, frame.view(), af_request(3, 200), nullptr);
}

// Writes a finished search for region r straight into the state, in the fields of the first filter
// only. The values have to agree with each other: a maximum of 1000 and a present value of 300
// make the fall of 700. A peak of 200 gets the bounds 190 and 210.
void give_credible_peak(af_state *af, int32_t r, int32_t peak) {
    af_search_snapshots &sn = af->snapshots;
    sn.pass_max1[r] = sn.search_max1[r] = 1000;
    sn.search_min1[r] = 100;
    sn.rebound1[r] = 600;
    sn.recovery_count[r] = 1;
    af->region_statistics.fv1[r] = 300;
    af->fv_descriptors.fall1[r] = 700;
    af_peak_state &pk = af->peak_state;
    pk.peak1[r] = peak;
    pk.peak1_low[r] = peak - 10;
    pk.peak1_high[r] = peak + 10;
    // The previous peak sits at the same position, but its bounds span the whole lens range.
    pk.previous_peak1[r] = peak;
    pk.previous_peak1_low[r] = 0;
    pk.previous_peak1_high[r] = zo::lens_span(af->lens);
}

zo::af_run_request af_request(uint32_t focus_mode, int32_t lens_position) {
    // Fields not set here stay zero, so a test adds what it needs to the returned request.
    zo::af_run_request r{};
    r.frame_use = 0;
    r.focus_mode = focus_mode;
    r.lens_position = lens_position;
    return r;
}

}  // namespace zo_test
