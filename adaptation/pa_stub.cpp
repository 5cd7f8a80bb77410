// Until the parameter adaptor is built it is never created.
#include "adaptation/pa_module.h"

// Ignores its arguments and hands back null, so a caller has no state to pass on to the other
// entry points.
extern "C" pa_state *parameteradaptor_init(tuning_configuration *, makernote *, const char *) {
    return nullptr;
}

extern "C" void parameteradaptor_deinit(pa_state *) {}

extern "C" void parameteradaptor_run(pa_state *, tuning_configuration *, atbx_frame *,
                                     const awb_results *, const exposure_parameters *,
                                     const float *, uint8_t) {}

// Null for whatever state is passed, so the result must be checked before it is read.
extern "C" pa_results_v1 *parameteradaptor_get_results(pa_state *) {
    return nullptr;
}
extern "C" pa_results *parameteradaptor_get_legacy_results(pa_state *) {
    return nullptr;
}
