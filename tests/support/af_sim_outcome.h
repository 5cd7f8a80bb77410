// How a still focus request ended on the simulator: the first frame whose
// results report success or failure, and where the lens ended.
#pragma once

#include "sim/run.h"

namespace zo_test {

struct af_sim_outcome {
    int32_t status = 0;
    int frames = sim::never_converged;  // frames until the results ended the request
    double lens = 0.0;                  // the last frame's lens position
};

inline af_sim_outcome af_still_outcome(const sim::run &r) {
    af_sim_outcome out;
    for (const sim::frame_record &f : r.frames) {
        if (!f.af.value) continue;
        const int32_t st = f.af.value->status;
        if (out.frames == sim::never_converged && (st == 3 || st == 4)) {
            out.status = st;
            out.frames = f.frame + 1;
        }
    }
    if (!r.frames.empty()) out.lens = r.frames.back().applied.lens_position;
    return out;
}

}  // namespace zo_test
