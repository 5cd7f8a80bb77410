// One frame's statistics as a caller builds them: AE results with per
// exposure an RGBS grid (shading-corrected, cells filled with a pattern), the
// exposure parameters (two gain stages) and sensor units, and switchable
// parts: AF grids, histograms, a weight grid, flash entries, an HDR grid,
// faces, colour results, lens-shading tables, depth grids, an IR grid and the
// auxiliary record. The builder owns every array; input() wires the caller's
// record to them, so parts may be edited between calls (an emptied array is
// handed over as NULL).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "zo_kvo.h"

typedef struct atbx_state atbx_state;
typedef struct atbx_frame atbx_frame;

namespace zo_test {

// Hands a caller's record to the toolbox as the statistics entry point does.
atbx_frame *take_statistics(atbx_state *atbx, const statistics_input &s);

struct statistics_builder {
    statistics_builder(uint32_t exposures, uint16_t width, uint16_t height);

    // Cell k of exposure e: Gr, R, B, Gb = 10 + e + k mod 50 and 2x, 3x, 4x
    // that, saturation count k mod 7.
    static rgbs_cell pattern(uint32_t exposure, uint32_t k);

    // Every part of the record; sizes as given at construction.
    uint64_t frame_id = 1;
    uint64_t timestamp = 1000;
    uint32_t orientation = 0;
    uint8_t no_lux_update = 0;

    bool with_ae = true;
    std::vector<exposure_parameters> parameters;
    std::vector<sensor_units> units;
    std::vector<ae_exposure_result> results;
    std::array<flash_result, 2> flash{};
    uint32_t flash_count = 0;
    bool with_weight_grid = false;
    std::vector<uint8_t> weights;
    weight_grid weight{};
    ae_results ae{};

    bool with_grids = true;
    std::vector<std::vector<rgbs_cell>> cells;
    std::vector<rgbs_grid> grids;

    bool with_af = false;
    std::vector<std::vector<int32_t>> responses_1;
    std::vector<std::vector<int32_t>> responses_2;
    std::vector<af_grid> af;

    bool with_histograms = false;
    std::vector<std::vector<uint32_t>> bins;  // six arrays of bin_count per exposure
    std::vector<kvo_histogram> histograms;

    bool with_hdr = false;
    std::vector<hdr_rgbs_cell> hdr_cells;
    hdr_rgbs_grid hdr{};

    bool with_faces = false;
    std::vector<face_record> face_records;
    face_state faces{};

    bool with_pa = false;
    pa_results_v1 pa{};
    bool with_awb = false;
    awb_results awb{};
    bool with_aux = false;
    statistics_aux_record aux{};

    bool with_shading = false;
    std::vector<std::vector<uint16_t>> tables;  // per site of the 4x4 tile, empty when absent
    shading_table_set shading{};

    bool with_depth = false;
    std::vector<std::vector<int32_t>> defocus;
    std::vector<std::vector<uint32_t>> confidence;
    std::array<uint8_t, 16> depth_header{};
    std::vector<depth_grid> depth;

    bool with_ir = false;
    std::vector<uint16_t> ir_values;
    ir_grid ir{};

    // Switches parts on with plausible content.
    void set_af(uint16_t width, uint16_t height, bool second_filter);
    void set_histograms(uint32_t bin_count);
    void set_weight_grid(uint16_t width, uint16_t height, uint8_t value);
    void set_hdr(uint16_t width, uint16_t height, uint8_t bit_depth, bool corrected);
    void set_faces(uint32_t count, uint32_t kind);
    // Tables of a Bayer order (code 0: sites 0, 1, 4, 5), every gain the same.
    void set_shading(uint16_t width, uint16_t height, uint32_t fraction_bits, uint16_t gain);
    void set_depth(uint16_t width, uint16_t height);
    void set_ir(uint16_t width, uint16_t height);
    void set_flash(uint32_t status);
    // All grids come uncorrected.
    void set_uncorrected();
    // The caller's colour results with strong gains (G 1.1, R 1.83, B 1.41)
    // and a matrix with negative terms, so that corrected levels clip at
    // either end.
    void set_strong_colour();

    // The caller's record, wired to the parts switched on.
    const statistics_input &input();

    // Hands input() to the toolbox as the statistics entry point does.
    atbx_frame *take_into(atbx_state *atbx);

private:
    statistics_input input_{};
    std::vector<const rgbs_grid *> grid_list_;
    std::vector<const af_grid *> af_list_;
    std::vector<const kvo_histogram *> histogram_list_;
    std::vector<const depth_grid *> depth_list_;
};

}  // namespace zo_test
