// Auto focus as the library frame calls it.
#pragma once

#include "core/config/focus_range.h"
#include "zo_kvo.h"

typedef struct af_state af_state;
typedef struct lens_model lens_model;
typedef struct af_tuning_values af_tuning_values;
typedef struct af_window af_window;
typedef struct af_window_rect af_window_rect;
typedef struct af_region_layout af_region_layout;
// The self-calibration sections that kvod_data saves, seen as their bytes.
typedef struct af_calibration_record af_calibration_record;
typedef struct af_calibration_parameters af_calibration_parameters;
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

// Loads one saved section (id 2 the calibration record, 3 its parameters) from
// the caller's kvod_data; 8 in the result when the stored state does not fit.
ZO_KVO_API result_code af_set_kvod(const binary_data *kvod, af_state *af, uint16_t id);

// A new search is wanted: the search records, the result flags and the still
// request start over.
ZO_KVO_API void af_reinit(af_state *af);

// Sends the lens to target unless it is there already.
ZO_KVO_API void af_set_results(af_state *af, int32_t current_position, int32_t target);

// 1 hyperfocal, 2 1200 mm, 3 950 mm, 4 500 mm, 5 300 mm, 6 100 mm, any other
// index infinity; 175 without a range.
ZO_KVO_API int32_t get_default_focus_position(uint8_t index, const focus_range *range);

// Half away from zero, in double precision, saturated to 32 bits.
ZO_KVO_API int32_t round_to_integer(float value);

// Tuning values and the window's region grid from record 259 of the
// configuration (defaults without one, or when its flag word lacks the
// record-used bit). 8, with nothing written, for values AF cannot work with.
ZO_KVO_API result_code update_tuning_parameters(af_tuning_values *values, af_window *window,
                                                const tuning_configuration *tuning);

// rows[row][0..6] = parameter x 256 / multiplier (0 counts as 256), rows[row][7]
// the parameter as a signed 24-bit value.
ZO_KVO_API void af_scale_search_start_parameters(int32_t (*rows)[8], uint32_t row,
                                                 uint16_t multiplier);

// The scene-change multiplier for the current window: the face sets' own while
// a face window holds still, else the tuned one; recomputes the divisors.
ZO_KVO_API void update_scene_change_multiplier(af_state *af);

// The five scene-change divisors for a multiplier (256 = 1.0, 0 counts as 256).
ZO_KVO_API void set_scene_change_parameters(int32_t *divisors, uint16_t multiplier);

// Lens model from the characterization's optomechanics record, or defaults.
ZO_KVO_API void update_optomechanics_parameters(lens_model *lens,
                                                const tuning_configuration *tuning);

// range_a from the learned base range (or the configured range, which then
// becomes the base), range_b from the configured range; built-in without one.
ZO_KVO_API void init_focus_range_parameters(af_calibration_parameters *section,
                                            const tuning_configuration *tuning,
                                            focus_range *range_a, focus_range *range_b);

// out's positions = base's positions shifted by the lens offset of the tilt.
ZO_KVO_API void offset_focus_range_parameters(const focus_range *base, focus_range *out,
                                              const lens_model *lens, float tilt);

ZO_KVO_API int32_t calculate_lens_position_from_focus_distance(const lens_model *lens,
                                                               uint32_t distance_mm,
                                                               focus_range range);

ZO_KVO_API int32_t calculate_lens_position_from_focal_distance(const lens_model *lens,
                                                               int32_t focal_distance_um,
                                                               focus_range range);

// Image distance in micrometres.
ZO_KVO_API int32_t calculate_focal_distance_from_lens_position(int32_t lens_position,
                                                               const focus_range *range,
                                                               const lens_model *lens);

// The centred default window {2048, 2048, 4096, 4096}, neither user nor face.
ZO_KVO_API void set_default_woi_coordinates(af_window *window);

ZO_KVO_API void save_focus_window_coordinates(const af_window_rect *src, af_window_rect *dst);

// A user or face window that lies inside the 0..8192 space.
ZO_KVO_API bool is_valid_roi(const af_window *window);

// The two horizontal or the two vertical edges together moved by more than
// tolerance percent of the 0..8192 space.
ZO_KVO_API bool check_focus_coordinates_update(const af_window_rect *a, const af_window_rect *b,
                                               uint8_t tolerance);

// Both the width and the height of a differ from b's by more than percent of b's.
ZO_KVO_API bool check_focus_roi_size_change(const af_window_rect *a, const af_window_rect *b,
                                            uint8_t percent);

// Region count, group-size thresholds and the centre, cross and corner regions
// of the window's current region grid.
ZO_KVO_API void update_woi_parameters(af_window *window, af_region_layout *layout);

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
