// Discrete scene detection's state and the work area of its image detectors;
// private to analysis/.
#pragma once

#include <array>
#include <cstdint>

#include "analysis/dsd_module.h"
#include "analysis/percentile_registry.h"
#include "toolkit/temporal_filter.h"

inline constexpr uint32_t dsd_decision_ring_length = 8;
inline constexpr uint32_t dsd_dark_history_length = 25;

// The downscaled grid of the segmentation is at most this large.
inline constexpr uint32_t dsd_down_cols_max = 24;
inline constexpr uint32_t dsd_down_rows_max = 18;

inline constexpr uint32_t dsd_histogram_bins = 256;
// Bin arrays of the segmentation's two histograms: r, g, b, sum, channels, luma each.
inline constexpr uint32_t dsd_histogram_arrays = 2 * 6;
// The share score is the mean of the last seven once there are seven.
inline constexpr uint32_t dsd_share_filter_length = 7;

// What the segmentation of the last frame found.
struct dsd_segment_results {
    kvo_histogram *rest_histogram;
    uint8_t rest_share;  // percent, 100 - grown_share
    float rest_value;    // weighted brightness of the remaining region
    kvo_histogram *grown_histogram;
    uint8_t grown_share;  // percent of the cells grown from the top
    float grown_value;    // weighted brightness of the grown region
};

// One segmentation, kept so that the next can compare with it.
struct dsd_segment_set {
    int32_t *af_plane;  // downscaled AF response, rows x cols
    int32_t *labels;    // 0 not visited, 1 remaining, 2 grown
    uint32_t rows;
    uint32_t cols;
    int32_t grown_count;  // cells labelled 2
};

// One heap block, carved at creation for the toolbox's largest grid.
struct dsd_work {
    uint32_t width;  // of the largest grid the planes hold
    uint32_t height;
    uint32_t cells;       // width x height
    uint32_t down_cells;  // cells of the downscaled planes

    // AF-grid planes, width x height bytes each.
    uint8_t *edge_map;
    uint8_t *edge_mask;
    uint8_t *object_core;
    uint8_t *object_mask;
    uint8_t *object_labels;  // 4 bytes per cell reserved

    uint64_t segment_frame_id;
    dsd_segment_results results;
    uint8_t *down_luma;
    rgbs_cell *down_rgbs;
    uint16_t down_width;
    uint16_t down_height;
    uint16_t weight_width;
    uint16_t weight_height;
    uint8_t *down_weights;
    float share_score;
    int32_t set_index;
    dsd_segment_set segment_sets[2];
    temporal_filter *share_filter;

    // The pan's projections of the luminance grid, of this frame and of the
    // last one: pan_width column values, then pan_height row values, each
    // of a grid of pan_width x pan_height; and room for one of them.
    float *pan_current;
    float *pan_previous;
    float *pan_scratch;
    uint32_t pan_width;
    uint32_t pan_height;
    uint8_t pan_current_valid;
    uint8_t pan_previous_valid;

    kvo_histogram histograms[2];  // rest, grown
    // Every bin array of both histograms, one after the other, so that a
    // segmentation clears them in one go.
    uint32_t *histogram_bins;
};

struct dsd_state {
    uint32_t call_counter;  // calls that reached the motion detector
    int32_t stable_mode;
    std::array<int32_t, dsd_decision_ring_length> decision_ring;
    int32_t ring_index;
    uint8_t contrast_motion;  // last level the motion detector fetched
    float pan;                // the last pan measured, shares of the frame's width
    std::array<int32_t, dsd_dark_history_length> dark_history;  // 0, 1 dark, 2 with highlights
    uint32_t dark_index;
    dsd_work *work;  // NULL when it could not be made
};

// The largest statistics grid the toolbox holds; 0 x 0 for none.
struct dsd_grid_size {
    uint32_t width;
    uint32_t height;
};

// dsd_init and dsd_update_tuning over a given registry (NULL: none, nothing
// to register) and largest grid.
dsd_state *dsd_create(percentile_registry *registry, dsd_grid_size largest);
result_code dsd_register_percentiles(percentile_registry *registry);

// The work area for grids up to width x height cells; NULL when either is 0
// or above the grid limit, or memory is short.
dsd_work *dsd_work_create(uint32_t width, uint32_t height);
void dsd_work_destroy(dsd_work *work);
