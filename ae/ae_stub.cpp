// Until auto exposure is built it is never created and takes no arena memory.
#include "ae/ae_module.h"

extern "C" size_t get_ae_memory_size(void) {
    return 0;
}

// Null on every call, whatever the arguments; the arena is left untouched, in step with the size
// of 0 above.
extern "C" ae_state *ae_init(alloc_arena *, ae_tuning_block *, cmc_data *, const binary_data *,
                             atbx_state *, makernote *, const char *) {
    return nullptr;
}

// Refuses before looking at an argument, so the tuning block and the arena stay as they were.
extern "C" result_code ae_update_tuning(alloc_arena *, ae_state *, atbx_state *, ae_tuning_block *,
                                        cmc_data *) {
    return result_bad_argument;
}

// Accepts null, the only state `ae_init` hands out, and has nothing to release.
extern "C" void ae_deinit(ae_state *) {}

extern "C" result_code ae_run(atbx_frame *, ae_state *, uint32_t, const exposure_coordinate *,
                              const exposure_window *, uint32_t, float, float, float, uint32_t,
                              uint32_t, const ae_feature_switches *, sensor_descriptor *, uint32_t,
                              const int64_t *, const float *, const int16_t *,
                              const ae_manual_limits *, const uint32_t *, uint32_t, uint32_t,
                              uint32_t) {
    return result_bad_argument;
}

// Succeeds, unlike the run and the re-tuning, but writes nothing: result_ok does not mean the
// makernote gained entries.
extern "C" result_code ae_get_kvod(ae_state *, makernote *) {
    return result_ok;
}

// Like the getters below, returns null for any state, so check before dereferencing.
extern "C" ae_results *ae_get_results(ae_state *) {
    return nullptr;
}
extern "C" ae_tuning_block *ae_get_tuning_block(ae_state *) {
    return nullptr;
}
extern "C" exposure_limits *ae_get_requested_limits(ae_state *) {
    return nullptr;
}
extern "C" float *ae_get_debug_value(ae_state *) {
    return nullptr;
}
