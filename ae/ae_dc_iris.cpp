// The DC-iris controller's life, its explicit commands, the open-iris test
// and its own stabilisation of the total target exposure.
#include "ae/ae_dc_iris.h"

#include <cstring>
#include <new>

#include "ae/ae_convergence.h"
#include "analysis/frame_view.h"

namespace {

// Used when the host gives no positions. 1 to 1000 makes 1000 entries, exactly
// dc_iris_max_table_entries, so the default scale still gets its learned tables.
constexpr int16_t default_min_position = 1;
constexpr int16_t default_start_position = 250;
constexpr int16_t default_max_position = 1000;
constexpr int32_t fully_open_position = 1000;
// One second, in the microseconds of the frame timestamps that command_time is taken from.
constexpr uint64_t open_settle_us = 1000000;

static_assert(sizeof(dc_iris_state) <= 360, "the state must fit its reserved 360 bytes");

}  // namespace

namespace zo {

// Each block is rounded by itself because dc_iris_init takes them as three separate allocations;
// rounding only the sum could come out too small.
size_t dc_iris_arena_share() {
    return zo::alloc_rounded_size(sizeof(dc_iris_state)) +
           zo::alloc_rounded_size(sizeof(float) * size_t(dc_iris_max_table_entries)) +
           zo::alloc_rounded_size(size_t(dc_iris_max_table_entries));
}

float *dc_iris_response(dc_iris_state &st, int32_t position) {
    // Widened to 64 bits so that an extreme position cannot overflow the subtraction. With
    // min_position 1, position 250 is entry 249, and position 0 gives -1 and so NULL.
    const int64_t i = int64_t(position) - st.min_position;
    if (!st.response || i < 0 || i >= st.table_entries) return nullptr;
    return &st.response[i];
}

uint8_t *dc_iris_confidence(dc_iris_state &st, int32_t position) {
    // The same index as in dc_iris_response, so entry i of both tables belongs to one position.
    const int64_t i = int64_t(position) - st.min_position;
    if (!st.confidence || i < 0 || i >= st.table_entries) return nullptr;
    return &st.confidence[i];
}

}  // namespace zo

extern "C" size_t get_dc_iris_memory_size(void) {
    // 360 bytes reserved for the state, 4000 for a thousand floats and 1000 for the confidence
    // bytes.
    return 5360;
}

extern "C" dc_iris_state *dc_iris_init(alloc_arena *arena, int32_t filter_length,
                                       const cmc_iris_positions *iris) {
    if (!arena) return nullptr;
    void *block = zo::alloc_zeroed(arena, sizeof(dc_iris_state));
    if (!block) return nullptr;
    // Starts the object's life in the arena block with every member zero, so whatever is not set
    // below stays 0 or NULL.
    dc_iris_state *st = new (block) dc_iris_state{};
    st->min_position = iris ? iris->min_position : default_min_position;
    st->start_position = iris ? iris->start_position : default_start_position;
    st->max_position = iris ? iris->max_position : default_max_position;

    // The arena share holds the default scale's tables; a larger scale would
    // take memory other modules were promised, so it runs without learning.
    const int32_t entries = int32_t(st->max_position) - st->min_position + 1;
    // Also turns away a scale whose maximum lies below its minimum, where the count is under 1.
    if (entries >= 1 && entries <= zo::dc_iris_max_table_entries) {
        st->response =
            static_cast<float *>(zo::alloc_zeroed(arena, sizeof(float) * size_t(entries)));
        st->confidence = st->response
                             ? static_cast<uint8_t *>(zo::alloc_zeroed(arena, size_t(entries)))
                             : nullptr;
        // Both tables or neither: table_entries stays 0 unless both exist, and the lookups then
        // return NULL for every position.
        if (st->response && st->confidence) {
            st->table_entries = entries;
        } else {
            st->response = nullptr;
            st->confidence = nullptr;
        }
    }

    // With a length of 0 or less there is no filter, and dc_iris_stabilized_total hands its target
    // back unchanged.
    if (filter_length > 0)
        st->stabilize_filter =
            filter_create(filter_type_decaying_mean, uint32_t(filter_length), nullptr, 1);
    // The limits are set around the start position: 250 gives a close limit of 170, a neutral
    // position of 250 and an open limit of 400. They are not clamped to the scale.
    const int32_t s = st->start_position;
    st->lag = 3;
    st->close_limit = st->window_low = s - 80;
    st->neutral_position = st->window_mid = s;
    st->open_limit = st->window_high = s + 150;
    st->window_low_value = -256.0f;
    st->window_high_value = 256.0f;
    st->learned_min = st->learned_max = -1;
    return st;
}

