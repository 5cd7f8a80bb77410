// The cached analyses of a frame, as the toolbox makes them and the frame
// view hands them out: one per exposure (or of the HDR grid), and the IR
// grid's.
#pragma once

#include "platform/zo_coordinate.h"
#include "zo_kvo.h"

// Length of every percentile array of an analysis: one value per fraction a
// registry slot can hold, in the slot's ascending order.
#define ATBX_PERCENTILES 20

// One rectangle's histograms of exposure 0, cached per frame under its
// rectangle in grid cells.
typedef struct atbx_roi_entry {
    zo_coordinate_rect rect;
    kvo_histogram histogram;  // sum, channels and luma only
    float sum_percentiles[ATBX_PERCENTILES];
    float channel_percentiles[ATBX_PERCENTILES];
    float luma_percentiles[ATBX_PERCENTILES];
    float luma_mean;
} atbx_roi_entry;

// The cached analysis of one exposure of a frame (or of the HDR grid).
// Percentiles and means are bin positions, not normalised.
typedef struct frame_analysis {
    kvo_histogram *histogram;
    float sum_percentiles[ATBX_PERCENTILES];
    float luma_percentiles[ATBX_PERCENTILES];
    float luma_mean;
    uint32_t max_bin;  // bins of histogram - 1
    // After white balance, colour correction and the AE weights, or the
    // caller's histogram of the exposure when one was given.
    kvo_histogram *weighted_histogram;
    float weighted_sum_percentiles[ATBX_PERCENTILES];
    float weighted_channel_percentiles[ATBX_PERCENTILES];
    float weighted_luma_mean;
    uint32_t weighted_max_bin;
} frame_analysis;

// The IR grid's 256-bin histogram with its percentiles (of the frame
// slot's fractions, in their order), mean bin and top bin.
typedef struct atbx_ir_histogram {
    uint32_t bins;  // 256
    uint32_t *counts;
    uint32_t total;
} atbx_ir_histogram;

typedef struct atbx_ir_analysis {
    atbx_ir_histogram *histogram;
    float percentiles[ATBX_PERCENTILES];
    float mean;
    uint32_t max_bin;  // 255
} atbx_ir_analysis;
