// Creation, re-tuning and destruction of the AE state. Every block comes from
// the library arena and goes back with it; only the filters and the flicker
// detector's filters are released here.
#include <algorithm>
#include <new>

#include "ae/ae_dc_iris.h"
#include "ae/ae_flicker_decision.h"
#include "ae/ae_flicker_detection.h"
#include "ae/ae_kvod.h"
#include "ae/ae_results.h"
#include "ae/ae_state.h"
#include "ae/ae_tuning.h"

namespace zo {

namespace {

constexpr uint32_t backlight_filter_length = 16;

template <typename T>
T *take_array(alloc_arena *arena, size_t count) {
    return static_cast<T *>(alloc_zeroed(arena, sizeof(T) * count));
}

bool take_results(alloc_arena *arena, ae_state &s) {
    ae_result_storage &st = s.storage;
    s.results = take_array<ae_results>(arena, 1);
    st.exposures = take_array<ae_exposure_result>(arena, ae_exposures);
    s.persistent = take_array<ae_persistent_record>(arena, 1);
    s.tuning = ae_take_tuning_binding(arena);
    return s.results && st.exposures && s.persistent && s.tuning;
}

bool take_backlight_buffers(alloc_arena *arena, ae_state &s) {
    for (uint32_t k = 0; k < 6; ++k) {
        s.backlight_buffers[k] = alloc_zeroed(arena, ae_backlight_buffer_sizes[k]);
        if (!s.backlight_buffers[k]) return false;
    }
    return true;
}

bool take_per_exposure_blocks(alloc_arena *arena, ae_state &s) {
    ae_result_storage &st = s.storage;
    st.weights = take_array<weight_grid>(arena, 1);
    st.flash = take_array<flash_result>(arena, 2);
    st.aperture = take_array<aperture_result>(arena, 1);
    if (!st.weights || !st.flash || !st.aperture) return false;
    for (uint32_t i = 0; i < ae_exposures; ++i) {
        st.parameters[i] = take_array<exposure_parameters>(arena, ae_plan_entries);
        st.units[i] = take_array<sensor_units>(arena, ae_plan_entries);
        st.plan_ids[i] = take_array<uint32_t>(arena, ae_plan_entries);
        if (!st.parameters[i] || !st.units[i] || !st.plan_ids[i]) return false;
    }
    return true;
}

bool take_face_blocks(alloc_arena *arena, ae_state &s) {
    // The face medians are a help, not a need: without them creation goes on.
    ae_convergence_make_face_median_filters(s.convergence);
    for (uint32_t i = 0; i < ae_exposures; ++i) {
        for (uint32_t k = 0; k < 3; ++k) {
            s.face_blocks[i][k] = alloc_zeroed(arena, ae_face_block_sizes[k]);
            if (!s.face_blocks[i][k]) return false;
        }
    }
    return true;
}

void set_start_values(ae_state &s) {
    for (uint32_t i = 0; i < ae_exposures; ++i) {
        s.storage.exposures[i].index = i;
        s.frame_total[i] = 0;
        s.metered_mean[i] = -1.0f;
        s.flicker_class[i] = flicker_none;
    }
    s.kept_target_average = -1.0f;
    s.results->applied_flicker_mode = flicker_none;
    s.best_distance = 1000.0f;
    s.flash_saved_total = 3000000;
    s.last_timestamp = 0;
    s.search_countdown = 0;
    s.plan_id_counter = 0;
    s.ir_level = 1.0f;
    s.two_exposure_face_ratio = 1.0f;
    start_flicker_decision(s.flicker);
}

// The controller is made once, the first time the characterization has a DC
// iris, and keeps what it learned across re-tunings.
void bind_dc_iris(ae_state &s, const cmc_data *cmc, uint32_t filter_length) {
    const cmc_optomechanics *optics = cmc ? cmc->optomechanics : nullptr;
    if (!optics || optics->iris_kind != cmc_iris_dc) return;
    if (!s.dc_iris) {
        // The controller's own arena over the reserved share: whatever the
        // scale asks for, it cannot reach memory the other modules need.
        alloc_arena *share = zo_alloc_init_from_memory(s.dc_iris_block, dc_iris_arena_share());
        s.dc_iris = dc_iris_init(share, int32_t(filter_length), &optics->iris);
        zo_alloc_deinit(share);
        return;
    }
    temporal_filter *&f = s.dc_iris->stabilize_filter;
    if (f && filter_get_filter_length(f) != filter_length) f = filter_reinit(f, filter_length);
}

}  // namespace

size_t ae_memory_size() {
    size_t n = alloc_rounded_size(sizeof(ae_state)) + alloc_rounded_size(sizeof(ae_results)) +
               alloc_rounded_size(sizeof(ae_exposure_result) * ae_exposures) +
               alloc_rounded_size(sizeof(ae_persistent_record)) +
               alloc_rounded_size(ae_tuning_binding_size());
    for (uint32_t size : ae_backlight_buffer_sizes) n += alloc_rounded_size(size);
    n += 2 * alloc_rounded_size(sizeof(uint32_t) * ae_exposures);
    n += alloc_rounded_size(get_flicker_detection_memory_size());
    n += alloc_rounded_size(sizeof(weight_grid)) + alloc_rounded_size(sizeof(flash_result) * 2) +
         alloc_rounded_size(sizeof(aperture_result));
    n += ae_exposures * (alloc_rounded_size(sizeof(exposure_parameters) * ae_plan_entries) +
                         alloc_rounded_size(sizeof(sensor_units) * ae_plan_entries) +
                         alloc_rounded_size(sizeof(uint32_t) * ae_plan_entries));
    for (uint32_t size : ae_face_block_sizes) n += ae_exposures * alloc_rounded_size(size);
    n += dc_iris_arena_share();
    return n;
}

}  // namespace zo

