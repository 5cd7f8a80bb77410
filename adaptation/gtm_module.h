// Global tone mapping as the library frame calls it.
#pragma once

#include <stddef.h>

#include "zo_kvo.h"

typedef struct gtm_state gtm_state;
typedef struct alloc_arena alloc_arena;
typedef struct atbx_state atbx_state;
typedef struct atbx_frame atbx_frame;
typedef struct tuning_configuration tuning_configuration;

#ifdef __cplusplus
extern "C" {
#endif

ZO_KVO_API size_t get_gtm_memory_size(void);

ZO_KVO_API gtm_state *gtm_init(alloc_arena *arena, tuning_configuration *tuning, atbx_state *atbx,
                               makernote *mkn, const char *mkn_key);

ZO_KVO_API result_code gtm_update_tuning(gtm_state *gtm, atbx_state *atbx,
                                         tuning_configuration *tuning);

// NULL is ignored.
ZO_KVO_API void gtm_deinit(gtm_state *gtm);

ZO_KVO_API result_code gtm_run(atbx_frame *frame, gtm_state *gtm);

// The results record at the start of the state.
tone_results *gtm_get_results(gtm_state *gtm);

// The per-frame caller settings GTM reads during its next run.
void gtm_set_run_input(gtm_state *gtm, uint8_t feature_override, float ev_shift);

#ifdef __cplusplus
}
#endif

// The operations the library frame calls, each starting as the module's own
// function: the default record is the module itself.
struct gtm_module_ops {
    decltype(&::get_gtm_memory_size) memory_size = ::get_gtm_memory_size;
    decltype(&::gtm_init) init = ::gtm_init;
    decltype(&::gtm_update_tuning) update_tuning = ::gtm_update_tuning;
    decltype(&::gtm_deinit) deinit = ::gtm_deinit;
    decltype(&::gtm_run) run = ::gtm_run;
    decltype(&::gtm_get_results) get_results = ::gtm_get_results;
    decltype(&::gtm_set_run_input) set_run_input = ::gtm_set_run_input;
};

inline constexpr gtm_module_ops gtm_default_ops{};
