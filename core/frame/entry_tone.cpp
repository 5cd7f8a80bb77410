// The tone entry point serves whichever tone module creation chose.
#include "core/frame/perf_scope.h"
#include "core/frame/zo_kvo_handle.h"

extern "C" result_code zo_kvo_gbce_run(zo_kvo_handle *handle, const tone_run_input *input,
                                       tone_results **out) {
    if (!out) return result_bad_argument;
    *out = nullptr;
    if (!handle || !input) return result_bad_argument;
    zo::perf_scope perf("zo_kvo_gbce_run");
    const zo::module_table &m = zo::modules();

    if (handle->gtm) {
        m.gtm_set_run_input(handle->gtm, input->gtm_feature_override, input->ev_shift);
        // Level 0 switches the tone map off: the previous tables stand.
        if (input->gbce_level == 0) {
            *out = m.gtm_get_results(handle->gtm);
            return result_ok;
        }
        const result_code rc = m.gtm_run(handle->frame, handle->gtm);
        if (rc == result_ok) *out = m.gtm_get_results(handle->gtm);
        return rc;
    }
    if (!handle->gbce) return result_bad_argument;
    const result_code rc = m.gbce_run(handle->frame, input, handle->gbce);
    if (rc == result_ok) *out = m.gbce_get_results(handle->gbce);
    return rc;
}
