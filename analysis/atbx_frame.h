// One frame as every module sees it: the frame slot's copies of the
// statistics, the facts the modules leave in it for each other, and the
// values that pass between modules from frame to frame.
#pragma once

#include "zo_kvo.h"

typedef struct atbx_frame_cache atbx_frame_cache;

// One exposure of a frame; a NULL pointer means the frame brought no such
// statistic. The pointers name buffers of the frame slot.
typedef struct atbx_exposure_slot {
    struct exposure_parameters *exposure_parameters;
    struct sensor_units *sensor_units;
    rgbs_grid *rgbs;              // shading-corrected whenever the toolbox could correct it
    rgbs_grid *rgbs_uncorrected;  // the caller's grid when it came uncorrected
    struct af_grid *af_grid;
    kvo_histogram *histogram;  // the caller's histogram of this exposure
    float convergence_distance;
    uint8_t converged;
} atbx_exposure_slot;

typedef struct atbx_frame {
    uint64_t frame_id;
    uint64_t timestamp;  // microseconds
    atbx_exposure_slot *exposures;
    uint32_t exposure_count;  // 1 + the highest exposure index taken in
    hdr_rgbs_grid *hdr_grid;
    hdr_rgbs_grid *hdr_uncorrected_grid;
    uint32_t flicker_mode;  // applied flicker mode of the AE results in effect
    struct depth_grid *depth_grids;
    uint32_t depth_grid_count;  // records of depth_grids this frame brought
    face_state *faces;
    flash_result *flash;
    uint32_t flash_count;
    statistics_aux_record *aux_record;
    atbx_frame_cache *cache;
    uint8_t geometry_changed;
    uint8_t weight_grid_changed;
    uint8_t valid;
    uint32_t orientation;
    awb_results *awb;
    pa_results_v1 *pa;  // never NULL: the slot's last copy
    struct ir_grid *ir_grid;
    uint8_t no_lux_update;
} atbx_frame;
