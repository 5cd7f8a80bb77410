// What auto focus leaves in the frame for the modules after it.
//
// Writer: auto focus's run, at its end, when it has a lens position to go to.
// Reader: auto exposure's pre-flash limit (a near subject takes less light).
// Of the frame: a new frame in the slot starts it at 0, which reads as no
// distance.
#pragma once

#include <cstdint>

typedef struct atbx_frame atbx_frame;

struct af_exchange {
    int32_t focus_distance_mm;  // of the next lens position
};
