// Scene entry points: discrete scene detection and scene-change detection.
#include "core/frame/perf_scope.h"
#include "core/frame/zo_kvo_handle.h"
#include "platform/zo_mkn_batch.h"

extern "C" result_code zo_kvo_dsd_run(zo_kvo_handle *handle, const dsd_run_input *input,
                                      dsd_results *out) {
    // A null argument returns before `*out` is written; past this check each path stores a mode.
    if (!input || !out || !handle) return result_bad_argument;
    zo::perf_scope perf("zo_kvo_dsd_run");
    const zo::mkn_batch records(handle->makernote);
    // Without the module no scene mode is detected, and none was looked for.
    if (!handle->dsd) {
        *out = dsd_mode_none;
        return result_bad_data;
    }
    *out = handle->ops.dsd->run(handle->dsd, zo::current_frame(*handle), input->af_results,
                                input->scene_mode_mask);
    // The detector's `run()` yields the mode itself and no status, so a call that reaches it
    // reports success.
    return result_ok;
}

extern "C" result_code zo_kvo_scd_run(zo_kvo_handle *handle, scd_results **out) {
    // This check comes before `*out` is cleared, so a null handle leaves the caller's pointer as
    // it was, while a missing module or frame, tested below, leaves it null.
    if (!handle || !out) return result_bad_argument;
    zo::perf_scope perf("zo_kvo_scd_run");
    const zo::mkn_batch records(handle->makernote);
    const scd_module_ops &scd = *handle->ops.scd;
    *out = nullptr;
    atbx_frame *frame = zo::current_frame(*handle);
    if (!handle->scd || !frame) return result_bad_argument;
    // The results pointer is fetched whatever `rc` says, so a failure code does not imply a null
    // `*out`.
    const result_code rc = scd.run(frame, handle->scd);
    *out = scd.get_results(handle->scd);
    return rc;
}
