// Shading-adaptor entry points; the older two forward to the newest.
#include "core/frame/perf_scope.h"
#include "core/frame/zo_kvo_handle.h"
#include "platform/zo_mkn_batch.h"

extern "C" result_code zo_kvo_sa_run_v2(zo_kvo_handle *handle, const sa_run_input_v1 *input,
                                        sa_results **out) {
    if (!handle || !input || !handle->tuning || !out) return result_bad_argument;
    zo::perf_scope perf("zo_kvo_sa_run_v2");
    const zo::mkn_batch records(handle->makernote);
    const sa_module_ops &sa = *handle->ops.sa;
    *out = nullptr;
    // No module, no result: a success here would hand the caller NULL.
    if (!handle->sa) return result_bad_data;
    sa.run(handle->sa, handle->tuning, zo::current_frame(*handle), input->awb_results,
           input->frame_params, input->convergence_time);
    *out = sa.get_results(handle->sa);
    return result_ok;
}

extern "C" result_code zo_kvo_sa_run_v1(zo_kvo_handle *handle, const sa_run_input_v1 *input,
                                        sa_results **out) {
    if (!out) return result_bad_argument;
    *out = nullptr;
    zo::perf_scope perf("zo_kvo_sa_run_v1");
    return zo_kvo_sa_run_v2(handle, input, out);
}

extern "C" result_code zo_kvo_sa_run(zo_kvo_handle *handle, const sa_run_input *input,
                                     sa_results **out) {
    if (!input) return result_bad_argument;
    if (out) *out = nullptr;
    zo::perf_scope perf("zo_kvo_sa_run");
    // Older callers get an immediate table for a still capture and keep the
    // adaptor's own convergence otherwise.
    const sa_run_input_v1 v1{input->frame_params, input->awb_results,
                             input->frame_use == 1 ? 0.0f : -1.0f};
    return zo_kvo_sa_run_v1(handle, &v1, out);
}
