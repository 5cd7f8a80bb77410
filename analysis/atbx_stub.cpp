// The toolbox's part that is still to come: the frame analyses, which give
// nothing yet.
#include "analysis/atbx_module.h"

extern "C" frame_analysis *atbx_analyze_frame(atbx_frame *, uint32_t) {
    return nullptr;
}

extern "C" kvo_histogram *frame_analysis_histogram(frame_analysis *) {
    return nullptr;
}
