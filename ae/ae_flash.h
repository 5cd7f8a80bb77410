// The flash decision: what the flash does on the next frame (nothing, light
// continuously, pre-flash or main flash), from the flash mode, whether the
// run is continuous, what the flash did on the metered frame, the latest
// total target exposure and a backlight test on the histogram.
#pragma once

#include <cstdint>

#include "zo_kvo.h"

typedef struct atbx_frame atbx_frame;
typedef struct ae_state ae_state;

typedef enum ae_flash_status {
    ae_flash_none = 0,
    ae_flash_continuous = 1,
    ae_flash_pre = 2,
    ae_flash_main = 3,
    ae_flash_hold = 4
} ae_flash_status;

#ifdef __cplusplus
extern "C" {
#endif

// Flash mode 0 auto, 1 on, any other value off. NULL state: no flash.
ZO_KVO_API ae_flash_status ae_calculate_flash_status(atbx_frame *frame, ae_state *ae,
                                                     uint32_t flash_threshold,
                                                     uint8_t convergence_time_given,
                                                     uint32_t flash_mode);

#ifdef __cplusplus
}

namespace zo {

class frame_view;

// The same over the frame view.
ae_flash_status ae_flash_status_of(const frame_view &frame, ae_state &s, uint32_t flash_threshold,
                                   uint8_t convergence_time_given, uint32_t flash_mode);

}  // namespace zo
#endif
