#include "analysis/atbx_sensor_events.h"

#include <algorithm>
#include <cstring>

namespace {

template <typename Event>
void put_list(Event (&ring)[sensor_ring_entries], uint32_t &counter, const Event *events,
              uint32_t count) {
    if (!events) return;
    const uint32_t n = std::min(count, sensor_ring_entries);
    for (uint32_t i = 0; i < n; ++i) {
        ++counter;
        // Byte for byte, padding included: the entry is the caller's event.
        std::memcpy(&ring[counter % sensor_ring_entries], &events[i], sizeof(Event));
    }
}

}  // namespace

void sensor_event_rings_clear(sensor_event_rings *rings) {
    if (rings) std::memset(rings, 0, sizeof *rings);
}

result_code sensor_event_rings_put(sensor_event_rings *rings, const sensor_events *events) {
    if (!rings) return result_bad_argument;
    if (!events) return result_ok;
    uint32_t *counters = rings->ring_counters;
    put_list(rings->accelerometer, counters[0], events->accelerometer, events->num_accelerometer);
    put_list(rings->axes_1, counters[1], events->axes_1, events->num_axes_1);
    put_list(rings->axes_2, counters[2], events->axes_2, events->num_axes_2);
    put_list(rings->scalar, counters[3], events->scalar, events->num_scalar);
    put_list(rings->timing, counters[4], events->timing, events->num_timing);
    return result_ok;
}

uint32_t sensor_event_rings_get_accelerometer(const sensor_event_rings *rings, uint64_t from,
                                              uint64_t to, uint32_t max, sensor_event_axes *out) {
    if (!rings || !out) return 0;
    const uint32_t newest = rings->ring_counters[0];
    // Bounded by the write count, the walk never meets an entry that was not
    // written; once the counter wraps it reads only the events written since,
    // each still where its own count put it.
    const uint32_t n = std::min({max, sensor_ring_entries, newest});
    uint32_t j = 0;
    for (; j < n; ++j) {
        const sensor_event_axes &entry = rings->accelerometer[(newest - j) % sensor_ring_entries];
        if (entry.timestamp < from || (to != 0 && entry.timestamp > to)) break;
        out[j] = entry;
    }
    return j;
}
