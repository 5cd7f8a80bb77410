// Per-frame input: statistics, sensor events and the histogram queries.
#include <algorithm>
#include <array>

#include "core/frame/statistics_records.h"
#include "core/frame/zo_kvo_handle.h"
#include "platform/zo_mkn_batch.h"

namespace {

// Events of one list the toolbox takes per call.
constexpr uint32_t k_max_legacy_scalar_events = 20;

}  // namespace

// Takes in one frame's statistics in a fixed order: `frame_init` fills a slot, `set_current_frame`
// makes it the one the other entries work on, and the makernote records are written last, from the
// finished frame.
extern "C" result_code zo_kvo_statistics_set_v4(zo_kvo_handle *handle,
                                                const statistics_input *stats) {
    if (!handle || !stats) return result_bad_argument;
    const zo::mkn_batch records(handle->makernote);
    const atbx_module_ops &atbx = *handle->ops.atbx;
    atbx_frame *frame = nullptr;
    if (handle->atbx) {
        frame = atbx.frame_init(handle->atbx, stats->frame_id, stats->frame_timestamp,
                                stats->no_lux_update, stats->ae_results, stats->aux_record,
                                stats->rgbs_grids, stats->num_rgbs_grids, stats->hdr_rgbs_grid,
                                stats->af_grids, stats->num_af_grids, stats->histograms,
                                stats->num_histograms, stats->faces, stats->camera_orientation,
                                stats->pa_results, stats->shading_tables, stats->awb_results,
                                stats->depth_grids, stats->num_depth_grids, stats->ir_grid);
        // Named only once intake is done with the slot.
        atbx.set_current_frame(handle->atbx, frame);
    }
    // `frame` is null both without a toolbox and when intake yields no slot; the two cases end
    // alike, with no statistics records written.
    if (!frame) return result_bad_argument;
    zo::write_statistics_records(handle->makernote, atbx, frame, *stats);
    return result_ok;
}

extern "C" result_code zo_kvo_sensor_events_set_v1(zo_kvo_handle *handle,
                                                   const sensor_events *events) {
    if (!handle || !events) return result_bad_argument;
    if (!handle->atbx) return result_bad_argument;
    return handle->ops.atbx->set_sensor_events(handle->atbx, events);
}

// Converts the older event layout to the current one on the stack and forwards it, so both entries
// share one path into the toolbox.
extern "C" result_code zo_kvo_sensor_events_set(zo_kvo_handle *handle,
                                                const sensor_events_legacy *events) {
    if (!handle || !events) return result_bad_argument;
    // The scalar pointer starts as null because legacy scalar events have another element type; it
    // is set below once they are converted. The other lists are passed through uncopied.
    sensor_events v1{
        events->accelerometer, events->num_accelerometer, events->axes_1, events->num_axes_1,
        events->axes_2,        events->num_axes_2,        nullptr,        events->num_scalar,
        events->timing,        events->num_timing};
    // The toolbox takes at most this many events of a list per call, so a
    // bounded local copy carries everything it can use.
    std::array<sensor_event_scalar, k_max_legacy_scalar_events> scalar{};
    if (events->scalar) {
        // Fifty events give n = 20 and the first twenty are kept; three give n = 3. The bound also
        // keeps the loop inside `scalar`.
        const uint32_t n = std::min(events->num_scalar, k_max_legacy_scalar_events);
        for (uint32_t i = 0; i < n; ++i) {
            const sensor_event_scalar_legacy &old = events->scalar[i];
            scalar[i].timestamp = old.timestamp;
            scalar[i].extra = old.extra;
            scalar[i].value = old.value;
            // The legacy event supplies nothing for `values`, so -1 replaces the zeros the array
            // was initialised with.
            std::fill(std::begin(scalar[i].values), std::end(scalar[i].values), -1.0f);
        }
        // This points into a local array that ends with this call, so the toolbox must copy
        // whatever it keeps.
        v1.scalar = scalar.data();
        v1.num_scalar = n;
    }
    return zo_kvo_sensor_events_set_v1(handle, &v1);
}

// Returns null without a handle, a current frame or an analysis for that exposure, so callers must
// test the pointer.
extern "C" kvo_histogram *zo_kvo_get_histograms_v1(zo_kvo_handle *handle, uint32_t exposure_index) {
    atbx_frame *frame = handle ? zo::current_frame(*handle) : nullptr;
    if (!frame) return nullptr;
    const zo::mkn_batch records(handle->makernote);
    const atbx_module_ops &atbx = *handle->ops.atbx;
    frame_analysis *analysis = atbx.analyze_frame(frame, exposure_index);
    return analysis ? atbx.frame_analysis_histogram(analysis) : nullptr;
}

extern "C" kvo_histogram *zo_kvo_get_histograms(zo_kvo_handle *handle) {
    return zo_kvo_get_histograms_v1(handle, 0);
}
