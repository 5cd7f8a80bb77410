// Light-source estimation's state: one zero-filled block holding the record
// and every array the run needs, sized at creation from the characterization's
// light sources and the toolbox's grid and exposure limits, plus the 96
// window blocks. Private to analysis/.
#pragma once

#include <cstdint>

#include "analysis/atbx_lse.h"
#include "toolkit/eigen.h"
#include "toolkit/polygon.h"

inline constexpr uint16_t lse_light_source_limit = 24;
inline constexpr uint32_t lse_type_code_limit = 24;
inline constexpr uint32_t lse_exposure_limit = 10;
inline constexpr uint32_t lse_window_limit = 96;
inline constexpr uint32_t lse_zone_table_cells = 24;
// A score above this is no measurement; the window arrays reset to it.
inline constexpr float lse_valid_score_limit = 300.0f;
inline constexpr float lse_reset_score = 301.0f;
inline constexpr uint8_t lse_no_light_source = 0xFF;

// One window position's measures, one value per light source.
struct lse_block {
    float *score;
    float *axis_alignment;
    float *elongation;
    float *minor_variance;
    float *distance_measure;
    float *locus_distance;
    float *mired_scale;
    float fill;  // share of the window's cells that gave a sample
    uint16_t x0;
    uint16_t y0;
    uint16_t window_index;  // position in traversal order
};

// The samples' chromaticities in cell order, one plane each: the windows'
// spread reads eight consecutive samples of a plane in one load.
struct lse_chromaticities {
    float *rg;  // R/G
    float *bg;  // B/G
};

// A re-shaded cell of one exposure, or a sample's cell value.
struct lse_rgb {
    float r;
    float g;
    float b;
};

struct lse_state {
    int32_t *vote_sums;
    // n x 4 (Gr, R, B, Gb) x W x H: the resized gains as the resampler gives
    // them, 1.0 = 2^fraction_bits of their light source. A gain times that
    // power of two is exact in a float, so the samples widen them as they go
    // instead of holding four bytes a gain.
    uint16_t *rescaled_tables;
    // W x H each, in the room of the fast form's planes of the exposure
    // (sample_planes, lse_plane_room(W x H) floats, 12 bytes a cell as the
    // grid itself): one form runs at a time.
    lse_rgb *reshaded_grids[lse_exposure_limit];
    float *sample_planes[lse_exposure_limit];
    lse_rgb *sample_grid;
    uint16_t crop[4];  // x, y, width, height in table cells
    uint16_t light_source_count;
    uint16_t *crop_scratch;  // table width x height: a crop lies within the tables
    uint16_t grid_width;     // of the tables and the window geometry
    uint16_t grid_height;
    lse_block *blocks[lse_window_limit];
    uint8_t type_index[lse_type_code_limit];
    uint32_t window_rows;
    uint32_t window_cols;
    float row_step;
    float col_step;
    uint16_t zone_height;
    uint16_t zone_width;
    const uint16_t *zone_weights;
    float *exposure_ratios;  // exposure_count entries
    float window_weights[lse_window_limit];
    float *reset_scores;  // n entries of 301.0
    float best_scores[lse_window_limit];
    float worst_scores[lse_window_limit];
    lse_chromaticities samples;
    int32_t *sample_index;
    float *sample_weights;
    covariance_2x2 window_covariance;
    float window_eigenvalues[2];
    float reference_log_score;
    lse_results results[lse_light_source_limit];
    uint16_t *candidate_votes;
    float confidence;
    int32_t *lux_points;  // lux_point_count entries each, for the interpolation
    int32_t *cct_low;
    int32_t *cct_high;
    uint32_t lux_point_count;

    // Beyond the design's record: what bounds every index.
    uint32_t grid_cells_max;   // W x H of creation
    uint32_t table_cells_max;  // M
    uint16_t table_width;      // of the characterization at creation
    uint16_t table_height;
    // Set by the first run that writes the results: until then they hold
    // creation's zeros, which are nobody's estimate.
    bool has_estimate;
    uint32_t exposure_count;                        // entries of exposure_ratios
    uint32_t reshaded_count;                        // min(exposure_count, 10)
    uint8_t fraction_bits[lse_light_source_limit];  // of each light source's tables
    uint32_t type_codes[lse_light_source_limit];
    // The window traversal, stored once per grid size so that every walk
    // visits the same bounded list.
    uint32_t window_count;
    uint16_t window_x0[lse_window_limit];
    uint16_t window_y0[lse_window_limit];
    // Per exposure: re-shaded for the light source under analysis.
    uint8_t reshaded_valid[lse_exposure_limit];
};

// Zone weight tables, row-major: corners 4, edges 2, inner zones 1.
extern const uint16_t lse_zone_weights_tall[lse_zone_table_cells];  // 6 rows x 4 columns
extern const uint16_t lse_zone_weights_wide[lse_zone_table_cells];  // 4 rows x 6 columns

// The window origins of a grid with the given zones, in traversal order: at
// most lse_window_limit, none whose zone-table corner lies past the last zone
// row or column, and none at all for a zone size of 0. rows and cols receive
// the number of distinct origins each way.
uint32_t lse_window_origins(uint16_t grid_width, uint16_t grid_height, uint16_t zone_width,
                            uint16_t zone_height, uint32_t zone_rows, uint32_t zone_cols,
                            uint16_t *x0, uint16_t *y0, uint32_t *rows, uint32_t *cols);

// The ranking of the first p_count window positions by their best score,
// the selection sort's order (each step the first position holding the
// lowest best score below the valid limit, swapped into place with its
// worst score and block); stops early once enough decisive windows are
// taken. The number selected, at most good.
uint32_t lse_rank_windows(lse_state &state, uint32_t p_count, uint32_t good, float t);

// The ranking and vote of the window measures, into the weights; the
// analysis's result code.
result_code lse_rank_and_vote(lse_state &state, uint16_t *weights, uint16_t k, bool face_mode);

// The final normalisation of every path that does not blend: 8 for no light
// source or a zero sum, else 0 with the weights normalised to 256.
result_code lse_final_normalisation(uint16_t *weights, uint16_t n);
