// What white balance reads from a frame. The module works on an
// awb_frame_inputs record; awb_run and the frame-taking helpers fill it from
// the frame view in their first line, so every run reads the frame once, in
// one order. What the frame cannot tell is "absent" (NULL, 0, 1.0 for a
// gain).
#pragma once

#include <cstdint>

#include "analysis/frame_view.h"
#include "zo_kvo.h"

// The most exposures a frame carries (the toolbox's limit).
inline constexpr uint32_t awb_max_exposures = 5;

struct awb_exposure_input {
    const rgbs_grid *grid;  // NULL: none
    const af_grid *af;      // NULL: none
};

// What a flash frame compares itself with: the last frame without flash.
struct awb_nonflash_inputs {
    bool present;
    uint32_t exposure_count;
    const rgbs_grid *grid;              // of its default exposure, or NULL
    uint32_t total_exposure;            // of its default exposure
    const awb_results *caller_results;  // handed back with its statistics, or NULL
};

struct awb_frame_inputs {
    zo::frame_view frame;  // the frame read; no frame for a record given as data
    bool present;          // a frame was given
    uint64_t frame_id;
    uint64_t timestamp_us;
    uint32_t exposure_count;  // at most awb_max_exposures
    awb_exposure_input exposures[awb_max_exposures];
    float default_total_gain;  // of the default exposure's parameters; 1.0 without
    bool default_analysis;     // the default exposure's frame analysis exists
    float lux;
    const awb_results *caller_results;    // handed back with the statistics, or NULL
    const face_state *faces;              // NULL: none
    uint32_t flash_status;                // of the first flash entry; 2 and 3 mark a flash frame
    uint32_t default_total_exposure;      // exposure time x gains of the default exposure
    uint32_t analysed_faces;              // in the toolbox's face analysis of exposure 0
    float face_confidence_sum;            // of those faces
    const face_analysis *faces_analysed;  // that analysis, or NULL
    awb_nonflash_inputs nonflash;
    uint8_t ae_face_hold;
    uint8_t ae_converged;  // the statistics' converged byte of exposure slot 0
    uint8_t stable_face;
    uint8_t two_exposure_index;  // AE's: faces are measured on exposure 0's grid
};

// The exposure white balance analyses: half the exposure count.
inline uint32_t awb_default_exposure(const awb_frame_inputs &in) {
    return in.exposure_count / 2;
}

// The grid of the default exposure, or NULL.
inline const rgbs_grid *awb_default_grid(const awb_frame_inputs &in) {
    if (!in.present || in.exposure_count == 0) return nullptr;
    const rgbs_grid *grid = in.exposures[awb_default_exposure(in)].grid;
    return grid && grid->cells ? grid : nullptr;
}

// The grid the faces are measured on: exposure 0's in AE's two-exposure
// mode, else the default exposure's; NULL without one.
inline const rgbs_grid *awb_face_grid(const awb_frame_inputs &in) {
    if (!in.two_exposure_index) return awb_default_grid(in);
    if (!in.present || in.exposure_count == 0) return nullptr;
    const rgbs_grid *grid = in.exposures[0].grid;
    return grid && grid->cells ? grid : nullptr;
}

// The face exit delay of the tuning scaled for the faces' position; the
// tuned delay without a frame.
uint64_t awb_face_exit_delay(const awb_frame_inputs &in, uint32_t tuned_delay_us);
// Marks whether this frame's white point is face-corrected, for the
// light-source estimation; nothing without a toolbox frame.
void awb_mark_face_corrected(const awb_frame_inputs &in, uint8_t marker);

// Reads every input of one run; no frame gives a record with present false.
awb_frame_inputs awb_read_frame_inputs(const zo::frame_view &frame);
