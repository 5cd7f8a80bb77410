// Creation, re-tuning and destruction of GBCE. The state lives in the library
// arena; only its six filters come from the heap.
#include <array>
#include <new>

#include "adaptation/gbce_state.h"
#include "adaptation/tone_lifecycle.h"
#include "toolkit/arena.h"

namespace {

using namespace zo;

// The six filters, integer samples first; creation and deinit read the same
// list.
std::array<tone_filter_spec, 6> filter_specs(gbce_state *g) {
    const uint32_t length = tone_filter_length(g->config.time_constant);
    constexpr uint32_t type = filter_type_decaying_mean;
    return {{{&g->black_point_filter, type, length, true},
             {&g->white_point_filter, type, length, true},
             {&g->curve_weight_filter, type, length, true},
             {&g->hdr_exponent_filter, type, length, false},
             {&g->hdr_gain_filter, type, length, false},
             {&g->face_weight_filter, type, length, false}}};
}

}  // namespace

gbce_state *gbce_init_with_registry(alloc_arena *arena, tuning_configuration *tuning,
                                    percentile_registry *registry, makernote *mkn,
                                    const char *mkn_key) {
    void *block = zo_alloc_allocate(arena, gbce_memory_size);
    if (!block) return nullptr;
    gbce_state *g = new (block) gbce_state{};
    g->knees = gbce_ratio_knees;
    if (gbce_retune(g, registry, tuning) != result_ok || !tone_create_filters(filter_specs(g))) {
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
    if (const result_code rc = tone_register_fractions(registry, gbce_registered_fractions(bound)))
        return rc;
    gbce->config = bound;
    gbce->face_area = 0.0f;
    return result_ok;
}

extern "C" {

void gbce_deinit(gbce_state *gbce) {
    if (gbce) tone_destroy_filters(filter_specs(gbce));
}

tone_results *gbce_get_results(gbce_state *gbce) {
    return gbce ? &gbce->results : nullptr;
}

}  // extern "C"
