// The records of the depth (phase-detection) focus search: the sub-grid of
// depth cells over the focus window, the cells of one frame, the overlapping
// depth regions with their estimates and smoothing filters, and the search's
// frame-by-frame scalars. Private to af/.
#pragma once

#include <cstdint>

typedef struct temporal_filter temporal_filter;

namespace zo {

// The sub-grid reads at most this many cells of the depth grid along each
// axis; a larger grid is read in blocks (af_depth_grid.cpp).
inline constexpr uint16_t af_depth_max_columns = 16;
inline constexpr uint16_t af_depth_max_rows = 12;
inline constexpr uint32_t af_depth_max_cells = af_depth_max_columns * af_depth_max_rows;
inline constexpr uint32_t af_depth_max_regions = 28;

}  // namespace zo

// The depth sub-grid of the focus window, in cells of the depth grid as the
// search reads it (at most 16 x 12). cell_count 0: no depth grid.
struct af_depth_layout {
    uint16_t cell_count;
    uint16_t columns;
    uint16_t rows;
    uint16_t window_cells;  // cells of one depth region
    uint16_t window_columns;
    uint16_t window_rows;
    uint16_t column_step;
    uint16_t row_step;
    uint16_t origin_x;
    uint16_t origin_y;
    // The caller's grid size the sub-grid was laid out for.
    uint16_t grid_width;
    uint16_t grid_height;
};

struct depth_cell {
    int32_t value;  // defocus, lens positions
    int32_t index;  // in the sub-grid, row by row
};

// The cells of one frame's sub-grid; five arrays that follow the record in
// one allocation.
struct depth_statistics {
    depth_cell *cells;
    uint8_t *confidence;
    int32_t *saturation;  // mean saturation byte of the RGBS cells under the cell
    int32_t *row;
    int32_t *column;
};

enum depth_estimate_status : uint32_t {
    depth_status_none = 0,
    depth_status_weak = 1,
    depth_status_confident = 2,
};

struct depth_estimate {
    float defocus;
    float weight;  // -1..1
    uint32_t status;
};

struct depth_region {
    depth_estimate estimate[2];  // by frame parity
    float confidence;            // 0..0.8
    float saturation;            // 0..1
    float high_confidence_mean;
    float target;  // the move this region proposed last, within the lens range
    temporal_filter *long_filter;
    temporal_filter *short_filter;
    temporal_filter *square_filter;
    float above_run;
    float below_run;
    uint8_t blend_countdown;  // 0..11
    // The region's cells sorted by defocus, largest first, and their
    // confidence summed in that order: the marks 15 % and 42 % are of the
    // region's full confidence (255 per cell), and the band is the stretch of
    // cells between them (extended when the region is sure of more).
    float median;             // the interpolated middle defocus
    float band_mean;          // confidence-weighted mean defocus of the band
    float band_centre_value;  // the defocus at band_centre
    float top_mean;           // confidence-weighted mean of the cells up to the 42 % mark
    int32_t value_15;         // the defocus of the cell at the 15 % mark
    int32_t value_band_end;   // the defocus of the cell at the band's end
    int32_t count_42;         // cells whose summed confidence stays below the 42 % mark
    float position_15;        // where the sum crosses the 15 % mark, in cells
    float band_centre;        // half way from position_15 to position_band_end
    float position_band_end;  // where the band ends, in cells
    uint32_t cells;           // the cells the region reads
};

struct depth_candidate {
    float target;
    float weight;
    uint32_t status;
    uint32_t region;
};

struct depth_average {
    float value;
    float weight;
    uint32_t valid;
};

struct af_depth_search {
    depth_statistics *current;
    depth_statistics *scratch;  // the current cells sorted by value
    depth_region regions[zo::af_depth_max_regions];
    depth_candidate candidates[zo::af_depth_max_regions];
    depth_estimate frame_estimate[2];  // by frame parity
    depth_average high_confidence_average;
    int32_t defocus[2];  // by frame parity
    uint32_t region_count;
    uint32_t window_columns_used;
    uint32_t window_rows_used;
    uint32_t positive_count;
    uint32_t negative_count;
    uint8_t positive_side;
    uint8_t negative_side;
    uint8_t reset;  // the regions' filters start over
    // In focus, the side (1 nearer, -1 farther) of a move towards a subject
    // that moved, until the grid settles on it; 0 otherwise.
    int8_t refocus_side;
    int32_t confident_count;
    int32_t result_count;
    uint8_t converged;
    uint8_t waiting;
    uint8_t converging;
    // The frame (its count's low byte) the grid was last read on: a frame
    // that waited out a lens move reads none, and its defocus slot still
    // holds an older frame's reading.
    uint8_t read_frame;
    int32_t hint;  // this frame's direction for the contrast search: -1, 0 or 1
    // The defocus gap, lens positions, at which a region's sure cells read
    // two depths; 0 takes every region as one depth.
    float two_depth_gap;
};
