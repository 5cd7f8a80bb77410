// The cached analysis of one exposure of a frame, as the toolbox makes it and
// the frame view hands it out.
#pragma once

#include "zo_kvo.h"

// Length of every percentile array of an analysis: one value per fraction a
// registry slot can hold, in the slot's ascending order.
#define ATBX_PERCENTILES 20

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
