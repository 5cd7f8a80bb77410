// The tone entry point serves whichever tone module creation chose.
#include "core/frame/perf_scope.h"
#include "core/frame/zo_kvo_handle.h"
#include "platform/zo_mkn_batch.h"

extern "C" result_code zo_kvo_gbce_run(zo_kvo_handle *handle, const tone_run_input *input,
                                       tone_results **out) {
    // Tested first so that `*out` can be cleared before the other checks; each failure return
    // below then leaves it null.
    if (!out) return result_bad_argument;
    *out = nullptr;
    if (!handle || !input) return result_bad_argument;
    zo::perf_scope perf("zo_kvo_gbce_run");
    const zo::mkn_batch records(handle->makernote);
    const gtm_module_ops &gtm = *handle->ops.gtm;
    const gbce_module_ops &gbce = *handle->ops.gbce;

    if (handle->gtm) {
        // Handed over before the level test, so the override and the EV shift reach the module
        // even when `gbce_level` is 0 and `run()` is skipped.
        gtm.set_run_input(handle->gtm, input->gtm_feature_override, input->ev_shift);
        // Level 0 switches the tone map off: the previous tables stand.
        if (input->gbce_level == 0) {
            *out = gtm.get_results(handle->gtm);
            return result_ok;
        }
        const result_code rc = gtm.run(zo::current_frame(*handle), handle->gtm);
        if (rc == result_ok) *out = gtm.get_results(handle->gtm);
        return rc;
    }
    if (!handle->gbce) return result_bad_argument;
    // GBCE receives the whole input, `gbce_level` included, so level 0 has no early exit on this
    // path.
    const result_code rc = gbce.run(zo::current_frame(*handle), input, handle->gbce);
    if (rc == result_ok) *out = gbce.get_results(handle->gbce);
    return rc;
}
