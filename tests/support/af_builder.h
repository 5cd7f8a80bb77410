// Auto-focus fixtures for tests: record 259 in the file layout the decoder
// reads, a tuning configuration built from it (with or without a
// characterization), an AF state made from that, and frames that own their
// AF grid, RGBS grid, luminance grid and faces.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "af/af_frame.h"
#include "af/af_module.h"
#include "af/af_run.h"
#include "af/af_state.h"
#include "tests/support/cmc_builder.h"
#include "tests/support/tuning_writer.h"

namespace zo_test {

// Record 259, field by field; the defaults are the module's built-in values
// with the record-used bit set.
struct af_tuning_layout {
    uint8_t version = 106;
    uint16_t flag_word = 0x0e;
    uint16_t search_start_still_multiplier = 256;
    uint16_t search_start_video_multiplier = 256;
    uint16_t scene_change_multiplier = 256;
    uint32_t reference_min_contrast_magnitude = 131072;
    uint16_t step_scaling_still = 256;
    uint16_t step_scaling_video = 256;
    uint16_t step_scaling_auto = 256;
    uint16_t min_lux_caf_suspend_video = 18;
    uint8_t max_af_iter_still_request = 30;
    uint16_t assist_lux_flash_auto = 50;
    uint16_t assist_lux_flash_on = 75;
    uint8_t columns = 5;
    uint8_t rows = 3;
    uint8_t width_pct = 70;
    uint8_t height_pct = 67;
    uint32_t exit_delay_us = 0;  // version 103
    struct face_set {
        uint8_t size_change_pct = 15;
        uint8_t size_change_pct_rotated = 30;
        uint8_t rotation_limit = 10;
        uint16_t face_multiplier = 2048;
        uint32_t exit_delay_us = 167000;
    } face_video, face_still;                     // version 104 on
    uint8_t default_position_index = 0;           // version 105 on
    float depth_values[3] = {1.0f, 1.0f, 0.23f};  // version 106 on
    uint8_t depth_flags[2] = {0, 1};
};
bytes af_tuning_record(const af_tuning_layout &layout);

// A tuning configuration from a file with the given records and an optional
// characterization, and the AF state made from it with the given kvod_data.
class af_fixture {
public:
    explicit af_fixture(std::vector<bytes> records = {}, cmc_data *cmc = nullptr,
                        const binary_data *kvod = nullptr);
    // The state made without a configuration: the built-in lens and focus
    // range (100, 175, ... 430).
    struct without_configuration_t {};
    static constexpr without_configuration_t without_configuration{};
    explicit af_fixture(without_configuration_t);
    ~af_fixture();
    af_fixture(const af_fixture &) = delete;
    af_fixture &operator=(const af_fixture &) = delete;

    af_state *af() const { return af_; }
    tuning_configuration *tuning() const { return tuning_; }
    makernote *mkn() const { return mkn_; }

private:
    bytes file_;
    makernote *mkn_ = nullptr;
    tuning_configuration *tuning_ = nullptr;
    af_state *af_ = nullptr;
};

// A frame as the toolbox would show it, owning its grids. The AF grid, the
// RGBS grid and the luminance grid share the cell index (same size).
class af_frame_builder {
public:
    af_frame_builder();

    // width x height AF cells with filter-1 response f1(x, y) (and filter 2
    // when f2 is given); an RGBS grid of the same size with luma l(x, y) and
    // saturation s(x, y).
    af_frame_builder &grid(uint16_t width, uint16_t height, int32_t (*f1)(uint32_t, uint32_t),
                           int32_t (*f2)(uint32_t, uint32_t) = nullptr);
    // The same from cell values (row by row); an empty f2 means one filter.
    // The RGBS grid is kept when its size matches.
    af_frame_builder &grid_cells(uint16_t width, uint16_t height, std::vector<int32_t> f1,
                                 std::vector<int32_t> f2 = {});
    af_frame_builder &light(uint8_t (*luma)(uint32_t, uint32_t),
                            uint8_t (*saturation)(uint32_t, uint32_t));
    // An RGBS grid of its own size (cells of luma 100, no saturation).
    af_frame_builder &rgbs_size(uint16_t width, uint16_t height);
    af_frame_builder &face(int32_t left, int32_t top, int32_t right, int32_t bottom);
    af_frame_builder &time(uint64_t timestamp_us);
    af_frame_builder &tilt(float x, float y);
    af_frame_builder &lux(float lux);

    // The view; valid while the builder lives and is not changed.
    const zo::af_frame_view &view();

private:
    zo::af_frame_view view_{};
    af_grid grid_{};
    std::vector<int32_t> f1_, f2_;
    rgbs_grid rgbs_{};
    std::vector<rgbs_cell> cells_;
    std::vector<uint8_t> luma_;
    std::vector<face_record> faces_;
    face_state face_state_{};
};

// Lays out the fixture's regions over a 16 x 12 grid with one run in manual
// mode (no search runs); the region sums are those of a flat grid of 100.
void lay_out_regions(af_state *af);

// Gives region r of a searching state a peak at `peak` that every
// acceptance rule takes: a clear rise back, a clear drop, a wide swing, and
// an interval that agrees with the pass start.
void give_credible_peak(af_state *af, int32_t r, int32_t peak);

// A request of frame use 0, auto mode, no window, lens at 0.
zo::af_run_request af_request(uint32_t focus_mode = 0, int32_t lens_position = 0);

}  // namespace zo_test
