// The faces the toolbox found on one exposure's grid, as the toolbox makes
// them and the frame view hands them out.
#pragma once

#include "toolkit/region_fill.h"
#include "zo_kvo.h"

// Faces an analysis holds.
#define ATBX_FACES_MAX 10

// One mapped face.
typedef struct face_entry {
    int32_t id;
    fill_rect face_rect;    // grid cells, x1 and y1 exclusive
    fill_rect sample_rect;  // the skin sample inside face_rect
    // Masked histogram of the skin cells: sum, channels and luma only.
    kvo_histogram histogram;
    float sum_percentiles[20];
    float channel_percentiles[20];
    float luma_percentiles[20];
    float luma_mean;
    float area_ratio;  // of the 0..8192 space
    mask skin_mask;    // the analysis's mask
    float confidence;  // 0..1
    uint8_t flagged;
    uint8_t contrast_flag;  // upper and lower thirds differ strongly
} face_entry;

// The faces of one exposure (or of the HDR grid). Mask values inside a face:
// 1 skin connected to its centre, 255 enclosed by skin, 0 elsewhere.
typedef struct face_analysis {
    uint32_t face_count;
    face_entry *entries;
    mask skin_mask;
} face_analysis;
