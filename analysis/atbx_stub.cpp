// The toolbox's parts that are still to come: the frame analyses, which give
// nothing yet, and the sensor-event rings, which take nothing yet.
#include "analysis/atbx_module.h"

extern "C" result_code atbx_set_sensor_events(atbx_state *atbx, const sensor_events *) {
    return atbx ? result_ok : result_bad_argument;
}

extern "C" frame_analysis *atbx_analyze_frame(atbx_frame *, uint32_t) {
    return nullptr;
}

extern "C" kvo_histogram *frame_analysis_histogram(frame_analysis *) {
    return nullptr;
}
