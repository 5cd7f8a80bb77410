// Auto-white-balance entry points.
#include "core/frame/perf_scope.h"
#include "core/frame/zo_kvo_handle.h"
#include "platform/zo_mkn_batch.h"

namespace {

result_code run_awb(zo_kvo_handle *handle, const awb_run_input_v1 &in, awb_results **out) {
    const zo::mkn_batch records(handle->makernote);
    const awb_module_ops &awb = *handle->ops.awb;
    *out = nullptr;
    // No module, no result: a success here would hand the caller NULL.
    if (!handle->awb) return result_bad_data;
    *out = awb.get_results(handle->awb);
    return awb.run(zo::current_frame(*handle), handle->awb, in.operation_mode, in.manual_cct_range,
                   in.manual_white_coordinate, in.manual_convergence_time);
}

}  // namespace

extern "C" result_code zo_kvo_awb_run_v1(zo_kvo_handle *handle, const awb_run_input_v1 *input,
                                         awb_results **out) {
    if (!input || !out || !handle) return result_bad_argument;
    zo::perf_scope perf("zo_kvo_awb_run_v1");
    return run_awb(handle, *input, out);
}

extern "C" result_code zo_kvo_awb_run(zo_kvo_handle *handle, const awb_run_input *input,
                                      awb_results **out) {
    if (!input || !out || !handle) return result_bad_argument;
    zo::perf_scope perf("zo_kvo_awb_run");
    // Older callers expect a still capture to take the white point at once.
    const awb_run_input_v1 v1{input->operation_mode, input->manual_cct_range,
                              input->manual_white_coordinate,
                              input->frame_use == 1 ? 0.0f : input->manual_convergence_time};
    return run_awb(handle, v1, out);
}
