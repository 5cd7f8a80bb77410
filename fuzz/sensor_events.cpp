// The input is a script of sensor-event hand-overs and accelerometer reads.
// Each list's array holds exactly the events the rings may take of it, however
// large its count, so ASan sees any read beyond; every read and, at the end,
// every ring must hold exactly what a plain model of the newest twenty holds.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "analysis/atbx_sensor_events.h"
#include "toolkit/byte_reader.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

template <typename Event>
bool same(const Event &a, const Event &b) {
    return std::memcmp(&a, &b, sizeof(Event)) == 0;
}

// One list as the caller hands it over, and the model of its ring: the newest
// events at the back, at most twenty.
template <typename Event>
struct list_script {
    std::vector<Event> events;
    const Event *array = nullptr;
    uint32_t count = 0;
    std::deque<Event> model;
    uint64_t written = 0;

    void read_from(zo::byte_reader &in) {
        const uint8_t present = in.get<uint8_t>().value_or(0);
        count = in.get<uint32_t>().value_or(0);
        events.assign(present & 1 ? std::min(count, sensor_ring_entries) : 0, Event{});
        for (Event &e : events) in.read_bytes(&e, sizeof e);
        // An array of no events stays non-NULL, as a caller's empty array would.
        array = present & 1 ? (events.empty() ? &empty_event : events.data()) : nullptr;
    }

    void apply_to_model() {
        if (!array) return;
        for (const Event &e : events) {
            model.push_back(e);
            if (model.size() > sensor_ring_entries) model.pop_front();
            ++written;
        }
    }

    void check_ring(const Event (&ring)[sensor_ring_entries], uint32_t counter) const {
        check(counter == static_cast<uint32_t>(written));
        for (size_t j = 0; j < model.size(); ++j)
            check(same(ring[(counter - j) % sensor_ring_entries], model[model.size() - 1 - j]));
    }

    Event empty_event{};
};

struct script {
    list_script<sensor_event_axes> accelerometer, axes_1, axes_2;
    list_script<sensor_event_scalar> scalar;
    list_script<sensor_event_timing> timing;

    void hand_over(zo::byte_reader &in, sensor_event_rings &rings) {
        accelerometer.read_from(in);
        axes_1.read_from(in);
        axes_2.read_from(in);
        scalar.read_from(in);
        timing.read_from(in);
        const sensor_events events{
            accelerometer.array, accelerometer.count, axes_1.array, axes_1.count, axes_2.array,
            axes_2.count,        scalar.array,        scalar.count, timing.array, timing.count};
        check(sensor_event_rings_put(&rings, &events) == result_ok);
        accelerometer.apply_to_model();
        axes_1.apply_to_model();
        axes_2.apply_to_model();
        scalar.apply_to_model();
        timing.apply_to_model();
    }

    void read_back(zo::byte_reader &in, const sensor_event_rings &rings) const {
        const uint64_t from = in.get<uint64_t>().value_or(0);
        const uint64_t to = in.get<uint64_t>().value_or(0);
        const uint8_t max = in.get<uint8_t>().value_or(0);
        std::vector<sensor_event_axes> out(max);
        const uint32_t n =
            sensor_event_rings_get_accelerometer(&rings, from, to, max, max ? out.data() : nullptr);
        const auto &model = accelerometer.model;
        uint32_t expected = 0;
        while (expected < max && expected < model.size()) {
            const sensor_event_axes &e = model[model.size() - 1 - expected];
            if (e.timestamp < from || (to != 0 && e.timestamp > to)) break;
            check(n > expected && same(out[expected], e));
            ++expected;
        }
        check(n == expected);
    }

    void check_rings(const sensor_event_rings &rings) const {
        accelerometer.check_ring(rings.accelerometer, rings.ring_counters[0]);
        axes_1.check_ring(rings.axes_1, rings.ring_counters[1]);
        axes_2.check_ring(rings.axes_2, rings.ring_counters[2]);
        scalar.check_ring(rings.scalar, rings.ring_counters[3]);
        timing.check_ring(rings.timing, rings.ring_counters[4]);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    zo::byte_reader in(data, size);
    sensor_event_rings rings;
    sensor_event_rings_clear(&rings);
    script s;
    uint8_t op = 0;
    while (in.read(op)) {
        if (op & 1)
            s.read_back(in, rings);
        else
            s.hand_over(in, rings);
    }
    s.check_rings(rings);
    return 0;
}
