// The CCT range an operation mode puts the estimate in.
#include "awb/awb_state.h"

namespace zo {

// Copies a preset or the caller's CCT range into out, chosen by mode; other modes, and mode 8
// without a caller range, leave out as it was.
void awb_range_of_mode(const awb_state &awb, uint32_t mode, const ::awb_cct_range *caller,
                       ::awb_cct_range &out) {
    const ::awb_cct_range *presets = awb.config.block.presets;
    // Modes skip numbers but presets are packed: 10 and 11 read slots 7 and 8, 13 and 14 slots 9
    // and 10.
    if (mode >= 1 && mode <= 7)
        out = presets[mode - 1];
    else if (mode == 10 || mode == 11)
        out = presets[mode - 3];
    else if (mode == 13 || mode == 14)
        out = presets[mode - 4];
    else if (mode == 8 && caller)
        out = *caller;
}

}  // namespace zo

extern "C" void awb_mode_cct_range(const awb_state *awb, uint32_t operation_mode,
                                   const ::awb_cct_range *caller_range, ::awb_cct_range *out) {
    if (awb && out) zo::awb_range_of_mode(*awb, operation_mode, caller_range, *out);
}