extern "C" void dc_iris_deinit(dc_iris_state *state) {
    if (!state) return;
    // Only the filter is released here, since the state and its tables lie in the arena. Clearing
    // the pointer keeps a second call from destroying the filter twice.
    filter_destroy(state->stabilize_filter);
    state->stabilize_filter = nullptr;
}

extern "C" result_code set_dc_iris_command(dc_iris_state *state, atbx_frame *frame,
                                           aperture_result *aperture, int32_t command) {
    return zo::dc_iris_set_command(state, zo::frame_view(frame), aperture, command);
}

result_code zo::dc_iris_set_command(dc_iris_state *state, const frame_view &frame,
                                    aperture_result *aperture, int32_t command) {
    if (!state || !aperture) return result_bad_argument;
    switch (command) {
        case 1:
            // Repeating the command at the neutral position changes nothing, so it does not
            // restart the settle time that is_dc_aperture_max waits for.
            if (aperture->iris_position != state->neutral_position) {
                aperture->iris_position = state->neutral_position;
                aperture->iris_command = 1;
                // An empty view has no timestamp to offer; command_time then keeps its earlier
                // value.
                if (frame) state->command_time = frame.timestamp_us();
            }
            break;
        case 2:
            aperture->iris_command = 2;
            aperture->iris_position = state->max_position;
            // Puts the close limit back to its distance from neutral, 170 for a neutral position
            // of 250. command_time is left alone.
            state->close_limit = state->neutral_position - 80;
            break;
        case 3:
            aperture->iris_command = 3;
            aperture->iris_position = state->min_position;
            break;
        // An unknown command leaves aperture and state as they are and still returns result_ok.
        default:
            break;
    }
    return result_ok;
}

extern "C" uint8_t is_dc_aperture_max(dc_iris_state *state, aperture_result *aperture,
                                      uint64_t timestamp) {
    if (!aperture) return 0;
    // Without a state there is neither an open limit nor a command time, so only the full position
    // counts as open.
    if (!state) return aperture->iris_position == fully_open_position;
    // The full position counts at once. Below it, both tests must pass: with an open limit of 400,
    // position 450 counts as open 1.2 s after the command but not after 0.5 s.
    if (aperture->iris_position != fully_open_position &&
        (timestamp - state->command_time < open_settle_us ||
         aperture->iris_position < state->open_limit))
        return 0;
    // A positive answer has a side effect: it empties both rings, so the samples gathered up to
    // now are gone. ring_index stays where it was.
    std::memset(state->level_ring, 0, sizeof(state->level_ring));
    std::memset(state->position_ring, 0, sizeof(state->position_ring));
    return 1;
}

extern "C" uint32_t dc_iris_get_stabilized_total_target_exposure(
    dc_iris_state *state, atbx_frame *frame, uint32_t time_budget, uint32_t convergence_time_q8,
    int32_t sign_memory, uint32_t exposure_index, uint32_t total_target, uint32_t current_total) {
    return zo::dc_iris_stabilized_total(state, zo::frame_view(frame), time_budget,
                                        convergence_time_q8, sign_memory, exposure_index,
                                        total_target, current_total);
}

uint32_t zo::dc_iris_stabilized_total(dc_iris_state *state, const frame_view &frame,
                                      uint32_t time_budget, uint32_t convergence_time_q8,
                                      int32_t sign_memory, uint32_t exposure_index,
                                      uint32_t total_target, uint32_t current_total) {
    // Without its filter the iris takes the target as it is.
    if (!state || !state->stabilize_filter) return total_target;
    // time_budget and sign_memory are this function's own copies, so whatever the stabiliser
    // writes through the pointers does not reach the caller.
    return ae_stabilize_total(frame, &time_budget, convergence_time_q8, state->stabilize_filter,
                              &sign_memory, exposure_index, total_target, current_total);
}
