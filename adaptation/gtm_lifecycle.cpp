// Creation, re-tuning and destruction of GTM. The state and its work areas
// live in the library arena; only its ten filters come from the heap.
#include <array>
#include <new>
#include <span>

#include "adaptation/gtm_state.h"
#include "adaptation/tone_lifecycle.h"
#include "toolkit/arena.h"

namespace {

using namespace zo;

// The ten filters; creation and deinit read the same list.
std::array<tone_filter_spec, 10> filter_specs(gtm_state *g) {
    // The lengths come from the state's configuration, so it must be bound before the filters are
    // created from this list.
    const uint32_t length = tone_filter_length(g->config.time_constant);
    const uint32_t white_search_length = tone_filter_length(2.0f * g->config.time_constant);
    return {{
        {&g->target_filter, filter_type_decaying_mean, length, false},
        {&g->face_filter, filter_type_timed_trimmed_mean, gtm_history_length, false},
        {&g->black_filter, filter_type_mean, length, false},
        {&g->white_filter, filter_type_mean, length, false},
        {&g->white_search_filter, filter_type_mean, white_search_length, false},
        {&g->gamma_estimate_filter, filter_type_decaying_mean, length, false},
        {&g->gamma_filter, filter_type_mean, length, false},
        {&g->lux_filter, filter_type_mean, length, false},
        {&g->saturation_filter, filter_type_mean, gtm_history_length, false},
        {&g->flat_filter, filter_type_mean, length, false},
    }};
}

// The work areas follow the state in the arena, zeroed.
bool take_work_areas(alloc_arena *arena, gtm_state *g) {
    // Pairs the address of a state pointer with its size, so that one loop can allocate and assign
    // every area.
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
        // Areas already taken keep their pointers; their memory belongs to the arena, so there is
        // nothing to hand back here.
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
    // The state gets its initial values before any later step can fail, since the failure path
    // reads its filter pointers through gtm_deinit.
    gtm_state *g = new (block) gtm_state{};
    // The order matters: gtm_retune binds the time constant that filter_specs then turns into
    // lengths. The first failure skips the remaining steps.
    if (!take_work_areas(arena, g) || gtm_retune(g, registry, tuning) != result_ok ||
        !tone_create_filters(filter_specs(g))) {
        // Covers filters created before the failure; the state block itself stays in the arena.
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

// A null gtm is refused inside gtm_retune, after the registry has been looked up from atbx.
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
    // Any nonzero code is a refusal and is returned as it is; bound is a local copy, so dropping
    // it undoes the binding.
    if (const result_code rc = gtm_bind_config(tuning, &bound)) return rc;
    std::array<float, gtm_registered_fraction_count> fractions;
    // Only the first count entries are filled in for registration; the rest of the array is not
    // passed on.
    const uint32_t count = gtm_registered_fractions(bound, fractions);
    // The fractions are those of the new configuration, and they are registered before it takes
    // effect.
    if (const result_code rc =
            tone_register_fractions(registry, std::span<const float>(fractions.data(), count)))
        return rc;
    // Nothing from here on can fail, so the configuration and the two values copied out of it
    // change together.
    gtm->config = bound;
    // Replaces an override given through gtm_set_run_input, which must be called again after a
    // re-tuning to restore it; ev_shift is left alone.
    gtm->feature_switch = bound.initial_feature_switch;
    gtm->flat_span = bound.flat_span;
    return result_ok;
}

extern "C" {

void gtm_deinit(gtm_state *gtm) {
    // Destroys the filters and leaves the arena memory to its owner. A null state is ignored.
    if (gtm) tone_destroy_filters(filter_specs(gtm));
}

tone_results *gtm_get_results(gtm_state *gtm) {
    // Points into the state, so it must not be freed and is valid only as long as the state's
    // memory.
    return gtm ? &gtm->results : nullptr;
}

void gtm_set_run_input(gtm_state *gtm, uint8_t feature_override, float ev_shift) {
    if (!gtm) return;
    // Both values stay in the state until they are set again, except that a re-tuning resets the
    // switch.
    gtm->feature_switch = feature_override;
    gtm->ev_shift = ev_shift;
}

}  // extern "C"
