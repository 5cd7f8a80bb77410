// The opening both run variants share: no statistics end the run (soundly
// on the first frame only), the run begins (mode, range, seed), and a flash
// frame or the mode's own white point ends it with the output step. Between
// the beginning and the flash frame a variant may take a step of its own (the
// plain run follows the stable face there).
#pragma once

#include "awb/awb_state.h"

namespace zo {

// True where the run ends in its opening, with `ended` its result; otherwise
// `start` holds what the run began with.
template <typename AfterBegin>
bool awb_open_run(const awb_frame_inputs &in, awb_state &awb, uint32_t mode,
                  const ::awb_cct_range *range_in, const awb_white_coordinate *coordinate, float t,
                  bool keep_copy, awb_run_start &start, result_code &ended,
                  AfterBegin &&after_begin) {
    if (!in.present) {
        ended = awb.frame_counter == 0 ? result_ok : result_bad_argument;
        return true;
    }
    start = awb_begin_run(in, awb, mode, range_in, coordinate, t);
    after_begin();
    if (awb_is_flash_frame(in, mode)) {
        ended = awb_run_flash_frame(in, awb, mode, start, keep_copy, range_in, coordinate, t);
        return true;
    }
    if (start.manual_white_point) {
        ended = awb_finish_run(in, awb, mode, start.working, keep_copy, range_in, coordinate, t);
        return true;
    }
    return false;
}

}  // namespace zo
