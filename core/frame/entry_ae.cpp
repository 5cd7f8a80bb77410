// Auto-exposure entry points. The caller's manual arrays use the public element
// types; the module takes its own, so they are converted into bounded local
// arrays instead of passing a caller pointer of another element type. The
// caller's sensor descriptors are const, and the run may rewrite a mode word
// while it runs, so the module gets a copy.
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "core/frame/perf_scope.h"
#include "core/frame/zo_kvo_handle.h"
#include "platform/zo_mkn_batch.h"

namespace {

constexpr uint32_t k_max_exposures = ZO_KVO_AE_MAX_EXPOSURES;

int16_t saturate_i16(int32_t v) {
    return static_cast<int16_t>(std::clamp<int32_t>(v, std::numeric_limits<int16_t>::min(),
                                                    std::numeric_limits<int16_t>::max()));
}

result_code run_ae(zo_kvo_handle *handle, const ae_run_input_v1 &in, ae_results **out) {
    const zo::mkn_batch records(handle->makernote);
    const ae_module_ops &ae = *handle->ops.ae;
    *out = nullptr;
    // No module, no result: a success here would hand the caller NULL.
    if (!handle->ae) return result_bad_data;
    *out = ae.get_results(handle->ae);
    // Every per-exposure array below, and the module's limit array, holds at
    // most this many entries; the run refuses more exposures anyway.
    if (in.num_exposures > k_max_exposures) return result_bad_argument;

    ae.calculate_exposure_limits(ae.get_tuning_block(handle->ae), in.frame_use, in.operation_mode,
                                 in.num_exposures, ae.get_requested_limits(handle->ae));

    std::array<int64_t, k_max_exposures> times{};
    const int64_t *times_arg = nullptr;
    if (in.manual_exposure_times) {
        for (uint32_t i = 0; i < in.num_exposures; ++i) times[i] = in.manual_exposure_times[i];
        times_arg = times.data();
    }
    std::array<int16_t, k_max_exposures> iso{};
    const int16_t *iso_arg = nullptr;
    if (in.manual_iso) {
        for (uint32_t i = 0; i < in.num_exposures; ++i) iso[i] = saturate_i16(in.manual_iso[i]);
        iso_arg = iso.data();
    }
    // Exposure i uses descriptor i below the count and descriptor 0 beyond it
    // (also for a count of 0), so no run reads past the first ten or needs
    // more than the first one.
    std::array<sensor_descriptor, k_max_exposures> descriptors{};
    sensor_descriptor *descriptors_arg = nullptr;
    const uint32_t num_descriptors = std::min(in.num_sensor_descriptors, k_max_exposures);
    if (in.sensor_descriptors) {
        std::memcpy(descriptors.data(), in.sensor_descriptors,
                    std::max(num_descriptors, 1u) * sizeof(sensor_descriptor));
        descriptors_arg = descriptors.data();
    }

    return ae.run(zo::current_frame(*handle), handle->ae, in.metering_mode, in.exposure_coordinate,
                  in.exposure_window, in.priority_mode, in.ev_shift, 0.0f,
                  in.manual_convergence_time, in.flicker_reduction_mode, in.flash_mode,
                  in.feature_switches, descriptors_arg, num_descriptors, times_arg,
                  in.manual_analog_gains, iso_arg, in.manual_limits,
                  in.manual_total_target_exposures, in.num_exposures, in.dc_iris_command, 0);
}

}  // namespace

extern "C" result_code zo_kvo_ae_run_v1(zo_kvo_handle *handle, const ae_run_input_v1 *input,
                                        ae_results **out) {
    if (!input || !out || !handle) return result_bad_argument;
    zo::perf_scope perf("zo_kvo_ae_run_v1");
    return run_ae(handle, *input, out);
}

extern "C" result_code zo_kvo_ae_run(zo_kvo_handle *handle, const ae_run_input *input,
                                     ae_results **out) {
    if (!input || !out || !handle) return result_bad_argument;
    zo::perf_scope perf("zo_kvo_ae_run");
    ae_run_input_v1 v1{};
    v1.num_exposures = input->num_exposures;
    v1.frame_use = input->frame_use;
    v1.flash_mode = input->flash_mode;
    v1.operation_mode = input->operation_mode;
    v1.metering_mode = input->metering_mode;
    v1.priority_mode = input->priority_mode;
    v1.flicker_reduction_mode = input->flicker_reduction_mode;
    v1.sensor_descriptors = input->sensor_descriptors;
    v1.num_sensor_descriptors = input->num_sensor_descriptors;
    v1.exposure_window = input->exposure_window;
    v1.exposure_coordinate = input->exposure_coordinate;
    v1.ev_shift = input->ev_shift;
    v1.manual_exposure_times = input->manual_exposure_times;
    v1.manual_analog_gains = input->manual_analog_gains;
    v1.manual_iso = input->manual_iso;
    v1.feature_switches = input->feature_switches;
    v1.manual_limits = input->manual_limits;
    v1.manual_total_target_exposures = nullptr;
    v1.dc_iris_command = input->dc_iris_command;
    // Older callers ask a still capture to converge at once with -1.0.
    v1.manual_convergence_time = (input->frame_use == 1 && input->manual_convergence_time == -1.0f)
                                     ? 0.0f
                                     : input->manual_convergence_time;
    return run_ae(handle, v1, out);
}

extern "C" float *zo_kvo_ae_get_debug_info(zo_kvo_handle *handle) {
    if (!handle || !handle->ae) return nullptr;
    return handle->ops.ae->get_debug_value(handle->ae);
}
