// Lens positions for a burst focused around, above or below a start position,
// a twelfth of the infinity-to-85-mm span apart, within the lens travel of
// range_a.
#include <algorithm>

#include "af/af_numeric.h"
#include "af/af_state.h"

namespace {

enum bracketing_mode : int32_t { centred = 0, increasing = 1, decreasing = 2 };

}  // namespace

extern "C" result_code calculate_focus_bracketing(af_state *af, uint8_t num_images,
                                                  int32_t start_lens_position, int32_t mode) {
    if (!af) return result_bad_argument;
    if (num_images > ZO_KVO_AF_MAX_BRACKET_IMAGES) return result_bad_argument;
    if (mode != centred && mode != increasing && mode != decreasing) return result_ok;
    const int32_t *p = af->range_a.lens_positions;
    const int64_t step = (int64_t{p[8]} - p[1]) / 12;
    const int64_t start = start_lens_position;
    const int64_t first = p[0];
    const int64_t last = p[9];
    for (uint32_t i = 0; i < num_images; ++i) {
        int64_t position = 0;
        if (mode == centred)
            position = std::min(std::max(start - (num_images / 2) * step + i * step, first), last);
        else if (mode == increasing)
            position = std::min(start + i * step, last);
        else
            position = std::max(start - i * step, first);
        const int32_t q = zo::saturate_i32(position);
        af->bracket_positions[i] = q;
        af->bracket_distances[i] = calculate_focus_distance(&af->lens, q, af->range_a);
    }
    return result_ok;
}