using namespace zo;

extern "C" size_t get_ae_memory_size(void) {
    return ae_memory_size();
}

extern "C" ae_state *ae_init(alloc_arena *arena, ae_tuning_block *tuning, cmc_data *cmc,
                             const binary_data *kvod, atbx_state *atbx, makernote *mkn,
                             const char *mkn_key) {
    if (!arena || !ae_tuning_enabled(tuning)) return nullptr;
    void *block = alloc_zeroed(arena, sizeof(ae_state));
    if (!block) return nullptr;
    ae_state *s = new (block) ae_state{};
    bool ok = take_results(arena, *s) && take_backlight_buffers(arena, *s);
    if (ok) {
        s->flicker_class = take_array<uint32_t>(arena, ae_exposures);
        s->flicker_times = take_array<uint32_t>(arena, ae_exposures);
        ok = s->flicker_class && s->flicker_times;
    }
    if (ok) {
        s->dc_iris_block = alloc_zeroed(arena, dc_iris_arena_share());
        ok = s->dc_iris_block != nullptr;
    }
    if (ok) {
        s->backlight_filters[0] =
            filter_create(filter_type_timed_trimmed_mean, backlight_filter_length, nullptr, 1);
        s->backlight_filters[1] =
            filter_create_f(filter_type_timed_trimmed_mean, backlight_filter_length, nullptr, 1);
        s->flicker = flicker_detection_init(arena);
        ok = s->backlight_filters[0] && s->backlight_filters[1] && s->flicker;
    }
    ok = ok && take_per_exposure_blocks(arena, *s);
    if (ok) ae_metering_state_init(s->metering);
    if (ok) ae_hdr_state_init(s->hdr);
    if (ok) bind_ae_results(*s);
    // Thresholds and time budget start before the first re-tuning sizes the
    // filters, so the start values cannot touch them.
    if (ok) ae_convergence_state_init(s->convergence, ae_config_of(*tuning, s->persistent));
    ok = ok && ae_update_tuning(arena, s, atbx, tuning, cmc) == result_ok;
    ok = ok && take_face_blocks(arena, *s);
    if (!ok) {
        ae_deinit(s);
        return nullptr;
    }
    s->uniform_weight = 1;
    s->mkn = mkn;
    s->mkn_key = mkn_key;
    ae_set_kvod(kvod, s);
    set_start_values(*s);
    return s;
}

