// Until the analysis toolbox is built it is never created: statistics are
// rejected and every analysis gives nothing.
#include "analysis/atbx_module.h"

extern "C" atbx_state *atbx_init(atbx_state *, tuning_configuration *, uint32_t, uint32_t, uint32_t,
                                 makernote *, const char *) {
    return nullptr;
}

extern "C" result_code atbx_update_tuning(atbx_state *atbx, tuning_configuration *) {
    return atbx ? result_ok : result_bad_argument;
}

extern "C" void atbx_deinit(atbx_state *) {}

extern "C" atbx_frame *atbx_frame_init(atbx_state *, uint64_t, uint64_t, uint8_t,
                                       const ae_results *, const statistics_aux_record *,
                                       const rgbs_grid *const *, uint32_t, const hdr_rgbs_grid *,
                                       const af_grid *const *, uint32_t,
                                       const kvo_histogram *const *, uint32_t, const face_state *,
                                       uint32_t, const pa_results_v1 *, const shading_table_set *,
                                       const awb_results *, const depth_grid *const *, uint32_t,
                                       const ir_grid *) {
    return nullptr;
}

extern "C" result_code atbx_set_sensor_events(atbx_state *atbx, const sensor_events *) {
    return atbx ? result_ok : result_bad_argument;
}

extern "C" frame_analysis *atbx_analyze_frame(atbx_frame *, uint32_t) {
    return nullptr;
}

extern "C" kvo_histogram *frame_analysis_histogram(frame_analysis *) {
    return nullptr;
}

extern "C" tuning_configuration *atbx_get_tuning(const atbx_state *) {
    return nullptr;
}

extern "C" const rgbs_grid *atbx_frame_rgbs_copy(const atbx_frame *, uint32_t) {
    return nullptr;
}
