// White-balance fixtures: a tuning configuration with record 260 over a
// synthetic sensor locus (inner, middle and outer bands of growing width), a
// characterization with light sources on that locus, and frames of RGBS
// grids rendered from the locus' grey at a CCT, with colour patches beside
// them, as white balance reads them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "awb/awb_frame_inputs.h"
#include "core/config/chromaticity_characterization.h"
#include "core/config/t3aplus_tuning.h"
#include "core/config/tuning_configuration.h"
#include "tests/support/cmc_builder.h"
#include "tests/support/locus_builder.h"

typedef struct awb_state awb_state;

namespace zo_test {

// The synthetic sensor's grey at a CCT (R/G, B/G).
std::array<float, 2> awb_grey_at(float cct);

// Record 260's locus with the pairs P1/P2 (inner band), P5/P6 (middle) and
// P3/P4 (outer) 0.02, 0.04 and 0.06 from the locus.
locus_tuning_layout awb_locus_layout();

struct awb_tuning_layout {
    locus_tuning_layout locus = awb_locus_layout();
    uint16_t algorithm_version = 3;
    bool with_cmc = true;  // light sources at 2856, 5000 and 6500 K on the locus
};

// Record 260 in a record set, the characterization built from it, and the
// tuning configuration that holds both. Edit the head or the tables, then
// call rebuild() for a new characterization.
class awb_tuning {
public:
    explicit awb_tuning(const awb_tuning_layout &layout = {});
    ~awb_tuning();
    awb_tuning(const awb_tuning &) = delete;
    awb_tuning &operator=(const awb_tuning &) = delete;

    t3aplus_tuning *set() { return locus_.get(); }
    zo::awb_head &head() { return locus_.get()->awb; }
    cmc_builder &cmc() { return cmc_; }
    tuning_configuration *config() { return &config_; }
    chromaticity_characterization *chromaticity() { return config_.chromaticity; }
    void rebuild();

    // Tables and version parts, kept by the fixture.
    void set_lux_rows(std::vector<zo::awb_lux_row> rows);
    void set_skin_points(std::vector<zo::awb_skin_point> points);
    void set_mode_settings(const zo::awb_mode_settings &settings);
    void set_run_rate(uint16_t hz);
    void set_face_lock(uint16_t lock, uint16_t unlock);
    void set_ae_main(const zo::ae_main_record &main);
    void set_preference_rows(std::vector<zo::awb_preference_row> rows);

private:
    locus_tuning locus_;
    cmc_builder cmc_;
    bool with_cmc_;
    tuning_configuration config_{};
    std::vector<zo::awb_lux_row> lux_rows_;
    std::vector<zo::awb_skin_point> skin_points_;
    zo::awb_mode_settings mode_settings_{};
    uint16_t run_rate_ = 0;
    zo::awb_face_lock face_lock_{};
    zo::ae_main_record ae_main_{};
    zo::awb_preference_head preference_head_{};
    std::vector<zo::awb_preference_row> preference_rows_;
};

// Canonical gamuts for the characterization: per light a CCT and a closed
// vertex list in sensor R/G, B/G (256 = 1.0 when stored). The light's CIE x, y
// are those of the blackbody at its CCT.
struct awb_gamut_layout {
    float cct;
    std::vector<std::array<float, 2>> vertices;  // closed: the last repeats the first
};

// A closed diamond of half-width `half` around the sensor's grey at a CCT.
awb_gamut_layout awb_diamond_gamut(float cct, float half);

// CIE 1931 x, y of the blackbody at a CCT (1667..25000 K).
std::array<float, 2> awb_blackbody_xy(float cct);

// The stored records of a set of canonical gamuts; point a characterization's
// canonical_gamuts at records() while the set lives.
class awb_gamut_set {
public:
    explicit awb_gamut_set(std::vector<awb_gamut_layout> gamuts);
    awb_gamut_set(const awb_gamut_set &) = delete;
    awb_gamut_set &operator=(const awb_gamut_set &) = delete;
    cmc_canonical_gamuts *records() { return &records_; }
    std::vector<cmc_canonical_gamut> &entries() { return entries_; }

private:
    std::vector<std::vector<uint16_t>> r_g_, b_g_;
    std::vector<cmc_canonical_gamut> entries_;
    cmc_canonical_gamuts records_{};
};

// A cell of a grey at green level g with the chromaticity (R/G, B/G).
rgbs_cell grey_cell(float r_per_g, float b_per_g, uint8_t g);

// One frame of up to five exposures with grids of one size, and the inputs
// record that points at them.
class awb_frame {
public:
    awb_frame(uint16_t width, uint16_t height, uint32_t exposures = 1);
    awb_frame(const awb_frame &) = delete;
    awb_frame &operator=(const awb_frame &) = delete;

    uint16_t width() const { return width_; }
    uint16_t height() const { return height_; }
    std::vector<rgbs_cell> &cells(uint32_t exposure = 0) { return cells_[exposure]; }
    rgbs_cell &at(uint32_t x, uint32_t y, uint32_t exposure = 0) {
        return cells_[exposure][size_t{y} * width_ + x];
    }
    rgbs_grid &grid(uint32_t exposure = 0) { return grids_[exposure]; }
    // The AF grid of an exposure, width x height responses.
    std::vector<int32_t> &af_responses(uint32_t exposure, uint16_t width, uint16_t height);

    // A grey scene under a light of this chromaticity: green levels spread
    // over 40..200 across the grid, with a deterministic one-level noise.
    void render_grey(float r_per_g, float b_per_g, uint32_t seed = 1);
    // Paints a block of cells [x0, x1) x [y0, y1) of one exposure.
    void paint(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, rgbs_cell cell,
               uint32_t exposure = 0);

    // The inputs with the current pointers; the timestamp advances by
    // `step_us` on each call to next().
    awb_frame_inputs &inputs();
    awb_frame_inputs &next(uint64_t step_us = 33333);

private:
    uint16_t width_, height_;
    uint32_t exposures_;
    std::vector<std::vector<rgbs_cell>> cells_;
    std::vector<rgbs_grid> grids_;
    std::vector<std::vector<int32_t>> af_cells_;
    std::vector<af_grid> af_grids_;
    awb_frame_inputs inputs_{};
};

// The state and makernote of one white balance, released together.
struct awb_instance {
    awb_state *state = nullptr;
    makernote *mkn = nullptr;
    explicit awb_instance(tuning_configuration *config, uint32_t max_width = 0,
                          uint32_t max_height = 0);
    ~awb_instance();
    awb_instance(const awb_instance &) = delete;
    awb_instance &operator=(const awb_instance &) = delete;
    awb_state *operator->() const { return state; }
};

}  // namespace zo_test