extern "C" result_code ae_update_tuning(alloc_arena *, ae_state *ae, atbx_state *atbx,
                                        ae_tuning_block *tuning, cmc_data *cmc) {
    if (!ae || !ae->tuning || !ae_tuning_has_main(tuning)) return result_bad_argument;
    // Everything that can refuse the new tuning is checked before the state
    // moves to it, so a refusal leaves the module wholly on the old one.
    if (!acceptable_gain_stages(cmc)) return result_bad_argument;
    const ae_config config = ae_config_of(*tuning, ae->persistent);
    const ae_metering_config metering = ae_metering_config_of(*tuning);
    const result_code filters = resize_ae_filters(*ae, config.convergence_time_q8);
    if (filters != result_ok) return filters;
    if (register_ae_percentiles(atbx, metering) != result_ok) return result_bad_state;

    // The choice is run state: a new state starts with none, and a re-tuned
    // one keeps its own until the next selection. The configuration's block
    // is never written.
    ae_bind_tuning(*ae->tuning, *tuning, &ae->limit_choice);
    ae->config = config;
    // A scene filter that cannot be made stays absent: nothing in the
    // library reads it.
    ae_init_scene_analysis(&ae->scene_filters,
                           std::max(8u, ae_stabilize_filter_length(config.convergence_time_q8)));
    ae->metering.config = metering;
    bind_characterization(*ae, cmc);
    reset_weight_grid(*ae);
    for (uint32_t i = 0; i < ae_exposures; ++i) ae->face_target[i] = -1.0f;
    ae->default_ratio_limits = default_ratio_limits();
    ae->face_hold = 0;
    ae->lux_changed = 0;
    ae->face_hold_flag = 0;
    ae->converged_lux = -1.0f;
    ae->iris_active = 0;
    bind_dc_iris(*ae, cmc, ae_stabilize_filter_length(config.convergence_time_q8));
    ae->two_exposure = config.ratios.two_exposure != 0;
    ae->alternating = config.alternating != 0;
    // An index learned while alternating means nothing once the mode is off:
    // the plain plans take index 1 as the long exposure's own frame.
    if (!ae->alternating) {
        ae->alternate_index = 0;
        ae->pending_index = 0;
        ae->switch_due = 0;
    }
    return result_ok;
}

extern "C" void ae_deinit(ae_state *ae) {
    if (!ae) return;
    for (uint32_t i = 0; i < ae_exposures; ++i) {
        filter_destroy(ae->smoothing_filter[i]);
        ae->smoothing_filter[i] = nullptr;
    }
    ae_convergence_destroy_filters(ae->convergence);
    for (temporal_filter *&f : ae->backlight_filters) {
        filter_destroy(f);
        f = nullptr;
    }
    ae_deinit_scene_analysis(&ae->scene_filters);
    dc_iris_deinit(ae->dc_iris);
    flicker_detection_deinit(ae->flicker);
    ae->flicker = nullptr;
}

extern "C" ae_results *ae_get_results(ae_state *ae) {
    return ae ? ae->results : nullptr;
}

extern "C" ae_tuning_block *ae_get_tuning_block(ae_state *ae) {
    return ae ? ae->tuning : nullptr;
}

extern "C" exposure_limits *ae_get_requested_limits(ae_state *ae) {
    return ae ? ae->requested_limits : nullptr;
}

extern "C" float *ae_get_debug_value(ae_state *ae) {
    return ae ? &ae->metering.debug_value : nullptr;
}
