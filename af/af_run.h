// The per-frame run over the frame as the toolbox's queries show it, for
// af_run and for tests that hand in a frame of their own.
#pragma once

#include <cstdint>

#include "af/af_frame.h"
#include "af/af_state.h"

namespace zo {

// The caller's request of one run.
struct af_run_request {
    uint32_t frame_use;
    uint32_t focus_mode;
    uint32_t focus_range_mode;
    uint32_t metering_mode;
    uint32_t flash_mode;
    const af_focus_window *rect;  // {x, y, width, height} in 0..8192, or NULL
    int32_t lens_position;        // caller's units
    uint64_t lens_move_time_us;   // start of the last lens movement
    const manual_focus_params *manual;
    uint8_t start_new_search;
};

// One run; fills the results. *frame_focus_distance_mm receives the focus
// distance of the next lens position when the view has a frame (and is left
// alone otherwise). Always 0.
result_code af_run_on_view(af_state &af, const af_frame_view &view, const af_run_request &request,
                           int32_t *frame_focus_distance_mm);

}  // namespace zo
