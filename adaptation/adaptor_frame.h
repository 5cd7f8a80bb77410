// What the parameter and shading adaptors read of a frame beyond the inputs
// the caller hands them: one record per run, so that each adaptor's steps see
// plain values and tests can give them any frame.
//
// The analysis toolbox serves these reads.
#pragma once

#include <stdint.h>

#include "zo_kvo.h"

typedef struct atbx_frame atbx_frame;

namespace zo {

struct adaptor_frame_facts {
    bool present = false;  // a frame was given
    uint64_t timestamp_us = 0;
    float lux = 0.0f;           // the frame's lux estimate
    float filtered_lux = 0.0f;  // the same through the toolbox's lux filter
    // Mean bin over the top bin of exposure 0's weighted luma histogram, when
    // the frame has that analysis.
    bool has_luma_level = false;
    float luma_level = 0.0f;
    float tone_saturation = 0.0f;  // the tone module's published saturation value
    // Size of the frame's first RGBS grid, when it has statistics.
    bool has_grid = false;
    uint16_t grid_width = 0;
    uint16_t grid_height = 0;
    const ir_grid *ir = nullptr;                   // the frame's IR grid
    const sa_light_weight *lse_results = nullptr;  // 24 entries of light-source estimation
    atbx_frame *toolbox_frame = nullptr;           // for the estimation the shading adaptor runs
};

// The frame's IR grid, or NULL (also for a NULL frame).
const ir_grid *adaptor_frame_ir_grid(const atbx_frame *frame);

// Every read at once; a NULL frame gives the absent record.
adaptor_frame_facts adaptor_read_frame(atbx_frame *frame);

}  // namespace zo
