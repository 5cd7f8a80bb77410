// The GBCE state: one block of the library arena, the tone results first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "adaptation/gbce_config.h"
#include "adaptation/gbce_module.h"
#include "analysis/frame_view.h"
#include "toolkit/temporal_filter.h"

namespace zo {

inline constexpr size_t gbce_memory_size = 25400;
inline constexpr uint32_t gbce_history_length = 30;

// Knees of the contrast measures, ratio mode first; the first frame measured
// in the Michelson mode replaces them for the rest of the state's life.
struct gbce_knees {
    std::array<int32_t, 2> black;           // median contrast of the black point
    std::array<int32_t, 2> white_fraction;  // highlight spread of the white percentile
    std::array<int32_t, 2> white_margin;    // global contrast of the white margin
};
inline constexpr gbce_knees gbce_ratio_knees{{1228, 2457}, {2048, 6144}, {3174, 6144}};
inline constexpr gbce_knees gbce_michelson_knees{{93, 419}, {337, 727}, {522, 727}};

}  // namespace zo

struct gbce_state {
    tone_results results;
    zo::gbce_config config;
    std::array<float, zo::gbce_table_size> gamma_lut;
    std::array<float, zo::gbce_table_size> tone_map_lut;
    temporal_filter *black_point_filter;
    temporal_filter *white_point_filter;
    temporal_filter *curve_weight_filter;
    temporal_filter *hdr_exponent_filter;
    temporal_filter *hdr_gain_filter;
    temporal_filter *face_weight_filter;
    float face_area;  // largest face of the last frame with faces; cleared by re-tuning
    zo::gbce_knees knees;
    ::makernote *makernote;
    const char *makernote_key;
    // Three rings of 30: black points, white points, curve weights.
    std::array<int32_t, 3 * zo::gbce_history_length> debug_history;
    uint32_t debug_history_index;  // next slot
    uint32_t debug_history_count;  // filled slots
};

static_assert(std::is_trivially_copyable_v<gbce_state>);
static_assert(sizeof(gbce_state) <= zo::gbce_memory_size, "the state fits its arena block");
static_assert(offsetof(gbce_state, results) == 0, "callers receive the state as its results");

// gbce_init and gbce_update_tuning registering in the registry given (NULL:
// nothing to register in).
gbce_state *gbce_init_with_registry(alloc_arena *arena, tuning_configuration *tuning,
                                    percentile_registry *registry, makernote *mkn,
                                    const char *mkn_key);
result_code gbce_retune(gbce_state *gbce, percentile_registry *registry,
                        tuning_configuration *tuning);

// gbce_run over a view of the frame.
result_code gbce_run_frame(gbce_state *gbce, const zo::frame_view &frame,
                           const tone_run_input *input);
