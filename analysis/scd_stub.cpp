// Until scene-change detection is built it is never created.
#include "analysis/scd_module.h"

// Satisfies the module's entry points without reading an argument or allocating: creation yields
// null, and the other calls refuse or do nothing.
extern "C" scd_state *scd_init(tuning_configuration *, uint32_t, uint32_t, makernote *,
                               const char *) {
    return nullptr;
}

extern "C" result_code scd_update_tuning(scd_state *, tuning_configuration *) {
    return result_bad_argument;
}

extern "C" void scd_deinit(scd_state *) {}

extern "C" result_code run_scd(atbx_frame *, scd_state *) {
    // The same code scd_run.cpp returns for a null or disabled state.
    return result_bad_argument;
}

extern "C" scd_results *scd_get_results(scd_state *) {
    return nullptr;
}
