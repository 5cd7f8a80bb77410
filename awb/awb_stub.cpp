// Until auto white balance is built it is never created.
#include "awb/awb_module.h"

// Null is returned whatever the arguments, so a caller has no state to pass on; the functions
// below never read theirs.
extern "C" awb_state *awb_init(tuning_configuration *, const awb_tuning_override *, uint32_t,
                               uint32_t, makernote *, const char *) {
    return nullptr;
}

extern "C" result_code awb_update_tuning(awb_state *, tuning_configuration *,
                                         const awb_tuning_override *) {
    return result_ok;
}

extern "C" void awb_deinit(awb_state *) {}

extern "C" result_code awb_run(atbx_frame *, awb_state *, uint32_t, const awb_cct_range *,
                               const awb_white_coordinate *, float) {
    // Refuses even well-formed input and touches neither frame nor state, while a tuning update
    // reports success.
    return result_bad_argument;
}

extern "C" awb_results *awb_get_results(awb_state *) {
    return nullptr;
}
