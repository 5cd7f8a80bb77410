// What a camera does to a running instance between frames: a new tuning, and
// a restart from the state the instance saved.
#include <vector>

#include "sim/loop.h"

namespace sim {

result_code loop_session::retune() {
    if (!handle_) return result_bad_state;
    return retune(options_.tuning_records);
}

result_code loop_session::round_trip_saved_state(uint32_t *saved_state_size) {
    if (!handle_) return result_bad_state;
    binary_data exported{};
    const result_code rc = zo_kvo_get_kvod_data(handle_, &exported);
    if (rc != result_ok) return rc;
    // The exported bytes belong to the instance: they go to storage before it goes.
    const auto *bytes = static_cast<const uint8_t *>(exported.data);
    std::vector<uint8_t> stored(bytes, bytes + exported.size);
    if (saved_state_size) *saved_state_size = exported.size;
    zo_kvo_deinit(handle_);
    const binary_data saved{stored.data(), static_cast<uint32_t>(stored.size())};
    handle_ = create_instance(&saved);
    return handle_ ? result_ok : result_failed;
}

}  // namespace sim
