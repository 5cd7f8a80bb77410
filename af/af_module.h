// Auto focus as the library frame calls it.
#pragma once

#include "core/config/focus_range.h"
#include "zo_kvo.h"

typedef struct af_state af_state;
typedef struct lens_model lens_model;
typedef struct atbx_frame atbx_frame;
typedef struct tuning_configuration tuning_configuration;

// Focus window in the 0..8192 space.
typedef struct af_focus_window {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
} af_focus_window;

// Images of a focus bracket.
#define ZO_KVO_AF_MAX_BRACKET_IMAGES 12u

#ifdef __cplusplus
extern "C" {
#endif

ZO_KVO_API af_state *af_init(tuning_configuration *tuning, const binary_data *kvod, makernote *mkn,
                             const char *mkn_key);

ZO_KVO_API result_code af_update_tuning(af_state *af, tuning_configuration *tuning);

ZO_KVO_API void af_deinit(af_state *af);

ZO_KVO_API result_code af_run(atbx_frame *frame, af_state *af, uint32_t frame_use,
                              uint32_t focus_mode, uint32_t focus_range,
                              uint32_t focus_metering_mode, uint32_t flash_mode,
                              const af_focus_window *window, int32_t lens_position,
                              uint64_t lens_movement_start_timestamp,
                              const manual_focus_params *manual, uint8_t trigger_new_search);

// Millimetres; 10000 at or beyond infinity.
ZO_KVO_API uint16_t calculate_focus_distance(const lens_model *lens, int32_t lens_position,
                                             focus_range range);

// mode: 0 centred, 1 increasing, 2 decreasing; any other writes nothing.
ZO_KVO_API result_code calculate_focus_bracketing(af_state *af, uint8_t num_images,
                                                  int32_t start_lens_position, int32_t mode);

ZO_KVO_API result_code af_get_kvod(af_state *af, makernote *container);

// Fields of the state the entry points touch.
af_results *af_get_results(af_state *af);
focus_bracketing_results *af_get_bracketing_results(af_state *af);
const lens_model *af_get_lens_model(const af_state *af);
// The configuration's focus range as AF copied it (with the tilt offset).
const focus_range *af_get_tuned_focus_range(const af_state *af);
// The working focus range: the learned or configured one (with the tilt
// offset), which AF adjusts by calibration.
const focus_range *af_get_adjusted_focus_range(const af_state *af);

#ifdef __cplusplus
}
#endif

// The operations the library frame calls, each starting as the module's own
// function: the default record is the module itself.
struct af_module_ops {
    decltype(&::af_init) init = ::af_init;
    decltype(&::af_update_tuning) update_tuning = ::af_update_tuning;
    decltype(&::af_deinit) deinit = ::af_deinit;
    decltype(&::af_run) run = ::af_run;
    decltype(&::calculate_focus_distance) calculate_focus_distance = ::calculate_focus_distance;
    decltype(&::calculate_focus_bracketing) calculate_focus_bracketing =
        ::calculate_focus_bracketing;
    decltype(&::af_get_kvod) get_kvod = ::af_get_kvod;
    decltype(&::af_get_results) get_results = ::af_get_results;
    decltype(&::af_get_bracketing_results) get_bracketing_results = ::af_get_bracketing_results;
    decltype(&::af_get_lens_model) get_lens_model = ::af_get_lens_model;
    decltype(&::af_get_tuned_focus_range) get_tuned_focus_range = ::af_get_tuned_focus_range;
    decltype(&::af_get_adjusted_focus_range) get_adjusted_focus_range =
        ::af_get_adjusted_focus_range;
};

inline constexpr af_module_ops af_default_ops{};
