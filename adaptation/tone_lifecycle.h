// What the two tone modules' lifecycles share: the length of their filters,
// creating and destroying those filters from one list, and registering the
// percentiles a configuration reads. GBCE and GTM keep their own state and
// work areas; the steps here are the ones they would otherwise write twice.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "analysis/frame_view.h"
#include "toolkit/temporal_filter.h"

namespace zo {

// Filter length of AE, GBCE and GTM: 34 samples per second of the time
// constant, at least one.
inline uint32_t tone_filter_length(float seconds) {
    return std::max(1u, static_cast<uint32_t>(34.0f * seconds));
}

// One filter of a tone module: where it lives in the state, its type and
// length, and whether its samples are integers or floats.
struct tone_filter_spec {
    temporal_filter **filter;
    uint32_t type;
    uint32_t length;
    bool integer_samples;
};

// Creates every filter of the list; false as soon as one cannot be had (the
// filters already made stay in the state for the module's deinit to free).
inline bool tone_create_filters(std::span<const tone_filter_spec> specs) {
    for (const tone_filter_spec &s : specs) {
        *s.filter = s.integer_samples ? filter_create(s.type, s.length, nullptr, 1)
                                      : filter_create_f(s.type, s.length, nullptr, 1);
        if (!*s.filter) return false;
    }
    return true;
}

// Frees every filter of the list and clears its place, so that a second
// deinit, or a deinit after a failed creation, frees nothing twice.
inline void tone_destroy_filters(std::span<const tone_filter_spec> specs) {
    for (const tone_filter_spec &s : specs) {
        filter_destroy(*s.filter);
        *s.filter = nullptr;
    }
}

// Registers the frame percentiles a bound configuration reads. The caller
// takes the configuration only when this succeeds, so that a refused
// re-tuning leaves the module wholly on the one it had.
inline result_code tone_register_fractions(percentile_registry *registry,
                                           std::span<const float> fractions) {
    for (float fraction : fractions)
        if (frame_view_register_percentile(registry, percentile_slot_frame, fraction) != result_ok)
            return result_bad_state;
    return result_ok;
}

}  // namespace zo
