// Until GTM is built it is never created and takes no arena memory.
#include "adaptation/gtm_module.h"

// The module's entry points agree that GTM is absent: no memory is asked for, no state is created,
// and tuning and runs are refused.
extern "C" size_t get_gtm_memory_size(void) {
    return 0;
}

extern "C" gtm_state *gtm_init(alloc_arena *, tuning_configuration *, atbx_state *, makernote *,
                               const char *) {
    return nullptr;
}

extern "C" result_code gtm_update_tuning(gtm_state *, atbx_state *, tuning_configuration *) {
    return result_bad_argument;
}

extern "C" void gtm_deinit(gtm_state *) {}

// Touches neither argument; callers must cope with the error and with NULL results.
extern "C" result_code gtm_run(atbx_frame *, gtm_state *) {
    return result_bad_argument;
}

extern "C" tone_results *gtm_get_results(gtm_state *) {
    return nullptr;
}

extern "C" void gtm_set_run_input(gtm_state *, uint8_t, float) {}
