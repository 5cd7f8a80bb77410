// Where the curves are stretched and which curve blends into curve 0.
#include <algorithm>

#include "adaptation/gbce_steps.h"

namespace zo {

// Turns the 8-bit points into table indices, then lets the level decide how much applies: 0
// neither stretches nor blends, 1 stretches only, and 2 or more may also blend a curve.
gbce_curve_choice gbce_choose_curve(const gbce_config &config, int32_t level,
                                    const gbce_frame_values &values) {
    gbce_curve_choice choice;
    const int64_t c = values.black_point, d = values.white_point;
    // A black point of 16 gives index 128. The clamps cap black at 256 and hold white at 512 or
    // above, so the two never meet or cross.
    choice.black_index = static_cast<uint32_t>(
        std::clamp<int64_t>((c * gbce_table_size + 128) >> gbce_point_shift, 0, 256));
    choice.white_index = static_cast<uint32_t>(
        std::clamp<int64_t>((d * gbce_table_size) >> gbce_point_shift, 512, gbce_table_size));
    const int32_t e = std::clamp(values.curve_weight, -1024, 1024);
    choice.curve_weight = e;
    if (level == 0) {
        choice.black_index = 0;
        choice.white_index = gbce_table_size;
        return choice;
    }
    // Both blend curves, 1 and 2, must be bound, since the sign below can pick either.
    if (config.curve_count < 3 || level <= 1) return choice;
    // A weight of -300 picks curve 2 at 300.
    choice.curve = e >= 0 ? 1 : 2;
    choice.weight = e >= 0 ? e : -e;
    return choice;
}

}  // namespace zo
