// GBCE fixtures: a tuning over tables the fixture owns, a scene that stands
// in for the analysis toolbox (histograms with their percentiles, grids,
// faces, lux, a percentile registry), and an instance in its own arena that
// reads the scene.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "adaptation/gbce_state.h"
#include "adaptation/gbce_steps.h"
#include "core/config/t3aplus_tuning.h"
#include "core/config/tuning_configuration.h"
#include "tests/support/frame_view_builder.h"
#include "toolkit/arena.h"

namespace zo_test {

// A debug makernote of 1 MiB, released with the pointer.
struct makernote_deleter {
    void operator()(makernote *mkn) const;
};
using makernote_ptr = std::unique_ptr<makernote, makernote_deleter>;
makernote_ptr new_makernote();

// n entries of 255 x (i / (n - 1))^exponent, rounded.
std::vector<uint16_t> power_curve(uint32_t n, double exponent);

// `per_bin` pixels in every bin of lo..hi, none elsewhere.
std::vector<uint32_t> flat_histogram(uint32_t lo, uint32_t hi, uint32_t per_bin = 100,
                                     uint32_t bins = 256);

// The toolbox's fractional-bin percentile of one fraction: the target is
// trunc(fraction x total) (product in float); 0 when no bin reaches it, and
// NaN for a target of 0 before the first pixel, as the toolbox's walk gives.
float walk_percentile(std::span<const uint32_t> bins, uint32_t total, float fraction);

// The built-in GBCE head with curves and base gamma owned here, and an AE main
// record with a time constant of 1 s. Edit the fields, then call config().
class gbce_tuning_fixture {
public:
    // `curve_count` curves of `curve_length` entries: 0 linear, 1 brighter,
    // 2 darker, 3 and on flat at 128. A 1024-entry linear base gamma.
    explicit gbce_tuning_fixture(uint32_t curve_count = 1, uint32_t curve_length = 256);
    gbce_tuning_fixture(const gbce_tuning_fixture &) = delete;
    gbce_tuning_fixture &operator=(const gbce_tuning_fixture &) = delete;

    tuning_configuration *config();

    zo::gbce_head head{};
    std::vector<std::vector<uint16_t>> curves;
    std::vector<uint16_t> base_gamma;
    bool built_in_base_gamma = false;     // point at the built-in table instead
    std::optional<uint16_t> table_count;  // tables the record says it holds; default: all
    bool no_table_array = false;
    zo::ae_main_record ae_main{};

private:
    std::vector<uint16_t *> table_pointers_;
    t3aplus_tuning set_{};
    tuning_configuration config_{};
};

struct gbce_test_exposure {
    std::vector<uint32_t> luma;    // empty: the exposure has no analysis
    std::optional<uint32_t> bins;  // the histogram's bin count, when not luma.size()
    uint32_t total_exposure = 10000;
    std::optional<float> percentile;  // every percentile reads this, when set
    std::vector<rgbs_cell> grid;
    uint16_t grid_width = 0, grid_height = 0;

    // A width x height grid of one cell value.
    void uniform_grid(uint16_t width, uint16_t height, rgbs_cell cell);
};

// A frame as the toolbox would show it to GBCE.
struct gbce_scene {
    uint64_t timestamp_us = 0;
    std::vector<gbce_test_exposure> exposures;
    std::optional<float> lux = 1000.0f;  // none: no exposure record
    uint8_t face_hold = 0;
    std::vector<gbce_face> faces;

    // One exposure with this histogram.
    static gbce_scene with_histogram(std::vector<uint32_t> luma);
};

// Runs GBCE over the scene (NULL: no frame) as a frame whose percentiles
// follow the registry.
result_code gbce_run_scene(gbce_state *gbce, gbce_scene *scene, const tone_run_input *input,
                           const percentile_registry *registry);

// A GBCE state in an arena of its own that reads gbce_scene frames.
class gbce_instance {
public:
    explicit gbce_instance(tuning_configuration *tuning, makernote *mkn = nullptr);
    ~gbce_instance();
    gbce_instance(const gbce_instance &) = delete;
    gbce_instance &operator=(const gbce_instance &) = delete;

    gbce_state *get() const { return state_; }
    gbce_state *operator->() const { return state_; }
    result_code run(gbce_scene *scene, int32_t level = 2, int32_t tone_map_level = 0,
                    float ev_shift = 0.0f);
    std::span<const float> gamma() const { return state_->gamma_lut; }
    std::span<const float> tone_map() const { return state_->tone_map_lut; }

    test_registry registry;

private:
    alloc_arena *arena_;
    gbce_state *state_;
};

}  // namespace zo_test
