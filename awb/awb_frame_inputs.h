// What white balance reads from a frame, and the small accessor layer it
// reads it through. The module works on an awb_frame_inputs record; awb_run
// and the frame-taking helpers fill it from the atbx_frame with the accessors
// below, each of which answers "absent" (NULL, 0, 1.0 for a gain) when the
// frame cannot tell.
#pragma once

#include <cstdint>

#include "zo_kvo.h"

typedef struct atbx_frame atbx_frame;
typedef struct face_analysis face_analysis;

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
    atbx_frame *frame;  // where the frame-side marker goes; may be NULL
    bool present;       // a frame was given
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

// The accessors. Each takes the frame white balance was handed (never NULL
// here) and answers for that frame.
uint64_t awb_frame_id(atbx_frame *frame);
uint64_t awb_frame_timestamp(atbx_frame *frame);
uint32_t awb_frame_exposure_count(atbx_frame *frame);
const rgbs_grid *awb_frame_grid(atbx_frame *frame, uint32_t exposure);
const af_grid *awb_frame_af_grid(atbx_frame *frame, uint32_t exposure);
float awb_frame_total_gain(atbx_frame *frame, uint32_t exposure);
bool awb_frame_has_analysis(atbx_frame *frame, uint32_t exposure);
float awb_frame_lux(atbx_frame *frame);
const awb_results *awb_frame_caller_results(atbx_frame *frame);
const face_state *awb_frame_faces(atbx_frame *frame);
uint32_t awb_frame_flash_status(atbx_frame *frame);
uint8_t awb_frame_ae_face_hold(atbx_frame *frame);
uint8_t awb_frame_ae_converged(atbx_frame *frame);
uint8_t awb_frame_stable_face(atbx_frame *frame);
uint8_t awb_frame_two_exposure_index(atbx_frame *frame);
uint32_t awb_frame_total_exposure(atbx_frame *frame, uint32_t exposure);
// The faces the toolbox's face analysis of exposure 0 found, and the sum of
// their confidences.
uint32_t awb_frame_analysed_faces(atbx_frame *frame, float *confidence_sum);
const face_analysis *awb_frame_face_analysis(atbx_frame *frame);
// The toolbox's last frame without flash, or NULL.
atbx_frame *awb_frame_nonflash(atbx_frame *frame);
// The face exit delay scaled by the toolbox's face-position factor.
uint64_t awb_frame_face_exit_delay(atbx_frame *frame, uint32_t delay_us);
// Marks whether this frame's white point is face-corrected.
void awb_frame_set_face_marker(atbx_frame *frame, uint8_t marker);

// Reads every input of one run; a NULL frame gives a record with present
// false.
awb_frame_inputs awb_read_frame_inputs(atbx_frame *frame);
