// Until auto focus is built it is never created.
#include "af/af_module.h"

// Answers the auto focus C interface with fixed values and keeps no state: af_init yields null,
// the calls that return a result code give result_bad_argument, and the pointer getters return
// null, so callers must test those pointers before reading through them.
extern "C" af_state *af_init(tuning_configuration *, const binary_data *, makernote *,
                             const char *) {
    return nullptr;
}

extern "C" result_code af_update_tuning(af_state *, tuning_configuration *) {
    return result_bad_argument;
}

// Nothing to release, because af_init only ever hands out null.
extern "C" void af_deinit(af_state *) {}

extern "C" result_code af_run(atbx_frame *, af_state *, uint32_t, uint32_t, uint32_t, uint32_t,
                              uint32_t, const af_focus_window *, int32_t, uint64_t,
                              const manual_focus_params *, uint8_t) {
    // The frame is left untouched, so whatever the caller stored there before the call still
    // stands.
    return result_bad_argument;
}

extern "C" uint16_t calculate_focus_distance(const lens_model *, int32_t, focus_range) {
    // Neither the lens model nor the position is read, so a null model gives 10000 too.
    return 10000;
}

extern "C" result_code calculate_focus_bracketing(af_state *, uint8_t, int32_t, int32_t) {
    return result_bad_argument;
}

extern "C" result_code af_get_kvod(af_state *, makernote *) {
    return result_bad_argument;
}

extern "C" af_results *af_get_results(af_state *) {
    return nullptr;
}
extern "C" focus_bracketing_results *af_get_bracketing_results(af_state *) {
    return nullptr;
}
extern "C" const lens_model *af_get_lens_model(const af_state *) {
    return nullptr;
}
extern "C" const focus_range *af_get_tuned_focus_range(const af_state *) {
    return nullptr;
}
extern "C" const focus_range *af_get_adjusted_focus_range(const af_state *) {
    return nullptr;
}
