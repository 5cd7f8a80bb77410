// Creation, re-tuning and destruction of GTM. The state and its work areas
// live in the library arena; only its ten filters come from the heap.
#include <algorithm>
#include <new>

#include "adaptation/gtm_state.h"
#include "toolkit/arena.h"

namespace {

using namespace zo;

// Filter length of AE, GBCE and GTM: 34 samples per second of the time
// constant, at least one.
uint32_t filter_length(float seconds) {
    return std::max(1u, static_cast<uint32_t>(34.0f * seconds));
}

bool create_filters(gtm_state *g) {
    const uint32_t length = filter_length(g->config.time_constant);
    const uint32_t white_search_length = filter_length(2.0f * g->config.time_constant);
    struct filter_spec {
        temporal_filter **filter;
        uint32_t type;
        uint32_t length;
    };
    const filter_spec specs[] = {
        {&g->target_filter, filter_type_decaying_mean, length},
        {&g->face_filter, filter_type_timed_trimmed_mean, gtm_history_length},
        {&g->black_filter, filter_type_mean, length},
        {&g->white_filter, filter_type_mean, length},
        {&g->white_search_filter, filter_type_mean, white_search_length},
        {&g->gamma_estimate_filter, filter_type_decaying_mean, length},
        {&g->gamma_filter, filter_type_mean, length},
        {&g->lux_filter, filter_type_mean, length},
        {&g->saturation_filter, filter_type_mean, gtm_history_length},
        {&g->flat_filter, filter_type_mean, length},
    };
    for (const filter_spec &s : specs)
        if (!(*s.filter = filter_create_f(s.type, s.length, nullptr, 1))) return false;
    return true;
}

// The work areas follow the state in the arena, zeroed.
bool take_work_areas(alloc_arena *arena, gtm_state *g) {
    struct area {
        float **pointer;
        size_t bytes;
    };
    const area areas[] = {
        {&g->cell_values, gtm_cell_area_size},      {&g->detail, gtm_level_area_size},
        {&g->delay_line, gtm_delay_line_size},      {&g->local_gain, gtm_level_area_size},
        {&g->cell_gradients, gtm_cell_area_size},   {&g->level_counts, gtm_level_area_size},
        {&g->level_gradients, gtm_level_area_size},
    };
    // A float of all-zero bytes is 0.0f.
    for (const area &a : areas) {
        void *block = zo::alloc_zeroed(arena, a.bytes);
        if (!block) return false;
        *a.pointer = static_cast<float *>(block);
    }
    return true;
}

}  // namespace

gtm_state *gtm_init_with_registry(alloc_arena *arena, tuning_configuration *tuning,
                                  percentile_registry *registry, makernote *mkn,
                                  const char *mkn_key) {
    void *block = zo_alloc_allocate(arena, gtm_state_block_size);
    if (!block) return nullptr;
    gtm_state *g = new (block) gtm_state{};
    if (!take_work_areas(arena, g) || gtm_retune(g, registry, tuning) != result_ok ||
        !create_filters(g)) {
        gtm_deinit(g);
        return nullptr;
    }
    g->refill_pending = 1;
    g->makernote = mkn;
    g->makernote_key = mkn_key;
    return g;
}

extern "C" {

size_t get_gtm_memory_size(void) {
    return gtm_memory_size;
}

gtm_state *gtm_init(alloc_arena *arena, tuning_configuration *tuning, atbx_state *atbx,
                    makernote *mkn, const char *mkn_key) {
    return gtm_init_with_registry(arena, tuning, zo::frame_view_registry(atbx), mkn, mkn_key);
}

result_code gtm_update_tuning(gtm_state *gtm, atbx_state *atbx, tuning_configuration *tuning) {
    return gtm_retune(gtm, zo::frame_view_registry(atbx), tuning);
}

}  // extern "C"

result_code gtm_retune(gtm_state *gtm, percentile_registry *registry,
                       tuning_configuration *tuning) {
    if (!gtm) return result_bad_argument;
    // Bound beside the running configuration, so that a refusal leaves the
    // module wholly on the one it had.
    gtm_config bound = gtm->config;
    if (const result_code rc = gtm_bind_config(tuning, &bound)) return rc;
    std::array<float, gtm_registered_fraction_count> fractions;
    const uint32_t count = gtm_registered_fractions(bound, fractions);
    for (uint32_t i = 0; i < count; ++i)
        if (zo::frame_view_register_percentile(registry, percentile_slot_frame, fractions[i]) !=
            result_ok)
            return result_bad_state;
    gtm->config = bound;
    gtm->feature_switch = bound.initial_feature_switch;
    gtm->flat_span = bound.flat_span;
    return result_ok;
}

extern "C" {

void gtm_deinit(gtm_state *gtm) {
    if (!gtm) return;
    for (temporal_filter **f :
         {&gtm->target_filter, &gtm->face_filter, &gtm->black_filter, &gtm->white_filter,
          &gtm->white_search_filter, &gtm->gamma_estimate_filter, &gtm->gamma_filter,
          &gtm->lux_filter, &gtm->saturation_filter, &gtm->flat_filter}) {
        filter_destroy(*f);
        *f = nullptr;
    }
}

tone_results *gtm_get_results(gtm_state *gtm) {
    return gtm ? &gtm->results : nullptr;
}

void gtm_set_run_input(gtm_state *gtm, uint8_t feature_override, float ev_shift) {
    if (!gtm) return;
    gtm->feature_switch = feature_override;
    gtm->ev_shift = ev_shift;
}

}  // extern "C"
