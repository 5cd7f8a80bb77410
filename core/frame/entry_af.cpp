// Auto-focus entry points: the run, the bracket and the focus-distance query.
#include <algorithm>
#include <cstdint>

#include "core/frame/perf_scope.h"
#include "core/frame/zo_kvo_handle.h"
#include "platform/zo_mkn_batch.h"

namespace {

// right - left of caller coordinates, in 64 bits so that no pair of i32 wraps,
// negative spans giving 0.
int32_t span(int32_t from, int32_t to) {
    const int64_t d = static_cast<int64_t>(to) - static_cast<int64_t>(from);
    return static_cast<int32_t>(std::clamp<int64_t>(d, 0, INT32_MAX));
}

}  // namespace

extern "C" result_code zo_kvo_af_run(zo_kvo_handle *handle, const af_run_input *input,
                                     af_results **out) {
    if (!input || !out || !handle) return result_bad_argument;
    zo::perf_scope perf("zo_kvo_af_run");
    const zo::mkn_batch records(handle->makernote);
    const af_module_ops &af = *handle->ops.af;
    *out = nullptr;
    if (!handle->af) return result_bad_data;

    af_focus_window window{};
    const af_focus_window *window_arg = nullptr;
    if (input->focus_rect) {
        const focus_rectangle &r = *input->focus_rect;
        window = {r.left, r.top, span(r.left, r.right), span(r.top, r.bottom)};
        window_arg = &window;
    }
    *out = af.get_results(handle->af);
    return af.run(zo::current_frame(*handle), handle->af, input->frame_use, input->focus_mode,
                  input->focus_range, input->focus_metering_mode, input->flash_mode, window_arg,
                  input->lens_position, input->lens_movement_start_timestamp,
                  input->manual_focus_parameters, input->trigger_new_search);
}

extern "C" result_code zo_kvo_af_bracket(zo_kvo_handle *handle, const focus_bracketing_input *input,
                                         focus_bracketing_results **out) {
    if (!out) return result_bad_argument;
    *out = nullptr;
    if (!handle || !input) return result_bad_argument;
    const af_module_ops &af = *handle->ops.af;
    if (!handle->af) return result_bad_data;
    *out = af.get_bracketing_results(handle->af);
    // A mode beyond the signed range is no mode at all, as any other unknown one.
    return af.calculate_focus_bracketing(handle->af, input->num_images, input->start_lens_position,
                                         static_cast<int32_t>(input->bracketing_mode));
}

extern "C" result_code zo_kvo_calculate_focus_distance(zo_kvo_handle *handle, int32_t lens_position,
                                                       int32_t *out) {
    if (!handle || !out) return result_bad_argument;
    zo::perf_scope perf("zo_kvo_calculate_focus_distance");
    const af_module_ops &af = *handle->ops.af;
    if (!handle->af) return result_bad_data;
    // Positions measured on the module itself (NVM) beat anything learned;
    // without them the working range, learned or configured, stands.
    const focus_range *tuned = af.get_tuned_focus_range(handle->af);
    const focus_range *range =
        (tuned && tuned->nvm_used) ? tuned : af.get_adjusted_focus_range(handle->af);
    const lens_model *lens = af.get_lens_model(handle->af);
    if (!range || !lens) return result_bad_data;
    *out = af.calculate_focus_distance(lens, lens_position, *range);
    return result_ok;
}
