// Auto focus's door to the analysis toolbox's frame. Until the toolbox serves
// a frame's statistics and analyses, every query answers as for a frame that
// has none of them.
#include "af/af_frame.h"

namespace zo {

const af_grid *af_frame_grid(const atbx_frame *) {
    return nullptr;
}

uint64_t af_frame_timestamp_us(const atbx_frame *) {
    return 0;
}

af_frame_view af_read_frame(atbx_frame *frame, uint32_t exit_delay_us) {
    af_frame_view view{};
    view.present = frame != nullptr;
    if (!frame) return view;
    view.grid = af_frame_grid(frame);
    view.face_exit_delay_us = exit_delay_us;
    return view;
}

void af_frame_set_focus_distance(atbx_frame *, int32_t) {}

}  // namespace zo
