// Until the shading adaptor is built it is never created.
#include "adaptation/sa_module.h"

extern "C" sa_state *shadingadaptor_init(tuning_configuration *, makernote *, const char *) {
    return nullptr;
}

extern "C" void shadingadaptor_deinit(sa_state *) {}

extern "C" void shadingadaptor_run(sa_state *, tuning_configuration *, atbx_frame *,
                                   const awb_results *, const frame_params *, float) {}

extern "C" sa_results *shadingadaptor_get_results(sa_state *) {
    return nullptr;
}
