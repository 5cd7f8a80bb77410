// GTM fixtures: a tuning over a GTM block and tables the fixture owns, a
// scene of what a frame shows GTM (grids, weighted histograms with their
// percentiles, faces, lux, the frame's facts and the cross-module values),
// grid painters, and an instance in its own arena that runs over a frame view
// built from the scene.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "adaptation/gtm_state.h"
#include "adaptation/gtm_steps.h"
#include "core/config/t3aplus_tuning.h"
#include "core/config/tuning_configuration.h"
#include "platform/zo_cmc.h"
#include "tests/support/frame_view_builder.h"
#include "tests/support/gbce_builder.h"
#include "toolkit/arena.h"

namespace zo_test {

// The built-in GTM block with tables owned here, and an AE main record with a
// time constant of 1 s (filters of 34 samples). Edit the fields, then call
// config().
class gtm_tuning_fixture {
public:
    gtm_tuning_fixture();
    gtm_tuning_fixture(const gtm_tuning_fixture &) = delete;
    gtm_tuning_fixture &operator=(const gtm_tuning_fixture &) = delete;

    tuning_configuration *config();
    // Sets or clears a bit of the block's flags.
    void flag(int bit, bool on);
    // Level caps that never move a level: the measured levels stand.
    void no_caps();

    zo::gtm_tuning_record block{};
    std::vector<float> mid_table, low_table, high_table, lux_table;
    bool no_block = false;
    bool no_tables = false;
    bool no_ae_main = false;
    zo::ae_main_record ae_main{};
    std::optional<cmc_noise> noise;  // a characterization with this noise record

private:
    t3aplus_tuning set_{};
    cmc_data cmc_{};
    tuning_configuration config_{};
};

// The bits of the GTM block's flags.
enum gtm_flag_bit : int {
    gtm_bit_off = 0,
    gtm_bit_local_contrast = 1,
    gtm_bit_lux_tables = 2,
    gtm_bit_levels_off = 3,
    gtm_bit_histogram_gamma = 4,
    gtm_bit_linear_stretch = 5,
    gtm_bit_selected = 6,
    gtm_bit_feature_switch = 7,
};

// Grids: one value everywhere, a checker of cells, a horizontal ramp.
std::vector<rgbs_cell> uniform_cells(uint16_t width, uint16_t height, rgbs_cell cell);
std::vector<rgbs_cell> checker_cells(uint16_t width, uint16_t height, uint8_t dark, uint8_t light);

// A colour chart drawn on a grey background: six columns of patches `patch`
// cells wide and high, four rows, its saturated row (blue, green, red,
// yellow, magenta, cyan) with the blue patch's middle at (blue_row,
// blue_col), the grey row below it. Neutral colours are neutral for a white
// point of 1, 1.
struct colour_chart_layout {
    uint16_t width = 96, height = 54;
    int32_t patch = 4;
    int32_t blue_row = 36, blue_col = 49;
};
std::vector<rgbs_cell> colour_chart_cells(const colour_chart_layout &layout);

struct gtm_test_exposure {
    std::vector<rgbs_cell> grid;
    uint16_t grid_width = 0, grid_height = 0;
    std::optional<rgbs_grid> grid_record;  // handed out as it stands, when set
    bool analysis = true;
    std::vector<uint32_t> weighted;         // empty: no weighted histogram
    std::optional<uint32_t> weighted_bins;  // the bin count, when not weighted.size()
    uint32_t top_level = 255;
    std::map<float, float> percentiles;  // by fraction, in bins; others walk `weighted`
    uint32_t total_exposure = 10000;

    void set_grid(uint16_t width, uint16_t height, std::vector<rgbs_cell> cells);
    void uniform_grid(uint16_t width, uint16_t height, rgbs_cell cell);
    // Black and white levels as fractions of the top level.
    void levels(float dark_fraction, float black, float bright_fraction, float white);
};

struct gtm_test_face {
    float area_fraction = 0.05f;
    std::vector<uint32_t> luma = std::vector<uint32_t>(256, 0);
    std::optional<uint32_t> pixel_count;  // the luma sum, when not set
    std::array<int32_t, 4> rectangle{10, 10, 20, 20};

    // `pixels` pixels at one bin.
    static gtm_test_face at_bin(uint32_t bin, uint32_t pixels = 400);
};

// The cross-module values GTM exchanges.
using gtm_test_flags = gtm_cross_module_values;

// A frame as the toolbox would show it to GTM.
struct gtm_scene {
    uint64_t timestamp_us = 0;
    std::vector<gtm_test_exposure> exposures;
    std::optional<float> lux = 300.0f;
    gtm_frame_facts facts{0, 0, 0, 0, 0.0f, 0, 1.0f, 1.0f};
    std::vector<gtm_test_face> faces;
    uint8_t stable_face = 0;
    uint8_t bw_detection = 0;
    uint8_t colour_detection = 0;
    bool has_flags = true;
    gtm_test_flags flags;
    std::optional<uint8_t> chart_state;  // what GTM left in the frame

    // One exposure with a uniform 16 x 12 grid of this cell and a weighted
    // histogram of 256 bins all at the cell's level.
    static gtm_scene uniform(rgbs_cell cell);
    // The next frame, 33 333 us later.
    gtm_scene &next();
};

// Runs GTM over the scene as a frame whose percentiles follow the registry.
result_code gtm_run_scene(gtm_state *gtm, gtm_scene *scene, const percentile_registry *registry);

// A GTM state in an arena of its own that reads gtm_scene frames.
class gtm_instance {
public:
    explicit gtm_instance(tuning_configuration *tuning, makernote *mkn = nullptr);
    ~gtm_instance();
    gtm_instance(const gtm_instance &) = delete;
    gtm_instance &operator=(const gtm_instance &) = delete;

    gtm_state *get() const { return state_; }
    gtm_state *operator->() const { return state_; }
    result_code run(gtm_scene *scene, float ev_shift = 0.0f, uint8_t feature_override = 0);
    // Runs past the warm-up: ten runs without a table.
    void warm_up(gtm_scene *scene);
    std::span<const float> table() const { return state_->tone_map_lut; }

    test_registry registry;

private:
    alloc_arena *arena_;
    gtm_state *state_;
};

// Output level x entry of every entry never falls from one entry to the next
// by more than `slack`.
::testing::AssertionResult monotone_output(std::span<const float> lut, float slack = 0.0f);
::testing::AssertionResult finite_table(std::span<const float> lut);

}  // namespace zo_test
