// Creation, re-tuning and destruction of GBCE. The state lives in the library
// arena; only its six filters come from the heap.
#include <algorithm>
#include <cmath>
#include <new>

#include "adaptation/gbce_state.h"
#include "toolkit/arena.h"

namespace {

using namespace zo;

// Filter length of AE, GBCE and GTM: 34 samples per second of the time
// constant, at least one.
uint32_t filter_length(float time_constant) {
    return std::max(1u, static_cast<uint32_t>(34.0f * time_constant));
}

bool create_filters(gbce_state *g) {
    const uint32_t length = filter_length(g->config.time_constant);
    temporal_filter **integer[] = {&g->black_point_filter, &g->white_point_filter,
                                   &g->curve_weight_filter};
    temporal_filter **floating[] = {&g->hdr_exponent_filter, &g->hdr_gain_filter,
                                    &g->face_weight_filter};
    for (temporal_filter **f : integer)
        if (!(*f = filter_create(filter_type_decaying_mean, length, nullptr, 1))) return false;
    for (temporal_filter **f : floating)
        if (!(*f = filter_create_f(filter_type_decaying_mean, length, nullptr, 1))) return false;
    return true;
}

}  // namespace

gbce_state *gbce_init_with_registry(alloc_arena *arena, tuning_configuration *tuning,
                                    percentile_registry *registry, makernote *mkn,
                                    const char *mkn_key) {
    void *block = zo_alloc_allocate(arena, gbce_memory_size);
    if (!block) return nullptr;
    gbce_state *g = new (block) gbce_state{};
    g->knees = gbce_ratio_knees;
    if (gbce_retune(g, registry, tuning) != result_ok || !create_filters(g)) {
        gbce_deinit(g);
        return nullptr;
    }
    g->makernote = mkn;
    g->makernote_key = mkn_key;
    return g;
}

extern "C" {

size_t get_gbce_memory_size(void) {
    return gbce_memory_size;
}

gbce_state *gbce_init(alloc_arena *arena, tuning_configuration *tuning, atbx_state *atbx,
                      makernote *mkn, const char *mkn_key) {
    return gbce_init_with_registry(arena, tuning, zo::frame_view_registry(atbx), mkn, mkn_key);
}

result_code gbce_update_tuning(gbce_state *gbce, atbx_state *atbx, tuning_configuration *tuning) {
    return gbce_retune(gbce, zo::frame_view_registry(atbx), tuning);
}

}  // extern "C"

result_code gbce_retune(gbce_state *gbce, percentile_registry *registry,
                        tuning_configuration *tuning) {
    if (!gbce || !tuning) return result_bad_argument;
    // Bound beside the running configuration, so that a refusal leaves the
    // module wholly on the one it had.
    gbce_config bound = gbce->config;
    if (const result_code rc = gbce_bind_config(tuning, &bound)) return rc;
    for (float fraction : gbce_registered_fractions(bound))
        if (zo::frame_view_register_percentile(registry, percentile_slot_frame, fraction) !=
            result_ok)
            return result_bad_state;
    gbce->config = bound;
    gbce->face_area = 0.0f;
    return result_ok;
}

extern "C" {

void gbce_deinit(gbce_state *gbce) {
    if (!gbce) return;
    for (temporal_filter **f :
         {&gbce->black_point_filter, &gbce->white_point_filter, &gbce->curve_weight_filter,
          &gbce->hdr_exponent_filter, &gbce->hdr_gain_filter, &gbce->face_weight_filter}) {
        filter_destroy(*f);
        *f = nullptr;
    }
}

tone_results *gbce_get_results(gbce_state *gbce) {
    return gbce ? &gbce->results : nullptr;
}

}  // extern "C"
