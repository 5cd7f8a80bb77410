// The percentile registry and the sensor-event rings as modules reach them:
// through the toolbox, or through a frame that leads to it.
#include "analysis/atbx_module.h"
#include "analysis/atbx_state.h"

// Forwards to the percentile registry and the sensor rings held inside atbx_state. Registering and
// storing take the toolbox itself, while the getters find it from a frame through atbx_of, so
// frames of one toolbox read the same state. A null toolbox is passed on as a null registry or
// null rings, which leaves the answer to the called function.
extern "C" result_code atbx_register_precentile(atbx_state *atbx, uint32_t slot, float fraction) {
    return percentile_registry_register(atbx ? &atbx->percentiles : nullptr, slot, fraction);
}

extern "C" float atbx_get_percentile_f(atbx_frame *frame, uint32_t slot, const float *values,
                                       float fraction) {
    const atbx_state *atbx = atbx_of(frame);
    return percentile_registry_get_f(atbx ? &atbx->percentiles : nullptr, slot, values, fraction);
}

extern "C" int32_t atbx_get_percentile(atbx_frame *frame, uint32_t slot, const float *values,
                                       float fraction) {
    const atbx_state *atbx = atbx_of(frame);
    return percentile_registry_get(atbx ? &atbx->percentiles : nullptr, slot, values, fraction);
}

// A null toolbox gives result_bad_argument even when events is null too, since the rings are
// checked first.
extern "C" result_code atbx_set_sensor_events(atbx_state *atbx, const sensor_events *events) {
    return sensor_event_rings_put(atbx ? &atbx->sensor_rings : nullptr, events);
}

// Without a toolbox this returns 0 and leaves out untouched.
extern "C" uint32_t atbx_get_sensor_events_accelerometer(atbx_frame *frame, uint64_t from,
                                                         uint64_t to, uint32_t max,
                                                         sensor_event_axes *out) {
    const atbx_state *atbx = atbx_of(frame);
    return sensor_event_rings_get_accelerometer(atbx ? &atbx->sensor_rings : nullptr, from, to, max,
                                                out);
}
