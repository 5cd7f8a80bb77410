// What white balance leaves in the frame for the toolbox's light-source
// estimate.
//
// Writer: white balance's run (awb_mark_face_corrected), before the shading
// adaptor's run of the same frame.
// Reader: the light-source estimate's colour variation, which weighs the
// faces' colour only when white balance used them.
// Of the frame: a new frame in the slot starts it at 0.
#pragma once

#include <cstdint>

typedef struct atbx_frame atbx_frame;

struct awb_exchange {
    uint8_t face_corrected;  // 1: the white point of this frame is the face-corrected one
};
