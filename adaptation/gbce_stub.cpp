// Until GBCE is built it is never created and takes no arena memory.
#include "adaptation/gbce_module.h"

extern "C" size_t get_gbce_memory_size(void) {
    return 0;
}

extern "C" gbce_state *gbce_init(alloc_arena *, tuning_configuration *, atbx_state *, makernote *,
                                 const char *) {
    return nullptr;
}

extern "C" result_code gbce_update_tuning(gbce_state *, atbx_state *, tuning_configuration *) {
    return result_bad_argument;
}

extern "C" void gbce_deinit(gbce_state *) {}

extern "C" result_code gbce_run(atbx_frame *, const tone_run_input *, gbce_state *) {
    return result_bad_argument;
}

extern "C" tone_results *gbce_get_results(gbce_state *) {
    return nullptr;
}
