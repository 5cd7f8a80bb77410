// Parameter-adaptor entry points. The legacy one hands out an older record
// that carries only the 2x2 black levels of the colour pattern.
#include <array>
#include <cstring>

#include "adaptation/pa_module.h"
#include "core/frame/legacy_black_levels.h"
#include "core/frame/perf_scope.h"
#include "core/frame/zo_kvo_handle.h"
#include "platform/zo_mkn_batch.h"

extern "C" result_code zo_kvo_pa_run_v1(zo_kvo_handle *handle, const pa_run_input_v1 *input,
                                        pa_results_v1 **out) {
    if (!out) return result_bad_argument;
    *out = nullptr;
    if (!input || !handle || !handle->tuning) return result_bad_argument;
    // A NaN, zero or huge white point or multiplier would reach the ISP as a
    // gain; the last sound parameters stay.
    if (!parameteradaptor_inputs_sound(input->awb_results, input->exposure_parameters,
                                       input->color_gains))
        return result_bad_argument;
    zo::perf_scope perf("zo_kvo_pa_run_v1");
    const zo::mkn_batch records(handle->makernote);
    const pa_module_ops &pa = *handle->ops.pa;
    if (!handle->pa) return result_bad_data;
    pa.run(handle->pa, handle->tuning, zo::current_frame(*handle), input->awb_results,
           input->exposure_parameters, input->color_gains, input->use_tone_saturation);
    *out = pa.get_results(handle->pa);
    return *out ? result_ok : result_bad_data;
}

extern "C" result_code zo_kvo_pa_run(zo_kvo_handle *handle, const pa_run_input_v1 *input,
                                     pa_results **out) {
    // Every failure of this entry is 8; the handle and the output are checked
    // before either is touched.
    if (!out) return result_bad_data;
    *out = nullptr;
    if (!handle) return result_bad_data;
    const zo::module_set &m = handle->ops;

    pa_results_v1 *current = nullptr;
    const result_code rc = zo_kvo_pa_run_v1(handle, input, &current);
    pa_results *legacy = handle->pa ? m.pa->get_legacy_results(handle->pa) : nullptr;
    *out = legacy;
    if (rc != result_ok || !current || !legacy) return result_bad_data;

    std::memcpy(legacy->ccm, current->ccm, sizeof legacy->ccm);
    std::memcpy(legacy->color_gains, current->color_gains, sizeof legacy->color_gains);
    std::memcpy(legacy->reserved_block, current->reserved_block, sizeof legacy->reserved_block);
    legacy->reserved_word = current->reserved_word;
    legacy->saturation_factor = current->saturation_factor;
    legacy->luma_level = current->luma_level;
    legacy->acm = current->acm;
    legacy->ir_params = current->ir_params;
    legacy->ir_table = current->ir_table;

    const tuning_configuration *config = handle->atbx ? m.atbx->get_tuning(handle->atbx) : nullptr;
    const std::array<float, 4> black =
        zo::legacy_black_levels(*current, config ? config->cmc : nullptr);
    std::memcpy(legacy->black_level, black.data(), sizeof legacy->black_level);
    return result_ok;
}
