// Global brightness and contrast enhancement as the library frame calls it.
#pragma once

#include <stddef.h>

#include "zo_kvo.h"

typedef struct gbce_state gbce_state;
typedef struct alloc_arena alloc_arena;
typedef struct atbx_state atbx_state;
typedef struct atbx_frame atbx_frame;
typedef struct tuning_configuration tuning_configuration;

#ifdef __cplusplus
extern "C" {
#endif

ZO_KVO_API size_t get_gbce_memory_size(void);

ZO_KVO_API gbce_state *gbce_init(alloc_arena *arena, tuning_configuration *tuning, atbx_state *atbx,
                                 makernote *mkn, const char *mkn_key);

ZO_KVO_API result_code gbce_update_tuning(gbce_state *gbce, atbx_state *atbx,
                                          tuning_configuration *tuning);

// NULL is ignored.
ZO_KVO_API void gbce_deinit(gbce_state *gbce);

ZO_KVO_API result_code gbce_run(atbx_frame *frame, const tone_run_input *input, gbce_state *gbce);

// The results record at the start of the state.
tone_results *gbce_get_results(gbce_state *gbce);

#ifdef __cplusplus
}
#endif

// The operations the library frame calls, each starting as the module's own
// function: the default record is the module itself.
struct gbce_module_ops {
    decltype(&::get_gbce_memory_size) memory_size = ::get_gbce_memory_size;
    decltype(&::gbce_init) init = ::gbce_init;
    decltype(&::gbce_update_tuning) update_tuning = ::gbce_update_tuning;
    decltype(&::gbce_deinit) deinit = ::gbce_deinit;
    decltype(&::gbce_run) run = ::gbce_run;
    decltype(&::gbce_get_results) get_results = ::gbce_get_results;
};

inline constexpr gbce_module_ops gbce_default_ops{};
