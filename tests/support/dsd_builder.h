// Hand-built frames for discrete scene detection: every input the detectors
// read, absent until set, handed to them as a frame view over data, with the
// percentiles laid out in the registry DSD registers its fractions in. Scene
// makers paint the grids of the cases the detectors are for.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "analysis/dsd_detectors.h"
#include "analysis/dsd_frame_facts.h"
#include "analysis/dsd_state.h"
#include "tests/support/atbx_builder.h"
#include "tests/support/frame_view_builder.h"
#include "tests/support/statistics_builder.h"

namespace zo_test {

struct dsd_test_exposure {
    std::vector<rgbs_cell> cells;
    rgbs_grid rgbs{};
    bool has_rgbs = false;
    std::vector<int32_t> response;
    af_grid af{};
    bool has_af = false;
};

struct dsd_test_frame {
    std::vector<face_record> face_list;
    std::optional<float> lux;
    std::optional<bool> low_light;
    std::optional<uint8_t> luma_motion;
    std::optional<uint8_t> contrast_motion;
    // The frame holds 2 x default_exposure + 1 exposures, so that this is
    // its middle one.
    uint32_t default_exposure = 0;
    std::array<dsd_test_exposure, 5> exposures;
    std::optional<dsd_histogram_percentiles> percentiles;
    pa_results_v1 pa = identity_pa();
    bool has_pa = true;
    std::vector<uint8_t> weight_values;
    zo::frame_view_weights weights;
    // The frame analysis's luma of exposure 0's cells; none when empty.
    std::vector<uint8_t> luminance;
    uint64_t id = 1;

    // A grid of width x height cells, each `fill`.
    void set_rgbs(uint32_t exposure, uint16_t width, uint16_t height, rgbs_cell fill);
    rgbs_cell &cell(uint32_t exposure, uint32_t row, uint32_t col);
    void set_af(uint32_t exposure, uint16_t width, uint16_t height, int32_t fill);
    int32_t &response(uint32_t exposure, uint32_t row, uint32_t col);
    void set_weights(uint16_t width, uint16_t height, uint8_t value, bool changed);

    // The frame as it stands; each view stays valid while the frame lives.
    zo::frame_view view() const;
    dsd_frame_facts facts() const { return dsd_frame_facts(view()); }

    static pa_results_v1 identity_pa();

private:
    mutable std::vector<std::shared_ptr<frame_view_builder>> built_;
    mutable face_state faces_record_{};
};

inline rgbs_cell grey(uint8_t v) {
    return {v, v, v, v, 0};
}

// A face box in the 0..8192 space without landmarks.
face_record face_box(int32_t left, int32_t top, int32_t width, int32_t height);

// A state made for a largest grid of width x height cells (0 x 0: no work
// area), released at the end of the scope.
class dsd_test_state {
public:
    explicit dsd_test_state(uint32_t width = 80, uint32_t height = 60);
    ~dsd_test_state();
    dsd_test_state(const dsd_test_state &) = delete;
    dsd_test_state &operator=(const dsd_test_state &) = delete;
    dsd_state &operator*() const { return *state_; }
    dsd_state *operator->() const { return state_; }
    dsd_state *get() const { return state_; }

private:
    dsd_state *state_;
};

// Runs the detectors on the frame `calls` times; the last result.
int32_t dsd_run_times(dsd_state &dsd, const dsd_test_frame &frame, const af_results *af,
                      uint32_t enabled_modes, uint32_t calls);

af_results af_at_distance(uint16_t mm);

// Scenes on exposure 0 of an 80 x 60 grid (or the sizes given).
// Bright sky (luma 200) over the top `sky_rows` rows, a dark textured ground
// (luma 36, AF response 20000) below; AF flat in the sky. The ground is
// close enough to the sky in luma that only its texture keeps it apart.
void paint_sky_band(dsd_test_frame &frame, uint32_t sky_rows, uint16_t af_width = 80,
                    uint16_t af_height = 60);
// Horizontal AF stripes: `period` rows of strong response, `period` rows of
// none, over an even grey (luma 120) RGBS grid; percentiles of a narrow
// histogram, a still frame at 300 mm.
void paint_stripes(dsd_test_frame &frame, uint32_t period, uint16_t width = 80,
                   uint16_t height = 60);
// A block of strong AF response, `block_w` x `block_h` cells with its top
// left at (top, left), over grey RGBS cells that brighten from left to right
// across the block (neutral, with contrast); a still frame at 150 mm. The
// RGBS grid may differ in size from the AF grid.
void paint_document(dsd_test_frame &frame, uint32_t top, uint32_t left, uint32_t block_w,
                    uint32_t block_h, uint16_t rgbs_width = 80, uint16_t rgbs_height = 60);

// A toolbox frame of 80 x 60 cells of random channels under strong colour
// results, whose frame analysis corrects every cell: what the segmentation
// and the colour check read the corrected levels of. `frame` is NULL when
// the toolbox or the intake refused.
struct dsd_toolbox_frame {
    toolbox t;
    atbx_state *atbx = nullptr;
    statistics_builder s{1, 80, 60};
    atbx_frame *frame = nullptr;
    explicit dsd_toolbox_frame(uint32_t seed);
};

}  // namespace zo_test
